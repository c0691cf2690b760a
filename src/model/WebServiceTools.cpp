// The operator's web services as model tools: one function per entry of the
// bot's "toolUrls", named after its index and purpose. The list is read live,
// so names and indexes are computed anew for every request and every call.
#include "bot/Wrenlow.h"
#include "model/GPTTools.h"
#include "model/ToolUrls.h"
#include "model/WebServiceCall.h"

namespace wrenlow {

json::Value GPTTools::getToolUrls() const {
    return bot_ ? bot_->getToolUrls() : json::Value::array();
}

json::Value GPTTools::urlToolDefinitions() const {
    json::Value definitions = json::Value::array();
    const json::Value entries = getToolUrls();
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const json::Value& entry = entries.asArray()[index];
        json::Value properties = json::Value::object();
        std::vector<std::string> required;
        // Fixed parameters stay with the operator: the model never sees them.
        for (const auto& param : entry.get("params").asObject()) {
            if (!param.value.isString()) continue;
            properties.put(param.key, stringProperty(param.value.asString()));
            required.push_back(param.key);
        }
        definitions.push(functionTool(ToolUrls::urlToolName(index, entry),
                                      entry.getString("purpose") +
                                          " (fetches information from a configured web service and returns its "
                                          "response)",
                                      std::move(properties), required));
    }
    return definitions;
}

std::optional<json::Value> GPTTools::findUrlTool(const std::string& name) const {
    const json::Value entries = getToolUrls();
    for (std::size_t index = 0; index < entries.size(); ++index)
        if (ToolUrls::urlToolName(index, entries.asArray()[index]) == name) return entries.asArray()[index];
    return std::nullopt;
}

std::string GPTTools::executeToolUrl(const json::Value& entry, const json::Value& arguments) {
    std::shared_ptr<Wrenlow> bot = bot_;
    return WebServiceCall::execute(entry, arguments, [&bot](const std::string& text) {
        if (bot) bot->logAppend("tools.log", text);
    });
}

}  // namespace wrenlow
