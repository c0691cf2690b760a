// The one pending price preview of the usage tracker and its apply step,
// against the seeded "pricing.json".
#include "src/model/usage/UsageFixture.h"

#include "shell/Errors.h"

#include <gmock/gmock.h>


namespace wrenlow::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

// One text covers an expired, a replaced, an already used, an empty and an unknown token, so the
// caller cannot tell these cases apart.
constexpr const char* staleText = "Pricing preview expired or was replaced; fetch a new preview.";

// The canonical text of a version 4 (random) UUID.
bool isRandomUuid(const std::string& text) {
    // The length is tested first because the indexing after it relies on 36 characters. Position
    // 14 holds the version digit, and position 19 the variant, which has to be 8, 9, a or b.
    if (text.size() != 36 || text[14] != '4' || std::string_view("89ab").find(text[19]) == std::string_view::npos)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // These positions split the text into groups of 8, 4, 4, 4 and 12 digits.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // Catches both a missing hyphen and one in the wrong place.
        if (hyphen != (text[i] == '-')) return false;
        // Upper-case digits are refused, since the canonical form is lower case.
        if (!hyphen && std::string_view("0123456789abcdef").find(text[i]) == std::string_view::npos) return false;
    }
    return true;
}

json::Value rates(const char* text) { return json::Value::parse(text); }

// A proposal as the import makes it, with these models.
json::Value proposal(json::Value models, json::Value skipped = json::Value::array()) {
    return json::Value{{"currency", "USD"},
                       {"source", "https://docs.example/pricing.md"},
                       {"models", std::move(models)},
                       {"skipped", std::move(skipped)}};
}

// Runs the usage tracker on a clock the test controls, so that expiry and the recorded times can
// be checked exactly.
class PricingPreview : public UsageFixture {
protected:
    PricingPreview() {
        // The function reads the clock member at each call, so a test moves the tracker's time
        // simply by changing that member.
        tracker().setClock([this] { return clock; });
    }

    // Really applies the prices when the token is good: "applied" means that pricing.json was
    // written and the token is used up. Only UserError becomes text; other exceptions fail the
    // test.
    std::string applyFailure(const std::string& token) {
        try {
            tracker().applyPrices(token);
        } catch (const UserError& failure) {
            return failure.what();
        }
        return "applied";
    }

    // Milliseconds since the Unix epoch, equal to 2027-01-15T08:00:00Z. The expected times below
    // are counted from here.
    system_clock::time_point clock = system_clock::time_point(milliseconds(1'800'000'000'000));
    // gpt-4o as seeded, written differently; gpt-4.1 cheaper; gpt-new added.
    json::Value models = json::Value{
        {"gpt-new", rates(R"({"inputPerMillion":1,"cachedInputPerMillion":0.1,"outputPerMillion":4})")},
        {"gpt-4o", rates(R"({"inputPerMillion":2.5,"cachedInputPerMillion":1.250,"outputPerMillion":1E1})")},
        {"gpt-4.1", rates(R"({"inputPerMillion":1.50,"cachedInputPerMillion":0.50,"outputPerMillion":8.00})")},
    };
};

