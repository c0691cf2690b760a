/*
 * Describes a bot's editable settings in one table of keys and kinds, and derives the defaults,
 * the editor view and the validation from it. validateAdditional runs one check per scalar kind
 * and collects the accepted, normalised values in a result object, where null stands for a cleared
 * setting. importedConfig lays a configuration over the defaults, has the whole validated, and
 * then carries back only the keys that the import itself contained. Bad input is mostly reported
 * as a UserError naming the key. Stored secrets leave the view only as "has..." flags.
 */
#include "shell/BotEditorOptions.h"

#include "bot/EditorUpdateValidation.h"
#include "model/BuiltInTools.h"
#include "model/OpenAIUsage.h"
#include "model/ToolUrls.h"
#include "shell/ConfigDirectory.h"
#include "shell/Errors.h"
#include "shell/TextRules.h"

#include <boost/url/parse.hpp>

#include <algorithm>

namespace wrenlow {

namespace {

constexpr std::string_view defaultModel = "gpt-3.5-turbo";

// Both bounds are inclusive.
struct NumberRange {
    std::int64_t minimum;
    std::int64_t maximum;
};

// Gives port 1 to 65535, maxToolRounds 1 to 2147483647 and contextDepth 0 to 255. Any other key
// falls through to 0 to 2147483647, the largest signed 32-bit value, so a new number option gets
// that range unless it is named here.
NumberRange rangeOf(std::string_view key) {
    const std::int64_t minimum = (key == "port" || key == "maxToolRounds") ? 1 : 0;
    const std::int64_t maximum = key == "port" ? 65535 : key == "contextDepth" ? 255 : 2147483647;
    return {minimum, maximum};
}

// Matches by ending: "modelsApiUrl" has 12 characters, so the part from position 6 is compared
// with the suffix. The size test keeps the subtraction from wrapping around for a short key such
// as "port".
bool isUrlKey(std::string_view key) {
    constexpr std::string_view suffix = "ApiUrl";
    return key == "definitionServer" ||
           (key.size() >= suffix.size() && key.substr(key.size() - suffix.size()) == suffix);
}

// Text options that must be a single word; checkTexts also refuses commas in them.
bool forbidsSpaces(std::string_view key) {
    return key == "server" || key == "nickname" || key == "user" || key == "operatorName";
}

// An absent key is skipped and stays absent from the result, so an update may name just the
// settings it changes. The other checks work the same way.
void checkBooleans(const json::Value& update, json::Value& result) {
    for (std::string_view key : BotEditorOptions::keysOf(BotEditorOptions::Kind::Boolean)) {
        const json::Value* value = update.find(key);
        if (!value) continue;
        if (!value->isBool()) throw UserError(std::string(key) + " must be true or false.");
        result.put(std::string(key), *value);
    }
}

void checkTexts(const json::Value& update, json::Value& result) {
    for (std::string_view key : BotEditorOptions::keysOf(BotEditorOptions::Kind::Text)) {
        const json::Value* value = update.find(key);
        if (!value) continue;
        const std::string name(key);
        if (!value->isString()) throw UserError(name + " must be text.");
        // The checks below see the trimmed text, so blanks around a nickname are dropped rather
        // than refused as spaces inside it.
        const std::string text = TextRules::trim(value->asString());
        if (TextRules::hasControlCharacter(text)) throw UserError(name + " cannot contain control characters.");
        if (forbidsSpaces(key) && (TextRules::hasWhitespace(text) || text.find(',') != std::string::npos))
            throw UserError(name + " must not contain spaces or commas.");
        if ((key == "server" || key == "nickname") && text.empty()) throw UserError("Enter " + name + ".");
        // An empty text passes this check, which lets an optional URL be cleared.
        if (isUrlKey(key)) BotEditorOptions::validateUrl(key, text);
        // An emptied option becomes null instead of "". importedConfig takes a null as the order
        // to remove the key.
        result.put(name, text.empty() ? json::Value() : json::Value(text));
    }
}

void checkNumbers(const json::Value& update, json::Value& result) {
    for (std::string_view key : BotEditorOptions::keysOf(BotEditorOptions::Kind::Number)) {
        if (!update.has(key)) continue;
        // Read as 64 bits and compared before anything narrows it, so 2147483648 is refused
        // instead of wrapping to a negative number.
        const std::int64_t number = OpenAIUsage::integer(update, key);
        const NumberRange range = rangeOf(key);
        if (number < range.minimum || number > range.maximum)
            throw UserError(std::string(key) + " must be between " + std::to_string(range.minimum) + " and " +
                            std::to_string(range.maximum) + ".");
        result.put(std::string(key), number);
    }
}

// Each secret has a companion flag made from its name, so password goes with clearPassword. Asking
// for a new value and for clearing at once is refused, as neither could be preferred.
void checkSecrets(const json::Value& update, json::Value& result) {
    for (std::string_view key : BotEditorOptions::keysOf(BotEditorOptions::Kind::Secret)) {
        const std::string name(key);
        const std::string clearKey = "clear" + TextRules::capitalize(key);
        const json::Value* clear = update.find(clearKey);
        if (clear && !clear->isBool()) throw UserError(clearKey + " must be true or false.");
        const json::Value* value = update.find(key);
        if (value && !value->isString()) throw UserError(name + " must be text.");
        // Secrets are not trimmed: blanks may be part of a password.
        const std::string secret = value ? value->asString() : "";
        if (TextRules::hasControlCharacter(secret)) throw UserError(name + " cannot contain control characters.");
        const bool clearing = clear && clear->asBool();
        if (clearing && !secret.empty()) throw UserError("Choose either replacing or clearing " + name + ".");
        // There are three outcomes: clearing stores null, a non-empty text replaces the secret,
        // and anything else puts nothing in the result. An empty field therefore means
        // "unchanged", which matters because the view never gives the editor the stored secret to
        // send back.
        if (clearing)
            result.put(name, json::Value());
        else if (!secret.empty())
            result.put(name, secret);
    }
}

// Accepts plain digits only, so a sign, a decimal point or an inner blank fails. The length limit
// lets the caller convert the text without overflow.
bool isAsciiDigits(std::string_view text, std::size_t maxLength) {
    return !text.empty() && text.size() <= maxLength &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "#name": a prefix character, then characters that IRC keeps inside one name.
bool isImportableChannelName(std::string_view name) {
    // The size test refuses a bare "#" and also guarantees that name[0] exists.
    if (name.size() < 2 || std::string_view("#&+!").find(name[0]) == std::string_view::npos) return false;
    // The explicit length is needed because the set contains a NUL character. Built from the
    // pointer alone, the view would end there and the bell and colon would no longer be refused.
    return name.substr(1).find_first_of(std::string_view(" \t\n\v\f\r,\0\a:", 11)) == std::string_view::npos;
}

// Both join and key may be missing, but a key that is present must be text, so a null key is
// refused. The error messages do not repeat the channel key.
void checkChannels(const json::Value& config) {
    for (const auto& channel : config.getObject("channels")) {
        if (!isImportableChannelName(channel.key)) throw UserError("Invalid channel name: " + channel.key);
        const json::Object& entry = channel.value.asObject();
        const json::Value* join = entry.find("join");
        if (join && !join->isBool()) throw UserError("Channel join must be true or false.");
        const json::Value* key = entry.find("key");
        if (key && (!key->isString() || TextRules::hasControlCharacter(key->asString())))
            throw UserError("Channel key must be text without control characters.");
    }
}

}  // namespace

// Built once, on the first call, and kept until the process ends. The kind of a row decides which
// check, default and view treatment the option gets; special ranges and defaults are matched by
// key name elsewhere, so renaming a key means changing those places too.
const std::vector<BotEditorOptions::Option>& BotEditorOptions::table() {
    static const std::vector<Option> options = {
        {"acceptInvites", Kind::Boolean},    {"greet", Kind::Boolean},
        {"privateMessages", Kind::Boolean},  {"greetPublic", Kind::Boolean},
        {"secure", Kind::Boolean},           {"gptEnabled", Kind::Boolean},
        {"enabled", Kind::Boolean},          {"server", Kind::Text},
        {"nickname", Kind::Text},            {"user", Kind::Text},
        {"realName", Kind::Text},            {"operatorName", Kind::Text},
        {"definitionServer", Kind::Text},    {"modelsApiUrl", Kind::Text},
        {"responsesApiUrl", Kind::Text},     {"port", Kind::Number},
        {"contextDepth", Kind::Number},      {"followUpSeconds", Kind::Number},
        {"replyCooldownSeconds", Kind::Number}, {"openQuestionSeconds", Kind::Number},
        {"maxToolRounds", Kind::Number},     {"password", Kind::Secret},
        {"operatorPassword", Kind::Secret},  {"ignore", Kind::NameList},
        {"aliases", Kind::NameList},         {"botOps", Kind::NameList},
        {"gptTools", Kind::NameList},
    };
    return options;
}

// The returned views point at the table's keys, which outlive every caller. They come in table
// order, which is also the order in which the checks report the first error.
std::vector<std::string_view> BotEditorOptions::keysOf(Kind kind) {
    std::vector<std::string_view> keys;
    for (const Option& option : table())
        if (option.kind == kind) keys.push_back(option.key);
    return keys;
}

// With isNew false these are the values assumed for settings a stored or imported bot does not
// mention. With isNew true they are the starting values of a new bot.
json::Value BotEditorOptions::defaults(const std::string& nickname, bool isNew) {
    json::Value values = json::Value::object();
    for (const Option& option : table()) {
        const std::string key(option.key);
        switch (option.kind) {
            case Kind::Boolean: {
                const bool newOnly = key == "acceptInvites" || key == "greet" || key == "greetPublic" ||
                                     key == "privateMessages";
                // secure starts off, and the four options above are on for a new bot only. The
                // rest, enabled and gptEnabled, are on in both cases.
                values.put(key, key == "secure" ? false : newOnly ? isNew : true);
                break;
            }
            case Kind::Text:
                values.put(key, key == "nickname" ? nickname : std::string());
                break;
            case Kind::Number: {
                // A number option not named below keeps 0. For one whose minimum is 1, such as
                // maxToolRounds, that would be outside rangeOf, so it needs its own line.
                std::int64_t number = 0;
                if (key == "port") number = 6667;
                if (key == "contextDepth") number = isNew ? 15 : 5;
                if (key == "followUpSeconds") number = 120;
                if (key == "replyCooldownSeconds") number = 15;
                if (key == "openQuestionSeconds") number = 60;
                if (key == "maxToolRounds") number = 5;
                values.put(key, number);
                break;
            }
            case Kind::Secret:
                // Secrets get no entry on purpose: view copies stored values for exactly the keys
                // returned here, so an entry would put the stored password into the view.
                break;
            case Kind::NameList: {
                json::Value list = json::Value::array();
                if (key == "gptTools")
                    for (std::string_view tool : builtInToolNames) list.push(tool);
                values.put(key, std::move(list));
                break;
            }
        }
    }
    return values;
}

// Starts from the defaults and overlays what is stored. Settings that are not in the table do not
// appear, and a stored null shows the default. The bot's id stands in for a missing nickname.
json::Value BotEditorOptions::view(const json::Value& settings, const std::string& botId) {
    json::Value view = defaults(botId, false);
    for (auto& member : view.asObject()) {
        const json::Value* stored = settings.find(member.key);
        if (stored && !stored->isNull()) member.value = *stored;
    }
    for (std::string_view key : keysOf(Kind::Secret)) {
        const json::Value* stored = settings.find(key);
        // A non-text value counts by its text form, which is never empty.
        const bool present = stored && !stored->isNull() && (!stored->isString() || !stored->asString().empty());
        // The editor learns just whether a secret is set: a stored "" gives false, any other text
        // true.
        view.put("has" + TextRules::capitalize(key), present);
    }
    return view;
}

// reconnect is type-checked but not copied to the result, as it is not a setting in the table.
// NameList options are not checked here. The first bad value throws, and result may by then hold
// values accepted earlier, so it should be used only after a normal return.
void BotEditorOptions::validateAdditional(const json::Value& update, json::Value& result) {
    if (const json::Value* reconnect = update.find("reconnect"); reconnect && !reconnect->isBool())
        throw UserError("reconnect must be true or false.");
    checkBooleans(update, result);
    checkTexts(update, result);
    checkNumbers(update, result);
    checkSecrets(update, result);
}

void BotEditorOptions::validateUrl(std::string_view label, std::string_view value) {
    const std::string name(label);
    if (TextRules::hasControlCharacter(value)) throw UserError(name + " cannot contain control characters.");
    if (value.empty()) return;
    // This grammar also accepts relative references, so "/models" parses without error. The
    // scheme, authority and host tests below are what refuse it.
    auto parsed = boost::urls::parse_uri_reference(value);
    if (!parsed) throw UserError("Invalid URL for " + name + ".");
    const bool webScheme = parsed->has_scheme() && (parsed->scheme() == "http" || parsed->scheme() == "https");
    if (!webScheme || !parsed->has_authority() || parsed->encoded_host().empty())
        throw UserError(name + " must be an HTTP or HTTPS URL.");
}

// Works on two objects: base, completed with defaults, exists only to be validated, while result
// starts as a copy of the import and becomes the return value.
json::Value BotEditorOptions::importedConfig(const json::Value& config, const std::string& botId) {
    ConfigDirectory::validateBotId(botId);
    for (std::string_view key : {"bots", "openAiKey", "apiPassword", "apiServer", "apiPort", "logPath"})
        if (config.has(key))
            throw UserError("Import a single bot configuration, not master settings (" + std::string(key) + ").");
    if (config.size() == 0) throw UserError("The bot configuration is empty.");

    // The import's own members are put last and so override the defaults. Validation then sees a
    // full set even when the file gives only a few keys.
    json::Value base = defaults(botId, false);
    base.put("model", std::string(defaultModel));
    base.put("preamble", "");
    for (const auto& member : config.asObject()) base.put(member.key, member.value);

    for (std::string_view key : keysOf(Kind::Number)) {
        json::Value* value = base.find(key);
        if (!value || !value->isString()) continue;
        const std::string digits = TextRules::trim(value->asString());
        // Numbers may arrive as text, so "6667" becomes 6667. Ten digits give at most 9999999999,
        // which fits 64 bits, so stoll cannot overflow.
        if (!isAsciiDigits(digits, 10)) throw UserError(std::string(key) + " must be a whole number.");
        *value = json::Value(static_cast<long long>(std::stoll(digits)));
    }
    // The validator is handed this text under the key "preamble", replacing a preamble given
    // beside it.
    if (const json::Value* preamble = config.find("systemPreamble")) base.put("preamble", *preamble);

    const json::Value validated = EditorUpdateValidation::validateEditorUpdate(base);

    json::Value result = config;
    for (const auto& member : validated.asObject()) {
        // Without this test the defaults added to base would be written out as if the import had
        // set them, for example a contextDepth of 5 for a file that never mentions it.
        if (!config.has(member.key)) continue;
        if (member.value.isNull())
            result.remove(member.key);
        else
            result.put(member.key, member.value);
    }

    // This key has no row in the table, so the checks driven by the table do not reach it.
    if (config.has("completionsApiUrl"))
        validateUrl("completionsApiUrl", TextRules::trim(config.getString("completionsApiUrl")));
    if (config.has("channels")) checkChannels(config);
    if (config.has("toolUrls")) {
        const json::Array& tools = config.getArray("toolUrls");
        // A shorter normalised list means that entries were dropped. With three tools given and
        // two left, the whole import is refused instead of losing one silently.
        if (ToolUrls::normalizeToolUrls(config.get("toolUrls")).size() < tools.size())
            throw UserError("Invalid URL tool configuration.");
    }
    return result;
}

// All three keys are present in the answer, with "" for a setting that is missing, so a reader
// need not test for them.
json::Value BotEditorOptions::apiUrls(const json::Value& settings) {
    json::Value urls = json::Value::object();
    for (std::string_view key : {"modelsApiUrl", "responsesApiUrl", "completionsApiUrl"}) {
        urls.put(std::string(key), settings.optString(key, ""));
    }
    return urls;
}

}  // namespace wrenlow
