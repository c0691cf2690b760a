/*
 * Builds small PNG files byte by byte and checks what decodePng makes of them. Png::bytes joins
 * the signature, the header, optional extra chunks, one data chunk and the end chunk, using the
 * helpers above it for lengths and compression. The first test compares decoded pixels for several
 * colour types and row filters; the second changes one good image at a time and expects a
 * std::runtime_error that names the reason. The rows are given already filtered, so their length
 * has to fit the width and colour type by hand.
 */
#include "tui/PngImage.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace wrenlow::tui {
namespace {

// The most significant byte comes first, as PNG requires: 5000 is 0x1388 and gives 00 00 13 88.
// The casts keep the low eight bits of each shifted value.
std::string bigEndian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// A chunk; the decoder does not read the checksum, so it is left zero.
std::string chunk(const std::string& type, const std::string& data) {
    // The length counts the data alone, without the type and checksum: 13 for the header chunk, 0
    // for the end chunk.
    return bigEndian(static_cast<std::uint32_t>(data.size())) + type + data + std::string(4, '\0');
}

// A zlib stream holding the data in one stored (uncompressed) deflate block.
std::string stored(const std::string& data) {
    // A stored block has a 16-bit length, so the data may hold at most 65535 bytes; more would be
    // cut off in this cast.
    const auto length = static_cast<std::uint16_t>(data.size());
    std::string stream = "\x78\x01";
    // The low bit marks the last block and the two type bits above it are zero, which means
    // stored.
    stream += '\x01';
    stream += static_cast<char>(length & 0xFF);
    stream += static_cast<char>(length >> 8);
    // The length is followed by its complement, both low byte first: 9 bytes give 09 00 F6 FF. A
    // decoder compares the two. The four zero bytes at the end stand where zlib keeps its checksum
    // of the data.
    stream += static_cast<char>(~length & 0xFF);
    stream += static_cast<char>((~length >> 8) & 0xFF);
    return stream + data + std::string(4, '\0');
}

// The tests fill this aggregate by position, as in {2, 1, 8, 6, 0, "", rows}, so the order of the
// fields must not change. The default rows are empty and do not fit the default size.
struct Png {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    int depth = 8;
    int colourType = 6;
    int interlace = 0;
    std::string before;  // chunks between the header and the data
    std::string rows;    // each row with its filter byte first

