#include "web/InterfaceServlet.h"

#include "shell/Resources.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>

#include <utility>

namespace wrenlow {

namespace {

constexpr std::string_view resourceFolder = "/wrenlow";

// Tried in this order on the lower-cased name; the first suffix that matches decides.
constexpr std::pair<std::string_view, std::string_view> pageTypes[] = {
    {".html", "text/html"},
    {".htm", "text/html"},
    {".txt", "text/plain"},
    {".css", "text/css"},
    {".js", "text/javascript"},
    {".jpg", "image/jpeg"},
    {".jpe", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".bmp", "image/x-ms-bmp"},
    {".mp3", "audio/mpeg3"},
    {".zip", "application/zip"},
    {".pdf", "application/pdf"},
    {".xml", "text/xml"},
    {".mid", "audio/midi"},
    {".midi", "audio/midi"},
    {".tar", "application/x-tar"},
    {".ico", "image/x-icon"},
    {".avi", "video/x-msvideo"},
    {".mp4", "video/mp4"},
    {".mkv", "video/x-matroska"},
    {".mov", "video/quicktime"},
    {".wmv", "video/x-ms-wmv"},
    {".3gp", "video/3gpp"},
};

// The usual types by extension for what the page table leaves out (as an HTTP
// server's own table has them); looked up case-insensitively.
constexpr std::pair<std::string_view, std::string_view> extensionTypes[] = {
    {"json", "application/json"},
    {"map", "application/json"},
    {"csv", "text/csv"},
    {"md", "text/markdown"},
    {"mjs", "text/javascript"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"wasm", "application/wasm"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"webm", "video/webm"},
    {"gz", "application/gzip"},
};

// From the first point on, each remaining extension in turn ("a.tar.gz" tries
// "tar.gz", then "gz").
std::string_view extensionType(std::string_view name) {
    for (std::size_t at = name.find('.'); at != std::string_view::npos; at = name.find('.', at + 1)) {
        const std::string_view extension = name.substr(at + 1);
        for (const auto& [known, type] : extensionTypes)
            if (boost::algorithm::iequals(extension, known)) return type;
    }
    return {};
}

// Text is stored and sent as UTF-8; binary types carry no character set.
bool isText(std::string_view type) {
    return type.starts_with("text/") || type == "image/svg+xml" || type == "application/json";
}

}  // namespace

std::string InterfaceServlet::getContentTypeFor(std::string_view name) {
    const std::string lower = boost::algorithm::to_lower_copy(std::string(name));
    for (const auto& [suffix, type] : pageTypes)
        if (boost::algorithm::ends_with(lower, suffix)) return std::string(type);
    const std::string_view type = extensionType(name);
    return type.empty() ? "application/octet-stream" : std::string(type);
}

InterfaceServlet::Reply InterfaceServlet::doGet(std::string_view path) {
    if (path.empty() || path == "/") path = "/index.html";
    const std::string name = std::string(resourceFolder) + std::string(path);
    const std::optional<std::string_view> file = resources::find(name);
    if (!file) return {};
    std::string type = getContentTypeFor(name);
    if (isText(type)) type += ";charset=utf-8";
    return {200, std::move(type), *file};
}

}  // namespace wrenlow
