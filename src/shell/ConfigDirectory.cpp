/*
 * Keeps the settings as one master file plus one JSON file per bot and joins them in memory under
 * "bots". load reads the master or the legacy file, merges the bot files in and writes the result
 * back through the same saveLocked that save uses. Between calls botFiles_ remembers which bot
 * files this object has read or written; those are the ones a later save may replace freely or
 * delete. The public load, save and saveMaster take the non-recursive mutex, and the private
 * helpers that write settings expect it to be held.
 */
#include "shell/ConfigDirectory.h"

#include "shell/Errors.h"
#include "shell/JsonFiles.h"
#include "shell/LegacySettings.h"
#include "shell/ProcessLogs.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <vector>

namespace wrenlow {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view botFileSuffix = ".json";
constexpr std::string_view invalidIdMessage = "Invalid or reserved bot identifier: ";
constexpr std::string_view collisionMessage = "Bot identifiers collide on case-insensitive filesystems: ";
// A bot file is written through a temporary "." + id + ".json" + up to 19
// digits + ".tmp", and file names end at 255 bytes.
constexpr std::size_t maxBotIdLength = 255 - (1 + 5 + 19 + 4);

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    // The cast is needed because tolower is undefined for negative values, which bytes above 127
    // have where char is signed.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool isIdCharacter(char c) {
    // Slashes are not in the set, so an identifier stays a single file name within the directory.
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("_-[]{}^.`").find(c) != std::string_view::npos;
}

// "con", "prn", "aux", "nul", "com1".."com9", "lpt1".."lpt9": Windows refuses
// these as file names, with or without an extension.
bool isDeviceName(std::string_view lower) {
    // Cutting at the first dot turns "con.x" into "con", so that form is refused too.
    std::string_view base = lower.substr(0, lower.find('.'));
    if (base == "con" || base == "prn" || base == "aux" || base == "nul") return true;
    return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) && base[3] >= '1' && base[3] <= '9';
}

// Records the lower-case form of an identifier and refuses a second one.
void checkCollision(std::set<std::string>& seen, const std::string& botId) {
    // With "bob" already seen, "Bob" lowers to the same text, the insert fails and the error names
    // "Bob".
    if (!seen.insert(lowerAscii(botId)).second) throw IoError(std::string(collisionMessage) + botId);
}

// The checks every inline bot passes before anything is written: a valid,
// case-unique identifier holding a settings object. A hand-written
// "bots": {"five": 5} would otherwise become a bot file that the next start refuses.
void checkInlineBots(const json::Value& bots, std::set<std::string>& seen) {
    for (const json::Member& bot : bots.asObject()) {
        ConfigDirectory::validateBotId(bot.key);
        checkCollision(seen, bot.key);
        if (!bot.value.isObject()) static_cast<void>(bots.getObject(bot.key));  // the JSON library's type error
    }
}

bool fileExists(const fs::path& path) {
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as present. Errors other
    // than "not found" throw, since load would otherwise take a master it cannot examine for a
    // missing one.
    fs::file_status status = fs::symlink_status(path, error);
    if (error && error != std::errc::no_such_file_or_directory)
        throw IoError("Unable to examine " + path.string() + ": " + error.message());
    return fs::exists(status);
}

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // The test is on the input stream because inserting an empty buffer sets the fail bit of the
    // output stream; an empty file thus still reads as an empty string.
    if (!in) throw IoError("Unable to read " + path.string());
    return bytes.str();
}

// The ".json" files of the folder, sorted by name.
std::vector<fs::path> jsonFilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    // A missing folder counts as empty, so a first start finds no bot files instead of failing.
    if (!fs::is_directory(folder, error)) return files;
    // A failed increment also ends the loop, so the check after it tells a broken listing from a
    // finished one.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        if (entry->path().filename().string().ends_with(botFileSuffix)) files.push_back(entry->path());
    if (error) throw IoError("Unable to list " + folder.string() + ": " + error.message());
    // Directory order is unspecified; sorting keeps the merge order, and the bot that a collision
    // error names, the same from start to start.
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    return files;
}

}  // namespace

fs::path ConfigDirectory::directoryFor(const fs::path& path) {
    if (path.empty()) throw UserError("The settings folder path is empty.");
    const std::string text = path.string();
    const bool legacyName = text.ends_with(botFileSuffix);
    std::error_code error;
    if (!legacyName && !fs::is_regular_file(path, error)) return fs::absolute(path);
    const fs::path file = fs::absolute(path);
    std::string name = file.filename().string();
    // "settings.json" loses its last 5 characters and gives "settings.d"; a regular file named
    // "settings" skips this step and gives the same directory.
    if (legacyName) name.resize(name.size() - botFileSuffix.size());
    return file.parent_path() / (name + ".d");
}

