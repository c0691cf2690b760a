#pragma once

#include "json/Value.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace wrenlow {

// One call of an operator's web service (a normalised URL tool entry) with the
// model's arguments: builds the request, sends it, reads a capped reply and
// gives the text the model sees. Each call writes one entry to the log it is
// handed ("tools.log"); the operator's fixed parameter values may be secrets,
// so they appear there only as "***" and never in a result or error text.
//
// Runs on the calling thread (the model client's worker) and blocks it for at
// most the total time limit. Stateless.
class WebServiceCall {
public:
    struct Limits {
        std::chrono::milliseconds connectTimeout{10000};
        // Silence (no byte either way) that ends a call once connected.
        std::chrono::milliseconds readTimeout{20000};
        // A service trickling bytes would otherwise hold every bot's replies indefinitely.
        std::chrono::milliseconds totalTimeout{60000};
    };

    // Characters (UTF-16 units) of a reply the model gets; the rest is cut.
    static constexpr std::size_t MAX_RESPONSE_CHARS = 8000;
    // What stands in the log for an operator's fixed value.
    static constexpr std::string_view HIDDEN_VALUE = "***";

    using LogSink = std::function<void(const std::string& entry)>;

    // "HTTP 200 OK\n" + the reply text, for any status. Throws IoError for an
    // address that is no valid URL and http::HttpError when connecting, sending
    // or reading fails (time limits included), after logging the failure.
    static std::string execute(const json::Value& entry, const json::Value& arguments, const LogSink& log,
                               const Limits& limits);
    // With the standard limits.
    static std::string execute(const json::Value& entry, const json::Value& arguments, const LogSink& log);

    // The HTML form encoding over UTF-8: letters, digits and ".-*_" stay, a
    // space becomes "+", every other byte "%XX".
    static std::string formEncode(std::string_view text);

    // The decoded reply as the model gets it: at most MAX_RESPONSE_CHARS
    // characters, then "...(truncated)" when there were more.
    static std::string responseText(std::string_view body);
};

}  // namespace wrenlow
