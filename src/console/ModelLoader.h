#pragma once

#include "console/EditorPanel.h"
#include "json/Value.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wrenlow {

class TerminalBotEditor;

// The Model / Prompt section's "Load available models": the model list is
// fetched on a thread of its own and offered in a picker, as long as the
// section is still open. The parts that touch the window run on the GUI
// thread (through `post`); the fetch never touches the editor's boxes.
class ModelLoader {
public:
    static constexpr const char* loadButtonId = "load";
    static constexpr const char* statusLabelId = "status";

    // What the load works on, taken when the button is pressed.
    struct Request {
        // "modelsApiUrl" and "responsesApiUrl" of the editor, trimmed, each
        // only when its box is not blank.
        json::Value overrides;
        // The model box exactly as typed.
        std::string currentModel;
    };

    // The picker's drop-down list and its selected entry.
    struct Choice {
        std::vector<std::string> models;
        std::size_t selected = 0;
    };

    // What the loader needs of the console.
    struct Services {
        // The model list at the addresses of these overrides (ChatGPT::fetchModels).
        std::function<json::Value(const json::Value& overrides)> fetch;
        // Runs the task on the GUI thread.
        std::function<void(std::function<void()>)> post;
        // GUI thread: opens the picker over the section; its choice goes into
        // the editor's model box.
        std::function<void(const std::shared_ptr<TerminalBotEditor>&, Choice, const std::shared_ptr<PanelHandle>&)>
            openPicker;
        // Starts the loader body on a thread "Terminal model loader" that does
        // not keep the process alive.
        std::function<void(std::function<void()>)> startThread;
        // "exceptions.log".
        std::function<void(std::exception_ptr)> log;
    };

    static Request request(const TerminalBotEditor& editor);

    // The picker for this list, or none when the list is empty. A current
    // model the list does not hold is added last; it is selected when it is
    // not blank, else the first entry is.
    static std::optional<Choice> choice(const json::Value& models, const std::string& currentModel);

    // The Model / Prompt section's panel, whose button starts a load.
    static EditorPanel section(const std::shared_ptr<TerminalBotEditor>& editor, std::shared_ptr<Services> services);

    // GUI thread: the button's action for the section behind this handle.
    static void startLoad(const std::shared_ptr<TerminalBotEditor>& editor, const std::shared_ptr<PanelHandle>& panel,
                          const std::shared_ptr<Services>& services);

    // The loader thread's work: fetch, then (on the GUI thread, only while
    // the section is open) the status and the picker; the button is enabled
    // again in every case.
    static void load(const Request& request, const std::shared_ptr<TerminalBotEditor>& editor,
                     const std::shared_ptr<PanelHandle>& panel, const std::shared_ptr<Services>& services);
};

}  // namespace wrenlow
