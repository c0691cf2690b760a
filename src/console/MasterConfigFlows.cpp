/*
 * Carries out the master configuration actions as plain blocking functions over
 * MasterConfigServices. The savers and applyPrices turn an exception into a logged and displayed
 * failure and return false. A pricing update spans two functions: fetchPricingUpdate waits while
 * the preview window is open, then reads the shared StatusText to learn whether applyPrices has
 * run successfully meanwhile.
 */
#include "console/MasterConfigFlows.h"

#include "shell/Errors.h"

namespace wrenlow::MasterConfigFlows {

namespace {

constexpr std::int64_t defaultPort = 6553;
constexpr std::size_t portDigits = 5;

// Writes the failure to "exceptions.log" and shows its message.
void report(MasterConfigServices& services, const std::string& title, const std::exception& failure) {
    // Call this only inside a catch block: elsewhere std::current_exception() is null. Logging
    // comes first because showMessage waits for the operator.
    services.log(std::current_exception());
    services.showMessage(title, exceptionMessage(failure));
}

}  // namespace

std::string portText(const json::Value& masterSettings) {
    const json::Value* stored = masterSettings.find("apiPort");
    std::int64_t port = defaultPort;
    if (stored != nullptr && stored->isNumber()) port = masterSettings.optLong("apiPort", defaultPort);
    const std::string text = std::to_string(port);
    // The limit counts characters, so 99999 is returned while 123456 gives an empty box; the sign
    // test catches -1, which is short enough to pass the length test.
    if (port < 0 || text.size() > portDigits) return {};
    return text;
}

std::string apiUrlLabel(const std::string& key) {
    return key == "completionsApiUrl" ? key + " (legacy fallback)" : key;
}

bool saveWebSettings(MasterConfigServices& services, bool enabled, const std::string& port,
                     const std::string& password) {
    try {
        // Checked first so that an empty box gets this wording instead of the
        // std::invalid_argument that std::stoll would throw.
        if (port.empty()) throw UserError("Enter an API port.");
        services.updateApiSettings(enabled, std::stoll(port), password);
        return true;
    } catch (const std::exception& failure) {
        report(services, "Web Interface Settings", failure);
        return false;
    }
}

bool saveApiUrls(MasterConfigServices& services, const std::vector<std::pair<std::string, std::string>>& boxes) {
    try {
        json::Value urls = json::Value::object();
        for (const auto& [key, text] : boxes) urls.put(key, text);
        services.updateApiUrls(urls);
        return true;
    } catch (const std::exception& failure) {
        report(services, "API URL Overrides", failure);
        return false;
    }
}

void showPricingStatus(MasterConfigServices& services) {
    try {
        services.showMessage("Pricing Status", services.pricingStatus().pretty());
    } catch (const std::exception& failure) {
        report(services, "Pricing Status", failure);
    }
}

void showUsageTotals(MasterConfigServices& services) {
    services.showMessage("Historical Usage", services.usageTotals().pretty());
}

void fetchPricingUpdate(MasterConfigServices& services, const std::shared_ptr<StatusText>& status) {
    status->set(fetchingStatus);
    json::Value preview;
    try {
        preview = services.fetchPricingPreview();
    } catch (const std::exception& failure) {
        // Set before the report, whose dialog waits for the operator; otherwise the label would
        // still claim to be fetching while the dialog is open.
        status->set(failedStatus);
        report(services, "Pricing Update", failure);
        return;
    }
    // Returns only after the preview window closes, so a text that still starts with "Fetching"
    // below means nothing was applied.
    services.showPricingPreview(preview, status);
    // A successful Apply has written its own text by now.
    if (status->startsWith("Fetching")) status->set(closedStatus);
}

bool applyPrices(MasterConfigServices& services, const json::Value& preview, StatusText& status) {
    try {
        const json::Value result = services.applyPrices(preview.getString("token"));
        // Replacing the fetching text also tells fetchPricingUpdate that the prices were applied.
        // A failure leaves the text alone.
        status.set("Updated " + std::to_string(result.getLong("updated")) + " model prices.");
        return true;
    } catch (const std::exception& failure) {
        report(services, "Pricing Update", failure);
        return false;
    }
}

void launchWebInterface(MasterConfigServices& services) {
    if (!services.isApiServerRunning()) {
        services.showMessage("Open Web Interface",
                             "The API server is not running. Enable it in F10: Master Config > Web Interface Settings.");
        return;
    }
    try {
        services.openBrowser(services.webInterfaceAddress());
    } catch (const std::exception& failure) {
        services.log(std::current_exception());
        services.showMessage("Open Web Interface", "Unable to open browser at " + services.webInterfaceAddress() +
                                                       ": " + exceptionMessage(failure));
    }
}

}  // namespace wrenlow::MasterConfigFlows
