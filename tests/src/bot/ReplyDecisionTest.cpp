/*
 * Checks how a bot decides whether to answer a chat line, from the text tests up to the full
 * decision. The text tests run fixed tables first, then random texts that are compared with a
 * std::regex or with a second way through the same function. The fixture tests build a line from a
 * sender, a text, a head count and the previous line, and read the tags and flags of the outcome.
 * One decision object and one clock serve a whole test, so a noted reply or a clock step affects
 * the decisions after it.
 */
#include "bot/BotText.h"
#include "bot/ReplyDecision.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <regex>

namespace wrenlow {
namespace {

using namespace std::string_literals;

// A name counts only where no letter, digit or underscore touches it on either side, and its
// characters are taken as they stand. In "maxmax max" the hit at 0 is followed by m and the one at
// 3 is preceded by x, so the search has to go on to the one at 7. An empty name is never
// mentioned.
TEST(ReplyDecisionPatterns, MentionsTheNameLiterallyWithUnicodeBoundaries) {
    struct Case {
        const char* text;
        const char* name;
        bool mentions;
    } cases[] = {
        {"hey max, help", "max", true},
        {"MAX?", "max", true},
        {"maximum", "max", false},
        {"max_2", "max", false},
        {"2max", "max", false},
        {"émax", "max", false},          // a Unicode letter before
        {"max٣", "max", false},          // an Arabic-Indic digit after
        {"(max)", "max", true},
        {"ask [x] now", "[x]", true},
        {"ask x now", "[x]", false},     // not a character class
        {"a|b there", "a|b", true},
        {"a there", "a|b", false},       // not an alternative
        {"b there", "a|b", false},
        {"tell .* hi", ".*", true},
        {"anything", ".*", false},
        {"weird \\E name", "\\E", true},
        {"ÉMILE?", "émile", true},       // Unicode case folding
        {"hi Straße", "STRASSE", true},  // full case folding
        {"hey MAX", "mAx", true},        // case on either side
        {"bot7 there", "bot7", true},
        {"bot77", "bot7", false},
        {"x\x01max\x02", "max", true},   // control characters are no letters
        {"maxmax max", "max", true},      // a later occurrence counts
        {"nothing", "", false},
    };
    // Twice: the second pass answers from the patterns kept by the first.
    for (int pass = 0; pass < 2; ++pass)
        for (const Case& c : cases)
            EXPECT_EQ(ReplyDecision::mentionsName(std::string_view(c.text), std::string_view(c.name)), c.mentions)
                << c.text << " / " << c.name;
    // A missing text or a missing name gives false instead of failing.
    EXPECT_FALSE(ReplyDecision::mentionsName(std::nullopt, std::string_view("max")));
    EXPECT_FALSE(ReplyDecision::mentionsName(std::string_view("max"), std::nullopt));
}

// A question either starts with a question word or has a question mark followed by white space, a
// closing quote or bracket, or the end; "really?!" has neither. The two flags are independent:
// "some one help" is open, yet "some" does not start a question.
TEST(ReplyDecisionPatterns, QuestionsAndOpenQuestions) {
    struct Case {
        const char* text;
        bool question;
        bool open;
    } cases[] = {
        {"what is this", true, false},
        {"  How are you", true, false},
        {"whatever", false, false},       // not a whole word
        {"is it?", true, false},
        {"really?", true, false},
        {"really?!", false, false},
        {"(really?)", true, false},
        {"say \"why?\"", true, false},
        {"a?b", false, false},
        {"anyone here", true, true},
        {"does anybody know", true, true},
        {"is there someone", true, true},
        {"some one help", false, true},
        {"Anybody?", true, true},
        {"someones", false, false},
        {"hello", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReplyDecision::isQuestion(std::string_view(c.text)), c.question) << c.text;
        EXPECT_EQ(ReplyDecision::isOpenQuestion(std::string_view(c.text)), c.open) << c.text;
    }
    EXPECT_FALSE(ReplyDecision::isQuestion(std::nullopt));
    EXPECT_FALSE(ReplyDecision::isOpenQuestion(std::nullopt));
}

// The question tests are matched by hand; they must agree with the patterns
// they stand for on every text, so random texts built from the patterns' own
// words, white space and neighbours of word characters are compared.
TEST(ReplyDecisionPatterns, QuestionTestsAgreeWithTheirPatterns) {
    // This pattern may match anywhere in the text, while the two below are tied to the start, so
    // for them leading white space has to be gone first.
    const std::regex questionMark("\\?(\\s|[\"')\\]]|$)", std::regex::ECMAScript);
    const std::regex questionStart(
        "^(who|what|when|where|why|how|which|whose|can|could|would|will|should|is|are|am|was|were|do|does|did|"
        "have|has|any|anyone)\\b",
        std::regex::ECMAScript | std::regex::icase);
    // An optional verb, an optional "there", then any or some joined to one or body with at most
    // one white-space character between. "is there someone" uses all the parts; "some one" with
    // two blanks does not match.
    const std::regex openQuestion(
        "^(?:(?:does|do|did|can|could|would|will|is|has)\\s+)?(?:there\\s+)?(?:any|some)\\s?(?:one|body)\\b",
        std::regex::ECMAScript | std::regex::icase);
    // Pieces are joined without separators, so "do" and "es" make "does" and "any" and "one" make
    // "anyone", while "_", "7" or "x" after a word takes away its boundary.
    const std::vector<std::string> pieces = {
        "does", "do", "DID", "can", "Could", "would", "will", "is", "has", "there", "THERE", "any", "some", "one",
        "body", "anyone", "someone", "Anybody", "who", "whose", "whatever", "es", "x", "_", "7", " ", "  ", "\t",
        "\n", "?", "!", "\"", ")", "]", "-", "\xC3\xA9", "'"};
    // The fixed seed repeats the same texts on every run with the same standard library, so a
    // mismatch can be reproduced.
    std::mt19937 random(20240510);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 6);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (int i = length(random); i > 0; --i) text += pieces[pick(random)];
        // Only the patterns get the trimmed text. The functions get the raw one, which also checks
        // that they ignore white space at the ends.
        const std::string trimmed(BotText::trim(text));
        const bool question =
            std::regex_search(trimmed, questionMark) || std::regex_search(trimmed, questionStart);
        // The assertion ends the test at the first mismatch, and the brackets in the message make
        // outer blanks visible.
        ASSERT_EQ(ReplyDecision::isQuestion(std::string_view(text)), question) << "[" << text << "]";
        ASSERT_EQ(ReplyDecision::isOpenQuestion(std::string_view(text)), std::regex_search(trimmed, openQuestion))
            << "[" << text << "]";
    }
}

