#pragma once

#include "model/ChatGPT.h"
#include "model/GPTTools.h"
#include "shell/ProcessLogs.h"
#include "shell/SharedSettings.h"
#include "shell/WrenlowMain.h"
#include "src/bot/BotTestSupport.h"
#include "support/FakeProvider.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace wrenlow::test {

inline const std::string apiKey = "sk-test-0123456789";

// A tool box that offers one scripted tool and answers every call with a text
// naming it; it records the calls it ran.
class ScriptedTools : public GPTTools {
public:
    ScriptedTools() : GPTTools(nullptr, "#lobby") {}

    json::Value getToolDefinitions() const override {
        return json::Value(json::Array{functionTool("ping", "Answers pong.", json::Value::object(), {})});
    }
    std::string getInstructions() const override { return "Scripted instructions."; }
    std::string execute(const std::string& name, const std::string& arguments) override {
        calls.push_back(name + " " + arguments);
        return "result of " + name;
    }

    std::vector<std::string> calls;
};

// A logs folder of its own, the master settings with an API key, a fake
// provider and a model client, per test.
class ModelClientTest : public ::testing::Test {
protected:
    ModelClientTest() {
        ProcessLogs::setLogsFolder(logs.path());
        WrenlowMain::settings = std::make_shared<SharedSettings>(json::Value{{"openAiKey", apiKey}});
        WrenlowMain::usageTracker = nullptr;
        provider.requireApiKey(apiKey);
    }
    ~ModelClientTest() override {
        WrenlowMain::usageTracker = nullptr;
        WrenlowMain::settings = nullptr;
    }

    SharedSettingsPtr botSettings(json::Value extra = json::Value::object()) {
        json::Value settings{{"nickname", "wren"}, {"model", "gpt-4o"}, {"responsesApiUrl", provider.responsesUrl()}};
        for (const auto& member : extra.asObject()) settings.put(member.key, member.value);
        return std::make_shared<SharedSettings>(settings);
    }

    static json::Value conversation() {
        return json::Value::parse(R"([{"role":"system","content":"Be brief."},{"role":"user","content":"hi"}])");
    }

    // One request through the worker, waited for.
    ChatMessagePtr ask(SharedSettingsPtr settings, std::shared_ptr<GPTTools> tools = nullptr,
                       std::optional<std::string> user = std::string("alice"), const std::string& botId = "b1") {
        std::shared_future<ChatMessagePtr> reply = client.callChatGPT(botId, settings, conversation(), tools, user);
        EXPECT_EQ(reply.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        return reply.get();
    }

    std::string openaiLog() const { return readFile(logs.path() / "openai.log"); }
    std::string exceptionsLog() const { return readFile(logs.path() / "exceptions.log"); }

    ScratchFolder logs;
    FakeProvider provider;
    ChatGPT client;
};

}  // namespace wrenlow::test
