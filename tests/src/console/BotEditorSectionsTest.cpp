// What the editor's main window and its sections hold.
#include "console/BotEditorSections.h"
#include "console/TerminalBotEditor.h"
#include "shell/BotEditorOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wrenlow {
namespace {

using Kind = PanelItem::Kind;

// Builds an editor for a bot called alpha. hasPassword matters only for editing: a launch starts
// from the defaults, whatever the flag says.
std::shared_ptr<TerminalBotEditor> editorFor(bool launching, bool hasPassword = false) {
    json::Value options = launching ? BotEditorOptions::defaults("alpha", true)
                                    : BotEditorOptions::view(json::Value{{"password", "hunter2"}}, "alpha");
    // The view above reports a saved password because its options hold one; this turns the report
    // off where a test wants none.
    if (!launching && !hasPassword) options.put("hasPassword", false);
    return std::make_shared<TerminalBotEditor>(options, "", "", launching);
}

// The panel's items as "kind:text" lines, nested panels in brackets.
std::vector<std::string> outline(const EditorPanel& panel) {
    // Indexed by the numeric value of Kind, so the order here has to follow the enum. A kind added
    // there needs its name here too, or the lookup would read past the end.
    static const char* names[] = {"label", "text", "check", "tool", "button", "panel"};
    std::vector<std::string> lines;
    for (const auto& item : panel.items) {
        // Recursion flattens a nested panel in place: the row with Save and Cancel gives "[",
        // "button:Save", "button:Cancel", "]".
        if (item.kind == Kind::Panel) {
            lines.push_back("[");
            for (auto& line : outline(*item.nested)) lines.push_back(line);
            lines.push_back("]");
        } else {
            lines.push_back(std::string(names[static_cast<int>(item.kind)]) + ":" + item.text);
        }
    }
    return lines;
}

// Looks through the panel and one level of nested panels, and returns the first match. The
// reference points into the panel, so the panel must outlive it. A missing caption throws, which
// fails the test with the caption in the message.
const PanelItem& buttonOf(const EditorPanel& panel, const std::string& caption) {
    for (const auto& item : panel.items) {
        if (item.kind == Kind::Button && item.text == caption) return item;
        if (item.kind == Kind::Panel)
            for (const auto& inner : item.nested->items)
                if (inner.kind == Kind::Button && inner.text == caption) return inner;
    }
    throw std::out_of_range(caption);
}

// Notes what the buttons trigger. The actions capture this, so a recorder must stay in place and
// outlive any press on a panel built from it.
struct Recorder {
    std::vector<std::string> opened;
    int saves = 0, cancels = 0;
    BotEditorSections::Actions actions() {
        BotEditorSections::Actions actions;
        actions.openSection = [this](const std::string& title, const EditorPanel&) { opened.push_back(title); };
        // Nothing is set up in it, which is enough as long as no test here presses the button that
        // loads models.
        actions.models = std::make_shared<ModelLoader::Services>();
        actions.save = [this] { ++saves; };
        actions.cancel = [this] { ++cancels; };
        return actions;
    }
};

// Both windows share the nine section buttons and differ after them: a launch goes on with Launch
// and Cancel, an edit puts the reconnect box in front and says Save.
TEST(BotEditorSections, MainWindowDiffersBetweenLaunchAndEditOnlyInTitleReconnectAndSave) {
    const std::vector<std::string> buttons{
        "label:Edit sections, then Save. Cancel discards all changes.",
        "button:Model / Prompt", "button:IRC Connection", "button:Behavior / Enable", "button:Built-in GPT Tools",
        "button:Edit ignore", "button:Edit aliases", "button:Edit botOps", "button:Timing / Context",
        "button:AI Endpoints"};
    Recorder recorder;
    auto launching = editorFor(true);
    auto expected = buttons;
    for (const char* line : {"[", "button:Launch", "button:Cancel", "]"}) expected.push_back(line);
    EXPECT_EQ(outline(BotEditorSections::mainPanel(launching, recorder.actions())), expected);
    EXPECT_EQ(BotEditorSections::windowTitle(*launching, "alpha"), "Launch alpha");

    auto editing = editorFor(false);
    expected = buttons;
    for (const char* line : {"check:reconnect", "[", "button:Save", "button:Cancel", "]"}) expected.push_back(line);
    EXPECT_EQ(outline(BotEditorSections::mainPanel(editing, recorder.actions())), expected);
    EXPECT_EQ(BotEditorSections::windowTitle(*editing, "alpha"), "Edit alpha");
}

// Captions and titles can differ: "Behavior / Enable" opens "Behavior" and "Edit ignore" opens
// "ignore". IRC Connection is pressed twice to show that a section opens again. Twelve presses
// give ten titles, as Save and Cancel open no section.
TEST(BotEditorSections, EachSectionButtonOpensItsWindowUnderItsTitle) {
    Recorder recorder;
    const auto panel = BotEditorSections::mainPanel(editorFor(false), recorder.actions());
    for (const char* caption : {"Model / Prompt", "IRC Connection", "Behavior / Enable", "Built-in GPT Tools",
                                "Edit ignore", "Edit aliases", "Edit botOps", "Timing / Context", "AI Endpoints",
                                "IRC Connection", "Save", "Cancel"})
        buttonOf(panel, caption).onPress();
    EXPECT_EQ(recorder.opened,
              (std::vector<std::string>{"Model / Prompt", "IRC Connection", "Behavior", "Built-in GPT Tools", "ignore",
                                        "aliases", "botOps", "Timing / Context", "AI Endpoints", "IRC Connection"}));
    EXPECT_EQ(recorder.saves, 1);
    EXPECT_EQ(recorder.cancels, 1);
}

TEST(BotEditorSections, IrcConnectionShowsTlsSecretsWithTheirSavedState) {
    const std::vector<std::string> fields{"server", "port", "nickname", "user", "realName", "operatorName"};
    // Just the two secret labels vary. The rest is fixed: six fields with a label each make 12
    // lines, then 12 more hold TLS, the secrets and the notes.
    auto expectedFor = [&](const std::string& password, const std::string& operatorPassword) {
        std::vector<std::string> lines;
        for (const auto& key : fields) {
            lines.push_back("label:" + key);
            lines.push_back("text:" + key);
        }
        for (const std::string& line : std::vector<std::string>{"label:TLS", "check:secure", "label:" + password, "text:password", "label:Blank keeps saved password",
              "check:clearPassword", "label:" + operatorPassword, "text:operatorPassword",
              "label:Blank keeps saved password", "check:clearOperatorPassword",
              "label:Blank USER / real name uses nickname", "label:Connection changes need a reconnect."})
            lines.push_back(line);
        return lines;
    };
    EXPECT_EQ(outline(BotEditorSections::ircConnection(*editorFor(true))),
              expectedFor("password (none)", "operatorPassword (none)"));
    // A password is stored but no operatorPassword, so the two states must be tracked apart: one
    // label says saved, the other none.
    const auto edited = BotEditorSections::ircConnection(*editorFor(false, true));
    EXPECT_EQ(outline(edited), expectedFor("password (saved)", "operatorPassword (none)"));
    EXPECT_EQ(edited.layout, EditorPanel::Layout::Grid);
}

TEST(BotEditorSections, BehaviorListsTimingAndEndpoints) {
    EXPECT_EQ(outline(BotEditorSections::behavior()),
              (std::vector<std::string>{"check:acceptInvites", "check:greet", "check:privateMessages",
                                        "check:greetPublic", "check:gptEnabled", "check:enabled"}));
    // Aliases may hold spaces, as in "the bot", so a space cannot separate them as it does
    // nicknames.
    EXPECT_EQ(outline(BotEditorSections::list("aliases")),
              (std::vector<std::string>{"label:Separate with new lines / commas. Spaces stay in the alias.",
                                        "text:aliases"}));
    for (const char* key : {"ignore", "botOps"})
        EXPECT_EQ(outline(BotEditorSections::list(key)),
                  (std::vector<std::string>{"label:One nickname per line, or separate with spaces / commas.",
                                            std::string("text:") + key}));
    EXPECT_EQ(outline(BotEditorSections::timing()).size(), 10u);
    const auto endpoints = outline(BotEditorSections::endpoints());
    // Stops the test before the indexing below could run past the end.
    ASSERT_EQ(endpoints.size(), 8u);
    EXPECT_EQ(endpoints[6], "label:Blank values inherit the master configuration.");
    EXPECT_EQ(endpoints[7], "label:");
}

// The buttons act on the editor the panel was built from, so the test reads the result from the
// editor's state, not from the panel.
TEST(BotEditorSections, ToolsSectionTicksAndUnticksEveryTool) {
    auto editor = editorFor(true);
    const auto panel = BotEditorSections::tools(editor);
    ASSERT_EQ(panel.items.size(), 2u);
    EXPECT_EQ(panel.items[1].nested->layout, EditorPanel::Layout::Grid);
    EXPECT_EQ(panel.items[1].nested->items.size(), 16u);

    buttonOf(panel, "Disable all").onPress();
    EXPECT_EQ(editor->state().get("gptTools"), json::Value::array());
    buttonOf(panel, "Enable all").onPress();
    // The defaults tick the full set, and the identifier makes no difference to it: "x" here,
    // alpha in the editor.
    EXPECT_EQ(editor->state().get("gptTools"), BotEditorOptions::defaults("x", true).get("gptTools"));
}

}  // namespace
}  // namespace wrenlow
