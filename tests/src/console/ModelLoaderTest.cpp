// "Load available models" of the Model / Prompt section.
#include "console/ModelLoader.h"
#include "console/TerminalBotEditor.h"
#include "shell/BotEditorOptions.h"
#include "shell/Errors.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace wrenlow {
namespace {

using json::Array;
using json::Value;

// Checks how the model list is asked for, how an answer becomes a choice, and how the section's
// button and status label follow a load. The harness puts plain functions in place of the thread,
// the posting and the picker: a press only queues the loader's body, and runLoader runs it later,
// with posted tasks done at once on the same thread. Between the two a test can type or close the
// section. The panel's handle points back to the harness, which so receives the label and button
// changes.
std::shared_ptr<TerminalBotEditor> editorWith(const std::string& model) {
    return std::make_shared<TerminalBotEditor>(BotEditorOptions::defaults("alpha", true), model, "", true);
}

TEST(ModelLoader, RequestTakesNonBlankAddressesTrimmedAndTheModelAsTyped) {
    auto editor = editorWith(" gpt-4o ");
    auto request = ModelLoader::request(*editor);
    EXPECT_EQ(request.overrides, Value::object());
    EXPECT_EQ(request.currentModel, " gpt-4o ");

    editor->textBox("modelsApiUrl").setValue("  http://127.0.0.1:9/v1/models ");
    // Blanks and a tab leave nothing after trimming, so this key is left out of the overrides
    // altogether and only modelsApiUrl is sent.
    editor->textBox("responsesApiUrl").setValue(" \t");
    request = ModelLoader::request(*editor);
    EXPECT_EQ(request.overrides, (Value{{"modelsApiUrl", "http://127.0.0.1:9/v1/models"}}));
}

TEST(ModelLoader, ChoiceAddsAndSelectsTheCurrentModel) {
    const Value listed(Array{"gpt-4o", "gpt-4o-mini", "o3"});
    struct Case {
        std::string current;
        std::vector<std::string> models;
        std::size_t selected;
    };
    // A blank current model adds nothing and selects index 0. o3 is already listed and is found at
    // index 2. my-model is not among the three, so it goes to the end and is selected at index 3.
    const std::vector<Case> cases{
        {"", {"gpt-4o", "gpt-4o-mini", "o3"}, 0},
        {"  ", {"gpt-4o", "gpt-4o-mini", "o3"}, 0},
        {"o3", {"gpt-4o", "gpt-4o-mini", "o3"}, 2},
        {"my-model", {"gpt-4o", "gpt-4o-mini", "o3", "my-model"}, 3},
    };
    for (const auto& c : cases) {
        const auto choice = ModelLoader::choice(listed, c.current);
        ASSERT_TRUE(choice) << c.current;
        EXPECT_EQ(choice->models, c.models) << c.current;
        EXPECT_EQ(choice->selected, c.selected) << c.current;
    }
    // An empty list gives no choice at all, even though there is a current model that could have
    // been added to it.
    EXPECT_FALSE(ModelLoader::choice(Value::array(), "gpt-4o"));
}

// The section's window and the console, all on the test's thread; the
// loader thread is started only when the test says so.
struct LoaderHarness : PanelControls {
    std::map<std::string, std::string> labels;
    std::map<std::string, bool> enabled;
    std::vector<std::function<void()>> threads;
    std::vector<ModelLoader::Choice> pickers;
    std::vector<Value> requests;
    // Called by fetch at the time the loader runs, so a test may replace it at any point before
    // runLoader, also with a function that throws.
    std::function<Value()> answer = [] { return Value(Array{"gpt-4o"}); };
    int logged = 0;
    std::shared_ptr<ModelLoader::Services> services = std::make_shared<ModelLoader::Services>();
    std::shared_ptr<TerminalBotEditor> editor = editorWith("");
    EditorPanel panel;

