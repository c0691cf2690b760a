// The editor's main window: its section buttons, and Save and Cancel, each of
// which runs on a thread of its own because it may wait for a dialog.
#include "bot/Wrenlow.h"
#include "console/BotEditorActions.h"
#include "console/BotEditorSections.h"
#include "console/BotEditorWindow.h"
#include "console/TerminalBotEditor.h"
#include "model/ChatGPT.h"
#include "shell/Errors.h"
#include "shell/NamedThread.h"
#include "shell/ProcessLogs.h"
#include "shell/WrenlowMain.h"
#include "tui/GuiHost.h"
#include "tui/MessageDialog.h"

#include <atomic>

namespace wrenlow {

namespace {

// What the main window and the threads of its actions share.
struct EditorSession {
    std::shared_ptr<tui::GuiHost> gui;
    std::shared_ptr<TerminalBotEditor> editor;
    // Copied into the Save button's action while the window is being built, so it must be set
    // before that.
    TerminalBotEditor::SaveAction save;
    // The open main window; GUI thread only.
    tui::Window* window = nullptr;
    // A Save or Cancel is running: further presses are ignored until it ends.
    std::atomic<bool> busy{false};
};

// Lets the Save and Cancel threads work on the window. What touches the editor or the window is
// handed to the GUI thread; the dialogs go through the host's waiting calls.
class SessionControl final : public EditorWindowControl {
public:
    explicit SessionControl(std::shared_ptr<EditorSession> session) : session_(std::move(session)) {}

    json::Value collectState() override {
        // The current values may sit in open widgets, so they are read on the GUI thread while
        // this thread waits for the result.
        return session_->gui->call([editor = session_->editor] { return editor->state(); }).get();
    }
    bool hasUnsavedChanges() override {
        return session_->gui->call([editor = session_->editor] { return editor->hasUnsavedChanges(); }).get();
    }
    void closeWindow() override {
        // Does not wait for the close. The window pointer is tested inside the task, since the
        // window may already be gone by the time the task runs.
        session_->gui->post([session = session_] {
            if (session->window != nullptr) session->window->close();
        });
    }
    void showMessage(const std::string& title, const std::string& text) override {
        tui::MessageDialog::showAndWait(*session_->gui, title, text);
    }
    bool confirm(const std::string& title, const std::string& text) override {
        return tui::MessageDialog::showAndWait(*session_->gui, title, text, tui::DialogButtons::YesNo) ==
               tui::DialogButton::Yes;
    }
    void log(std::exception_ptr failure) override { ProcessLogs::log(failure); }

private:
    std::shared_ptr<EditorSession> session_;
};

// Runs the action on a thread of its own unless one is running already.
std::function<void()> onOwnThread(const std::shared_ptr<EditorSession>& session, std::string name,
                                  std::function<void(EditorWindowControl&)> action) {
    return [session, name = std::move(name), action = std::move(action)] {
        // Reads and sets the flag in one step, so two presses cannot both get through. Save and
        // Cancel share it: a Cancel pressed while Save is still showing an error is dropped.
        if (session->busy.exchange(true)) return;
        startNamedThread(name, [session, action] {
            // The destructor clears the flag on every way out of the thread body, exceptions
            // included. Without it one failed action would leave both buttons dead.
            struct Done {
                EditorSession& session;
                ~Done() { session.busy = false; }
            } done{*session};
            SessionControl control(session);
            action(control);
        }).detach();
    };
}

// Supplies the model loader with its links to the client, the GUI, threads and the log. The GUI
// host is held weakly, so a loader still running after the console has gone does not keep it
// alive; its posts and its picker are then dropped.
std::shared_ptr<ModelLoader::Services> modelServices(const std::shared_ptr<tui::GuiHost>& gui) {
    auto services = std::make_shared<ModelLoader::Services>();
    services->fetch = [](const json::Value& overrides) {
        // The local copy keeps the client alive for the whole fetch, even if the shared one is
        // replaced meanwhile.
        const std::shared_ptr<ChatGPT> client = WrenlowMain::chatGPT;
        if (!client) throw IoError("No model client");
        return client->fetchModels(overrides);
    };
    std::weak_ptr<tui::GuiHost> host = gui;
    services->post = [host](std::function<void()> task) {
        if (auto live = host.lock()) live->post(std::move(task));
    };
    services->openPicker = [host](const std::shared_ptr<TerminalBotEditor>& editor, ModelLoader::Choice choice,
                                  const std::shared_ptr<PanelHandle>& section) {
        auto live = host.lock();
        if (!live) return;
        live->show([editor, choice = std::move(choice), section](finalcut::FWidget& parent) {
            return new ModelPickerWindow(&parent, editor, choice, section);
        });
    };
    services->startThread = [](std::function<void()> body) {
        // Nobody waits for a loader: a process that ends leaves it behind.
        startNamedThread("Terminal model loader", std::move(body)).detach();
    };
    services->log = [](std::exception_ptr failure) { ProcessLogs::log(failure); };
    return services;
}

// Binds the main panel's buttons to this session. Sections hold the editor strongly but the host
// weakly, so a press without a host does nothing.
BotEditorSections::Actions actionsOf(const std::shared_ptr<EditorSession>& session) {
    BotEditorSections::Actions actions;
    std::weak_ptr<tui::GuiHost> host = session->gui;
    actions.openSection = [host, editor = session->editor](const std::string& title, EditorPanel panel) {
        auto live = host.lock();
        if (!live) return;
        live->show([title, editor, panel = std::move(panel)](finalcut::FWidget& parent) {
            return new SectionWindow(&parent, title, editor, panel);
        });
    };
    actions.models = modelServices(session->gui);
    actions.save = onOwnThread(session, "Terminal editor save", [save = session->save](EditorWindowControl& window) {
        BotEditorActions::save(window, &Wrenlow::validateEditorUpdate, save);
    });
    actions.cancel = onOwnThread(session, "Terminal editor cancel",
                                 [](EditorWindowControl& window) { BotEditorActions::cancel(window); });
    return actions;
}

// Registers itself in the session while it exists, which is how an action's thread can ask for it
// to be closed. The session's pointer back is a plain one, so the two do not keep each other
// alive.
class EditorMainWindow final : public EditorPanelWindow {
public:
    // The base class is built before session_, so the title and the panel read the session before
    // it is moved from. The base must therefore not take it by move.
    EditorMainWindow(finalcut::FWidget* parent, const std::string& title, std::shared_ptr<EditorSession> session)
        : EditorPanelWindow(parent, BotEditorSections::windowTitle(*session->editor, title), session->editor,
                            BotEditorSections::mainPanel(session->editor, actionsOf(session))),
          session_(std::move(session)) {
        session_->window = this;
    }
    // A close task that runs after this finds null and leaves the destroyed window alone.
    ~EditorMainWindow() override { session_->window = nullptr; }

private:
    std::shared_ptr<EditorSession> session_;
};

}  // namespace

// Blocks until the main window has closed, so it must not be called on the GUI thread. Both the
// host and this editor must already be owned by shared pointers, or shared_from_this throws. The
// session is filled completely before the window is made, because the window's constructor reads
// all three members.
void TerminalBotEditor::show(tui::GuiHost& gui, const std::string& title, SaveAction save) {
    auto session = std::make_shared<EditorSession>();
    session->gui = gui.shared_from_this();
    session->editor = shared_from_this();
    session->save = std::move(save);
    gui.showAndWait([title, session](finalcut::FWidget& parent) { return new EditorMainWindow(&parent, title, session); });
}

}  // namespace wrenlow