// ASCII texts are searched without the pattern; the same text with a
// non-ASCII word added after a blank goes through the pattern, and the two
// must agree for every ASCII name.
TEST(ReplyDecisionPatterns, AsciiNameSearchAgreesWithThePattern) {
    const std::vector<std::string> pieces = {"max", "MAX", "Max", "mAx", "_", "7", " ", ",", "(", ")", "x", "[x]",
                                             ".*", "a|b", "-", "\t", "bot", "the bot"};
    // Besides plain words there are names full of pattern characters and names that begin or end
    // with a character that is not a letter, where a boundary is easy to get wrong.
    const std::vector<std::string> names = {"max", "MaX", "x", "[x]", ".*", "a|b", "the bot", "7", "_x", "x ", "-"};
    std::mt19937 random(4711);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 5);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (int i = length(random); i > 0; --i) text += pieces[pick(random)];
        for (const std::string& name : names) {
            const bool direct = ReplyDecision::mentionsName(std::string_view(text), std::string_view(name));
            // The blank keeps the added word away from the last one. For the name "x " the text
            // "x" has no hit, and "x été" has none either, because a letter follows the blank.
            const std::string unicodeText = text + " \u00e9t\u00e9";
            ASSERT_EQ(direct, ReplyDecision::mentionsName(std::string_view(unicodeText), std::string_view(name)))
                << "[" << text << "] / [" << name << "]";
        }
    }
}

