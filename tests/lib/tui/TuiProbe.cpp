// A small console program for the end-to-end tests of lib/tui: it runs one
// scenario on a GuiHost and writes what happened, one line per event, to the
// file named by its second argument.
#include "tui/ConsoleError.h"
#include "tui/Desktop.h"
#include "tui/GuiHost.h"
#include "tui/ListSelectDialog.h"
#include "tui/MessageDialog.h"
#include "tui/Buttons.h"
#include "tui/Layout.h"
#include "tui/TextArea.h"
#include "tui/Window.h"
#include "tui/TextInputDialog.h"
#include "tui/TextLabel.h"

#include "tui/FinalCut.h"

#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

using namespace wrenlow::tui;

namespace {

// Held by record from before the file is opened until after it is closed, so lines written from
// different threads cannot mix.
std::mutex outputLock;
// Set by main before the host starts, and before the first record call. It is not changed
// afterwards, so callbacks read it without further care.
std::string outputPath;

// Opens the file in append mode for one line and closes it on return. The line is therefore in the
// file even if the process ends right after through std::_Exit, which flushes no streams. Lines
// from an earlier run with the same path stay in front.
void record(const std::string& line) {
    std::lock_guard lock(outputLock);
    std::ofstream out(outputPath, std::ios::app);
    out << line << std::endl;
}

const char* buttonName(DialogButton button) {
    switch (button) {
        case DialogButton::Ok: return "Ok";
        case DialogButton::Cancel: return "Cancel";
        case DialogButton::Yes: return "Yes";
        case DialogButton::No: return "No";
        case DialogButton::None: return "None";
    }
    // Reached only by a value that matches no case. There is no default label, so a compiler can
    // still warn when an enumerator is added and not named here.
    return "?";
}

// The main window's keys: F2 is recorded, F12 ends the program, Escape is
// recorded and dropped; everything else goes on to the widgets.
bool probeKeys(finalcut::FKey key, GuiHost& host) {
    switch (key) {
        case finalcut::FKey::F2: record("key F2"); return true;
        case finalcut::FKey::Escape: record("key Escape"); return true;
        case finalcut::FKey::F12:
            // Recorded before the quit is requested, so this line comes before the "ended" line
            // that main writes.
            record("key F12");
            host.post([] { finalcut::FApplication::getApplicationObject()->quit(); });
            return true;
        default: return false;
    }
}

// Two windows, the upper one covering the lower one; the upper one's first
// button opens the lower one again, as a list row does for a window that is
// open already.
void showStack(GuiHost& host) {
    // Shared by the two builders and the "Bring lower" handler. It is static because showStack
    // returns while its windows are still in use, so a plain local would be gone when the button
    // is pressed.
    static Window* lower = nullptr;
    host.show([](finalcut::FWidget& parent) {
        auto* window = new Window(&parent, "Lower");
        auto* label = new TextLabel(window, "LOWER-WINDOW");
        auto* press = makeButton(*window, "Lower button", [] { record("lower pressed"); });
        auto* close = makeButton(*window, "Close lower", [window] { window->close(); });
        auto content = column();
        content->add(*label, label->preferredSize());
        content->add(*press, buttonSize("Lower button")).add(*close, buttonSize("Close lower"));
        content->place(finalcut::FPoint{2, 1});
        // The content starts at column 2, so with a width of w it ends at column w + 1; the two
        // extra columns leave one free on either side.
        window->setClientSize(finalcut::FSize{content->size().getWidth() + 2, content->size().getHeight()});
        // Clears the shared pointer once the window is gone, so "Bring lower" cannot reach a
        // window that no longer exists.
        window->onGone([] { lower = nullptr; });
        lower = window;
        return window;
    });
    host.show([](finalcut::FWidget& parent) {
        auto* window = new Window(&parent, "Upper");
        auto* bring = makeButton(*window, "Bring lower", [] {
            // After "Close lower" the pointer is null and the press does nothing.
            if (lower != nullptr) lower->open();
        });
        auto* press = makeButton(*window, "Upper button", [] { record("upper pressed"); });
        auto content = column();
        content->add(*bring, buttonSize("Bring lower")).add(*press, buttonSize("Upper button"));
        content->place(finalcut::FPoint{2, 1});
        window->setClientSize(finalcut::FSize{40, 8});
        return window;
    });
}

// The dialog scenarios block until the user has answered, record the result and fall through to
// host.stop(). The others return early and leave the host running, so main keeps waiting for F12.
void runScenario(const std::string& scenario, GuiHost& host) {
    if (scenario == "message") {
        auto answer = MessageDialog::showAndWait(host, "Probe", "Fish & chips\x07 are\ttasty", DialogButtons::YesNo);
        record(std::string("answer ") + buttonName(answer));
    } else if (scenario == "input") {
        TextInputOptions options;
        options.title = "Enter Port";
        options.description = "Digits only";
        options.columns = 10;
        // Matches zero to five digits, so an empty field and a partly typed number match too.
        // 70000 also matches: the pattern limits the length, not the value.
        options.pattern = "[0-9]{0,5}";
        auto text = TextInputDialog::showAndWait(host, options);
        // The brackets keep an empty answer, "text []", apart from a dialog that was cancelled.
        record(text ? "text [" + *text + "]" : std::string("cancelled"));
        // The same options object serves the second dialog, so whatever is not reset here carries
        // over, such as the width of 10 columns.
        options.title = "Secret";
        options.description.clear();
        options.pattern.clear();
        options.masked = true;
        text = TextInputDialog::showAndWait(host, options);
        record(text ? "secret [" + *text + "]" : std::string("cancelled"));
    } else if (scenario == "list") {
        ListSelectOptions options;
        options.title = "Channels";
        // The second item carries an ANSI colour sequence, so the list has to deal with a control
        // character in its rows.
        options.items = {"#one", "#two\x1b[31m", "(Join A Channel)"};
        options.columns = 30;
        options.rows = 5;
        auto chosen = ListSelectDialog::showAndWait(host, options);
        record(chosen ? "chosen " + std::to_string(*chosen) : std::string("cancelled"));
    } else if (scenario == "area") {
        // Owned jointly by this function and the handlers, so the string outlives the window and
        // can be read after showAndWait returns. If the window closes without "Done", it stays
        // empty and "area []" is recorded.
        auto text = std::make_shared<std::string>();
        host.showAndWait([text](finalcut::FWidget& parent) {
            auto* window = new Window(&parent, "Notes");
            auto* area = new TextArea(window, "first");
            auto* done = makeButton(*window, "Done", [window, area, text] {
                *text = area->text();
                // Closing comes after the text is copied, because the area is a child of this
                // window and must not be read once the window is gone.
                window->close();
            });
            auto content = column(1);
            content->add(*area, finalcut::FSize{20, 3}).add(*done, buttonSize("Done"));
            content->place(finalcut::FPoint{2, 1});
            window->setClientSize(finalcut::FSize{24, content->size().getHeight()});
            return window;
        });
        std::string shown;
        // Line breaks become bars so that the result stays one line of output: "first" and "b" on
        // two lines give "area [first|b]".
        for (char c : *text) shown += c == '\n' ? std::string("|") : std::string(1, c);
        record("area [" + shown + "]");
    } else if (scenario == "stack") {
        showStack(host);
        return;  // F12 ends it
    } else {
        return;  // "keys" and "window": only the key hook and the desktop
    }
    host.stop();
}

}  // namespace

