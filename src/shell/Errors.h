#pragma once

#include "json/Decimal.h"
#include "json/Value.h"

#include <exception>
#include <stdexcept>
#include <string>

namespace wrenlow {

// An invalid-argument failure that carries a sentence for the operator.
class UserError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A failure of the file system, the network or another outside resource.
class IoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using json::ArithmeticError;
using json::JsonError;

// The kind of a failure as a readable type name ("wrenlow::IoError").
std::string exceptionKind(const std::exception& failure);

// The message of a failure, "null" when it has none.
std::string exceptionMessage(const std::exception& failure);

// The exception report: one line per failure, the outermost first, each its
// kind and message, causes (nested with std::throw_with_nested) introduced by
// "Caused by: ". No trailing line feed.
std::string exceptionReport(const std::exception& failure);
std::string exceptionReport(std::exception_ptr failure);

}  // namespace wrenlow