std::unique_ptr<ConfigDirectory> ConfigDirectory::open(const fs::path& path) {
    return std::make_unique<ConfigDirectory>(directoryFor(path));
}

ConfigDirectory::ConfigDirectory(fs::path root) : root_(fs::absolute(root)) {}

fs::path ConfigDirectory::masterFile() const { return root_ / masterFileName; }

fs::path ConfigDirectory::botFile(std::string_view botId) const {
    return root_ / (std::string(botId) + std::string(botFileSuffix));
}

std::set<std::string> ConfigDirectory::botFiles() const {
    std::lock_guard lock(mutex_);
    return botFiles_;
}

bool ConfigDirectory::isValidBotId(std::string_view candidate) {
    if (candidate.size() > maxBotIdLength) return false;
    if (candidate.empty() || !std::all_of(candidate.begin(), candidate.end(), isIdCharacter)) return false;
    if (candidate.front() == '.' || candidate.back() == '.') return false;
    const std::string lower = lowerAscii(candidate);
    // These would produce "wrenlow.json", "pricing.json" and "usage.json"; the first two are
    // skipped by load as files that belong to no bot. The lower-case form refuses "Wrenlow" as
    // well.
    if (lower == "wrenlow" || lower == "pricing" || lower == "usage") return false;
    return !isDeviceName(lower);
}

void ConfigDirectory::validateBotId(std::string_view candidate) {
    // Length comes first to get its own message; isValidBotId refuses long names too, but would
    // lead to the text about invalid or reserved ones.
    if (candidate.size() > maxBotIdLength)
        throw UserError("Bot identifier too long: at most " + std::to_string(maxBotIdLength) + " characters");
    if (!isValidBotId(candidate)) throw UserError(std::string(invalidIdMessage) + std::string(candidate));
}

void ConfigDirectory::validateBotId(std::nullptr_t) { throw UserError(std::string(invalidIdMessage) + "null"); }

json::Value ConfigDirectory::load(const std::optional<fs::path>& legacyFile) {
    std::lock_guard lock(mutex_);
    const fs::path master = masterFile();
    const bool masterExists = fileExists(master);

    json::Value settings = json::Value::object();
    std::optional<fs::path> usedLegacy;
    if (masterExists) {
        settings = JsonFiles::read(master);
        LegacySettings::migrateConfigIfNeeded(settings);
    } else if (legacyFile && fileExists(*legacyFile)) {
        settings = JsonFiles::read(*legacyFile);
        LegacySettings::migrateConfigIfNeeded(settings);
        // The absolute path keeps the logs beside the legacy file even though the settings now
        // live in another directory.
        if (!settings.has("logPath"))
            settings.put("logPath", (fs::absolute(*legacyFile).parent_path() / "wrenlow-logs").string());
        usedLegacy = legacyFile;
    }

    json::Value bots = settings.has("bots") ? json::Value(settings.getObject("bots")) : json::Value::object();
    std::set<std::string> seen;
    checkInlineBots(bots, seen);

    std::set<std::string> filesRead;
    for (const fs::path& file : jsonFilesIn(root_)) {
        const std::string name = file.filename().string();
        // The backup needs no test here, because its name ends in ".bak" and jsonFilesIn lists
        // only names ending in ".json".
        if (name == masterFileName || name == pricingFileName) continue;
        const std::string botId = name.substr(0, name.size() - botFileSuffix.size());
        // A stray file such as "my bot.json" stops the load here, because a space is no identifier
        // character.
        validateBotId(botId);
        json::Value config = JsonFiles::read(file);
        if (const json::Value* inline_ = bots.find(botId)) {
            // Equal copies are accepted because a load interrupted between writing the bot files
            // and rewriting an older master leaves each bot in both places; the next start can
            // then finish the job.
            if (!(*inline_ == config)) throw IoError("Conflicting inline and file configuration for bot " + botId);
        } else {
            // Only for bots not found inline: an inline identifier is already in the set and would
            // collide with itself.
            checkCollision(seen, botId);
            bots.put(botId, std::move(config));
        }
        filesRead.insert(botId);
    }
    // Recorded only once all files have been read and checked, so a load refused earlier leaves
    // the set as it was. saveLocked relies on it to recognise these files as known.
    botFiles_.insert(filesRead.begin(), filesRead.end());
    settings.put("bots", std::move(bots));

    // Must precede saveLocked, which rewrites the master without its inline bots.
    if (masterExists) backupOlderMaster();
    saveLocked(settings);
    removeLeftoverTemporaries();

    // The legacy file goes last: until the directory is written it may be the only copy, and after
    // an earlier failure the next start can read it again.
    if (usedLegacy) {
        std::error_code error;
        if (!fs::remove(*usedLegacy, error) && error && error != std::errc::no_such_file_or_directory)
            throw IoError("Unable to delete " + usedLegacy->string() + ": " + error.message());
    }
    return settings;
}

