// Any bytes through the line framer and parser: no crash, valid UTF-8 out,
// and printing a parsed line gives the same message back.

#include "irc/LineFramer.h"
#include "irc/Message.h"
#include "irc/Utf8.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wrenlow::irc;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    LineFramer framer(1024);
    framer.feed(
        bytes,
        [](std::string_view line) {
            auto message = Message::parse(line);
            if (!message) return;
            for (const std::string& p : message->params)
                if (!isValidUtf8(p)) std::abort();
            auto again = Message::parse(message->format());
            if (!again || !(*again == *message)) std::abort();
        },
        [] {});
    return 0;
}
