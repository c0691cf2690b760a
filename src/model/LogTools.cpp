// The model's read-only view of the bot's own log folder (channel logs,
// private conversation logs, "tools.log", the notes) and the listing that the
// note tools share. Paths come from the model: each one is resolved with its
// links and ".." segments and must stay inside the log folder.
#include "bot/BotText.h"
#include "bot/Wrenlow.h"
#include "model/GPTTools.h"
#include "model/LogTail.h"
#include "shell/Errors.h"
#include "shell/TextUtilities.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace wrenlow {

namespace fs = std::filesystem;

namespace {

// A listing shows no more entries than this; "count" still counts them all.
constexpr std::size_t maxListedEntries = 500;

// Root-relative, with "/" between the parts whatever the platform uses.
std::string slashPath(const fs::path& relative) {
    std::string text = relative.generic_string();
    std::replace(text.begin(), text.end(), '\\', '/');
    // A folder made relative to itself is ".", which is shown as an empty path.
    return text == "." ? std::string() : text;
}

// Like the JVM's Date text: "Sat Dec 19 10:43:29 UTC 2026", local time, in
// English whatever the process locale is.
std::string modifiedText(const fs::path& entry) {
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    struct stat info{};
    // A link that leads nowhere still has a time of its own.
    if (::stat(entry.c_str(), &info) != 0 && ::lstat(entry.c_str(), &info) != 0) info.st_mtime = 0;
    std::tm local{};
    localtime_r(&info.st_mtime, &local);
    char clock[16];
    std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    char day[4];
    std::snprintf(day, sizeof day, "%02d", local.tm_mday);
    return std::string(days[local.tm_wday]) + " " + months[local.tm_mon] + " " + day + " " + clock + " " +
           (local.tm_zone ? local.tm_zone : "") + " " + std::to_string(local.tm_year + 1900);
}

// Compares whole path parts, not characters: with root /a/logs, the file /a/logs2/x differs at the
// last root part and is outside, while the root itself counts as inside. Both paths must be
// resolved before the call, because a ".." is compared like an ordinary name.
bool isInside(const fs::path& file, const fs::path& root) {
    auto [rootEnd, fileAt] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    return rootEnd == root.end();
}

}  // namespace

Wrenlow& GPTTools::ownBot() const {
    // Callers dereference the result without a check, so a missing bot has to end the call here.
    if (!bot_) throw ToolStateError("bot is not available");
    return *bot_;
}

// ---------------------------------------------------------------------------
// Listing

std::string GPTTools::listFiles(const fs::path& root, const fs::path& folder) const {
    // With an error code a folder that does not exist gives false, so the model gets an error text
    // instead of an exception.
    std::error_code error;
    if (!fs::is_directory(folder, error)) return "error: '" + folder.filename().string() + "' is not a directory";
    // Both sides are resolved so that the relative paths below are computed from the same real
    // location, even when one was reached through a link.
    const fs::path canonicalRoot = fs::canonical(root);
    const fs::path canonicalFolder = fs::canonical(folder);
    // Private logs are marked only when the listing is rooted at the log folder; the same file
    // name in a notes listing gets no mark.
    const bool logRoot = canonicalRoot == fs::weakly_canonical(ownBot().getLogFolder());

    struct Entry {
        std::u16string key;
        fs::path path;
    };
    std::vector<Entry> entries;
    fs::directory_iterator it(canonicalFolder, error);
    // A failing step ends the loop, and the entries gathered up to then are still listed.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::path& path = it->path();
        entries.push_back({TextUtilities::caseInsensitiveKey(path.filename().string()), path});
    }
    // Names that differ only in case have equal keys and keep the order the directory gave them.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });

    json::Value files = json::Value::array();
    for (std::size_t i = 0; i < entries.size() && i < maxListedEntries; ++i) {
        const fs::path relative = entries[i].path.lexically_relative(canonicalRoot);
        std::error_code entryError;
        // The status follows links. A link that leads nowhere is therefore neither a directory nor
        // a regular file: it is listed as "file" without a size.
        const fs::file_status status = fs::status(entries[i].path, entryError);
        json::Value entry{{"path", slashPath(relative)},
                          {"type", fs::is_directory(status) ? "directory" : "file"}};
        if (fs::is_regular_file(status)) {
            if (logRoot && privateLogOwner(relative)) entry.put("private", true);
            // A file that vanishes after the status call gets size 0 instead of failing the whole
            // listing.
            std::uintmax_t size = fs::file_size(entries[i].path, entryError);
            entry.put("size", static_cast<unsigned long long>(entryError ? 0 : size));
        }
        entry.put("modified", modifiedText(entries[i].path));
        files.push(std::move(entry));
    }
    json::Value listing{{"directory", slashPath(canonicalFolder.lexically_relative(canonicalRoot))},
                        {"count", static_cast<unsigned long long>(entries.size())},
                        {"files", std::move(files)}};
    return listing.dump();
}

