// Reading the provider's pricing document into a proposal, and fetching it
// and the model pages over real HTTP from a local server.
#include "PricingDocument.h"

#include "model/OpenAIPriceUpdater.h"
#include "shell/Errors.h"
#include "support/FakeHttpServer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gmock/gmock.h>

#include <map>

namespace wrenlow::testing {
namespace {

using ::testing::ElementsAre;
using test::FakeHttpServer;
using test::FakeRequest;
using test::FakeResponse;

// Used where no network is involved: Pages answers for these addresses. The parser forms a page
// address by adding the model name to the second one.
const OpenAIPriceUpdater::Addresses addresses{"https://docs.example/pricing.md", "https://docs.example/models/"};

// Model pages served from a map; every address asked for is remembered.
struct Pages {
    std::map<std::string, std::string> pages;
    // Kept in the order of asking and including addresses without a page, so a test can prove
    // which pages were not needed.
    std::vector<std::string> asked;

    // The returned function keeps a pointer to this object, so the Pages must outlive every use of
    // it.
    OpenAIPriceUpdater::Documents documents() {
        return [this](const std::string& address) {
            asked.push_back(address);
            auto found = pages.find(address);
            // An unknown address fails with the same exception type that failureOf catches,
            // standing for a page that cannot be read.
            if (found == pages.end()) throw IoError("no page at " + address);
            return found->second;
        };
    }
};

std::string failureOf(const std::string& document, Pages pages = {}) {
    // Only IoError is turned into text; any other exception escapes and fails the test. The pages
    // are a copy, so the addresses asked for are not visible to the caller. By default there are
    // no pages, and any lookup fails.
    try {
        OpenAIPriceUpdater::parse(document, pages.documents(), addresses);
    } catch (const IoError& failure) {
        return failure.what();
    }
    // A document that is accepted by mistake gives this word, which then shows up as a mismatch
    // with the expected message.
    return "parsed";
}

TEST(PricingImportParse, ReadsBothTablesOfTheStandardSection) {
    Pages pages;
    pages.pages["https://docs.example/models/gpt-5.4"] =
        modelPage("Prompts with more than 272K input tokens are billed at the long-context rates.");
    const json::Value proposal = OpenAIPriceUpdater::parse(sampleDocument(), pages.documents(), addresses);

    EXPECT_EQ(proposal.getString("currency"), "USD");
    EXPECT_EQ(proposal.getString("source"), addresses.pricingDocument);
    const json::Value& models = proposal.get("models");
    // Of five rows in the two tables, gpt-4o, gpt-4.1-nano and gpt-5.4 remain; the other two
    // appear under skipped.
    ASSERT_EQ(models.size(), 3u);
    // The comparison goes by numeric value, so 2.5 here equals the 2.50 in the document. The text
    // checks that follow are what pin the digits.
    EXPECT_EQ(models.get("gpt-4o"), json::Value::parse(
        R"({"inputPerMillion":2.5,"cachedInputPerMillion":1.25,"outputPerMillion":10})"));
    // Prices keep their digits as written.
    EXPECT_EQ(models.get("gpt-4o").getDecimal("inputPerMillion").toString(), "2.50");
    EXPECT_EQ(models.get("gpt-4.1-nano").getDecimal("cachedInputPerMillion").toString(), "0.025");
    // Models from the short table get no long-context members, and no page is asked for them.
    EXPECT_FALSE(models.get("gpt-4.1-nano").has("longContextThreshold"));

    // The long rates become multipliers of the short ones: 5.00 / 2.50 = 2 for input and 22.50 /
    // 15.00 = 1.5 for output. Cached input rises by the same factor as input, 0.50 / 0.25 = 2. The
    // threshold of 272K on the page becomes 272000.
    const json::Value& longModel = models.get("gpt-5.4");
    EXPECT_EQ(longModel.getLong("longContextThreshold"), 272000);
    EXPECT_EQ(longModel.getDecimal("longContextInputMultiplier").toString(), "2");
    EXPECT_EQ(longModel.getDecimal("longContextOutputMultiplier").toString(), "1.5");
    EXPECT_EQ(longModel.getDecimal("cachedInputPerMillion").toString(), "0.25");

    // o3-mini has a dash for its cached price. For gpt-5.4-pro, input doubles from 2.00 to 4.00
    // but cached input goes from 0.50 to 0.75, a factor of 1.5, so one input multiplier cannot
    // describe both.
    EXPECT_EQ(proposal.get("skipped"), json::Value::parse(
        R"(["o3-mini: no cached-input price published","gpt-5.4-pro: unsupported long-context rates"])"));
    // The inconsistent model was skipped before its page was needed; the batch table was never read.
    EXPECT_THAT(pages.asked, ElementsAre("https://docs.example/models/gpt-5.4"));
    EXPECT_FALSE(models.has("gpt-batch-only"));
}

TEST(PricingImportParse, FindsTheThresholdSentenceInItsForms) {
    // The sentence may say "more than", "over" or use the sign, plain or as an HTML entity. Case
    // and the amount of space do not matter, and K stands for a thousand.
    const std::pair<std::string, long long> sentences[] = {
        {"Prompts with more than 272K input tokens cost more.", 272000},
        {"prompts with &gt; 272k input tokens", 272000},
        {"PROMPTS WITH OVER   128K INPUT TOKENS", 128000},
        {"Prompts with >200K input tokens", 200000},
    };
    for (const auto& [sentence, threshold] : sentences) {
        SCOPED_TRACE(sentence);
        Pages pages;
        pages.pages["https://docs.example/models/gpt-5.4"] = modelPage(sentence);
        const json::Value proposal = OpenAIPriceUpdater::parse(sampleDocument(), pages.documents(), addresses);
        EXPECT_EQ(proposal.get("models").get("gpt-5.4").getLong("longContextThreshold"), threshold);
    }

    // A long-context model whose page gives no threshold fails the whole parse; it is not put on
    // the skipped list.
    Pages silent;
    silent.pages["https://docs.example/models/gpt-5.4"] = modelPage("Long prompts cost more.");
    EXPECT_EQ(failureOf(sampleDocument(), silent), "No explicit long-context threshold published for gpt-5.4");
    // Zero matches the sentence but is refused as a threshold, with its own message.
    Pages zero;
    zero.pages["https://docs.example/models/gpt-5.4"] = modelPage("prompts with more than 0K input tokens");
    EXPECT_EQ(failureOf(sampleDocument(), zero), "Invalid long-context threshold for gpt-5.4");
    // A page that cannot be read stops the whole parse.
    EXPECT_EQ(failureOf(sampleDocument()), "no page at https://docs.example/models/gpt-5.4");
}

TEST(PricingImportParse, LongRatesWithoutExactMultipliersAreSkipped) {
    Pages pages;
    // This many thousands is far beyond a 64-bit integer, and only the third row below depends on
    // it.
    pages.pages["https://docs.example/models/gpt-x"] = modelPage("prompts with more than 99999999999999999999K input tokens");
    // Each row fails for one reason. The third has exact multipliers, 2.00 / 1.00, 4.00 / 2.00 and
    // 1.00 / 0.50 all being 2, so it gets as far as the threshold, and the overflow is what causes
    // the skip.
    const std::string rows[] = {
        "| gpt-x | $3.00 | $9.00 | $0.30 | - | - | $10.00 | $18.00 | $1.00 | - | - |",   // 10 / 3 never ends
        "| gpt-x | $0 | $9.00 | $0 | - | - | $1.00 | $18.00 | $0 | - | - |",             // divided by zero
        "| gpt-x | $1.00 | $2.00 | $0.50 | - | - | $2.00 | $4.00 | $1.00 | - | - |",      // threshold overflows
    };
    for (const std::string& row : rows) {
        SCOPED_TRACE(row);
        // The gpt-4o row keeps one supported model in the document. Without it the parse would
        // fail with "no supported models" instead of reporting the skip.
        const std::string document = pricingDocument(shortTable + "| gpt-4o | $2.50 | $10.00 | $1.25 |\n" + longTable + row + "\n");
        const json::Value proposal = OpenAIPriceUpdater::parse(document, pages.documents(), addresses);
        EXPECT_EQ(proposal.get("skipped"), json::Value::array().push("gpt-x: unsupported long-context rates"));
        EXPECT_FALSE(proposal.get("models").has("gpt-x"));
    }
    // A threshold of more digits than any decimal holds overflows too.
    pages.pages["https://docs.example/models/gpt-x"] =
        modelPage("prompts with more than " + std::string(1001, '9') + "K input tokens");
    // The third row is used again, as its rates are sound and only the threshold can cause the
    // skip.
    const std::string document = pricingDocument(shortTable + "| gpt-4o | $2.50 | $10.00 | $1.25 |\n" + longTable +
                                                 rows[2] + "\n");
    EXPECT_EQ(OpenAIPriceUpdater::parse(document, pages.documents(), addresses).get("skipped"),
              json::Value::array().push("gpt-x: unsupported long-context rates"));
}

TEST(PricingImportParse, RefusesDocumentsItDoesNotKnow) {
    const std::string gpt4o = "| gpt-4o | $2.50 | $10.00 | $1.25 |\n";
    std::string tooMany = shortTable;
    // The loop makes 101 rows, gpt-m0 to gpt-m100, and the last one is refused. They have no
    // cached price, so models that would be skipped count towards the limit of 100 too.
    for (int i = 0; i <= 100; ++i) tooMany += "| gpt-m" + std::to_string(i) + " | $1 | $1 | - |\n";
    // The standard section must be followed by the batch heading, so a document without it, or
    // with it in front, has no standard section. A dash is accepted for a cached price but not for
    // an input price. If every row is skipped, as with o3-mini alone, the document is refused, so
    // an empty price list is never proposed.
    const std::pair<std::string, std::string> cases[] = {
        {"# Pricing\n\n### Standard pricing data\n" + shortTable + gpt4o, "OpenAI pricing format changed: standard section not found"},
        {"### Batch pricing data\n### Standard pricing data\n" + shortTable + gpt4o,
         "OpenAI pricing format changed: standard section not found"},
        {pricingDocument(gpt4o), "OpenAI pricing format changed: unsupported table header"},
        {pricingDocument("| Model | Price |\n| --- | --- |\n" + gpt4o), "OpenAI pricing format changed: unsupported table header"},
        {pricingDocument(shortTable + gpt4o + "| Model | Input | Output |\n"), "OpenAI pricing format changed: unsupported table header"},
        {pricingDocument(shortTable + "| gpt-4o | $2.50 | $10.00 | $1.25\n"), "OpenAI pricing format changed: unterminated row"},
        {pricingDocument(shortTable + "| gpt-4o | $2.50 | $10.00 |\n"), "OpenAI pricing format changed: unexpected columns"},
        {pricingDocument(shortTable + "|\n"), "OpenAI pricing format changed: unexpected columns"},
        {pricingDocument(shortTable + "| GPT-4o | $2.50 | $10.00 | $1.25 |\n"),
         "Unexpected, duplicate or excessive models in OpenAI pricing: GPT-4o"},
        {pricingDocument(shortTable + "| text-embedding-3-small | $0.02 | $0 | $0 |\n"),
         "Unexpected, duplicate or excessive models in OpenAI pricing: text-embedding-3-small"},
        {pricingDocument(shortTable + gpt4o + gpt4o), "Unexpected, duplicate or excessive models in OpenAI pricing: gpt-4o"},
        {pricingDocument(tooMany), "Unexpected, duplicate or excessive models in OpenAI pricing: gpt-m100"},
        {pricingDocument(shortTable + "| gpt-4o | - | $10.00 | $1.25 |\n"), "Invalid OpenAI price: -"},
        {pricingDocument(shortTable + "| gpt-4o | $2,50 | $10.00 | $1.25 |\n"), "Invalid OpenAI price: $2,50"},
        {pricingDocument(shortTable + "| o3-mini | $1.10 | $4.40 | - |\n"), "OpenAI pricing format changed: no supported models"},
        {pricingDocument("Nothing here yet.\n"), "OpenAI pricing format changed: no supported models"},
    };
    // Comparing the full message shows that a document was refused for the reason meant and not
    // for an earlier one.
    for (const auto& [document, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(failureOf(document), expected);
    }
}

TEST(PricingImportParse, DollarsAreExactOrRefused) {
    // The scale is kept as written, so "2.50" does not become "2.5".
    EXPECT_EQ(OpenAIPriceUpdater::dollars("$2.50").toString(), "2.50");
    EXPECT_EQ(OpenAIPriceUpdater::dollars("$0.025").toString(), "0.025");
    EXPECT_EQ(OpenAIPriceUpdater::dollars("$15").toString(), "15");
    const std::string tooLong = "$" + std::string(1001, '9');
    // The elements of the list must share one type, which is why tooLong is passed as a C string.
    // The amount needs a dollar sign, digits before any point and digits after it; signs,
    // exponents, commas and spaces are refused, not trimmed.
    for (const std::string cell : {"", "$", "2.50", "$2.", "$.5", "$-1", "$1e3", "$ 2", "$2.50 ", "US$2", "$1.2.3",
                                   tooLong.c_str()}) {
        // The cut keeps the cell of 1001 digits from flooding the test output.
        SCOPED_TRACE(cell.substr(0, 8));
        try {
            OpenAIPriceUpdater::dollars(cell);
            // This records a failure without throwing, so the remaining cells are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const IoError& failure) {
            EXPECT_EQ(std::string(failure.what()), "Invalid OpenAI price: " + std::string(cell));
        }
    }
}

// ---------------------------------------------------------------------------
// Over HTTP

std::string fetchFailure(const OpenAIPriceUpdater::Addresses& where,
                         std::chrono::steady_clock::duration budget = OpenAIPriceUpdater::fetchBudget) {
    // As in failureOf, the message is the result, and the word at the end marks a fetch that went
    // through.
    try {
        OpenAIPriceUpdater::fetch(where, budget);
    } catch (const IoError& failure) {
        return failure.what();
    }
    return "fetched";
}

TEST(PricingImportFetch, ReadsTheDocumentAndTheModelPages) {
    // Any other path gets a 404, so a request for a page that is not needed would make the fetch
    // fail.
    FakeHttpServer server([](const FakeRequest& request) {
        if (request.path() == "/pricing.md") return FakeResponse::text(sampleDocument());
        if (request.path() == "/models/gpt-5.4") return FakeResponse::text(modelPage("prompts with over 272K input tokens"));
        return FakeResponse::text("gone", 404);
    });
    const OpenAIPriceUpdater::Addresses where{server.url("/pricing.md"), server.url("/models/")};
    const json::Value proposal = OpenAIPriceUpdater::fetch(where);
    // The source is the address really fetched, not the provider's default.
    EXPECT_EQ(proposal.getString("source"), server.url("/pricing.md"));
    EXPECT_EQ(proposal.get("models").get("gpt-5.4").getLong("longContextThreshold"), 272000);

    const auto requests = server.requests();
    // One request for the document and one for the page of gpt-5.4. The skipped gpt-5.4-pro must
    // not cause a third.
    ASSERT_EQ(requests.size(), 2u);
    for (const FakeRequest& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("Accept").value_or(""), "text/markdown, text/plain");
    }
}

TEST(PricingImportFetch, RefusesWhatIsNotTheDocument) {
    std::string body;
    unsigned status = 200;
    // The handler reads body and status by reference, so setting them before a fetch decides the
    // next answer.
    FakeHttpServer server([&](const FakeRequest&) {
        FakeResponse response = FakeResponse::text(body, status);
        if (status == 302) response.headers.emplace_back("Location", "/elsewhere");
        return response;
    });
    const std::string url = server.url("/pricing.md");
    // Calls fetchDocument directly, so the body is never parsed and filler text can count as
    // fetched.
    auto failure = [&](unsigned answerStatus, std::string answerBody) {
        status = answerStatus;
        body = std::move(answerBody);
        try {
            OpenAIPriceUpdater::fetchDocument(url);
        } catch (const IoError& refused) {
            return std::string(refused.what());
        }
        return std::string("fetched");
    };
    EXPECT_EQ(failure(404, "missing"), "OpenAI documentation returned HTTP 404");
    EXPECT_EQ(failure(302, ""), "OpenAI documentation returned HTTP 302");
    // With a body that is also too large, the status is what gets reported.
    EXPECT_EQ(failure(500, std::string(OpenAIPriceUpdater::maxDocumentBytes + 1, 'x')),
              "OpenAI documentation returned HTTP 500");
    EXPECT_EQ(failure(200, std::string(OpenAIPriceUpdater::maxDocumentBytes + 1, 'x')),
              "OpenAI pricing document is too large");
    // The limit itself is allowed; one byte more, as above, is refused.
    EXPECT_EQ(failure(200, std::string(OpenAIPriceUpdater::maxDocumentBytes, 'x')), "fetched");
    // Five calls have been made so far, and following the redirect would have added a sixth
    // request.
    EXPECT_EQ(server.requests().size(), 5u);   // the redirect was not followed

    // Malformed UTF-8 arrives replaced, never as raw bytes.
    status = 200;
    // The last byte announces a two-byte character whose second byte never comes, so it becomes
    // one replacement character.
    body = "caf\xC3";
    EXPECT_EQ(OpenAIPriceUpdater::fetchDocument(url), "caf\xEF\xBF\xBD");
}

TEST(PricingImportFetch, TransportFailuresAndTheBudget) {
    FakeHttpServer server([](const FakeRequest&) { return FakeResponse::text(sampleDocument()); });
    const OpenAIPriceUpdater::Addresses where{server.url("/pricing.md"), server.url("/models/")};
    // A negative budget has run out before the start, so the fetch must give up without sending
    // anything, as the request count confirms.
    EXPECT_EQ(fetchFailure(where, -std::chrono::seconds(1)), "Pricing update timed out; existing prices are unchanged.");
    EXPECT_EQ(server.requestCount(), 0u);

    // A port that is bound but never listens refuses every connection.
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket closed(io);
    closed.open(boost::asio::ip::tcp::v4());
    // Port 0 lets the system pick a free one. The socket stays open until the test ends, so no
    // other program can take the port and start answering.
    closed.bind({boost::asio::ip::address_v4::loopback(), 0});
    const std::string port = std::to_string(closed.local_endpoint().port());
    // The page prefix can stay empty, because the fetch fails on the document before any page is
    // needed.
    EXPECT_THAT(fetchFailure({"http://127.0.0.1:" + port + "/pricing.md", ""}), ::testing::HasSubstr("Unable to connect"));
}

TEST(PricingImportFetch, ProcessWideAddressesDefaultToTheProvider) {
    EXPECT_EQ(OpenAIPriceUpdater::addresses().pricingDocument, OpenAIPriceUpdater::defaultAddresses().pricingDocument);
    EXPECT_TRUE(OpenAIPriceUpdater::defaultAddresses().pricingDocument.starts_with("https://"));
    // The argument is the constant at the top of the file, while the qualified name is the
    // process-wide setting.
    OpenAIPriceUpdater::setAddresses(addresses);
    EXPECT_EQ(OpenAIPriceUpdater::addresses().modelPagePrefix, addresses.modelPagePrefix);
    // The setting outlives this test, so it must be put back for tests that run later in the same
    // process. The checks above do not abort on failure, so this line is still reached.
    OpenAIPriceUpdater::setAddresses(OpenAIPriceUpdater::defaultAddresses());
}

}  // namespace
}  // namespace wrenlow::testing
