/*
 * Turns the operator's list of web services into uniform entries, then derives a function name and
 * an HTTP method from such an entry. Control runs from the list to each entry's parameters and
 * ends in putParam, which decides how a single parameter is stored. Unusable entries and names are
 * skipped, but a UserError from putParam passes through its callers, so one bad parameter mode
 * fails the whole list. Results are built in new values and the input is only read.
 */
#include "model/ToolUrls.h"

#include "shell/Errors.h"
#include "shell/TextRules.h"

namespace wrenlow {

namespace {

// The limit counts bytes, and only ASCII passes, so "straße" is refused.
bool isValidParamName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '-';
        if (!allowed) return false;
    }
    return true;
}

// A parameter definition that is not an object describes an interpret parameter by its text.
std::string definitionText(const json::Value& definition) {
    // Empty text makes putParam fall back to the parameter's name.
    if (definition.isNull()) return "";
    if (definition.isString()) return definition.asString();
    return definition.dump();
}

// The url with its scheme in lower case ("HTTPS://Example.org/A" becomes
// "https://Example.org/A"), as the tool page accepts it in any case; empty
// when it is no http(s) url.
std::string withLowerScheme(const std::string& url) {
    for (std::string_view scheme : {"http://", "https://"}) {
        // substr clamps to the url's length, so a url shorter than the scheme simply fails to
        // match.
        if (TextRules::toUpperAscii(std::string_view(url).substr(0, scheme.size())) == TextRules::toUpperAscii(scheme))
            return std::string(scheme) + url.substr(scheme.size());
    }
    return "";
}

void putObjectForm(json::Value& params, const json::Value& members) {
    for (const auto& member : members.asObject()) ToolUrls::putParam(params, member.key, member.value);
}

}  // namespace

void ToolUrls::putParam(json::Value& params, const std::string& rawName, const json::Value& definition) {
    const std::string name = TextRules::trim(rawName);
    // The name is checked before the definition, so a wrong mode under an unusable name is skipped
    // rather than raised.
    if (!isValidParamName(name)) return;
    std::string description;
    if (definition.isObject()) {
        const std::string mode = definition.optString("mode");
        if (mode == "exactly") {
            const json::Value* value = definition.find("value");
            if (!value || !value->isString()) throw UserError("Exact parameter '" + name + "' needs a string value.");
            // Only these two members are kept, and the value is stored untrimmed.
            params.put(name, json::Value{{"mode", "exactly"}, {"value", *value}});
            return;
        }
        if (mode != "interpret") throw UserError("Parameter '" + name + "' mode must be interpret or exactly.");
        description = definition.optString("description");
    } else {
        description = definitionText(definition);
    }
    const std::string trimmed = TextRules::trim(description);
    // Interpret parameters end up as plain text, which is how isExactParam tells them from fixed
    // ones.
    params.put(name, trimmed.empty() ? name : trimmed);
}

json::Value ToolUrls::normalizeParams(const json::Value* value) {
    json::Value params = json::Value::object();
    if (!value) return params;
    if (value->isObject()) {
        putObjectForm(params, *value);
    } else if (value->isArray()) {
        for (const json::Value& item : value->asArray()) {
            if (item.isString()) {
                // A bare "city" becomes "city": "city".
                putParam(params, item.asString(), json::Value());
            } else if (item.isObject() && item.has("name")) {
                const std::string name = item.optString("name");
                // Without a mode only the description is passed on, because putParam would refuse
                // the object itself.
                if (item.has("mode"))
                    putParam(params, name, item);
                else
                    putParam(params, name, json::Value(item.optString("description")));
            } else if (item.isObject()) {
                // Without a "name" member, the item's own members are the parameters, as in
                // {"city": "Town"}.
                putObjectForm(params, item);
            }
        }
    }
    return params;
}

json::Value ToolUrls::normalizeToolUrls(const json::Value* array) {
    json::Value entries = json::Value::array();
    if (!array || !array->isArray()) return entries;
    for (const json::Value& element : array->asArray()) {
        if (!element.isObject()) continue;
        const std::string purpose = TextRules::trim(element.optString("purpose"));
        const std::string url = withLowerScheme(TextRules::trim(element.optString("url")));
        // Dropping the entry here means its params are never examined and cannot raise.
        if (purpose.empty() || url.empty()) continue;
        json::Value entry{{"url", url}, {"purpose", purpose}, {"params", normalizeParams(element.find("params"))}};
        const std::string method = TextRules::toUpperAscii(TextRules::trim(element.optString("method")));
        // Any other method, such as "DELETE", is left out, and effectiveMethod then chooses by the
        // parameters.
        if (method == "GET" || method == "POST") entry.put("method", method);
        entries.push(std::move(entry));
    }
    return entries;
}

std::string ToolUrls::urlToolName(std::size_t index, const json::Value& entry) {
    // Providers accept function names of at most 64 characters from [a-z0-9_].
    constexpr std::size_t maxNameLength = 64;
    std::string slug;
    // Each run of other bytes becomes one underscore: "Weather: current" gives "weather_current".
    for (char c : entry.optString("purpose")) {
        char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9'))
            slug += lower;
        else if (!slug.empty() && slug.back() != '_')
            slug += '_';
    }
    while (!slug.empty() && slug.back() == '_') slug.pop_back();
    std::string name = "url_" + std::to_string(index);
    if (!slug.empty()) name += "_" + slug;
    // Cutting the end keeps the index, so entries with the same purpose still get different names.
    if (name.size() > maxNameLength) name.resize(maxNameLength);
    return name;
}

std::string ToolUrls::effectiveMethod(const json::Value& entry) {
    const std::string method = entry.optString("method");
    if (method == "GET" || method == "POST") return method;
    const json::Value* params = entry.find("params");
    // Fixed parameters count here too.
    return params && params->isObject() && params->size() > 0 ? "POST" : "GET";
}

}  // namespace wrenlow
