/*
 * Serves the parsed file from memory while its stamp still matches, and parses it again otherwise.
 */
#include "model/CachedJsonFile.h"

#include "shell/JsonFiles.h"

namespace wrenlow {

std::shared_ptr<const json::Value> CachedJsonFile::read() {
    std::optional<FileStamp> now = FileStamp::of(path_, true);
    if (!now) {
        content_.reset();
        return std::make_shared<const json::Value>(JsonFiles::read(path_));   // raises the reader's own error
    }
    if (content_ && settled_ && *now == stamp_) return content_;

    content_.reset();
    auto content = std::make_shared<const json::Value>(JsonFiles::read(path_));
    // Keeps the stamp taken before the read, so a change made during it shows up next time.
    stamp_ = *now;
    settled_ = now->settled();
    content_ = content;
    return content;
}

}  // namespace wrenlow
