/*
 * Passes JSON lists of callable web addresses to ToolUrls and compares the complete result, so a
 * surplus key fails as well. Unusable entries disappear silently, whereas a parameter with a wrong
 * mode throws. Parameters may come as a list or an object and leave as one object keyed by name.
 */
#include "model/ToolUrls.h"

#include "OptionTestSupport.h"

#include <gtest/gtest.h>

namespace wrenlow {
namespace {

using test::failureOf;
using test::parseJson;

TEST(ToolUrlsTest, DropsWhatCannotBeCalledAndNormalisesTheRest) {
    const json::Value input = parseJson(R"([
        {"url": "ftp://files.example.com", "purpose": "Files"},
        {"url": "https://a.example.com", "purpose": "  "},
        "https://plain.example.com",
        {"url": " https://w.example.com/q ", "purpose": " Weather ", "method": " get ", "extra": 1,
         "params": ["city", {"name": "units", "mode": "exactly", "value": " metric "},
                    {"name": "lang", "description": "  Language  "}, 7]},
        {"url": "http://b.example.com", "purpose": "B", "method": "PUT",
         "params": {"q": null, "n": 5, "bad name": "x", "ok": {"mode": "interpret"}}},
        {"url": "HTTPS://Up.Example.com/Q", "purpose": "Up"},
        {"url": "Http:/Up.Example.com", "purpose": "Slash"}
    ])");
    const json::Value before = input;
    const json::Value normalized = ToolUrls::normalizeToolUrls(input);
    // Three of seven entries remain. "get" becomes "GET", while PUT is dropped and its entry
    // stays. The exact value " metric " keeps its blanks although descriptions lose theirs; null
    // becomes the parameter's name and 5 becomes text.
    EXPECT_EQ(normalized, parseJson(R"([
        {"url": "https://w.example.com/q", "purpose": "Weather", "method": "GET",
         "params": {"city": "city", "units": {"mode": "exactly", "value": " metric "}, "lang": "Language"}},
        {"url": "http://b.example.com", "purpose": "B", "params": {"q": "q", "n": "5", "ok": "ok"}},
        {"url": "https://Up.Example.com/Q", "purpose": "Up", "params": {}}
    ])")) << normalized.dump();
    EXPECT_EQ(input, before);
    // Normalising twice changes nothing, so stored results can be passed in again.
    EXPECT_EQ(ToolUrls::normalizeToolUrls(normalized), normalized);
    EXPECT_EQ(ToolUrls::normalizeToolUrls(nullptr), json::Value::array());
    EXPECT_EQ(ToolUrls::normalizeToolUrls(parseJson(R"({"url": "http://x"})")), json::Value::array());
}

TEST(ToolUrlsTest, ParameterNamesAndModes) {
    const std::string longest(64, 'a');
    // A name of 64 characters stays and one of 65 is dropped. An empty description is replaced by
    // the name.
    const json::Value params = ToolUrls::normalizeParams(
        parseJson(R"({")" + longest + R"(": "", ")" + longest + R"(b": "", " padded ": "x"})"));
    EXPECT_EQ(params, parseJson(R"({")" + longest + R"(": ")" + longest + R"(", "padded": "x"})"));

    // In an object, a parameter that is itself an object needs a mode; the list form above accepts
    // "lang" without one.
    EXPECT_EQ(failureOf([] { ToolUrls::normalizeParams(parseJson(R"({"q": {"description": "d"}})")); }),
              "Parameter 'q' mode must be interpret or exactly.");
    EXPECT_EQ(failureOf([] { ToolUrls::normalizeParams(parseJson(R"({"q": {"mode": "exactly", "value": 5}})")); }),
              "Exact parameter 'q' needs a string value.");
    // One wrong mode fails the whole call; the entry is not just skipped.
    EXPECT_EQ(failureOf([] {
                  ToolUrls::normalizeToolUrls(
                      parseJson(R"([{"url": "http://x", "purpose": "p", "params": [{"name": "q", "mode": "other"}]}])"));
              }),
              "Parameter 'q' mode must be interpret or exactly.");
}

}  // namespace
}  // namespace wrenlow
