#pragma once

#include "shell/FileStamp.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace wrenlow {

// What the automatic memories of one notes folder last read: the folder's
// sorted listing and the text of each note read, each with the stamp the
// folder or file had before it was read. Something is given back only while
// the stamp is unchanged and was settled when it was read (FileStamp), so a
// note written by the bot or by hand counts at the next request. Any thread;
// the lock is held only while the kept values are looked at or replaced.
class NotesFolderCache {
public:
    // Note text kept per folder; more starts the kept texts afresh.
    static constexpr std::size_t maxTextBytes = 1 << 20;

    // The one cache of this folder, made on first use.
    static std::shared_ptr<NotesFolderCache> forFolder(const std::filesystem::path& folder);

    // The listing read while the folder had this stamp, if still good.
    std::optional<std::vector<std::string>> names(const std::optional<FileStamp>& folder) const;
    // Keeps a listing read after the folder's stamp was taken.
    void keepNames(const std::optional<FileStamp>& folder, const std::vector<std::string>& names);
    // The text of the note read while it had this stamp, if still good.
    std::optional<std::string> text(const std::string& name, const FileStamp& file) const;
    // Keeps a note's text read after its stamp was taken.
    void keepText(const std::string& name, const FileStamp& file, const std::string& text);

private:
    static bool stillGood(const std::optional<FileStamp>& kept, const std::optional<FileStamp>& now);

    mutable std::mutex mutex_;
    std::optional<FileStamp> listingStamp_;
    std::vector<std::string> listing_;
    std::map<std::string, std::pair<FileStamp, std::string>> texts_;
    std::size_t textBytes_ = 0;
};

}  // namespace wrenlow
