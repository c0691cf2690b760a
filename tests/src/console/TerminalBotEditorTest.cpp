// The bot editor's boxes and the change set they make.
#include "console/TerminalBotEditor.h"
#include "json/Value.h"
#include "model/BuiltInTools.h"
#include "shell/BotEditorOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wrenlow {
namespace {

using json::Value;

// Builds editors from option values and checks how the contents of their boxes turn into the
// change set that state() gives. Boxes are reached by key; state() reads them all, makes numbers
// of numeric boxes, splits list boxes and gathers the ticked tools in one array. hasUnsavedChanges
// works on these collected values, so an edit that collects to the same value is no change. The
// later tests hand one box from widget to widget and lay out a panel from keys.
TerminalBotEditor newBotEditor() { return TerminalBotEditor(BotEditorOptions::defaults("alpha", true), "", "", true); }

// The auto parameter makes this a template, since text boxes and check boxes come in lists of
// different types. The order of the boxes is kept, so a comparison also checks the order on
// screen.
std::vector<std::string> keysOf(const auto& boxes) {
    std::vector<std::string> keys;
    for (const auto& box : boxes) keys.push_back(box->key);
    return keys;
}

TEST(TerminalBotEditor, BuildsEveryBoxInOrderFromTheOptions) {
    Value options = BotEditorOptions::defaults("alpha", false);
    options.put("server", "irc.example.net").put("port", 6697).put("password", "hunter2");
    options.put("aliases", Value(json::Array{"Big Bot", "bb"})).put("gptTools", Value(json::Array{"get_names"}));
    options.put("hasPassword", true);
    TerminalBotEditor editor(options, "gpt-4o", "Be kind.", false);

    EXPECT_EQ(keysOf(editor.textBoxes()),
              (std::vector<std::string>{"server", "nickname", "user", "realName", "operatorName", "definitionServer",
                                        "modelsApiUrl", "responsesApiUrl", "port", "contextDepth", "followUpSeconds",
                                        "replyCooldownSeconds", "openQuestionSeconds", "maxToolRounds", "password",
                                        "operatorPassword", "model", "preamble", "ignore", "aliases", "botOps"}));
    EXPECT_EQ(keysOf(editor.checkBoxes()),
              (std::vector<std::string>{"acceptInvites", "greet", "privateMessages", "greetPublic", "secure",
                                        "gptEnabled", "enabled", "clearPassword", "clearOperatorPassword",
                                        "reconnect"}));
    // A failed size check has to end the test here, because the loop below indexes toolBoxes() by
    // the positions of builtInToolNames and would read past the end of a shorter list.
    ASSERT_EQ(editor.toolBoxes().size(), builtInToolNames.size());
    for (std::size_t i = 0; i < builtInToolNames.size(); ++i) {
        EXPECT_EQ(editor.toolBoxes()[i]->key, builtInToolNames[i]);
        // get_names is the one tool in the options, so its box alone is ticked; the other tools
        // still get a box, switched off.
        EXPECT_EQ(editor.toolBoxes()[i]->value(), builtInToolNames[i] == "get_names");
    }

    EXPECT_EQ(editor.textBox("server").value(), "irc.example.net");
    EXPECT_EQ(editor.textBox("nickname").value(), "alpha");
    EXPECT_EQ(editor.textBox("port").value(), "6697");
    // A stored secret never reaches a box.
    EXPECT_EQ(editor.textBox("password").value(), "");
    EXPECT_TRUE(editor.textBox("password").masked);
    EXPECT_EQ(editor.textBox("model").value(), "gpt-4o");
    EXPECT_EQ(editor.textBox("preamble").value(), "Be kind.");
    // A list is shown with one entry a line, so an entry with a blank inside, such as Big Bot,
    // stays whole.
    EXPECT_EQ(editor.textBox("aliases").value(), "Big Bot\nbb");
    EXPECT_EQ(editor.textBox("ignore").value(), "");
    EXPECT_EQ(editor.checkBox("clearPassword").label, "Clear saved password");
    EXPECT_EQ(editor.checkBox("reconnect").label, "Reconnect after saving");
    EXPECT_FALSE(editor.checkBox("reconnect").value());
    EXPECT_FALSE(editor.launching());
    // The options still tell that a password is stored, although its box shows nothing of it.
    EXPECT_TRUE(editor.options().getBoolean("hasPassword"));

    const auto& preamble = editor.textBox("preamble");
    EXPECT_EQ(preamble.columns, 60u);
    EXPECT_EQ(preamble.rows, 12u);
    EXPECT_EQ(editor.textBox("port").columns, 12u);
    EXPECT_EQ(editor.textBox("botOps").rows, 8u);
}

TEST(TerminalBotEditor, RefusesOptionsWithMissingOrMistypedKeys) {
    // Each case spoils one key of otherwise good defaults: an empty Value or a number where text
    // belongs, text for a flag, and single values where an array is needed. The constructor has to
    // throw instead of putting a default in their place.
    const std::vector<std::pair<std::string, Value>> broken{
        {"server", Value()}, {"server", Value(5)},        {"enabled", Value("yes")},
        {"ignore", Value("bob")}, {"gptTools", Value(true)},
    };
    for (const auto& [key, value] : broken) {
        Value options = BotEditorOptions::defaults("alpha", true);
        options.put(key, value);
        EXPECT_THROW(TerminalBotEditor(options, "", "", true), json::JsonError) << key;
    }
    Value withoutPort = BotEditorOptions::defaults("alpha", true);
    // Here the key is gone altogether, while in the cases above it was present with an unfit
    // value.
    withoutPort.remove("port");
    EXPECT_THROW(TerminalBotEditor(withoutPort, "", "", true), json::JsonError);
}

TEST(TerminalBotEditor, NumericBoxesGiveNumbersOnlyForWholeNumbers) {
    // Blanks around a number and one sign in front are accepted, so " 42 " gives 42 and "+8" gives
    // 8. 9223372036854775807 is the largest signed 64-bit number; one more no longer fits and
    // stays text. What is no whole number also stays text, exactly as typed: " 1.5 " keeps its
    // blanks.
    const std::vector<std::pair<std::string, Value>> cases{
        {" 42 ", Value(42)},
        {"-7", Value(-7)},
        {"+8", Value(8)},
        {"9223372036854775807", Value(9223372036854775807LL)},
        {"9223372036854775808", Value("9223372036854775808")},
        {"4a", Value("4a")},
        {"", Value("")},
        {" 1.5 ", Value(" 1.5 ")},
        {"+-3", Value("+-3")},
    };
    auto editor = newBotEditor();
    for (const auto& [typed, expected] : cases) {
        editor.textBox("port").setValue(typed);
        EXPECT_EQ(editor.state().get("port"), expected) << "'" << typed << "'";
        // The kind is checked as well as the value, so a number returned as text cannot pass for a
        // number.
        EXPECT_EQ(editor.state().get("port").isString(), expected.isString()) << typed;
    }
}

TEST(TerminalBotEditor, ListBoxesSplitTrimAndDropRepeats) {
    auto editor = newBotEditor();
    // Commas and line breaks both separate entries. The pieces here are alice, bob, carol and
    // alice once trimmed; the second alice is dropped and the first keeps its place.
    editor.textBox("ignore").setValue("alice, bob\ncarol ,alice");
    // Repeats are compared with regard to case, so Big Bot and big bot both stay and only the
    // second Big Bot goes.
    editor.textBox("aliases").setValue("Big Bot, big bot\nBig Bot");
    // Every piece is empty after trimming and is left out, which gives an empty array and not a
    // list of empty names.
    editor.textBox("botOps").setValue(" , ,\n, ");
    const Value state = editor.state();
    EXPECT_EQ(state.get("ignore"), Value(json::Array{"alice", "bob", "carol"}));
    EXPECT_EQ(state.get("aliases"), Value(json::Array{"Big Bot", "big bot"}));
    EXPECT_EQ(state.get("botOps"), Value::array());
}

TEST(TerminalBotEditor, TextsAndSecretsAreTakenAsTyped) {
    auto editor = newBotEditor();
    editor.textBox("server").setValue("  irc.example.net ");
    // Blanks may be part of a password, so this box is not trimmed as number and list boxes are.
    editor.textBox("password").setValue(" secret ");
    const Value state = editor.state();
    EXPECT_EQ(state.getString("server"), "  irc.example.net ");
    EXPECT_EQ(state.getString("password"), " secret ");
    EXPECT_EQ(state.getString("model"), "");
    EXPECT_EQ(state.getString("preamble"), "");
    for (const char* flag : {"clearPassword", "clearOperatorPassword", "reconnect"}) EXPECT_FALSE(state.getBoolean(flag));
    EXPECT_TRUE(state.getBoolean("greet"));
    // 21 text boxes, 10 check boxes and one gptTools array, which holds the ticked tools under a
    // single key. A new box changes this sum.
    EXPECT_EQ(state.size(), 21u + 10u + 1u);
}

TEST(TerminalBotEditor, ToolListKeepsTheFixedOrder) {
    auto editor = newBotEditor();
    for (const auto& box : editor.toolBoxes()) box->setValue(false);
    EXPECT_EQ(editor.state().get("gptTools"), Value::array());
    editor.toolBox("read_log_file").setValue(true);
    editor.toolBox("send_notice").setValue(true);
    // read_log_file was ticked first but comes second: the array follows the order of the tool
    // boxes, not that of the ticks.
    EXPECT_EQ(editor.state().get("gptTools"), Value(json::Array{"send_notice", "read_log_file"}));
}

TEST(TerminalBotEditor, UnsavedChangesCompareCollectedValues) {
    auto editor = newBotEditor();
    EXPECT_FALSE(editor.hasUnsavedChanges());

    editor.checkBox("reconnect").setValue(true);
    EXPECT_TRUE(editor.hasUnsavedChanges());
    // Going back to the starting value counts as no change, so the editor compares values and does
    // not merely note that something was touched.
    editor.checkBox("reconnect").setValue(false);
    EXPECT_FALSE(editor.hasUnsavedChanges());

    // Blanks around a number, blank lines and repeats in a list are no change.
    editor.textBox("port").setValue(" 6667 ");
    editor.textBox("ignore").setValue("\n\n");
    EXPECT_FALSE(editor.hasUnsavedChanges());

    // One blank is a change here, because plain text boxes are collected untrimmed.
    editor.textBox("server").setValue(" ");
    EXPECT_TRUE(editor.hasUnsavedChanges());
    // Put back so that the password alone accounts for the next difference.
    editor.textBox("server").setValue("");
    editor.textBox("operatorPassword").setValue("x");
    EXPECT_TRUE(editor.hasUnsavedChanges());
}

// A stand-in for a widget showing a box.
struct FakeView {
    std::string shown;
    bool released = false;
    // The three functions read the widget's text, write it and tell the widget that it has lost
    // the box. They point to this object, so it must live as long as the box may call them.
    EditorBox<std::string>::View view() {
        return {[this] { return shown; }, [this](const std::string& text) { shown = text; },
                [this] { released = true; }};
    }
};

TEST(TerminalBotEditor, BoxIsShownByOneWidgetAtATimeAndKeepsItsValue) {
    auto editor = newBotEditor();
    auto& server = editor.textBox("server");
    FakeView first;
    // The id stands for this one attachment. Once another view has taken the box, detaching with
    // the old id has no effect.
    const auto firstId = server.attach(first.view());
    first.shown = "irc.one";
    // Changing shown stands for typing in the widget; the box sees it because it reads its value
    // through the attached view.
    EXPECT_EQ(editor.state().getString("server"), "irc.one");

    FakeView second;
    const auto secondId = server.attach(second.view());
    EXPECT_TRUE(first.released);
    EXPECT_EQ(second.shown, "irc.one");
    // The first window closing later does not take the box from the second.
    server.detach(firstId);
    second.shown = "irc.two";
    EXPECT_EQ(server.value(), "irc.two");

    // With this detach the box keeps the text last shown, irc.two, and gives it to the next view
    // attached.
    server.detach(secondId);
    EXPECT_FALSE(server.isShown());
    EXPECT_EQ(server.value(), "irc.two");
    FakeView third;
    server.attach(third.view());
    EXPECT_EQ(third.shown, "irc.two");
}

TEST(TerminalBotEditor, FieldsMakeAGridOfKeyLabelsAndBoxes) {
    const EditorPanel grid = TerminalBotEditor::fields({"server", "port"});
    EXPECT_EQ(grid.layout, EditorPanel::Layout::Grid);
    EXPECT_TRUE(grid.sideMargins);
    // Each key makes two items, its label and then its box, so port has its label at index 2 and
    // its box at index 3.
    ASSERT_EQ(grid.items.size(), 4u);
    EXPECT_EQ(grid.items[0].kind, PanelItem::Kind::Label);
    EXPECT_EQ(grid.items[0].text, "server");
    EXPECT_EQ(grid.items[1].kind, PanelItem::Kind::TextBox);
    EXPECT_EQ(grid.items[1].text, "server");
    EXPECT_EQ(grid.items[3].text, "port");
}

}  // namespace
}  // namespace wrenlow
