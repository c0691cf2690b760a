/*
 * Checks the validation of the complete change set that an editor sends for a bot. changeSet
 * supplies a valid set and replaces or removes single keys, so each case shows just what differs
 * from it. The refusal cases compare the exact message, and the last test compares the whole
 * cleaned object, including keys that are renamed or dropped on the way.
 */
#include "bot/EditorUpdateValidation.h"

#include "OptionTestSupport.h"

#include <gtest/gtest.h>

namespace wrenlow {
namespace {

using test::failureOf;
using test::parseJson;

// A complete change set as the editors send it, with some keys replaced.
json::Value changeSet(const std::string& overrides) {
    // This base must itself pass validation, or the refusal cases would report a fault of the base
    // instead of their own.
    json::Value set = parseJson(R"({"model": "gpt-4o", "preamble": "Be kind.", "acceptInvites": true,
        "greet": false, "privateMessages": true, "gptTools": ["write_note"], "ignore": [], "aliases": [],
        "botOps": []})");
    const json::Value changes = parseJson(overrides);
    for (const auto& member : changes.asObject()) {
        // The text "<absent>" removes the key, because a JSON null would be a different case: the
        // preamble is tested both missing and null. No case can therefore send that text as a real
        // value.
        if (member.value.isString() && member.value.asString() == "<absent>")
            set.remove(member.key);
        else
            set.put(member.key, member.value);
    }
    return set;
}

TEST(EditorUpdateValidationTest, RefusesTheFirstBadValue) {
    // A key missing from the set is refused like one of the wrong type. Tool names must first have
    // the form of a name and are then looked up by exact case, so "write note" and "Write_note"
    // fail with different messages. With port 0 and a bad ignore list together, the list is
    // reported.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"model": "<absent>"})", "Select a model."},
        {R"({"model": " \t"})", "Select a model."},
        {R"({"model": 4})", "Select a model."},
        {R"({"preamble": "<absent>"})", "System preamble must be text."},
        {R"({"preamble": null})", "System preamble must be text."},
        {R"({"greet": "true"})", "greet must be true or false."},
        {R"({"privateMessages": "<absent>"})", "privateMessages must be true or false."},
        {R"({"acceptInvites": "<absent>"})", "acceptInvites must be true or false."},
        {R"({"botOps": "<absent>"})", "botOps must contain non-empty names without spaces or commas."},
        {R"({"ignore": "bob"})", "ignore must contain non-empty names without spaces or commas."},
        {R"({"aliases": {}})", "aliases must contain non-empty aliases without commas or control characters."},
        {R"({"gptTools": ["Write_note"]})", "Unknown built-in tool: Write_note"},
        {R"({"gptTools": ["write note"]})", "gptTools must contain non-empty names without spaces or commas."},
        {R"({"ignore": ["a b"]})", "ignore must contain non-empty names without spaces or commas."},
        {R"({"ignore": [null]})", "ignore must contain non-empty names without spaces or commas."},
        {R"({"botOps": [""]})", "botOps must contain non-empty names without spaces or commas."},
        {R"({"aliases": ["a,b"]})", "aliases must contain non-empty aliases without commas or control characters."},
        {R"({"aliases": ["   "]})", "aliases must contain non-empty aliases without commas or control characters."},
        {R"({"aliases": ["a\u0001"]})", "aliases must contain non-empty aliases without commas or control characters."},
        // The schema's own checks come last.
        {R"({"port": 0, "ignore": ["a,b"]})", "ignore must contain non-empty names without spaces or commas."},
        {R"({"port": 0})", "port must be between 1 and 65535."},
    };
    for (const auto& [overrides, message] : cases)
        EXPECT_EQ(failureOf([&] { EditorUpdateValidation::validateEditorUpdate(changeSet(overrides)); }), message)
            << overrides;
}

// Duplicates are removed after trimming and the first one keeps its place, so " big bot " and "big
// bot" leave one alias. Case matters, so "spam" and "Spam" both stay.
TEST(EditorUpdateValidationTest, CleansTheLists) {
    const json::Value cleaned = EditorUpdateValidation::validateEditorUpdate(
        changeSet(R"({"model": " gpt-4o ", "gptTools": ["write_note", "read_note", "write_note"],
                      "aliases": [" big bot ", "big bot"], "ignore": ["spam", "Spam"], "server": " irc.x ",
                      "reconnect": true, "clearPassword": true})"));
    // The preamble comes out under the key systemPreamble, reconnect is gone, and clearPassword
    // has become a null password. The server is trimmed, but the model keeps its spaces even
    // though a blank one is refused.
    EXPECT_EQ(cleaned, parseJson(R"({"model": " gpt-4o ", "systemPreamble": "Be kind.", "acceptInvites": true,
        "greet": false, "privateMessages": true, "gptTools": ["write_note", "read_note"], "ignore": ["spam", "Spam"],
        "aliases": ["big bot"], "botOps": [], "server": "irc.x", "password": null})"))
        << cleaned.dump();
}

}  // namespace
}  // namespace wrenlow
