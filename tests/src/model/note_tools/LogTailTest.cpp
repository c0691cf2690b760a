#include "model/LogTail.h"
#include "src/bot/BotTestSupport.h"

#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <random>
#include <regex>

namespace wrenlow::test {
namespace {

// The reading rule done the plain way, on the whole text: split at "\r?\n",
// drop the empty pieces at the end, keep the last lines, join with "\n", then
// keep the last 8000 UTF-16 units.
std::string wholeFileRule(const std::string& bytes, std::int64_t lines) {
    std::string text = bytes;
    if (lines >= 1) {
        std::vector<std::string> pieces;
        std::size_t begin = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\n') continue;
            std::size_t end = i > begin && text[i - 1] == '\r' ? i - 1 : i;
            pieces.push_back(text.substr(begin, end - begin));
            begin = i + 1;
        }
        pieces.push_back(text.substr(begin));
        while (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
        std::size_t first = pieces.size() > static_cast<std::size_t>(lines) ? pieces.size() - lines : 0;
        text.clear();
        for (std::size_t i = first; i < pieces.size(); ++i) text += (i > first ? "\n" : "") + pieces[i];
    }
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    std::string result;
    if (unicode.length() <= 8000) return unicode.toUTF8String(result);
    int32_t start = unicode.length() - 8000;
    if (U16_IS_TRAIL(unicode.charAt(start))) ++start;
    result = "(truncated)...";
    return unicode.tempSubString(start).toUTF8String(result);
}

// Log-like text of the given size: lines of varied length, some multi-byte
// characters, "\r\n" now and then, and runs of empty lines.
std::string logText(std::mt19937& random, std::size_t size) {
    static const char* pieces[] = {"a", "bc", " ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\n", "\r\n",
                                   "\r", "\n\n\n"};
    std::string text;
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    while (text.size() < size) text += pieces[pick(random)];
    return text;
}

TEST(LogTailTest, ReadingFromTheEndGivesWhatReadingTheWholeFileGives) {
    ScratchFolder folder;
    std::mt19937 random(20261221);
    const fs::path file = folder.path() / "x.log";
    // Sizes around the block size and the size that always overflows the cap,
    // endings that reach back over several blocks.
    std::vector<std::string> texts;
    for (std::size_t size : {0, 1, 100, 24007, 24010, 65535, 65537, 200000}) texts.push_back(logText(random, size));
    texts.push_back(logText(random, 100000) + std::string(150000, '\n'));
    texts.push_back(logText(random, 100000) + "\r" + std::string(65535, '\n'));
    texts.push_back("x\r" + std::string(65536, '\n'));
    texts.push_back(std::string(70000, 'z') + "\n" + std::string(70000, 'y'));
    texts.push_back("\xE2\x82\xAC" + std::string(65535, 'e'));
    std::string euros;  // three bytes for every character: the densest text there is
    for (int i = 0; i < 25000; ++i) euros += (i % 1000 == 999 ? "\n" : "\xE2\x82\xAC");
    texts.push_back(euros);
    texts.push_back(std::string(30000, '\xF0') + std::string(40000, '\x80'));  // no valid UTF-8 at all
    for (std::size_t t = 0; t < texts.size(); ++t) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << texts[t];
        for (std::int64_t lines : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1}, std::int64_t{2},
                                   std::int64_t{7}, std::int64_t{300}, std::int64_t{5000}, INT64_MAX}) {
            SCOPED_TRACE("text " + std::to_string(t) + " lines " + std::to_string(lines));
            EXPECT_EQ(LogTail::read(file, lines), wholeFileRule(texts[t], lines));
        }
    }
}

TEST(LogTailTest, AnUnreadableFileIsAnIoError) {
    ScratchFolder folder;
    EXPECT_THROW(LogTail::read(folder.path() / "missing.log", 0), std::runtime_error);
}

}  // namespace
}  // namespace wrenlow::test