// Returns 2 for missing arguments, 3 when the console cannot be used and 0 after a normal end. An
// unknown scenario name is not an error; it behaves like "keys".
int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: tui_probe message|input|list|area|stack|keys|window OUTPUT [--window]" << std::endl;
        return 2;
    }
    const std::string scenario = argv[1];
    outputPath = argv[2];
    GuiOptions options;
    options.programName = "tui_probe";
    options.windowMode = argc > 3 && std::strcmp(argv[3], "--window") == 0;
    // std::_Exit leaves at once without running destructors, so no "ended" line follows "window
    // closed" in this case.
    options.onWindowClosed = [] { record("window closed"); std::_Exit(0); };
    std::shared_ptr<GuiHost> host;
    try {
        host = GuiHost::start(options);
    } catch (const ConsoleError& failure) {
        record(std::string("console error: ") + failure.what());
        return 3;
    }
    host->post([&host] {
        host->desktop().setTopBar("PROBE READY & WAITING");
        host->desktop().setBottomBar("F2: Record | F12: Quit");
        // The hook refers to main's own host pointer, not to a copy of it. That pointer must stay
        // set while keys can arrive, which is why it is reset only after ended() has been waited
        // for.
        host->setKeyHook([&host](finalcut::FKey key) { return probeKeys(key, *host); });
    });
    if (options.windowMode && host->window() != nullptr) record("window " + host->window()->windowId());
    record("started");
    runScenario(scenario, *host);
    host->ended().wait();
    record("ended");
    host.reset();
    return 0;
}