TEST(ReplyDecisionPatterns, AliasesAreTrimmedAndNullsSkipped) {
    // The number is used as the text "7", so "agent 7 here" is a mention; the spaces around "the
    // bot" are dropped before the search. A null in place of the whole array leaves just the bot's
    // own name to look for.
    json::Value aliases = json::Value::parse(R"([null, "  the bot  ", 7])");
    EXPECT_TRUE(ReplyDecision::bodyMentionsBot(std::string_view("hello THE BOT!"), "max", aliases));
    EXPECT_TRUE(ReplyDecision::bodyMentionsBot(std::string_view("agent 7 here"), "max", aliases));
    EXPECT_FALSE(ReplyDecision::bodyMentionsBot(std::string_view("the bots"), "max", aliases));
    EXPECT_TRUE(ReplyDecision::bodyMentionsBot(std::string_view("max: hi"), "max", json::Value()));
    EXPECT_FALSE(ReplyDecision::bodyMentionsBot(std::nullopt, "max", aliases));
}

// Drives the decision with a clock the test moves.
class DecisionFixture : public ::testing::Test {
protected:
    // Milliseconds. The decision reads this through the lambda at call time, so moving it takes
    // effect on the next call.
    std::atomic<std::int64_t> clock{1'000'000'000'000};
    ReplyDecision decision{[this] { return clock.load(); }};
    // An empty object gives the defaults, and the tests below depend on them: a follow-up window
    // of 120000 ms and a cooldown of 15000 ms.
    ReplyDecision::Settings settings = ReplyDecision::Settings::from(json::Value::object());

    // The sender is the same "max" that decide() passes as the bot's name, which makes this the
    // bot's own line.
    ChatMessagePtr botLine(const std::string& text, std::int64_t at) {
        return std::make_shared<ChatMessage>("max", "#c", text, ChatMessage::TimePoint(std::chrono::milliseconds(at)));
    }
    // Five people by default keep a line clear of the two-person case, in which plain chat is
    // answered too. Without a last line there is nothing to follow up.
    ReplyDecision::Outcome decide(const std::string& sender, const std::string& text, std::int64_t people = 5,
                                  ChatMessagePtr last = nullptr) {
        ReplyDecision::Line line{"#c", sender, text, clock.load(), people, std::move(last), "max"};
        return decision.decide(line, settings);
    }
};

// The tags begin with the head count, followed by the reasons found. "anyone around max" shows
// that a mention takes precedence over an open question: it gets @B and no OQ, and is answered at
// once.
TEST_F(DecisionFixture, TagsAndAnswersOfTheMainCases) {
    struct Case {
        const char* text;
        std::int64_t people;
        bool lastIsBotQuestion;
        const char* tags;
        bool answer;
        bool counts;
        bool open;
    } cases[] = {
        {"hello all", 5, false, "U=5", false, false, false},
        {"hey max, help", 5, false, "U=5 @B", true, false, false},
        {"just chatting", 2, false, "U=2 U2", true, false, false},
        {"sure", 5, true, "U=5 B?", true, false, false},
        {"why so?", 5, true, "U=5 B? U?", true, false, false},
        {"anyone around", 5, false, "U=5 OQ", false, false, true},
        {"anyone around max", 5, false, "U=5 @B", true, false, false},
    };
    for (const Case& c : cases) {
        ChatMessagePtr last = c.lastIsBotQuestion ? botLine("what do you need?", clock - 1000) : nullptr;
        ReplyDecision::Outcome outcome = decide("bob", c.text, c.people, last);
        EXPECT_EQ(outcome.tags, c.tags) << c.text;
        EXPECT_EQ(outcome.answer, c.answer) << c.text;
        EXPECT_EQ(outcome.countsForCooldown, c.counts) << c.text;
        EXPECT_EQ(outcome.openQuestion, c.open) << c.text;
    }
}

// The window is closed at its end: a bot line exactly 120000 ms old still makes the question a
// follow-up, and one more millisecond leaves just the head count.
TEST_F(DecisionFixture, FollowUpWindowIncludesItsLastMillisecond) {
    ChatMessagePtr last = botLine("done.", clock - 120000);
    ReplyDecision::Outcome inside = decide("bob", "and then?", 5, last);
    EXPECT_EQ(inside.tags, "U=5 U?");
    EXPECT_TRUE(inside.answer);
    EXPECT_TRUE(inside.countsForCooldown);

    last = botLine("done.", clock - 120001);
    ReplyDecision::Outcome outside = decide("carol", "and then?", 5, last);
    EXPECT_EQ(outside.tags, "U=5");
    EXPECT_FALSE(outside.answer);
}