    // The functions set here keep a pointer to the harness, as does the panel's handle. It must
    // therefore stay in place and outlive any queued body; a copy would go on writing into the
    // first one.
    LoaderHarness() {
        services->fetch = [this](const Value& overrides) {
            requests.push_back(overrides);
            return answer();
        };
        services->post = [](std::function<void()> task) { task(); };
        services->openPicker = [this](const std::shared_ptr<TerminalBotEditor>&, ModelLoader::Choice choice,
                                      const std::shared_ptr<PanelHandle>&) {
            pickers.push_back(std::move(choice));
        };
        services->startThread = [this](std::function<void()> body) { threads.push_back(std::move(body)); };
        services->log = [this](std::exception_ptr) { ++logged; };
        panel = ModelLoader::section(editor, services);
        panel.handle->controls = this;
    }
    void setLabelText(const std::string& id, const std::string& text) override { labels[id] = text; }
    void setButtonEnabled(const std::string& id, bool on) override { enabled[id] = on; }
    void press() {
        for (const auto& item : panel.items)
            if (item.id == ModelLoader::loadButtonId) item.onPress();
    }
    void runLoader() {
        // The body is moved out and its slot erased before it runs, so a body that queued another
        // one would not disturb the call in progress. at(0) throws if no press has queued
        // anything.
        auto body = std::move(threads.at(0));
        threads.erase(threads.begin());
        body();
    }
    // Reading through operator[] adds an entry when there is none, so the test of the closed
    // section looks at labels directly.
    const std::string& status() { return labels[ModelLoader::statusLabelId]; }
};

TEST(ModelLoader, SectionHoldsModelAndPromptAroundTheLoadButton) {
    LoaderHarness harness;
    std::vector<std::string> texts;
    for (const auto& item : harness.panel.items) texts.push_back(item.text);
    // A box appears among the items with its key as text, so model and preamble stand for the two
    // boxes and not for labels.
    EXPECT_EQ(texts, (std::vector<std::string>{"Model ID (select below or enter explicitly)", "model",
                                               "Load available models", "", "System prompt", "preamble"}));
}

TEST(ModelLoader, LoadShowsProgressThenThePickerWithTheModelTakenAtThePress) {
    LoaderHarness harness;
    harness.editor->textBox("model").setValue("custom");
    harness.press();
    EXPECT_FALSE(harness.enabled["load"]);
    EXPECT_EQ(harness.status(), "Loading models... You can keep editing or close this section.");
    // Typing while the list loads does not change what the picker selects.
    harness.editor->textBox("model").setValue("gpt-4o");
    harness.runLoader();
    EXPECT_EQ(harness.requests, std::vector<Value>{Value::object()});
    EXPECT_EQ(harness.status(), "Models loaded.");
    EXPECT_TRUE(harness.enabled["load"]);
    ASSERT_EQ(harness.pickers.size(), 1u);
    // custom was read at the press, so it is added after gpt-4o and selected at index 1. Had the
    // box been read after loading, gpt-4o would have been found and the list would hold one model,
    // selected at index 0.
    EXPECT_EQ(harness.pickers[0].models, (std::vector<std::string>{"gpt-4o", "custom"}));
    EXPECT_EQ(harness.pickers[0].selected, 1u);
}

TEST(ModelLoader, EmptyListAndFailuresLeaveTheSectionUsable) {
    LoaderHarness empty;
    empty.answer = [] { return Value::array(); };
    empty.press();
    empty.runLoader();
    EXPECT_EQ(empty.status(), "No models returned. Check the key / endpoint or enter a model ID.");
    EXPECT_TRUE(empty.pickers.empty());
    EXPECT_TRUE(empty.enabled["load"]);

    LoaderHarness failing;
    failing.answer = []() -> Value { throw IoError("Models API returned HTTP 401: denied"); };
    failing.press();
    failing.runLoader();
    EXPECT_EQ(failing.status(), "Unable to load models: Models API returned HTTP 401: denied");
    EXPECT_EQ(failing.logged, 1);
    // The button has to come back after a failure as well, or the user could not try again without
    // reopening the section.
    EXPECT_TRUE(failing.enabled["load"]);

    LoaderHarness silent;
    silent.answer = []() -> Value { throw IoError(""); };
    silent.press();
    silent.runLoader();
    EXPECT_EQ(silent.status(), "Unable to load models: null");
}

TEST(ModelLoader, ClosedSectionGetsNoPickerAndNoText) {
    LoaderHarness harness;
    harness.press();
    // The press has already set the label and switched the button off; clearing both records
    // leaves only what happens after the close to be seen.
    harness.labels.clear();
    harness.enabled.clear();
    // Null controls are how the loader learns that the section is closed. Its body still runs to
    // the end, but has no window to report to.
    harness.panel.handle->controls = nullptr;
    harness.runLoader();
    EXPECT_TRUE(harness.pickers.empty());
    EXPECT_TRUE(harness.labels.empty());
    EXPECT_TRUE(harness.enabled.empty());
}

}  // namespace
}  // namespace wrenlow
