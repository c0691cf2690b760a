/*
 * Turns exceptions into text for logs and dialogs. The report walks from the outermost failure
 * down its nested causes, and takes kind and message of each from the two helpers above it.
 */
#include "shell/Errors.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string_view>
#include <typeinfo>

namespace wrenlow {

std::string exceptionKind(const std::exception& failure) {
    const char* mangled = typeid(failure).name();
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    std::string kind = status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
    // std::throw_with_nested wraps the thrown kind; the report names the kind the code threw.
    constexpr std::string_view nested = "std::_Nested_exception<";
    // "std::_Nested_exception<wrenlow::IoError>" becomes "wrenlow::IoError"; the extra 1 drops the
    // closing bracket.
    if (kind.starts_with(nested) && kind.ends_with('>')) kind = kind.substr(nested.size(), kind.size() - nested.size() - 1);
    return kind;
}

std::string exceptionMessage(const std::exception& failure) {
    std::string message = failure.what();
    return message.empty() ? "null" : message;
}

namespace {

void appendReport(std::string& report, const std::exception& failure) {
    if (!report.empty()) report += "\nCaused by: ";
    report += exceptionKind(failure) + ": " + exceptionMessage(failure);
    try {
        // Throws only when a cause is nested, so the recursion ends at the innermost failure.
        std::rethrow_if_nested(failure);
    } catch (const std::exception& cause) {
        appendReport(report, cause);
    } catch (...) {
        report += "\nCaused by: unknown failure";
    }
}

}  // namespace

std::string exceptionReport(const std::exception& failure) {
    std::string report;
    appendReport(report, failure);
    return report;
}

std::string exceptionReport(std::exception_ptr failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& caught) {
        return exceptionReport(caught);
    } catch (...) {
    }
    // Reached with a null pointer and with a thrown object that is not a std::exception.
    return "unknown failure: null";
}

}  // namespace wrenlow
