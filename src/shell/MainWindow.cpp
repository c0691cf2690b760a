#include "shell/MainWindow.h"

#include "shell/MainWindowText.h"
#include "tui/Buttons.h"
#include "tui/Desktop.h"
#include "tui/Layout.h"
#include "tui/SelectList.h"

namespace wrenlow {

namespace {

// The pass of the console loop: title and rows are pulled this often.
constexpr int refreshMilliseconds = 100;
// The list's inner area: the row text of a bot ("alpha" in 15 columns, " [",
// its status line, "]") and room for a dozen bots.
constexpr std::size_t listColumns = 60;
constexpr std::size_t listRows = 12;

}  // namespace

MainWindow::MainWindow(finalcut::FWidget* parent, tui::Desktop& desktop, MainWindowModel& model)
    : tui::Window(parent, ""), desktop_(desktop), model_(model) {
    list_ = new tui::SelectList(this, MainWindowText::listTitle);
    list_->onChosen([this](std::size_t index) { chooseRow(index); });
    webButton_ = tui::makeButton(*this, MainWindowText::webInterfaceButton, [this] { model_.openWebInterface(); });
    webButton_->hide();
    desktop_.setTopBar(MainWindowText::initialTitle);
    desktop_.setBottomBar(MainWindowText::keyHelp);
    placeContent();
    refresh();
    addTimer(refreshMilliseconds);
}

void MainWindow::placeContent() {
    auto content = tui::column(1);
    content->add(*list_, tui::SelectList::sizeFor(listColumns, listRows));
    if (buttonShown_) content->add(*webButton_, tui::buttonSize(MainWindowText::webInterfaceButton));
    content->place(finalcut::FPoint{2, 1});
    const auto size = content->size();
    setClientSize(finalcut::FSize{size.getWidth() + 2, size.getHeight()});
}

void MainWindow::refresh() {
    if (auto totals = model_.usageTotals()) desktop_.setTopBar(MainWindowText::title(*totals));
    auto rows = model_.botRows();
    std::vector<std::string> texts;
    texts.reserve(rows.size());
    for (const auto& row : rows) texts.push_back(MainWindowText::row(row));
    rows_ = std::move(rows);
    list_->setRows(texts);
}

void MainWindow::refreshWebInterfaceButton() {
    const bool running = model_.isApiServerRunning();
    if (running == buttonShown_) return;
    buttonShown_ = running;
    if (running) {
        // A button is placed before it is drawn: FINAL CUT cannot draw one without a size.
        placeContent();
        if (isShown()) webButton_->show();
    } else {
        if (webButton_->hasFocus()) list_->setFocus();
        webButton_->hide();
        placeContent();
    }
}

std::optional<std::string> MainWindow::selectedBotId() const {
    const auto index = list_->current();
    if (!index || *index >= rows_.size() || !rows_[*index].statusLine) return std::nullopt;
    return rows_[*index].id;
}

void MainWindow::chooseRow(std::size_t index) {
    if (index < rows_.size() && rows_[index].statusLine) model_.openBotWindow(rows_[index].id);
}

void MainWindow::onTimer(finalcut::FTimerEvent*) {
    // A failing query must not end the console; its report is written once
    // per unbroken run of failures, not ten times a second.
    try {
        refresh();
        refreshFailing_ = false;
    } catch (...) {
        if (!refreshFailing_) model_.log(std::current_exception());
        refreshFailing_ = true;
    }
}

// The home screen stays for the life of the console.
void MainWindow::onClose(finalcut::FCloseEvent* event) { event->ignore(); }

}  // namespace wrenlow