// An older master file (inline bots, or the single-bot layout) is kept once,
// exactly as it was, before it is rewritten in the current layout.
void ConfigDirectory::backupOlderMaster() {
    const fs::path master = masterFile();
    const fs::path backup = root_ / backupFileName;
    // Read from disk again because load has already migrated its own copy, which no longer shows
    // the old layout.
    json::Value onDisk = JsonFiles::read(master);
    if (!(onDisk.has("bots") || onDisk.has("nickname")) || fileExists(backup)) return;
    JsonFiles::writeText(backup, readBytes(master));
}

// A write interrupted by a crash or a power cut leaves its temporary file,
// which may hold the API key and passwords. Only temporaries of files this
// directory writes are removed; anything else in the folder is the operator's.
void ConfigDirectory::removeLeftoverTemporaries() {
    // Names are collected before anything is deleted, since it is unspecified whether a directory
    // iterator notices changes made during the walk.
    std::vector<fs::path> leftovers;
    std::error_code error;
    for (fs::directory_iterator entry(root_, error), end; !error && entry != end; entry.increment(error)) {
        const std::optional<std::string> target = JsonFiles::temporaryTarget(entry->path().filename().string());
        if (!target || !isOwnFileName(*target)) continue;
        std::error_code typeError;
        // is_regular_file follows links, so a link to a regular file passes it and needs the
        // second test to be left alone.
        if (entry->is_regular_file(typeError) && !entry->is_symlink(typeError)) leftovers.push_back(entry->path());
    }
    if (error) throw IoError("Unable to list " + root_.string() + ": " + error.message());
    for (const fs::path& leftover : leftovers) {
        // The settings are loaded and written back by now; a leftover that
        // stays is the operator's to remove, not a reason to refuse the start.
        fs::remove(leftover, error);
        if (error && error != std::errc::no_such_file_or_directory) {
            const IoError failure("Unable to delete " + leftover.string() + ": " + error.message());
            ProcessLogs::log(failure);
            std::cerr << exceptionReport(failure) << std::endl;
        }
    }
}

bool ConfigDirectory::isOwnFileName(std::string_view name) {
    if (name == masterFileName || name == pricingFileName || name == backupFileName) return true;
    return name.ends_with(botFileSuffix) && isValidBotId(name.substr(0, name.size() - botFileSuffix.size()));
}

void ConfigDirectory::save(const json::Value& settings) {
    std::lock_guard lock(mutex_);
    saveLocked(settings);
}

void ConfigDirectory::saveLocked(const json::Value& settings) {
    const json::Object& bots = settings.getObject("bots");
    std::set<std::string> seen;
    checkInlineBots(settings.get("bots"), seen);
    // A file that appeared by other means is only replaced by equal content.
    for (const json::Member& bot : bots) {
        // A known file skips the comparison, so edits made to it on disk since it was loaded do
        // not make the save fail.
        if (botFiles_.count(bot.key)) continue;
        const fs::path file = botFile(bot.key);
        if (fileExists(file) && !(JsonFiles::read(file) == bot.value))
            throw IoError("Refusing to overwrite existing bot configuration: " + file.string());
    }

    for (const json::Member& bot : bots) {
        JsonFiles::writeIfChanged(botFile(bot.key), bot.value);
        // Recorded one at a time, so that if a later write throws, the next save still knows the
        // files already written.
        botFiles_.insert(bot.key);
    }
    // The loop runs over a copy because erasing from botFiles_ would invalidate the iterator of a
    // loop over the set itself.
    const std::set<std::string> known = botFiles_;
    for (const std::string& botId : known) {
        if (bots.contains(botId)) continue;
        std::error_code error;
        if (!fs::remove(botFile(botId), error) && error && error != std::errc::no_such_file_or_directory)
            throw IoError("Unable to delete " + botFile(botId).string() + ": " + error.message());
        // Forgotten only after the file is gone; when the deletion throws, the identifier stays
        // and the next save tries again.
        botFiles_.erase(botId);
    }
    // The master comes last because an older one may still hold the inline bots, which by now have
    // files of their own.
    saveMasterLocked(settings);
}

void ConfigDirectory::saveMaster(const json::Value& settings) {
    std::lock_guard lock(mutex_);
    saveMasterLocked(settings);
}

void ConfigDirectory::saveMasterLocked(const json::Value& settings) {
    json::Value master = settings;
    // If "bots" stayed in the master, the next load would take it for the older layout and compare
    // each inline bot with its file.
    master.remove("bots");
    master.remove("headless");
    JsonFiles::writeIfChanged(masterFile(), master);
}

}  // namespace wrenlow
