#pragma once

#include "json/Value.h"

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
    // dropped silently; a null or non-array value gives []. Throws UserError
    // for a parameter whose mode is wrong or whose fixed value is no string.
    static json::Value normalizeToolUrls(const json::Value* array);
    static json::Value normalizeToolUrls(const json::Value& array) { return normalizeToolUrls(&array); }

    // The parameter part: name -> description text, or {"mode": "exactly", "value": v}.
    static json::Value normalizeParams(const json::Value* params);
    static json::Value normalizeParams(const json::Value& params) { return normalizeParams(&params); }
    static void putParam(json::Value& params, const std::string& name, const json::Value& definition);
};

}  // namespace wrenlow
