/*
 * Loads the model list for the Model / Prompt section without blocking the GUI. A press runs
 * startLoad, which copies what it needs from the editor's boxes and disables the button; load then
 * fetches on its own thread and posts the result back, where choice turns it into the picker's
 * list. The PanelHandle links these steps: it is checked before a label or button is touched,
 * because the section may close while the fetch runs.
 */
#include "console/ModelLoader.h"

#include "console/TerminalBotEditor.h"
#include "shell/Errors.h"
#include "shell/TextRules.h"
#include "shell/TextUtilities.h"

namespace wrenlow {

namespace {

constexpr const char* loadingText = "Loading models... You can keep editing or close this section.";
constexpr const char* emptyListText = "No models returned. Check the key / endpoint or enter a model ID.";
constexpr const char* loadedText = "Models loaded.";

void setStatus(const PanelHandle& panel, const std::string& text) {
    if (panel.isShown()) panel.controls->setLabelText(ModelLoader::statusLabelId, text);
}

}  // namespace

ModelLoader::Request ModelLoader::request(const TerminalBotEditor& editor) {
    Request request{json::Value::object(), editor.textBox("model").value()};
    for (const char* key : {"modelsApiUrl", "responsesApiUrl"}) {
        const std::string text = editor.textBox(key).value();
        if (!TextRules::isBlank(text)) request.overrides.put(key, TextRules::trim(text));
    }
    return request;
}

std::optional<ModelLoader::Choice> ModelLoader::choice(const json::Value& models, const std::string& currentModel) {
    if (models.size() == 0) return std::nullopt;
    json::Value list = models;
    const bool hasCurrent = !TextRules::isBlank(currentModel);
    // With models a and b, a typed c gives a, b, c with c selected; a blank box gives a, b with a
    // selected.
    if (hasCurrent && !TextUtilities::inJSONArray(&list, currentModel)) list.push(currentModel);
    Choice choice;
    for (const auto& entry : list.asArray()) choice.models.push_back(entry.isString() ? entry.asString() : entry.dump());
    if (hasCurrent) {
        for (std::size_t i = 0; i < choice.models.size(); ++i) {
            // The JSON entry is tested too, since a non-string is listed by its dump: the number 7
            // reads as 7 in the list but does not count as the typed model 7.
            if (list.at(i).isString() && choice.models[i] == currentModel) {
                choice.selected = i;
                break;
            }
        }
    }
    return choice;
}

EditorPanel ModelLoader::section(const std::shared_ptr<TerminalBotEditor>& editor, std::shared_ptr<Services> services) {
    EditorPanel panel;
    panel.handle = std::make_shared<PanelHandle>();
    // The button holds the handle weakly, so it does not prolong its life; once the handle is
    // gone, a press does nothing.
    std::weak_ptr<PanelHandle> handle = panel.handle;
    panel.label("Model ID (select below or enter explicitly)")
        .textBox("model")
        .button(
            "Load available models",
            [editor, handle, services] {
                if (auto shown = handle.lock()) startLoad(editor, shown, services);
            },
            loadButtonId)
        .label("", statusLabelId)
        .label("System prompt")
        .textBox("preamble");
    return panel;
}

void ModelLoader::startLoad(const std::shared_ptr<TerminalBotEditor>& editor,
                            const std::shared_ptr<PanelHandle>& panel, const std::shared_ptr<Services>& services) {
    if (!panel->isShown()) return;
    // The boxes are read here, on the GUI thread, so typing during the fetch does not change what
    // this load works on.
    Request taken = request(*editor);
    panel->controls->setButtonEnabled(loadButtonId, false);
    panel->controls->setLabelText(statusLabelId, loadingText);
    services->startThread([taken = std::move(taken), editor, panel, services] { load(taken, editor, panel, services); });
}

void ModelLoader::load(const Request& request, const std::shared_ptr<TerminalBotEditor>& editor,
                       const std::shared_ptr<PanelHandle>& panel, const std::shared_ptr<Services>& services) {
    auto report = [services, panel](const std::exception& failure) {
        services->log(std::current_exception());
        // The message is built before posting, because the exception may be gone by the time the
        // task runs.
        services->post([panel, text = "Unable to load models: " + exceptionMessage(failure)] { setStatus(*panel, text); });
    };
    try {
        json::Value models = services->fetch(request.overrides);
        services->post([models = std::move(models), request, editor, panel, services, report] {
            if (!panel->isShown()) return;
            // This task runs outside the outer try block, so it needs its own handler.
            try {
                auto offered = choice(models, request.currentModel);
                if (!offered) {
                    setStatus(*panel, emptyListText);
                    return;
                }
                setStatus(*panel, loadedText);
                services->openPicker(editor, std::move(*offered), panel);
            } catch (const std::exception& failure) {
                report(failure);
            }
        });
    } catch (const std::exception& failure) {
        report(failure);
    }
    // Posted after success and failure alike, so that the button disabled by startLoad comes back.
    services->post([panel] {
        if (panel->isShown()) panel->controls->setButtonEnabled(loadButtonId, true);
    });
}

}  // namespace wrenlow
