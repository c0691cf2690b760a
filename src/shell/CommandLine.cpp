/*
 * Parses command-line words into the set of options given and a list of their values, and prints
 * the help text from the same option table. parse walks the words from left to right, and each
 * accepted spelling ends in the local take, which records the option and may consume the following
 * word. The order of the tests in the loop decides how an ambiguous word is read, so it must be
 * kept. Later, value searches what parse collected.
 */
#include "shell/CommandLine.h"

namespace wrenlow {

namespace {

// The returned pointer refers into the static table, so it stays valid after the call; null means
// no such option.
const CommandLine::Option* findShort(char name) {
    for (const auto& option : CommandLine::options())
        if (option.shortName == name) return &option;
    return nullptr;
}

const CommandLine::Option* findLong(std::string_view name) {
    for (const auto& option : CommandLine::options())
        if (option.longName == name) return &option;
    return nullptr;
}

// The option a whole word names ("-f", "--config", "-config", "-f=dir"), if
// any. A word that names an option is never taken as another option's value.
const CommandLine::Option* namedOption(std::string_view word) {
    // A lone "-" names nothing and can therefore serve as a value.
    if (word.size() < 2 || word[0] != '-') return nullptr;
    if (word.substr(0, 2) == "--") {
        std::string_view name = word.substr(2);
        name = name.substr(0, name.find('='));
        return findLong(name);
    }
    std::string_view name = word.substr(1);
    // Without "=" find gives npos and the whole name is kept. Only whole names count here:
    // "-config" is found, while "-fPATH" and "-gh" give null.
    name = name.substr(0, name.find('='));
    if (name.size() == 1) return findShort(name[0]);
    return findLong(name);
}

}  // namespace

const std::vector<CommandLine::Option>& CommandLine::options() {
    static const std::vector<Option> table = {
        {'?', "help", false, "Shows help"},
        {'f', "config", true, "Specify a config directory (or legacy .json file)"},
        {'g', "gui", false, "Turn on GUI mode"},
        {'h', "headless", false, "Turn on Headless mode"},
        {'l', "log-output", true, "Specify log output path"},
    };
    return table;
}

CommandLine CommandLine::parse(const std::vector<std::string>& words) {
    CommandLine line;
    // index is the loop's own counter, taken by reference: moving it here makes the loop skip the
    // word used as a value.
    auto take = [&](const Option& option, std::optional<std::string> inlineValue, std::size_t& index) {
        line.given_.insert(option.shortName);
        if (!option.takesValue) return;
        if (!inlineValue) {
            // "-f -g" fails because "-g" names an option, and "-f --" fails too, but "-f -x" takes
            // "-x" as the value.
            if (index + 1 < words.size() && words[index + 1] != "--" && !namedOption(words[index + 1])) {
                inlineValue = words[++index];
            } else {
                // The message carries the short name even if the long one was typed: a bare
                // "--config" reports "f".
                throw CommandLineError(std::string("Missing argument for option: ") + option.shortName);
            }
        }
        line.values_.emplace_back(option.shortName, *inlineValue);
    };

    for (std::size_t index = 0; index < words.size(); ++index) {
        const std::string& word = words[index];
        // Everything after "--" is ignored.
        if (word == "--") break;
        if (word.size() < 2 || word[0] != '-') continue;

        if (word.compare(0, 2, "--") == 0) {
            const std::size_t equals = word.find('=');
            // For "--config=dir" equals is 8, so 6 characters from position 2 give "config".
            // "--config=" passes an empty value, which counts as given.
            const Option* option = findLong(std::string_view(word).substr(2, equals == std::string::npos
                                                                                  ? std::string::npos
                                                                                  : equals - 2));
            // A flag refuses a value, so "--gui=1" is rejected here.
            if (!option || (equals != std::string::npos && !option->takesValue))
                throw CommandLineError("Unrecognized option: " + word);
            std::optional<std::string> value;
            if (equals != std::string::npos) value = word.substr(equals + 1);
            take(*option, value, index);
            continue;
        }

        const std::string_view name = std::string_view(word).substr(1);
        // "-f=dir", "-config=dir": the value follows the equals sign; a flag
        // or an unknown name before it is refused as a whole.
        if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
            // This case must come before the "-fPATH" one, which would read "-f=dir" as the value
            // "=dir".
            const std::string_view key = name.substr(0, equals);
            const Option* option = key.size() == 1 ? findShort(key[0]) : findLong(key);
            if (!option || !option->takesValue) throw CommandLineError("Unrecognized option: " + word);
            take(*option, std::string(name.substr(equals + 1)), index);
            continue;
        }
        // Whole names go before bundles: otherwise "-gui" would be split into "g" and the unknown
        // "u".
        if (const Option* option = namedOption(word)) {
            take(*option, std::nullopt, index);
            continue;
        }
        // "-fPATH": an option with a value followed directly by it.
        if (const Option* first = findShort(name[0]); first && first->takesValue) {
            take(*first, std::string(name.substr(1)), index);
            continue;
        }
        // "-gh": bundled flags; the first option that takes a value ends the
        // bundle and takes the rest of the word as its value.
        for (std::size_t i = 0; i < name.size(); ++i) {
            const Option* option = findShort(name[i]);
            if (!option) throw CommandLineError("Unrecognized option: " + word);
            if (option->takesValue) {
                std::optional<std::string> rest;
                // "-gfdir" records g and gives f the value "dir". With "-gf" nothing is left, so
                // rest stays empty and take looks at the next word.
                if (i + 1 < name.size()) rest = std::string(name.substr(i + 1));
                take(*option, rest, index);
                break;
            }
            take(*option, std::nullopt, index);
        }
    }
    return line;
}

// Later entries overwrite earlier ones while scanning. The result is empty for a flag and for an
// option that was not given.
std::optional<std::string> CommandLine::value(char shortName) const {
    std::optional<std::string> found;
    for (const auto& [name, value] : values_)
        if (name == shortName) found = value;
    return found;
}

// Two passes are needed because the padding depends on the widest left column. That is "
// -l,--log-output <arg>" with 22 characters, so " -g,--gui" with 9 gets 22 - 9 + 3 = 16 spaces.
std::string CommandLine::helpText() {
    std::string synopsis;
    std::vector<std::string> left;
    std::size_t width = 0;
    for (const auto& option : options()) {
        synopsis += std::string(" [-") + option.shortName + (option.takesValue ? " <arg>]" : "]");
        std::string column = std::string(" -") + option.shortName + ",--" + std::string(option.longName) +
                             (option.takesValue ? " <arg>" : "");
        width = std::max(width, column.size());
        left.push_back(std::move(column));
    }
    std::string text = "usage: wrenlow" + synopsis + "\n";
    text += "Wrenlow: An IRC Bot for chatGPT\n";
    // left was filled in table order, so the same index finds the matching description.
    for (std::size_t i = 0; i < left.size(); ++i) {
        text += left[i] + std::string(width - left[i].size() + 3, ' ') + std::string(options()[i].description) + "\n";
    }
    return text;
}

}  // namespace wrenlow
