// The model's note tools. Notes are the bot's: names are resolved and files
// written through the bot's own note operations, the same ones the console and
// the web pages use, so a name is checked the same way everywhere. Lengths
// and offsets shown to the model count UTF-16 units.
#include "bot/Wrenlow.h"
#include "model/GPTTools.h"
#include "shell/Errors.h"
#include "shell/JsonFiles.h"

#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>

namespace wrenlow {

namespace fs = std::filesystem;

namespace {

// One read_note call returns at most this many characters.
constexpr std::int32_t noteChunk = 8000;

icu::UnicodeString unicode(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string bytes;
    return text.toUTF8String(bytes);
}

// The file work of one note tool. The model is told which note failed and
// what could not be done, never the folder the notes live in; the failure
// itself goes on as the cause, so the bot's exception log keeps all of it.
template <class Work>
auto onNoteFiles(const char* action, const std::string& name, Work&& work) {
    try {
        return work();
    } catch (const IoError&) {
        std::throw_with_nested(IoError(std::string("Unable to ") + action + " note '" + name + "'"));
    } catch (const fs::filesystem_error&) {
        std::throw_with_nested(IoError(std::string("Unable to ") + action + " note '" + name + "'"));
    }
}

// A chunk boundary never splits a surrogate pair: it moves back before it.
std::int32_t characterBoundary(const icu::UnicodeString& text, std::int32_t index) {
    if (index > 0 && index < text.length() && U16_IS_TRAIL(text.charAt(index)) && U16_IS_LEAD(text.charAt(index - 1)))
        return index - 1;
    return index;
}

// The argument "name". The bot's name check refuses a NUL as well, but an
// error text would end at it, so it is refused here with a text that shows it.
std::string noteName(const json::Value& arguments) {
    std::string name = GPTTools::requireArg(arguments, "name");
    if (name.find('\0') == std::string::npos) return name;
    std::string shown;
    for (char c : name) shown += c == '\0' ? std::string("\xEF\xBF\xBD") : std::string(1, c);
    throw UserError("'" + shown + "' is not a valid note name");
}

}  // namespace

std::string GPTTools::listNotes() const {
    const fs::path notes = ownBot().getNotesFolder();
    return listFiles(notes, notes);
}

std::string GPTTools::readNote(const json::Value& arguments) const {
    const std::string name = noteName(arguments);
    const icu::UnicodeString text = unicode(onNoteFiles("read", name, [&] { return ownBot().readNote(name); }));
    if (text.isEmpty()) return "(empty file)";
    const std::int64_t length = text.length();
    const std::int64_t offset = std::max<std::int64_t>(arguments.optLong("offset", 0), 0);
    if (offset >= length)
        return "error: offset " + std::to_string(offset) + " is past the end of the note (" + std::to_string(length) +
               " characters)";
    const auto start = characterBoundary(text, static_cast<std::int32_t>(offset));
    const auto end = characterBoundary(text, static_cast<std::int32_t>(std::min<std::int64_t>(length, start + noteChunk)));
    const std::string chunk = utf8(text.tempSubStringBetween(start, end));
    if (start == 0 && end == length) return chunk;
    std::string suffix = end < length ? "; call read_note with offset " + std::to_string(end) + " to continue" : "";
    return chunk + "\n...(characters " + std::to_string(start) + "-" + std::to_string(end) + " of " +
           std::to_string(length) + suffix + ")";
}

std::string GPTTools::writeNote(const json::Value& arguments) {
    const std::string name = noteName(arguments);
    return onNoteFiles("write", name, [&] { return writeNoteFile(name, arguments); });
}

std::string GPTTools::writeNoteFile(const std::string& name, const json::Value& arguments) {
    Wrenlow& bot = ownBot();
    const fs::path file = bot.getNoteFile(name, true);
    if (!arguments.has("content")) throw UserError("missing required argument 'content'");
    const std::string content = arguments.optString("content", "");
    const bool append = arguments.optBoolean("append", false);

    std::error_code error;
    const bool existed = fs::exists(file, error);
    std::string existing;
    if (append && fs::is_regular_file(file, error)) {
        // A note put there from outside may be of any size: never read more than could be kept.
        if (fs::file_size(file) > Wrenlow::MAX_NOTE_SIZE) return "error: notes are limited to 65536 bytes";
        existing = JsonFiles::readBytes(file);
    }
    std::string data = content;
    if (!existing.empty() && !content.starts_with('\n') && !existing.ends_with('\n')) data = "\n" + content;
    if (existing.size() + data.size() > Wrenlow::MAX_NOTE_SIZE) return "error: notes are limited to 65536 bytes";

    // The whole note is replaced at once, an append included, so a reader never
    // meets half of it.
    bot.saveNote(name, existing + data);
    bot.logAppend("tools.log", "(" + std::string(append ? "APPEND" : "WRITE") + " NOTE) " + file.filename().string() +
                                   " (" + std::to_string(data.size()) + " bytes) requested in " + target_);
    const char* verb = !existed ? "created" : append ? "appended to" : "overwritten";
    return "note '" + name + "' " + verb + " (" + std::to_string(existing.size() + data.size()) + " bytes)";
}

std::string GPTTools::deleteNote(const json::Value& arguments) {
    Wrenlow& bot = ownBot();
    const std::string name = noteName(arguments);
    const fs::path file = onNoteFiles("delete", name, [&] { return bot.getNoteFile(name, false); });
    try {
        bot.deleteNote(name);
    } catch (const IoError&) {
        return "error: could not delete note '" + name + "'";
    }
    bot.logAppend("tools.log", "(DELETE NOTE) " + file.filename().string() + " requested in " + target_);
    return "note '" + name + "' deleted";
}

}  // namespace wrenlow
