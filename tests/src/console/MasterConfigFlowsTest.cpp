// The master configuration screen's actions over a fake of the process.
#include "console/MasterConfigFlows.h"
#include "shell/Errors.h"

#include <gtest/gtest.h>

#include <functional>

namespace wrenlow {
namespace {

// Records every call; a test sets what fails and what the preview window does.
class FakeServices : public MasterConfigServices {
public:
    // Holds the actions that got past their failure hook, as text with their arguments. The hook
    // runs before the push, so a call that throws leaves no entry. Queries and the pricing fetch
    // add nothing here; tests see them by their results.
    std::vector<std::string> calls;
    std::vector<std::string> messages;  // title + ": " + text
    int logged = 0;
    // An empty hook lets its call succeed; a test sets one to throw and assigns nullptr to let the
    // call through again. Each is tested before use, because calling an empty std::function throws
    // std::bad_function_call.
    std::function<void()> failApiSettings, failApiUrls, failFetch, failApply, failBrowser, failPricingStatus;
    bool running = true;
    // Runs while showPricingPreview has not yet returned, which stands for the time the window is
    // open: a test can apply the prices or look at the status from inside it. Left empty, the
    // window closes at once.
    std::function<void(const json::Value&, const std::shared_ptr<StatusText>&)> previewWindow;

