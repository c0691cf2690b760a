/*
 * Feeds word lists to CommandLine::parse and checks what it accepts and what it refuses. Accepted
 * options are looked up by their short letter, whichever form they were written in. A refused line
 * throws CommandLineError, and the exact message is compared.
 */
#include "shell/CommandLine.h"

#include <gtest/gtest.h>

namespace wrenlow {
namespace {

TEST(CommandLineTest, ValuesAndFlagsInEveryWrittenForm) {
    struct Case {
        std::vector<std::string> words;
        std::optional<std::string> config;
        std::optional<std::string> logs;
        std::string flags;  // the flags that must be given, out of "?gh"
    };
    // In "-ghfdir" the letters g and h are flags and f takes the rest, "dir", as its value.
    // "-log-output=a=b" is split at the first equals sign, so the value is "a=b". A repeated
    // option keeps its last value, words that are no options are passed over, and nothing after
    // "--" is read as an option.
    const std::vector<Case> cases = {
        {{"-f", "dir"}, "dir", std::nullopt, ""},
        {{"--config", "dir", "--log-output", "out"}, "dir", "out", ""},
        {{"--config=dir", "-lout"}, "dir", "out", ""},
        {{"-fdir", "-gh"}, "dir", std::nullopt, "gh"},
        {{"-f=dir", "-log-output=a=b"}, "dir", "a=b", ""},
        {{"-config=dir", "-l=out"}, "dir", "out", ""},
        {{"-ghfdir"}, "dir", std::nullopt, "gh"},
        {{"-f", "-x"}, "-x", std::nullopt, ""},  // a word that names no option is a value
        {{"-f", "a", "-f", "b"}, "b", std::nullopt, ""},
        {{"stray", "-", "-h", "words"}, std::nullopt, std::nullopt, "h"},
        {{"-g", "--", "-x", "-?"}, std::nullopt, std::nullopt, "g"},
        {{"-help", "-headless"}, std::nullopt, std::nullopt, "?h"},
        {{"-h"}, std::nullopt, std::nullopt, "h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.front());
        const CommandLine line = CommandLine::parse(c.words);
        EXPECT_EQ(line.value('f'), c.config);
        EXPECT_EQ(line.value('l'), c.logs);
        // Checks both directions: a flag missing from the expected list must also be reported as
        // not given.
        for (char flag : std::string("?gh")) EXPECT_EQ(line.has(flag), c.flags.find(flag) != std::string::npos) << flag;
    }
}

TEST(CommandLineTest, RefusedWordsNameThemselves) {
    // A word that is a known option, or "--", is not taken as a value, so "-f" followed by
    // "-l=out" lacks its argument. Long names may not be shortened, flags take no value, and a
    // missing argument is reported by the short letter even after "--log-output".
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-x"}, "Unrecognized option: -x"},
        {{"--gui=yes"}, "Unrecognized option: --gui=yes"},
        {{"--conf", "dir"}, "Unrecognized option: --conf"},
        {{"-gx"}, "Unrecognized option: -gx"},
        {{"-g=1"}, "Unrecognized option: -g=1"},
        {{"-gf=dir"}, "Unrecognized option: -gf=dir"},
        {{"-f", "-l=out"}, "Missing argument for option: f"},
        {{"-l"}, "Missing argument for option: l"},
        {{"--log-output", "--gui"}, "Missing argument for option: l"},
        {{"-f", "--"}, "Missing argument for option: f"},
    };
    for (const auto& [words, message] : cases) {
        try {
            CommandLine::parse(words);
            // Reached only when parse does not throw, which would otherwise pass unnoticed.
            ADD_FAILURE() << "accepted " << words.front();
        } catch (const CommandLineError& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
}

}  // namespace
}  // namespace wrenlow
