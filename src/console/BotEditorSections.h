#pragma once

#include "console/EditorPanel.h"
#include "console/ModelLoader.h"

#include <functional>
#include <memory>
#include <string>

namespace wrenlow {

class TerminalBotEditor;

// The bot editor's main window and its section windows, as panels: which
// boxes each shows, with which labels and hints. A section button opens a
// fresh panel every time; the boxes are the editor's own.
class BotEditorSections {
public:
    // What the main window's buttons do; each runs on the GUI thread and
    // returns at once.
    struct Actions {
        // Opens a section window with this title and panel ("Done" is added).
        std::function<void(const std::string& title, EditorPanel panel)> openSection;
        std::shared_ptr<ModelLoader::Services> models;
        std::function<void()> save;
        std::function<void()> cancel;
    };

    // "Launch " or "Edit " followed by the title.
    static std::string windowTitle(const TerminalBotEditor& editor, const std::string& title);
    static EditorPanel mainPanel(const std::shared_ptr<TerminalBotEditor>& editor, const Actions& actions);

    static EditorPanel ircConnection(const TerminalBotEditor& editor);
    static EditorPanel behavior();
    static EditorPanel tools(const std::shared_ptr<TerminalBotEditor>& editor);
    static EditorPanel list(const std::string& key);
    static EditorPanel timing();
    static EditorPanel endpoints();

    // The secret's key followed by " (saved)" when the options say a value
    // is stored ("has" + the key capitalised is true), else " (none)".
    static std::string secretLabel(const TerminalBotEditor& editor, const std::string& key);
};

}  // namespace wrenlow
