/*
 * Copies the checked members of an editor's change set into a new JSON object and throws UserError
 * at the first check that fails. The order is fixed: model, preamble, the three flags, the four
 * lists, then BotEditorOptions::validateAdditional, which gets both the raw set and the cleaned
 * object. Each list goes through cleanList, which has cleanListElement judge its elements one at a
 * time. No state is kept between calls.
 */
#include "bot/EditorUpdateValidation.h"

#include "model/BuiltInTools.h"
#include "shell/BotEditorOptions.h"
#include "shell/Errors.h"
#include "shell/TextRules.h"

#include <algorithm>
#include <string>

namespace wrenlow {

namespace {

bool hasNameControlCharacter(std::string_view text) {
    // Below 32 and 127 to 159, the same range as the option schema's.
    return TextRules::hasControlCharacter(text);
}

std::string listRefusal(std::string_view key) {
    return std::string(key) + (key == "aliases" ? " must contain non-empty aliases without commas or control characters."
                                                : " must contain non-empty names without spaces or commas.");
}

std::string cleanListElement(std::string_view key, const json::Value& element) {
    const bool isAliases = key == "aliases";
    const std::string message = listRefusal(key);
    if (!element.isString()) throw UserError(message);
    const std::string& text = element.asString();
    if (TextRules::isBlank(text) || hasNameControlCharacter(text) || text.find(',') != std::string::npos)
        throw UserError(message);
    // An alias may have spaces inside and loses those around it, so " my bot " becomes "my bot".
    // In the other lists whitespace is refused outright, which is why their text is returned
    // untrimmed.
    if (!isAliases && TextRules::hasWhitespace(text)) throw UserError(message);
    return isAliases ? TextRules::trim(text) : text;
}

json::Value cleanList(const json::Value& changeSet, std::string_view key) {
    const json::Value* list = changeSet.find(key);
    if (!list || !list->isArray()) throw UserError(listRefusal(key));
    json::Value kept = json::Value::array();
    std::vector<std::string> seen;
    for (const json::Value& element : list->asArray()) {
        std::string value = cleanListElement(key, element);
        if (key == "gptTools" && !isBuiltInToolName(value)) throw UserError("Unknown built-in tool: " + value);
        // Compared after cleaning and by exact letters: the aliases "bob" and " bob " become one,
        // at the first one's place, while "Bob" stays separate.
        if (std::find(seen.begin(), seen.end(), value) != seen.end()) continue;
        seen.push_back(value);
        kept.push(value);
    }
    return kept;
}

}  // namespace

// A key the set lacks is refused with the same sentence as a value of the
// wrong type: the caller learns what to fill in, not how the JSON was read.
json::Value EditorUpdateValidation::validateEditorUpdate(const json::Value& changeSet) {
    json::Value cleaned = json::Value::object();

    const json::Value* model = changeSet.find("model");
    if (!model || !model->isString() || TextRules::isBlank(model->asString())) throw UserError("Select a model.");
    cleaned.put("model", *model);

    const json::Value* preamble = changeSet.find("preamble");
    if (!preamble || !preamble->isString()) throw UserError("System preamble must be text.");
    // Stored under another name than it was read from. Unlike the model, an empty or blank text is
    // accepted here.
    cleaned.put("systemPreamble", *preamble);

    for (std::string_view key : {"acceptInvites", "greet", "privateMessages"}) {
        const json::Value* flag = changeSet.find(key);
        if (!flag || !flag->isBool()) throw UserError(std::string(key) + " must be true or false.");
        cleaned.put(std::string(key), *flag);
    }

    for (std::string_view key : {"gptTools", "ignore", "aliases", "botOps"}) cleaned.put(std::string(key), cleanList(changeSet, key));

    BotEditorOptions::validateAdditional(changeSet, cleaned);
    return cleaned;
}

}  // namespace wrenlow
