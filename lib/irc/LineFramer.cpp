/*
 * Collects bytes across reads until an LF completes a line, then passes on a view of the buffer
 * that holds only during the callback. After an overlong line it skips input up to the next LF.
 */
#include "irc/LineFramer.h"

namespace wrenlow::irc {

void LineFramer::feed(std::string_view bytes, const std::function<void(std::string_view)>& onLine,
                      const std::function<void()>& onOverlong) {
    while (!bytes.empty()) {
        std::size_t newline = bytes.find('\n');
        std::string_view piece = bytes.substr(0, newline);
        if (!discarding_) {
            // With a limit of 10, 11 bytes pass here because the last may be a CR; if it is not,
            // the size check after the LF rejects the line.
            if (buffer_.size() + piece.size() > max_ + 1) {  // +1: a CR before the LF
                discarding_ = true;
                buffer_.clear();
                onOverlong();
            } else {
                buffer_.append(piece);
            }
        }
        if (newline == std::string_view::npos) return;
        bytes.remove_prefix(newline + 1);
        if (!discarding_) {
            std::string_view line = buffer_;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.size() > max_) {
                onOverlong();
            } else if (!line.empty()) {
                onLine(line);
            }
        }
        buffer_.clear();
        discarding_ = false;
    }
}

void LineFramer::reset() {
    buffer_.clear();
    discarding_ = false;
}

}  // namespace wrenlow::irc