std::string GPTTools::listLogFiles(const json::Value& arguments) const {
    const std::string path(BotText::trim(arguments.optString("path", "")));
    const fs::path base = ownBot().getLogFolder();
    // An empty path means the log folder itself and needs no containment check.
    return listFiles(base, path.empty() ? base : resolveInLogFolder(path));
}

// ---------------------------------------------------------------------------
// Reading

fs::path GPTTools::resolveInLogFolder(const std::string& path) const {
    // The file system would end the path at a NUL and open something else.
    if (path.find('\0') != std::string::npos) throw UserError("path contains a NUL character");
    const fs::path root = fs::weakly_canonical(ownBot().getLogFolder());
    // An absolute path replaces the root in this join, and ".." parts and links are resolved, so
    // the check below sees the real target. The weak form also accepts a path whose last parts do
    // not exist, which lets a path outside be refused before its existence is looked at.
    const fs::path file = fs::weakly_canonical(root / path);
    if (!isInside(file, root)) throw UserError("path '" + path + "' is outside your log directory");
    std::error_code error;
    if (!fs::exists(file, error)) throw UserError("'" + path + "' does not exist");
    return file;
}

std::string GPTTools::readLogFile(const json::Value& arguments) const {
    const fs::path file = resolveInLogFolder(requireArg(arguments, "path"));
    const std::string text = readFile(file, arguments.optLong("lines", 0));
    const fs::path root = fs::weakly_canonical(ownBot().getLogFolder());
    // The owner is taken from the resolved file, so a link with another name that points to
    // "alice.log" still counts as the private log of alice.
    const std::optional<std::string> owner = privateLogOwner(file.lexically_relative(root));
    if (!owner || text.starts_with("error:")) return text;
    // The same log gets a different notice depending on where the model is talking: with the owner
    // it may be discussed, elsewhere it is confidential.
    if (equalsIgnoreCase(*owner, target_))
        return "(PRIVATE LOG of your private conversation with " + *owner +
               ", the user you are talking to now. You may discuss it with them, but not with anyone else.)\n" + text;
    return "(PRIVATE LOG of your private conversation with " + *owner +
           ". Confidential: use it only to inform your own reasoning. Do not quote, reveal, summarize or hint at it, "
           "or mention that this conversation exists, in " +
           target_ + ".)\n" + text;
}

std::string GPTTools::readFile(const fs::path& file, std::int64_t lines) {
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return "error: '" + file.filename().string() + "' is not a file";
    std::string text = LogTail::read(file, lines);
    // This also covers a file of blank lines only when a number of lines is asked for, since
    // LogTail drops empty lines at the end.
    return text.empty() ? "(empty file)" : text;
}

// The nickname a private log belongs to, read from the file name alone: "alice.log" gives "alice".
// The path must be relative to the log folder, as only files directly in it qualify;
// "old/alice.log" has two parts and gives nothing.
std::optional<std::string> GPTTools::privateLogOwner(const fs::path& relativePath) {
    if (std::distance(relativePath.begin(), relativePath.end()) != 1) return std::nullopt;
    const std::string name = relativePath.filename().string();
    if (!name.ends_with(".log") || name == "tools.log" || name == "exceptions.log") return std::nullopt;
    std::string owner = name.substr(0, name.size() - 4);
    // A file named just ".log" leaves no owner, and a name that isChannelName accepts is a channel
    // log.
    if (owner.empty() || isChannelName(owner)) return std::nullopt;
    return owner;
}

}  // namespace wrenlow
