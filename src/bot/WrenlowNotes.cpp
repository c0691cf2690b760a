// The bot's notes: plain text files in its notes folder, one per note, named
// by the note name. The console, the web API and the model's note tools all
// go through these operations, so a name is checked the same way everywhere.

#include "bot/BotText.h"
#include "bot/Wrenlow.h"
#include "shell/Errors.h"
#include "shell/JsonFiles.h"
#include "shell/PrivateFolders.h"
#include "shell/TextUtilities.h"

#include <sys/stat.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <sstream>
#include <vector>

namespace wrenlow {

namespace fs = std::filesystem;

namespace {

// Names longer than this (in UTF-16 code units) are refused.
constexpr std::size_t maxNoteNameLength = 128;

UserError invalidName(const std::string& name) {
    return UserError("'" + name + "' is not a valid note name");
}

UserError missingNote(const std::string& name) {
    return UserError("note '" + name + "' does not exist");
}

// The rules that need no file system: not empty, no separator, not "." or
// "..", no NUL (the path would end there), at most 128 characters.
bool isPlainNoteName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
    return TextUtilities::utf16Length(name) <= maxNoteNameLength;
}

// The path with links, "." and ".." resolved; a missing last part stays as
// it is. A link whose target is missing cannot be followed to where it leads,
// so it gives nothing and the name is refused rather than written through.
std::optional<fs::path> resolveInside(const fs::path& joined) {
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(joined, error))) {
        fs::path target = fs::canonical(joined, error);
        if (error) return std::nullopt;
        return target;
    }
    fs::path resolved = fs::weakly_canonical(joined, error);
    if (error) throw IoError("Unable to resolve " + joined.string() + ": " + error.message());
    return resolved;
}

std::int64_t modifiedMillis(const fs::path& file) {
    struct stat info{};
    if (::stat(file.c_str(), &info) != 0) return 0;
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

// The bytes as UTF-8, each malformed sequence replaced by U+FFFD.
std::string decodeUtf8(std::string_view bytes) {
    std::string text;
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())))
        .toUTF8String(text);
    return text;
}

}  // namespace

fs::path Wrenlow::getNotesFolder() const {
    fs::path notes = getLogFolder() / "notes";
    std::error_code ignored;
    createPrivateFolders(notes, ignored);
    return notes;
}

fs::path Wrenlow::getNoteFile(std::optional<std::string_view> name, bool allowMissing) const {
    const std::string trimmed(BotText::trim(name.value_or("")));
    if (!isPlainNoteName(trimmed)) throw invalidName(trimmed);

    std::error_code error;
    const fs::path folder = fs::canonical(getNotesFolder(), error);
    if (error) throw IoError("Unable to resolve the notes folder " + getNotesFolder().string() + ": " + error.message());
    std::optional<fs::path> file = resolveInside(folder / trimmed);
    if (!file || file->parent_path() != folder) throw invalidName(trimmed);

    fs::file_status status = fs::status(*file, error);
    if (fs::is_directory(status)) throw missingNote(trimmed);
    if (!allowMissing && !fs::is_regular_file(status)) throw missingNote(trimmed);
    return *file;
}

json::Value Wrenlow::listNotes() const {
    struct Entry {
        std::u16string key;
        json::Value value;
    };
    std::vector<Entry> entries;
    std::error_code error;
    fs::directory_iterator it(getNotesFolder(), error);
    if (error) return json::Value::array();
    for (; it != fs::directory_iterator(); it.increment(error)) {
        std::error_code entryError;
        if (!it->is_regular_file(entryError)) continue;  // follows links; folders skipped
        std::uintmax_t size = it->file_size(entryError);
        if (entryError) continue;  // gone since it was listed
        std::string fileName = it->path().filename().string();
        entries.push_back({TextUtilities::caseInsensitiveKey(fileName),
                           json::Value{{"name", fileName},
                                       {"size", static_cast<unsigned long long>(size)},
                                       {"modified", static_cast<long long>(modifiedMillis(it->path()))}}});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.key < b.key; });
    json::Value notes = json::Value::array();
    for (Entry& entry : entries) notes.push(std::move(entry.value));
    return notes;
}

std::string Wrenlow::readNote(std::string_view name) const {
    fs::path file = getNoteFile(name, false);
    return decodeUtf8(JsonFiles::readBytes(file));
}

void Wrenlow::saveNote(std::string_view name, std::string_view content) {
    if (content.size() > MAX_NOTE_SIZE) throw UserError("notes are limited to 65536 bytes");
    // Replaced whole through a temporary file, so a reader (or a crash) never
    // sees half a note.
    JsonFiles::writeText(getNoteFile(name, true), content);
}

void Wrenlow::deleteNote(std::string_view name) {
    fs::path file = getNoteFile(name, false);
    std::error_code error;
    if (!fs::remove(file, error) || error)
        throw IoError("could not delete note '" + file.filename().string() + "'");
}

}  // namespace wrenlow
