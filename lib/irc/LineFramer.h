#pragma once
// Cuts the incoming byte stream into lines at LF (a CR before it is dropped).

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace wrenlow::irc {

class LineFramer {
public:
    // IRCv3 allows 8191 bytes of tags plus the classic 512-byte line; a peer
    // sending more is broken or hostile, and buffering it would let it grow
    // our memory without bound.
    static constexpr std::size_t kMaxLineBytes = 8191 + 512;

    explicit LineFramer(std::size_t maxLineBytes = kMaxLineBytes) : max_(maxLineBytes) {}

    // Calls onLine for every complete non-empty line and onOverlong once for
    // every line that exceeded the limit (it is dropped whole).
    void feed(std::string_view bytes, const std::function<void(std::string_view)>& onLine,
              const std::function<void()>& onOverlong);
    void reset();

private:
    std::size_t max_;
    std::string buffer_;
    bool discarding_ = false;
};

}  // namespace wrenlow::irc
