#pragma once

#include "json/Value.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace wrenlow {

// The master window's status label as its action threads write it: each
// write replaces the whole text; the window pulls it.
class StatusText {
public:
    explicit StatusText(std::string text) : text_(std::move(text)) {}
    std::string get() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    void set(std::string text) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
    }
    bool startsWith(std::string_view prefix) const {
        std::lock_guard lock(mutex_);
        return text_.rfind(prefix, 0) == 0;
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

// What the master configuration screen needs of the process: the shell's
// mutators and queries, the usage tracker's pricing, the browser and its two
// dialogs. The console implements it over the main object; tests fake it.
// Every operation may block and runs on an action thread, never on the GUI
// thread (editOpenAiKey excepted: it returns at once).
class MasterConfigServices {
public:
    virtual ~MasterConfigServices() = default;

    // The master settings as they are now.
    virtual json::Value masterSettings() const = 0;
    virtual void updateApiSettings(bool enabled, std::int64_t port, const std::string& password) = 0;
    virtual void updateApiUrls(const json::Value& urls) = 0;
    virtual bool isApiServerRunning() const = 0;
    virtual std::string webInterfaceAddress() const = 0;
    virtual void openBrowser(const std::string& address) = 0;
    virtual void editOpenAiKey() = 0;

    virtual json::Value pricingStatus() = 0;
    virtual json::Value usageTotals() = 0;
    // Fetches the provider's pricing and makes the process's pending preview of it.
    virtual json::Value fetchPricingPreview() = 0;
    // Applies the preview of this token: {"updated": n}.
    virtual json::Value applyPrices(const std::string& token) = 0;

    // Appends the failure to the process's "exceptions.log".
    virtual void log(std::exception_ptr failure) = 0;
    // A message dialog with OK; waits until it is closed.
    virtual void showMessage(const std::string& title, const std::string& text) = 0;
    // The pricing preview window; waits until it is closed (its Apply closes
    // it after MasterConfigFlows::applyPrices succeeds).
    virtual void showPricingPreview(const json::Value& preview, const std::shared_ptr<StatusText>& status) = 0;
};

}  // namespace wrenlow
