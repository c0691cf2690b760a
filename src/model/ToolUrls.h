#pragma once

#include "json/Value.h"

#include <cstddef>
#include <string>

namespace wrenlow {

// The normalised form of a bot's "toolUrls" setting: the operator's web
// services, each {"url", "purpose", "params", optional "method"}. Every reader
// and writer of the setting goes through normalizeToolUrls, so stored lists
// are always normalised (normalising twice changes nothing). Stateless; safe
// from any thread.
class ToolUrls {
public:
    // Entries that are not objects, lack a purpose or have no http(s) url are
    // dropped silently; the url's scheme is kept in lower case; a null or non-array value gives []. Throws UserError
    // for a parameter whose mode is wrong or whose fixed value is no string.
    static json::Value normalizeToolUrls(const json::Value* array);
    static json::Value normalizeToolUrls(const json::Value& array) { return normalizeToolUrls(&array); }

    // The parameter part: name -> description text, or {"mode": "exactly", "value": v}.
    static json::Value normalizeParams(const json::Value* params);
    static json::Value normalizeParams(const json::Value& params) { return normalizeParams(&params); }
    static void putParam(json::Value& params, const std::string& name, const json::Value& definition);

    // The function name of the entry at this index of the normalised list:
    // "url_" + index + "_" + the purpose's slug, at most 64 characters
    // ("url_2_weather_current_conditions").
    static std::string urlToolName(std::size_t index, const json::Value& entry);
    // The entry's "method"; without one, "POST" when it has parameters, else "GET".
    static std::string effectiveMethod(const json::Value& entry);
    // A parameter the operator fixed; its value is never shown to the model or logged.
    static bool isExactParam(const json::Value& param) { return param.isObject(); }
};

}  // namespace wrenlow
