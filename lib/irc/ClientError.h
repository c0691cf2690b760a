#pragma once

#include <exception>
#include <functional>
#include <string>

namespace wrenlow::irc {

// What a Client reports to its error listener: real errors (a handler threw,
// the transport broke, a line could not be sent) and warnings about
// questionable data from the server (a line too long, a malformed reply).
struct ClientError {
    enum class Kind { Error, Warning };
    Kind kind = Kind::Error;
    std::string message;
    std::exception_ptr exception;  // the original exception when there was one
    bool isWarning() const { return kind == Kind::Warning; }
};

using ErrorListener = std::function<void(const ClientError&)>;

}  // namespace wrenlow::irc
