/*
 * Binds the console's configuration windows to the running main object. context() packs an adapter
 * over that object, a weak reference to the GUI and the function that starts actions into one
 * value, which windows and threads carry by copy. Dialogs are built inside the callback given to
 * the GUI host's showAndWait, while the threads that ask for them are detached, so show and
 * openWebInterface never wait. Once the GUI is gone, requests to show something end quietly.
 */
#include "console/TerminalMasterConfig.h"

#include "console/ApiUrlsDialog.h"
#include "console/MasterConfigFlows.h"
#include "console/PricingPreviewWindow.h"
#include "console/WebSettingsDialog.h"
#include "model/OpenAIPriceUpdater.h"
#include "model/UsageTracker.h"
#include "shell/BrowserLauncher.h"
#include "shell/ConsoleHost.h"
#include "shell/Errors.h"
#include "shell/NamedThread.h"
#include "shell/WrenlowMain.h"
#include "tui/GuiHost.h"
#include "tui/MessageDialog.h"

namespace wrenlow {

namespace {

// The screen's view of the process: the main object's mutators and the
// process-wide usage tracker, looked up at every call.
class MainObjectMasterConfig final : public MasterConfigServices,
                                     public std::enable_shared_from_this<MainObjectMasterConfig> {
public:
    // The main object is held by plain reference, so it must outlive this adapter and the detached
    // threads that carry it. The GUI is held weakly, so an open screen does not keep it alive.
    MainObjectMasterConfig(WrenlowMain& main, std::weak_ptr<tui::GuiHost> gui) : main_(main), gui_(std::move(gui)) {}

    json::Value masterSettings() const override { return WrenlowMain::settings->snapshot(); }
    void updateApiSettings(bool enabled, std::int64_t port, const std::string& password) override {
        main_.updateApiSettings(enabled, port, password);
    }
    void updateApiUrls(const json::Value& urls) override { main_.updateApiUrls(urls); }
    bool isApiServerRunning() const override { return main_.isApiServerRunning(); }
    std::string webInterfaceAddress() const override { return WrenlowMain::webInterfaceAddress(); }
    void openBrowser(const std::string& address) override { BrowserLauncher::open(address); }
    void editOpenAiKey() override { main_.editOpenAiKey(); }

    json::Value pricingStatus() override { return tracker().pricingStatus(); }
    json::Value usageTotals() override { return tracker().totals(); }
    json::Value fetchPricingPreview() override {
        // The proposal is fetched before the tracker is looked up, so a failed download throws
        // without touching the tracker.
        const json::Value proposal = OpenAIPriceUpdater::fetch();
        return tracker().previewPrices(proposal);
    }
    json::Value applyPrices(const std::string& token) override { return tracker().applyPrices(token); }

    void log(std::exception_ptr failure) override { WrenlowMain::log(failure); }
    void showMessage(const std::string& title, const std::string& text) override {
        if (auto gui = gui_.lock()) tui::MessageDialog::showAndWait(*gui, title, text);
    }
    void showPricingPreview(const json::Value& preview, const std::shared_ptr<StatusText>& status) override {
        auto gui = gui_.lock();
        if (!gui) return;
        // The window gets a share of this adapter. shared_from_this works here because context()
        // creates the adapter with make_shared; one built on the stack would throw.
        MasterConfigContext context{shared_from_this(), gui_, TerminalMasterConfig::offInputThread};
        gui->showAndWait([context, preview, status](finalcut::FWidget& parent) {
            return new PricingPreviewWindow(&parent, context, preview, status);
        });
    }

private:
    static UsageTracker& tracker() {
        // A missing tracker becomes an IoError for the calling flow instead of a null dereference.
        if (!WrenlowMain::usageTracker) throw IoError("The usage tracker is not available.");
        return *WrenlowMain::usageTracker;
    }

    WrenlowMain& main_;
    std::weak_ptr<tui::GuiHost> gui_;
};

// Works for a Dialog that can be built from a parent widget and a context; the parent then owns
// the new widget.
template <typename Dialog>
void showDialogAndWait(const MasterConfigContext& context) {
    auto gui = context.gui.lock();
    if (!gui) return;
    gui->showAndWait([context](finalcut::FWidget& parent) { return new Dialog(&parent, context); });
}

}  // namespace

MasterConfigContext TerminalMasterConfig::context(WrenlowMain& main) {
    std::weak_ptr<tui::GuiHost> gui = ConsoleHost::processGui();
    return {std::make_shared<MainObjectMasterConfig>(main, gui), gui, offInputThread};
}

void TerminalMasterConfig::show(WrenlowMain& main) {
    MasterConfigContext screen = context(main);
    startNamedThread("Terminal master configuration", [screen] {
        showDialogAndWait<MasterConfigWindow>(screen);
    }).detach();
}

void TerminalMasterConfig::openWebInterface(WrenlowMain& main) {
    MasterConfigContext screen = context(main);
    offInputThread([screen] { launchWebInterface(screen); });
}

// Nothing joins the thread, so the action must own what it uses; callers capture the context by
// value for this reason.
void TerminalMasterConfig::offInputThread(std::function<void()> action) {
    startNamedThread("Terminal master configuration action", std::move(action)).detach();
}

void TerminalMasterConfig::editApiSettings(const MasterConfigContext& context) {
    showDialogAndWait<WebSettingsDialog>(context);
}

void TerminalMasterConfig::editApiUrls(const MasterConfigContext& context) {
    showDialogAndWait<ApiUrlsDialog>(context);
}

void TerminalMasterConfig::launchWebInterface(const MasterConfigContext& context) {
    MasterConfigFlows::launchWebInterface(*context.services);
}

}  // namespace wrenlow