// The stamp is set at the start, so at 14999 ms the follow-up is still held back. The mention in
// the same state is answered, carries no CD and does not count for the cooldown itself.
TEST_F(DecisionFixture, CooldownStopsFollowUpsButNotMentions) {
    decision.noteReply("#C", "bob", true);   // another case of the same channel
    clock += 14999;
    ChatMessagePtr last = botLine("done.", clock - 1000);
    ReplyDecision::Outcome followUp = decide("bob", "and then?", 5, last);
    EXPECT_EQ(followUp.tags, "U=5 U? RE CD");
    EXPECT_FALSE(followUp.answer);

    ReplyDecision::Outcome mention = decide("bob", "max, and then?", 5, last);
    EXPECT_EQ(mention.tags, "U=5 U? RE @B");
    EXPECT_TRUE(mention.answer);
    EXPECT_FALSE(mention.countsForCooldown);

    clock += 1;   // 15000 ms after the stamp: free again
    EXPECT_TRUE(decide("bob", "and then?", 5, last).answer);
}

// "Bob." in the bot's line is found for bob whatever the case, but "al" is too short to be looked
// for. Once a reply to AL is noted, al gets RE although the line does not name him. The false
// argument starts no cooldown: the clock has not moved, yet CD is missing.
TEST_F(DecisionFixture, AnswersTheBotByLastReplyOrByBeingNamed) {
    // Named in the bot's last line: only nicknames of three or more characters.
    EXPECT_EQ(decide("bob", "ok", 5, botLine("sure thing, Bob.", clock - 10)).tags, "U=5 RE");
    EXPECT_EQ(decide("al", "ok", 5, botLine("sure thing, al.", clock - 10)).tags, "U=5");
    decision.noteReply("#c", "AL", false);
    ReplyDecision::Outcome outcome = decide("al", "ok", 5, botLine("sure thing.", clock - 10));
    EXPECT_EQ(outcome.tags, "U=5 RE");
    EXPECT_TRUE(outcome.countsForCooldown);
    // Outside a follow-up (last line not the bot's) nothing of the kind counts.
    auto other = std::make_shared<ChatMessage>("zed", "#c", "hi al", ChatMessage::TimePoint(std::chrono::milliseconds(clock - 10)));
    EXPECT_EQ(decide("al", "ok?", 5, other).tags, "U=5");
}

TEST_F(DecisionFixture, OpenQuestionsNeedAPositiveDelay) {
    for (const char* delay : {"0", "-5"}) {
        // The delay is written without quotes and so arrives as a number. Zero and negative values
        // turn open questions off, both the tag and the flag.
        settings = ReplyDecision::Settings::from(json::Value::parse("{\"openQuestionSeconds\": "s + delay + "}"));
        ReplyDecision::Outcome outcome = decide("bob", "anyone know rust");
        EXPECT_EQ(outcome.tags, "U=5") << delay;
        EXPECT_FALSE(outcome.openQuestion);
    }
    settings = ReplyDecision::Settings::from(json::Value::parse(R"({"openQuestionSeconds": "oops"})"));
    EXPECT_TRUE(decide("bob", "anyone know rust").openQuestion);   // unreadable: the default of 60
}

TEST(ReplyDecisionPeople, IgnoredNamesAreTheArraysStrings) {
    // The result holds string_views, which own no text, so the array stays in a variable while
    // they are compared. Unlike an alias, the number 7 is left out here.
    json::Value ignore = json::Value::parse(R"(["spam", 7, "Other", null])");
    EXPECT_EQ(ReplyDecision::ignoredNames(ignore), (std::vector<std::string_view>{"spam", "Other"}));
    // A null or a bare string is no array and gives an empty list.
    EXPECT_TRUE(ReplyDecision::ignoredNames(json::Value()).empty());
    EXPECT_TRUE(ReplyDecision::ignoredNames(json::Value("spam")).empty());
}

}  // namespace
}  // namespace wrenlow
