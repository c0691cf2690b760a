#pragma once

#include "json/Value.h"

#include <functional>
#include <string>

namespace wrenlow::test {

// The message of whatever the call throws, "" when it returns.
inline std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return "";
}

inline json::Value parseJson(const std::string& text) { return json::Value::parse(text); }

}  // namespace wrenlow::test
