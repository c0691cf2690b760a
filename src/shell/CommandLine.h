#pragma once

#include "shell/Errors.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace wrenlow {

// A command-line word that the option table refuses.
class CommandLineError : public UserError {
public:
    using UserError::UserError;
};

// The program's options, parsed the way common option parsers do: short names
// after "-" (flags may be bundled, "-fPATH" carries its value), long names
// after "--" ("--config PATH" or "--config=PATH"); "--" ends the options.
// Words that are neither options nor option values are ignored.
class CommandLine {
public:
    struct Option {
        char shortName;
        std::string_view longName;
        bool takesValue;
        std::string_view description;
    };

    // "?" help, "f" config, "g" gui, "h" headless, "l" log-output, in this order.
    static const std::vector<Option>& options();

    // CommandLineError "Unrecognized option: " + word, or
    // "Missing argument for option: " + short name.
    static CommandLine parse(const std::vector<std::string>& words);

    bool has(char shortName) const { return given_.count(shortName) > 0; }
    // The value of "f" or "l"; the last one wins when given twice.
    std::optional<std::string> value(char shortName) const;

    // Usage line, header and one row per option, each line ending in "\n".
    static std::string helpText();

private:
    std::set<char> given_;
    std::vector<std::pair<char, std::string>> values_;
};

}  // namespace wrenlow