    json::Value masterSettings() const override { return json::Value::object(); }
    void updateApiSettings(bool enabled, std::int64_t port, const std::string& password) override {
        if (failApiSettings) failApiSettings();
        // The brackets make blanks at the ends of the password visible in the recorded text.
        calls.push_back("updateApiSettings " + std::string(enabled ? "true " : "false ") + std::to_string(port) +
                        " [" + password + "]");
    }
    void updateApiUrls(const json::Value& urls) override {
        if (failApiUrls) failApiUrls();
        calls.push_back("updateApiUrls " + urls.dump());
    }
    bool isApiServerRunning() const override { return running; }
    std::string webInterfaceAddress() const override { return "http://127.0.0.1:6553/"; }
    void openBrowser(const std::string& address) override {
        if (failBrowser) failBrowser();
        calls.push_back("openBrowser " + address);
    }
    void editOpenAiKey() override { calls.push_back("editOpenAiKey"); }
    json::Value pricingStatus() override {
        if (failPricingStatus) failPricingStatus();
        return json::Value{{"currency", "USD"}, {"modelCount", 2}};
    }
    json::Value usageTotals() override { return json::Value{{"requests", 1}, {"costEstimate", json::Decimal::parse("0.5")}}; }
    json::Value fetchPricingPreview() override {
        if (failFetch) failFetch();
        return json::Value{{"token", "t1"}, {"modelCount", 3}};
    }
    json::Value applyPrices(const std::string& token) override {
        if (failApply) failApply();
        calls.push_back("applyPrices " + token);
        return json::Value{{"updated", 3}};
    }
    // Keeps a count and drops the exception, so its text can be checked only through messages.
    void log(std::exception_ptr) override { ++logged; }
    void showMessage(const std::string& title, const std::string& text) override {
        messages.push_back(title + ": " + text);
    }
    void showPricingPreview(const json::Value& preview, const std::shared_ptr<StatusText>& status) override {
        // Recorded before the window's function runs, so the preview entry comes ahead of an
        // applyPrices entry made from inside the window.
        calls.push_back("preview " + preview.getString("token"));
        if (previewWindow) previewWindow(preview, status);
    }
};

TEST(MasterConfigFlows, WebSettingsSaveChecksThePortAndShowsTheShellsRefusal) {
    FakeServices services;
    // This port is refused before the service is reached, which is why calls stays empty; the
    // refusal is still shown under the dialog's title and logged once.
    EXPECT_FALSE(MasterConfigFlows::saveWebSettings(services, true, "", "pw"));
    EXPECT_EQ(services.messages, std::vector<std::string>{"Web Interface Settings: Enter an API port."});
    EXPECT_TRUE(services.calls.empty());
    EXPECT_EQ(services.logged, 1);

    // Here the refusal comes from the service itself: the text of its UserError is shown unchanged
    // after the title, and the save gives false so that the dialog can stay open.
    services.failApiSettings = [] { throw UserError("API port must be between 1 and 65535."); };
    EXPECT_FALSE(MasterConfigFlows::saveWebSettings(services, false, "70000", ""));
    EXPECT_EQ(services.messages.back(), "Web Interface Settings: API port must be between 1 and 65535.");
    EXPECT_EQ(services.logged, 2);

    services.failApiSettings = nullptr;
    // The port is sent as a number, so 08080 arrives as 8080, while the password keeps its blanks
    // on both sides.
    EXPECT_TRUE(MasterConfigFlows::saveWebSettings(services, true, "08080", " p w "));
    EXPECT_EQ(services.calls, std::vector<std::string>{"updateApiSettings true 8080 [ p w ]"});
}

TEST(MasterConfigFlows, ApiUrlsAreSentAsTypedAndRefusalsShown) {
    FakeServices services;
    // The pairs become one JSON object in this order. Blanks are not trimmed and an address
    // without text is not left out, so judging the addresses is up to updateApiUrls.
    const std::vector<std::pair<std::string, std::string>> boxes{
        {"modelsApiUrl", " http://m "}, {"responsesApiUrl", ""}, {"completionsApiUrl", "x"}};
    EXPECT_TRUE(MasterConfigFlows::saveApiUrls(services, boxes));
    EXPECT_EQ(services.calls.back(),
              R"(updateApiUrls {"modelsApiUrl":" http://m ","responsesApiUrl":"","completionsApiUrl":"x"})");

    services.failApiUrls = [] { throw UserError("Invalid URL for completionsApiUrl."); };
    EXPECT_FALSE(MasterConfigFlows::saveApiUrls(services, boxes));
    EXPECT_EQ(services.messages, std::vector<std::string>{"API URL Overrides: Invalid URL for completionsApiUrl."});
    EXPECT_EQ(services.logged, 1);
}

TEST(MasterConfigFlows, PricingUpdateStatusFollowsFetchPreviewAndApply) {
    FakeServices services;
    // The test and the flow share this one text, so whatever the flow or the window writes can be
    // read here after each return. The four rounds below use the same object, each starting from
    // the text the last one left.
    auto status = std::make_shared<StatusText>(MasterConfigFlows::initialStatus);

    // A failing fetch: no preview window.
    services.failFetch = [] { throw IoError("Unable to fetch pricing: HTTP 503"); };
    MasterConfigFlows::fetchPricingUpdate(services, status);
    EXPECT_EQ(status->get(), "Pricing update failed.");
    EXPECT_EQ(services.messages, std::vector<std::string>{"Pricing Update: Unable to fetch pricing: HTTP 503"});
    // showPricingPreview would have added an entry before doing anything else, so an empty list
    // proves that no window was opened.
    EXPECT_TRUE(services.calls.empty());

    // Closed without applying.
    services.failFetch = nullptr;
    services.previewWindow = [&](const json::Value&, const std::shared_ptr<StatusText>& shown) {
        // While the window is open the status still holds the fetching text; the closed text is
        // set only once the window has returned.
        EXPECT_EQ(shown->get(), "Fetching official pricing; please wait...");
    };
    MasterConfigFlows::fetchPricingUpdate(services, status);
    EXPECT_EQ(status->get(), "Pricing preview closed without applying.");

    // Applied: the closing check leaves the result alone.
    services.previewWindow = [&](const json::Value& preview, const std::shared_ptr<StatusText>& shown) {
        // Apply runs inside the open window, as a press of its button would, and takes the token
        // t1 out of the preview it was given. It writes its result into the shared status before
        // the window returns.
        EXPECT_TRUE(MasterConfigFlows::applyPrices(services, preview, *shown));
    };
    MasterConfigFlows::fetchPricingUpdate(services, status);
    EXPECT_EQ(status->get(), "Updated 3 model prices.");
    EXPECT_EQ(services.calls.back(), "applyPrices t1");

    // A refused Apply keeps the window open and the fetching text, then Cancel.
    services.messages.clear();
    services.failApply = [] {
        throw UserError("Pricing preview expired or was replaced; fetch a new preview.");
    };
    services.previewWindow = [&](const json::Value& preview, const std::shared_ptr<StatusText>& shown) {
        EXPECT_FALSE(MasterConfigFlows::applyPrices(services, preview, *shown));
        EXPECT_EQ(shown->get(), "Fetching official pricing; please wait...");
    };
    MasterConfigFlows::fetchPricingUpdate(services, status);
    EXPECT_EQ(services.messages,
              std::vector<std::string>{"Pricing Update: Pricing preview expired or was replaced; fetch a new preview."});
    EXPECT_EQ(status->get(), "Pricing preview closed without applying.");
}

TEST(MasterConfigFlows, StatusAndTotalsAreShownAsIndentedJson) {
    FakeServices services;
    MasterConfigFlows::showPricingStatus(services);
    MasterConfigFlows::showUsageTotals(services);
    // Both texts are the objects printed with an indent of two spaces, their keys in the order in
    // which the fake put them. The outer parentheses are needed because the preprocessor would
    // otherwise split the macro's arguments at the commas inside the braces.
    EXPECT_EQ(services.messages, (std::vector<std::string>{
                                     "Pricing Status: {\n  \"currency\": \"USD\",\n  \"modelCount\": 2\n}",
                                     "Historical Usage: {\n  \"requests\": 1,\n  \"costEstimate\": 0.5\n}"}));
    // A file error goes the same way as a user's mistake: its text takes the place of the JSON
    // under the same title, and it is logged.
    services.failPricingStatus = [] { throw IoError("Invalid JSON in pricing.json"); };
    MasterConfigFlows::showPricingStatus(services);
    EXPECT_EQ(services.messages.back(), "Pricing Status: Invalid JSON in pricing.json");
    EXPECT_EQ(services.logged, 1);
}

TEST(MasterConfigFlows, WebInterfaceOpensOnlyWhileTheServerRuns) {
    FakeServices services;
    services.running = false;
    MasterConfigFlows::launchWebInterface(services);
    EXPECT_EQ(services.messages, std::vector<std::string>{
        "Open Web Interface: The API server is not running. Enable it in F10: Master Config > Web Interface Settings."});
    EXPECT_TRUE(services.calls.empty());

    services.running = true;
    MasterConfigFlows::launchWebInterface(services);
    EXPECT_EQ(services.calls, std::vector<std::string>{"openBrowser http://127.0.0.1:6553/"});

    services.failBrowser = [] { throw IoError("Browser launcher exited with status 1"); };
    MasterConfigFlows::launchWebInterface(services);
    // The launcher's own error is put after the address, so the user still learns where the web
    // interface can be found.
    EXPECT_EQ(services.messages.back(),
              "Open Web Interface: Unable to open browser at http://127.0.0.1:6553/: Browser launcher exited with status 1");
    // One entry for the whole test: the stopped server gave a message without a log entry, and
    // only the failing launcher was logged.
    EXPECT_EQ(services.logged, 1);
}

TEST(MasterConfigFlows, PortBoxAndAddressLabels) {
    // A missing port and a text that is no number both fall back to 6553. A number that cannot be
    // a port, here -1 and 123456, leaves the box empty instead of showing the default.
    const std::pair<const char*, std::string> ports[] = {
        {"{}", "6553"}, {R"({"apiPort": 8080})", "8080"}, {R"({"apiPort": "abc"})", "6553"},
        {R"({"apiPort": -1})", ""}, {R"({"apiPort": 123456})", ""}};
    for (const auto& [settings, text] : ports)
        EXPECT_EQ(MasterConfigFlows::portText(json::Value::parse(settings)), text) << settings;
    EXPECT_EQ(MasterConfigFlows::apiUrlLabel("modelsApiUrl"), "modelsApiUrl");
    EXPECT_EQ(MasterConfigFlows::apiUrlLabel("completionsApiUrl"), "completionsApiUrl (legacy fallback)");
}

}  // namespace
}  // namespace wrenlow
