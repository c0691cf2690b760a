#pragma once

#include "json/Value.h"

#include <string>
#include <string_view>
#include <vector>

namespace wrenlow {

// The table of generic per-bot options: their defaults, the editor view (with
// secrets masked), the validation of an editor change set and of an imported
// single-bot configuration. Stateless: every operation reads what it is given
// and builds new objects. Failures are UserError with the sentence the
// operator sees; messages of OpenAIUsage and the JSON library pass through.
class BotEditorOptions {
public:
    enum class Kind { Boolean, Text, Number, Secret, NameList };

    struct Option {
        std::string_view key;
        Kind kind;
    };

    // Every option in table order (booleans, texts, numbers, secrets, name lists).
    static const std::vector<Option>& table();
    static std::vector<std::string_view> keysOf(Kind kind);

    // The 25 keys with defaults (no secrets, no "model").
    static json::Value defaults(const std::string& nickname, bool isNew);

    // The editor view: defaults overlaid with the stored values, plus
    // "hasPassword" and "hasOperatorPassword"; never a secret itself.
    static json::Value view(const json::Value& settings, const std::string& botId);

    // Checks "reconnect", the booleans, texts, numbers and secrets of the change
    // set in that order and adds their normalised values (null = remove) to
    // result. Raises on the first invalid value.
    static void validateAdditional(const json::Value& update, json::Value& result);

    // The value arrives trimmed; empty is accepted, anything else must be an
    // absolute http or https address with a host.
    static void validateUrl(std::string_view label, std::string_view value);

    // The imported object checked and normalised, holding exactly its own keys.
    static json::Value importedConfig(const json::Value& config, const std::string& botId);

    // "modelsApiUrl", "responsesApiUrl", "completionsApiUrl": stored text or "".
    static json::Value apiUrls(const json::Value& settings);
};

}  // namespace wrenlow