// The changes come sorted by model name although the proposal lists gpt-new first. gpt-4o is left
// out because 1.250 and 1E1 equal the seeded prices by value.
TEST_F(PricingPreview, ListsOnlyNewAndChangedModelsByName) {
    const json::Value before = pricing();
    const json::Value preview = tracker().previewPrices(proposal(models, json::Value::array().push("o3: why")));

    const json::Array& changes = preview.getArray("changes");
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].getString("model"), "gpt-4.1");
    EXPECT_EQ(changes[0].get("before"), before.get("models").get("gpt-4.1"));
    EXPECT_EQ(changes[0].get("after"), models.get("gpt-4.1"));
    EXPECT_EQ(changes[1].getString("model"), "gpt-new");
    // A null "before" marks a model that the table does not have yet.
    EXPECT_TRUE(changes[1].get("before").isNull());

    EXPECT_EQ(preview.getString("source"), "https://docs.example/pricing.md");
    EXPECT_EQ(preview.get("skipped"), json::Value::array().push("o3: why"));
    // Counts all proposed models, including the unchanged gpt-4o, and so differs from the two
    // changes listed.
    EXPECT_EQ(preview.getLong("modelCount"), 3);
    // 600'000 milliseconds are ten minutes after the preview was made.
    EXPECT_EQ(preview.getLong("expiresAt"), 1'800'000'000'000 + 600'000);
    EXPECT_TRUE(isRandomUuid(preview.getString("token"))) << preview.getString("token");
    // The same models get a new token every time, and this second preview takes the place of the
    // first.
    EXPECT_NE(tracker().previewPrices(proposal(models)).getString("token"), preview.getString("token"));
    EXPECT_EQ(pricing(), before);   // nothing is written before the apply
}

TEST_F(PricingPreview, ApplyWritesTheChangesOnce) {
    const json::Value before = pricing();
    const std::string token = tracker().previewPrices(proposal(models)).getString("token");
    // Moves the clock between preview and apply, so that verifiedAt shows which time was used:
    // 08:00:05 is the moment of the apply.
    clock += milliseconds(5000);
    const json::Value status = tracker().applyPrices(token);

    // The model count here is that of the merged table, gpt-new included, not that of the
    // proposal. "updated" is 2, for gpt-4.1 and gpt-new.
    EXPECT_EQ(status, json::Value::parse(R"({"currency":"USD","source":"https://docs.example/pricing.md",
        "verifiedAt":"2027-01-15T08:00:05Z","modelCount":6,"updated":2})"));
    const json::Value after = pricing();
    EXPECT_EQ(after.get("models").get("gpt-4.1"), models.get("gpt-4.1"));
    EXPECT_EQ(after.get("models").get("gpt-new"), models.get("gpt-new"));
    EXPECT_EQ(after.get("models").get("gpt-4o-mini"), before.get("models").get("gpt-4o-mini"));   // not named, kept
    EXPECT_EQ(after.get("endpoints"), before.get("endpoints"));
    EXPECT_EQ(after.getString("verifiedAt"), "2027-01-15T08:00:05Z");

    // A successful apply uses up the preview. The same token is refused from then on, and the
    // table stays as the first apply left it.
    EXPECT_EQ(applyFailure(token), staleText);
    EXPECT_EQ(pricing(), after);
}

// Proposing the table's own models gives no changes, yet the apply still writes, so the file shows
// where and when the prices were last confirmed.
TEST_F(PricingPreview, AnUnchangedTableStillRecordsItsSource) {
    const json::Value seeded = pricing();
    const std::string token = tracker().previewPrices(proposal(seeded.get("models"))).getString("token");
    const json::Value status = tracker().applyPrices(token);
    EXPECT_EQ(status.getLong("updated"), 0);
    EXPECT_EQ(pricing().get("models"), seeded.get("models"));
    EXPECT_EQ(pricing().getString("source"), "https://docs.example/pricing.md");
    EXPECT_NE(pricing().getString("verifiedAt"), seeded.getString("verifiedAt"));
}

TEST_F(PricingPreview, ANewerPreviewReplacesTheOlder) {
    const std::string first = tracker().previewPrices(proposal(models)).getString("token");
    const std::string second = tracker().previewPrices(proposal(models)).getString("token");
    // Refusing the replaced token and the empty one must not disturb the pending preview, which
    // the last line then applies.
    EXPECT_EQ(applyFailure(first), staleText);
    EXPECT_EQ(applyFailure(""), staleText);
    EXPECT_EQ(applyFailure(second), "applied");
}

