#include "model/LogTail.h"

#include "shell/Errors.h"

#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace wrenlow {

namespace {

constexpr std::size_t blockSize = 64 * 1024;

// A UTF-16 unit takes at most three bytes of UTF-8 (a pair takes four), and a
// line end of two bytes becomes one unit: this many bytes always give more
// than maxCharacters units, even after a character cut at the front is dropped.
constexpr std::size_t enoughBytes = 3 * LogTail::maxCharacters + 8;

IoError readFailure(const std::filesystem::path& file) {
    return IoError(file.string() + ": " + std::strerror(errno));
}

// The bytes of the file from a start offset to its end, read block by block
// towards the front. With lines of 1 or more the empty lines at the end are
// dropped as they are reached, so a run of them never piles up in memory.
class BackwardReader {
public:
    BackwardReader(const std::filesystem::path& file, std::int64_t lines) : file_(file), lines_(lines) {
        in_.open(file, std::ios::binary);
        if (!in_) throw readFailure(file);
        in_.seekg(0, std::ios::end);
        std::streamoff size = in_.tellg();
        if (size < 0) throw readFailure(file);
        start_ = static_cast<std::uint64_t>(size);
    }

    // Reads until the buffer holds everything the result depends on.
    void run() {
        while (start_ > 0 && !enough()) {
            prependBlock();
            if (lines_ >= 1) dropEmptyLinesAtEnd();
        }
    }

    bool reachedStart() const { return start_ == 0; }
    const std::string& bytes() const { return buffer_; }

private:
    bool enough() const {
        if (buffer_.size() >= enoughBytes) return true;
        return lines_ >= 1 && static_cast<std::int64_t>(std::count(buffer_.begin(), buffer_.end(), '\n')) >= lines_;
    }

    void prependBlock() {
        std::uint64_t from = start_ > blockSize ? start_ - blockSize : 0;
        std::string block(static_cast<std::size_t>(start_ - from), '\0');
        in_.seekg(static_cast<std::streamoff>(from));
        in_.read(block.data(), static_cast<std::streamsize>(block.size()));
        if (in_.gcount() != static_cast<std::streamsize>(block.size())) throw readFailure(file_);
        buffer_.insert(0, block);
        start_ = from;
    }

    // Strips the trailing run of "\n" and "\r\n". A "\n" stripped at the very
    // front leaves its "\r", if any, in the block before: that one goes when
    // the block arrives.
    void dropEmptyLinesAtEnd() {
        if (carriageReturnPending_ && !buffer_.empty()) {
            carriageReturnPending_ = false;
            if (buffer_.back() == '\r') buffer_.pop_back();
        }
        while (!buffer_.empty() && buffer_.back() == '\n') {
            buffer_.pop_back();
            if (buffer_.empty())
                carriageReturnPending_ = true;
            else if (buffer_.back() == '\r')
                buffer_.pop_back();
        }
    }

    const std::filesystem::path& file_;
    std::int64_t lines_;
    std::ifstream in_;
    std::uint64_t start_ = 0;
    std::string buffer_;
    bool carriageReturnPending_ = false;
};

// Every "\r\n" as "\n": the last lines joined with "\n".
std::string joinLines(std::string_view text) {
    std::string joined;
    joined.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) joined += text[i];
    return joined;
}

// The part of the buffer the result is made from.
std::string_view relevantPart(const BackwardReader& reader, std::int64_t lines) {
    std::string_view bytes = reader.bytes();
    if (lines >= 1) {
        // After the lines-th "\n" from the end start the last lines lines.
        std::int64_t seen = 0;
        for (std::size_t i = bytes.size(); i > 0; --i)
            if (bytes[i - 1] == '\n' && ++seen == lines) return bytes.substr(i);
    }
    if (!reader.reachedStart()) {
        // The block boundary may have cut a character: drop its remains.
        std::size_t skip = 0;
        while (skip < 3 && skip < bytes.size() && (static_cast<unsigned char>(bytes[skip]) & 0xC0) == 0x80) ++skip;
        bytes.remove_prefix(skip);
    }
    return bytes;
}

// The last maxCharacters units behind the marker when the text is longer,
// never starting in the middle of a surrogate pair.
std::string lastCharacters(std::string_view utf8) {
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    const auto limit = static_cast<int32_t>(LogTail::maxCharacters);
    if (text.length() <= limit) {
        std::string whole;
        return text.toUTF8String(whole);
    }
    int32_t start = text.length() - limit;
    if (U16_IS_TRAIL(text.charAt(start)) && U16_IS_LEAD(text.charAt(start - 1))) ++start;
    std::string cut(LogTail::truncatedMarker);
    text.tempSubString(start).toUTF8String(cut);
    return cut;
}

}  // namespace

std::string LogTail::read(const std::filesystem::path& file, std::int64_t lines) {
    BackwardReader reader(file, lines);
    reader.run();
    std::string_view part = relevantPart(reader, lines);
    return lastCharacters(lines >= 1 ? joinLines(part) : std::string(part));
}

}  // namespace wrenlow
