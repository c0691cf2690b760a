/*
 * Remembers each folder's note names and file texts together with the FileStamp they were read
 * under. Nothing here reads the disk: the caller passes the current stamp, gets an empty optional
 * on a miss, and stores what it then read with keepNames or keepText. One mutex guards the table
 * of folders, and each cache has its own.
 */
#include "bot/NotesFolderCache.h"

namespace wrenlow {

namespace {

// Folders whose caches are kept; more (bots made and deleted over a long run)
// start the table afresh.
constexpr std::size_t maxFolders = 256;

}  // namespace

std::shared_ptr<NotesFolderCache> NotesFolderCache::forFolder(const std::filesystem::path& folder) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<NotesFolderCache>> caches;
    std::lock_guard lock(mutex);
    const std::string key = folder.string();
    if (auto found = caches.find(key); found != caches.end()) return found->second;
    // Callers that still hold a dropped cache can go on using it through their shared_ptr.
    if (caches.size() >= maxFolders) caches.clear();
    return caches[key] = std::make_shared<NotesFolderCache>();
}

bool NotesFolderCache::stillGood(const std::optional<FileStamp>& kept, const std::optional<FileStamp>& now) {
    // Equal stamps aren't enough: a kept stamp that isn't settled never gives a hit.
    return kept && now && *kept == *now && kept->settled();
}

std::optional<std::vector<std::string>> NotesFolderCache::names(const std::optional<FileStamp>& folder) const {
    std::lock_guard lock(mutex_);
    if (!stillGood(listingStamp_, folder)) return std::nullopt;
    return listing_;
}

void NotesFolderCache::keepNames(const std::optional<FileStamp>& folder, const std::vector<std::string>& names) {
    std::lock_guard lock(mutex_);
    listingStamp_ = folder;
    listing_ = names;
}

std::optional<std::string> NotesFolderCache::text(const std::string& name, const FileStamp& file) const {
    std::lock_guard lock(mutex_);
    auto found = texts_.find(name);
    if (found == texts_.end() || !stillGood(found->second.first, file)) return std::nullopt;
    return found->second.second;
}

void NotesFolderCache::keepText(const std::string& name, const FileStamp& file, const std::string& text) {
    std::lock_guard lock(mutex_);
    // The old text's size comes off before the limit is tested, so a replaced text isn't counted
    // twice.
    if (auto old = texts_.find(name); old != texts_.end()) {
        textBytes_ -= old->second.second.size();
        texts_.erase(old);
    }
    if (textBytes_ + text.size() > maxTextBytes) {
        texts_.clear();
        textBytes_ = 0;
    }
    texts_.emplace(name, std::make_pair(file, text));
    textBytes_ += text.size();
}

}  // namespace wrenlow