    std::string bytes() const {
        std::string header = bigEndian(width) + bigEndian(height);
        header += static_cast<char>(depth);
        header += static_cast<char>(colourType);
        // These two bytes are the compression and filter methods, for which PNG defines only zero.
        // With them the header has 4 + 4 + 1 + 1 + 2 + 1 = 13 bytes.
        header += std::string(2, '\0');
        header += static_cast<char>(interlace);
        return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + before + chunk("IDAT", stored(rows)) +
               chunk("IEND", "");
    }
};

TEST(PngImage, DecodesEachColourTypeAndUndoesEveryFilter) {
    struct Case {
        const char* what;
        Png png;
        std::vector<std::uint32_t> pixels;
    };
    // The transparency chunk has one entry for two colours, so the second colour must stay opaque.
    // The explicit length 6 is needed because the colours contain zero bytes, which would end the
    // string early.
    const std::string palette = chunk("PLTE", std::string("\xFF\x00\x00\x00\x00\xFF", 6)) + chunk("tRNS", "\x80");
    // Pixels are compared as 0xAARRGGBB although the file stores red first: 01 02 03 FF becomes
    // 0xFF010203. In the Average row the second sample is 10 + (10 + 0) / 2 = 18 in hex. In the
    // Paeth row 50 takes the 10 above and gives 60; then 01 takes the 60 on its left and gives 61.
    const Case cases[] = {
        {"RGBA", {2, 1, 8, 6, 0, "", std::string("\0\x01\x02\x03\xFF\x10\x20\x30\x00", 9)}, {0xFF010203, 0x00102030}},
        {"grey", {2, 1, 8, 0, 0, "", std::string("\0\x00\xFF", 3)}, {0xFF000000, 0xFFFFFFFF}},
        {"grey and alpha", {1, 1, 8, 4, 0, "", std::string("\0\x40\x80", 3)}, {0x80404040}},
        {"palette with transparency", {2, 1, 8, 3, 0, palette, std::string("\0\x00\x01", 3)}, {0x80FF0000, 0xFF0000FF}},
        // Sub adds the pixel to the left, Up the one above, Average their
        // mean and Paeth the nearest of left, above and above-left.
        {"RGB, Sub then Up",
         {2, 2, 8, 2, 0, "", std::string("\x01\x10\x20\x30\x01\x01\x01\x02\x01\x01\x01\x02\x02\x02", 14)},
         {0xFF102030, 0xFF112131, 0xFF112131, 0xFF132333}},
        {"grey, Average", {2, 1, 8, 0, 0, "", std::string("\x03\x10\x10", 3)}, {0xFF101010, 0xFF181818}},
        {"grey, Paeth taking above, then left", {2, 2, 8, 0, 0, "", std::string("\x00\x10\x12\x04\x50\x01", 6)},
         {0xFF101010, 0xFF121212, 0xFF606060, 0xFF616161}},
    };
    for (const auto& c : cases) {
        const auto image = decodePng(c.png.bytes());
        EXPECT_EQ(image.width, c.png.width) << c.what;
        EXPECT_EQ(image.height, c.png.height) << c.what;
        EXPECT_EQ(image.pixels, c.pixels) << c.what;
    }
}

TEST(PngImage, RefusesWhatItCannotReadWithAReason) {
    const Png good{1, 1, 8, 6, 0, "", std::string("\0\1\2\3\4", 5)};
    // The change is made to a copy, so the cases stay independent and each differs from the good
    // image only by its own change.
    auto with = [&](auto change) {
        Png png = good;
        change(png);
        return png.bytes();
    };
    // The reasons are parts of the messages, not whole ones. The cut at 30 bytes falls inside the
    // header chunk's checksum: 8 for the signature, 8 for length and type and 13 of data make 29.
    const std::pair<std::string, std::string> cases[] = {
        {"GIF89a", "no PNG signature"},
        {good.bytes().substr(0, 30), "truncated"},
        {with([](Png& p) { p.depth = 16; }), "not 8 bits per sample"},
        {with([](Png& p) { p.colourType = 5; }), "colour type 5"},
        {with([](Png& p) { p.interlace = 1; }), "interlaced"},
        {with([](Png& p) { p.width = 5000; }), "size 5000x1"},
        {with([](Png& p) { p.height = 0; }), "size 1x0"},
        {with([](Png& p) { p.rows.pop_back(); }), "image data of the wrong size"},
        {with([](Png& p) { p.rows[0] = '\x05'; }), "filter 5"},
        {with([](Png& p) {
             // With a palette a pixel is one index byte, so the row must shrink to a filter byte
             // and an index, or the size check would refuse it first. The palette has a single
             // colour, which leaves index 7 outside it.
             p.colourType = 3;
             p.rows = std::string("\0\x07", 2);
             p.before = chunk("PLTE", std::string(3, '\0'));
         }),
         "palette index out of range"},
    };
    for (const auto& [bytes, reason] : cases) {
        try {
            decodePng(bytes);
            ADD_FAILURE() << "decoded, expected: " << reason;
        } catch (const std::runtime_error& failure) {
            EXPECT_NE(std::string(failure.what()).find(reason), std::string::npos) << failure.what();
        }
    }
    // Damaged compressed data is a refusal too, not a crash.
    auto damaged = good.bytes();
    // The data starts 4 bytes after the start of "IDAT" and the zlib header takes 2 more, so this
    // is the byte with the block type. In 07 both type bits are set, a value deflate reserves.
    damaged[damaged.find("IDAT") + 6] = '\x07';  // an invalid block type
    EXPECT_THROW(decodePng(damaged), std::runtime_error);
}

}  // namespace
}  // namespace wrenlow::tui
