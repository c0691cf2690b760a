#pragma once

#include "json/Value.h"
#include "model/ProviderAddresses.h"
#include "model/UsageTracker.h"
#include "shell/JsonFiles.h"
#include "shell/ProcessLogs.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace wrenlow::testing {

// A settings directory and a logs folder of their own per test, with the
// process logs pointed at it.
class UsageFixture : public ::testing::Test {
protected:
    UsageFixture() { ProcessLogs::setLogsFolder(logs()); }

    std::filesystem::path settings() const { return root_ / "settings"; }
    std::filesystem::path logs() const { return root_ / "logs"; }
    std::filesystem::path ledgerPath() const { return logs() / "usage.json"; }
    std::filesystem::path pricingPath() const { return settings() / "pricing.json"; }
    std::string exceptionsLog() const { return test::readFile(logs() / "exceptions.log"); }

    UsageTracker& tracker() {
        if (!tracker_) tracker_ = std::make_unique<UsageTracker>(settings(), logs());
        return *tracker_;
    }

    json::Value ledger() const { return JsonFiles::read(ledgerPath()); }
    json::Value pricing() const { return JsonFiles::read(pricingPath()); }
    void writePricing(const json::Value& table) { JsonFiles::write(pricingPath(), table); }

    // A Responses reply with this usage; cached < 0 leaves out the details.
    static json::Value reply(const std::string& model, long long input, long long output, long long cached = 0) {
        json::Value usage{{"input_tokens", input}, {"output_tokens", output}, {"total_tokens", input + output}};
        if (cached >= 0) usage.put("input_tokens_details", json::Value{{"cached_tokens", cached}});
        json::Value response{{"id", "resp_1"}, {"object", "response"}};
        if (!model.empty()) response.put("model", model);
        response.put("output", json::Value::array());
        response.put("usage", usage);
        return response;
    }

    static std::string defaultUrl() { return std::string(ProviderAddresses::defaultResponsesApiUrl); }

    // The cost the bot's ledger entry shows, as canonical decimal text.
    std::string costOf(const std::string& botId) { return tracker().forBot(botId).getDecimal("costEstimate").toString(); }

    test::ScratchFolder root_;
    std::unique_ptr<UsageTracker> tracker_;
};

}  // namespace wrenlow::testing
