#pragma once

#include "json/Value.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace wrenlow {

// The settings directory: the master file "wrenlow.json" plus one
// "<botId>.json" per bot, loaded once at start-up and written back whole by
// every save.
//
// Thread-safety: load, save and saveMaster hold this object's own lock for
// their whole run. The registry calls them while holding its lock (registry
// first, settings directory second); nothing here calls back into the registry.
// Failures are IoError with the messages below, UserError from validateBotId,
// and json::JsonError when "bots" or one of its bots is not an object. A
// refused load or save writes nothing.
class ConfigDirectory {
public:
    static constexpr std::string_view masterFileName = "wrenlow.json";
    static constexpr std::string_view backupFileName = "wrenlow.json.bak";
    static constexpr std::string_view pricingFileName = "pricing.json";

    // Maps the "config" command-line value (or the default directory) to the
    // settings directory: "x.json" (existing or not) gives the sibling "x.d",
    // an existing regular file "x" gives "x.d", anything else is the directory
    // itself. Touches no file except to test for a regular file. An empty
    // path is refused (UserError "The settings folder path is empty.").
    static std::unique_ptr<ConfigDirectory> open(const std::filesystem::path& path);
    static std::filesystem::path directoryFor(const std::filesystem::path& path);

    explicit ConfigDirectory(std::filesystem::path root);
    ConfigDirectory(const ConfigDirectory&) = delete;
    ConfigDirectory& operator=(const ConfigDirectory&) = delete;

    // The settings directory, absolute.
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path masterFile() const;
    std::filesystem::path botFile(std::string_view botId) const;

    // Reads the master file (or, without one, the legacy single file when given
    // and present), migrates an older layout, merges the bot files, makes the
    // one-time backup of an older master file, writes the whole directory back,
    // removes temporaries that interrupted writes left (one that cannot be
    // removed is logged and printed, and the load goes on) and deletes a used
    // legacy file. The result always holds "bots".
    json::Value load(const std::optional<std::filesystem::path>& legacyFile);

    // Writes every bot of settings["bots"] to its file, deletes the files of
    // bots this object read or wrote that are gone, then writes the master file.
    // Every check comes before the first write.
    void save(const json::Value& settings);

    // Writes only the master file: settings without "bots" and "headless".
    void saveMaster(const json::Value& settings);

    // UserError "Invalid or reserved bot identifier: " + candidate ("null"
    // when absent) unless the candidate is a valid bot identifier, or "Bot
    // identifier too long: at most 226 characters" for one whose file could
    // not be written (its temporary's name would pass 255 bytes).
    static void validateBotId(std::string_view candidate);
    static void validateBotId(std::nullptr_t);
    static bool isValidBotId(std::string_view candidate);

    // The identifiers (exact case) whose files this object read or wrote.
    std::set<std::string> botFiles() const;

private:
    void saveLocked(const json::Value& settings);
    void saveMasterLocked(const json::Value& settings);
    void backupOlderMaster();
    void removeLeftoverTemporaries();
    // A name this directory writes: the master, pricing and backup files or a bot file.
    static bool isOwnFileName(std::string_view name);

    const std::filesystem::path root_;
    mutable std::mutex mutex_;
    std::set<std::string> botFiles_;
};

}  // namespace wrenlow
