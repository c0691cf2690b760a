#pragma once

#include "json/Value.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace wrenlow {

// The optional per-bot service that explains the uncommon words of a
// conversation: POST {"keywords": [...]} and get back {"word": "meaning"}.
struct DefinitionServer {
    // The server sits on the reply thread's path, so it may not hold it long.
    static constexpr std::chrono::seconds connectTimeout{10};
    static constexpr std::chrono::seconds totalTimeout{20};
    static constexpr std::size_t maxReplyBytes = 1024 * 1024;

    // The definitions text for the uncommon words of the keyword text, or ""
    // when there are none or the exchange failed in any way (never throws).
    static std::string definitionsFor(const std::string& address, const std::string& keywordText);

    // The request body for the keyword text.
    static std::string requestBody(const std::string& keywordText);
    // The text appended to the system message for a reply object: a header and
    // one block per member; "" for an object without members.
    static std::string render(const json::Value& definitions);
};

}  // namespace wrenlow
