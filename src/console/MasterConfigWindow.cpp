/*
 * Builds the whole window in its constructor, a column with the status label on top and the
 * buttons below, and afterwards only refreshes that label. Button work that may block goes through
 * offInput to startAction, so a slow fetch or an open dialog does not hold up the GUI thread. The
 * pricing fetch writes to the shared StatusText, not to the widget, and onTimer copies that text
 * into the label.
 */
#include "console/MasterConfigWindow.h"

#include "console/MasterConfigFlows.h"
#include "console/TerminalMasterConfig.h"
#include "tui/Buttons.h"
#include "tui/Layout.h"
#include "tui/TextLabel.h"

namespace wrenlow {

namespace {

// The action threads write the status label; the window pulls it this often.
constexpr int refreshMilliseconds = 200;
constexpr std::size_t statusColumns = 56;

}  // namespace

MasterConfigWindow::MasterConfigWindow(finalcut::FWidget* parent, MasterConfigContext context)
    : tui::Window(parent, "Master Configuration"),
      context_(std::move(context)),
      status_(std::make_shared<StatusText>(MasterConfigFlows::initialStatus)) {
    auto content = tui::column();
    statusLabel_ = new tui::TextLabel(this, status_->get());
    content->add(*statusLabel_, finalcut::FSize{statusColumns, 1});

    const MasterConfigContext& ctx = context_;
    auto button = [this, &content](const std::string& text, std::function<void()> action) {
        auto* widget = tui::makeButton(*this, text, std::move(action));
        content->add(*widget, tui::buttonSize(text));
    };
    // Both lambdas copy ctx, so an action keeps the services alive and can finish after the window
    // is gone.
    auto offInput = [ctx](std::function<void()> action) { return [ctx, action] { ctx.startAction(action); }; };
    // Called directly, without an action thread, since editOpenAiKey returns at once.
    button("Replace OpenAI Key", [ctx] { ctx.services->editOpenAiKey(); });
    button("Web Interface Settings", offInput([ctx] { TerminalMasterConfig::editApiSettings(ctx); }));
    button("API URL Overrides", offInput([ctx] { TerminalMasterConfig::editApiUrls(ctx); }));
    button("Pricing Status", offInput([ctx] { MasterConfigFlows::showPricingStatus(*ctx.services); }));
    // Shares ownership of the status text, so a fetch that outlives the window can still write to
    // it.
    button("Fetch Pricing Update",
           offInput([ctx, status = status_] { MasterConfigFlows::fetchPricingUpdate(*ctx.services, status); }));
    button("Usage Totals", offInput([ctx] { MasterConfigFlows::showUsageTotals(*ctx.services); }));
    button("Close", [this] { close(); });

    content->place(finalcut::FPoint{2, 1});
    const auto size = content->size();
    setClientSize(finalcut::FSize{size.getWidth() + 2, size.getHeight()});
    addTimer(refreshMilliseconds);
}

void MasterConfigWindow::onTimer(finalcut::FTimerEvent*) { statusLabel_->setText(status_->get()); }

}  // namespace wrenlow