TEST_F(PricingPreview, ExpiresTenMinutesOnAndSurvivesAFailedApply) {
    const std::string token = tracker().previewPrices(proposal(models)).getString("token");
    // One millisecond past the ten minutes.
    clock += milliseconds(600'001);
    // The refusal leaves the preview in place. That is why the same token works again once the
    // clock has gone back.
    EXPECT_EQ(applyFailure(token), staleText);
    clock -= milliseconds(1);   // exactly at "expiresAt" still counts
    EXPECT_EQ(applyFailure(token), "applied");
}

// The apply compares the current pricing.json with the table the preview was made from, so that an
// edit made in between is never overwritten.
TEST_F(PricingPreview, AHandEditInBetweenRefusesTheApply) {
    const json::Value seeded = pricing();
    const std::string token = tracker().previewPrices(proposal(models)).getString("token");
    json::Value edited = seeded;
    edited.put("source", "edited by hand");
    writePricing(edited);
    EXPECT_EQ(applyFailure(token), "pricing.json changed since preview; fetch a new preview.");
    EXPECT_EQ(pricing(), edited);

    // Numbers compare by value, so rewriting 2.50 as 2.5 is no change.
    json::Value same = seeded;
    // Starts again from the seeded table, without the edited source, so the rewritten number is
    // the only difference. The token still works because the refused apply kept the preview.
    same["models"]["gpt-4o"].put("inputPerMillion", json::Decimal::parse("2.5"));
    writePricing(same);
    EXPECT_EQ(applyFailure(token), "applied");
}

TEST_F(PricingPreview, RefusesProposalsTheLedgerCannotUse) {
    auto tooMany = json::Value::object();
    // Gives 101 models, one over the limit of 100. An empty proposal gets the same message.
    for (int i = 0; i <= 100; ++i) tooMany.put("gpt-" + std::to_string(i), rates(R"({"inputPerMillion":1,"outputPerMillion":1})"));
    json::Value euros = proposal(models);
    euros.put("currency", "EUR");
    struct Case {
        json::Value proposal;
        std::string expected;
    };
    const Case cases[] = {
        {euros, "Pricing currency must be USD"},
        {proposal(json::Value::object()), "Invalid pricing model count"},
        {proposal(tooMany), "Invalid pricing model count"},
        {proposal(json::Value{{"gpt-x", rates(R"({"inputPerMillion":-1,"outputPerMillion":1})")}}),
         "Negative price: inputPerMillion"},
        {proposal(json::Value{{"gpt-x", rates(R"({"inputPerMillion":1,"outputPerMillion":"1"})")}}),
         "outputPerMillion must be a number"},
        {proposal(json::Value{{"gpt-x", rates(R"({"inputPerMillion":1,"outputPerMillion":1,"longContextThreshold":0,
            "longContextInputMultiplier":2,"longContextOutputMultiplier":2})")}}),
         "longContextThreshold must be positive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        try {
            tracker().previewPrices(c.proposal);
            ADD_FAILURE() << "accepted";
        } catch (const UserError& failure) {
            EXPECT_EQ(std::string(failure.what()), c.expected);
        }
    }
    // Missing members are the JSON library's refusals.
    EXPECT_THROW(tracker().previewPrices(proposal(json::Value{{"gpt-x", rates(R"({"inputPerMillion":1})")}})), JsonError);
    // The rates must be an object; a plain string in their place is refused as well.
    EXPECT_THROW(tracker().previewPrices(proposal(json::Value{{"gpt-x", "cheap"}})), JsonError);
    EXPECT_THROW(tracker().previewPrices(json::Value{{"currency", "USD"}}), JsonError);

    // A table in another currency refuses the preview too; none was made.
    json::Value table = pricing();
    table.put("currency", "EUR");
    writePricing(table);
    EXPECT_THROW(tracker().previewPrices(proposal(models)), UserError);
    // None of the refused proposals left a preview behind, so any token counts as stale.
    EXPECT_EQ(applyFailure("anything"), staleText);
}

}  // namespace
}  // namespace wrenlow::testing
