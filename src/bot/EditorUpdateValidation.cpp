#include "bot/EditorUpdateValidation.h"

#include "model/BuiltInTools.h"
#include "shell/BotEditorOptions.h"
#include "shell/Errors.h"
#include "shell/TextRules.h"

#include <algorithm>
#include <string>

namespace wrenlow {

namespace {

const json::Value& required(const json::Value& changeSet, std::string_view key) {
    const json::Value* value = changeSet.find(key);
    if (!value) throw UserError("JSONObject[" + json::Value(key).dump() + "] not found.");
    return *value;
}

bool hasNameControlCharacter(std::string_view text) {
    // Below 32 and 127 to 159, the same range as the option schema's.
    return TextRules::hasControlCharacter(text);
}

std::string cleanListElement(std::string_view key, const json::Value& element) {
    const bool isAliases = key == "aliases";
    const std::string message = std::string(key) + (isAliases
                                                        ? " must contain non-empty aliases without commas or control characters."
                                                        : " must contain non-empty names without spaces or commas.");
    if (!element.isString()) throw UserError(message);
    const std::string& text = element.asString();
    if (TextRules::isBlank(text) || hasNameControlCharacter(text) || text.find(',') != std::string::npos)
        throw UserError(message);
    if (!isAliases && TextRules::hasWhitespace(text)) throw UserError(message);
    return isAliases ? TextRules::trim(text) : text;
}

json::Value cleanList(const json::Value& changeSet, std::string_view key) {
    required(changeSet, key);
    const json::Array& elements = changeSet.getArray(key);
    json::Value kept = json::Value::array();
    std::vector<std::string> seen;
    for (const json::Value& element : elements) {
        std::string value = cleanListElement(key, element);
        if (key == "gptTools" && !isBuiltInToolName(value)) throw UserError("Unknown built-in tool: " + value);
        if (std::find(seen.begin(), seen.end(), value) != seen.end()) continue;
        seen.push_back(value);
        kept.push(value);
    }
    return kept;
}

}  // namespace

json::Value EditorUpdateValidation::validateEditorUpdate(const json::Value& changeSet) {
    json::Value cleaned = json::Value::object();

    const json::Value& model = required(changeSet, "model");
    if (!model.isString() || TextRules::isBlank(model.asString())) throw UserError("Select a model.");
    cleaned.put("model", model);

    const json::Value& preamble = required(changeSet, "preamble");
    if (!preamble.isString()) throw UserError("System preamble must be text.");
    cleaned.put("systemPreamble", preamble);

    for (std::string_view key : {"acceptInvites", "greet", "privateMessages"}) {
        const json::Value& flag = required(changeSet, key);
        if (!flag.isBool()) throw UserError(std::string(key) + " must be true or false.");
        cleaned.put(std::string(key), flag);
    }

    for (std::string_view key : {"gptTools", "ignore", "aliases", "botOps"}) cleaned.put(std::string(key), cleanList(changeSet, key));

    BotEditorOptions::validateAdditional(changeSet, cleaned);
    return cleaned;
}

}  // namespace wrenlow
