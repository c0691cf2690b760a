/*
 * Turns the bytes of a PNG file into ARGB pixels, or throws at the first thing it cannot read.
 * decodePng walks the chunks, collecting the header, the palette and the compressed data, and
 * stops at IEND. The collected data is then inflated to exactly the size the header implies,
 * unfiltered row by row and converted pixel by pixel. The header checks come first because the
 * later buffer sizes and indexing rest on them.
 */
#include "tui/PngImage.h"

#include <boost/beast/zlib/inflate_stream.hpp>

#include <optional>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace wrenlow::tui {

namespace {

constexpr std::string_view signature{"\x89PNG\r\n\x1a\n", 8};
// Icons are small; the bound keeps a damaged header from asking for gigabytes.
constexpr std::uint32_t largestSide = 1024;

[[noreturn]] void refuse(const std::string& why) { throw std::runtime_error("Unreadable PNG image: " + why); }

// Reads four bytes, highest first: 00 00 01 02 gives 258. The cast to unsigned char keeps bytes
// from 0x80 up from being sign-extended into the higher bits.
std::uint32_t bigEndian(std::string_view bytes, std::size_t at) {
    if (at + 4 > bytes.size()) refuse("truncated");
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int colourType = 0;
};

// Samples per pixel, which at 8 bits each is also the bytes per pixel. It doubles as the check of
// the colour type, refusing any other value.
std::size_t channelsOf(int colourType) {
    switch (colourType) {
        case 0: return 1;  // grey
        case 2: return 3;  // RGB
        case 3: return 1;  // palette index
        case 4: return 2;  // grey, alpha
        case 6: return 4;  // RGBA
        default: refuse("colour type " + std::to_string(colourType));
    }
}

Header readHeader(std::string_view data) {
    // This length check must come first: the reads of bytes 8 to 12 below have no bounds check of
    // their own.
    if (data.size() != 13) refuse("bad header");
    Header header{bigEndian(data, 0), bigEndian(data, 4), static_cast<unsigned char>(data[9])};
    if (header.width == 0 || header.height == 0 || header.width > largestSide || header.height > largestSide)
        refuse("size " + std::to_string(header.width) + "x" + std::to_string(header.height));
    if (static_cast<unsigned char>(data[8]) != 8) refuse("not 8 bits per sample");
    // Called only for its refusal of an unknown colour type; the count is worked out again in
    // decodePng.
    channelsOf(header.colourType);
    if (data[10] != 0 || data[11] != 0) refuse("unknown compression or filter method");
    if (data[12] != 0) refuse("interlaced");
    return header;
}

// The zlib stream of the IDAT chunks: a two-byte header, raw deflate data
// (what Beast's inflater reads) and a checksum the filters make redundant.
std::vector<unsigned char> inflate(std::string_view stream, std::size_t expected) {
    if (stream.size() < 2) refuse("no image data");
    const auto method = static_cast<unsigned char>(stream[0]);
    const auto flags = static_cast<unsigned char>(stream[1]);
    // The low four bits must name deflate (8), the two bytes read as one number must divide by 31,
    // and no preset dictionary may be asked for. 78 9C passes: 0x789C is 30876, which is 31 * 996.
    if ((method & 0x0F) != 8 || (method * 256 + flags) % 31 != 0 || (flags & 0x20) != 0) refuse("bad zlib header");
    // The buffer has exactly the expected size, so longer data cannot grow it, and shorter data is
    // caught by the total_out check below.
    std::vector<unsigned char> out(expected);
    boost::beast::zlib::inflate_stream inflater;
    boost::beast::zlib::z_params params;
    params.next_in = stream.data() + 2;
    params.avail_in = stream.size() - 2;
    params.next_out = out.data();
    params.avail_out = out.size();
    boost::beast::error_code error;
    inflater.write(params, boost::beast::zlib::Flush::finish, error);
    if (error && error != boost::beast::zlib::error::end_of_stream) refuse("bad image data (" + error.message() + ")");
    if (params.total_out != expected) refuse("image data of the wrong size");
    return out;
}

// Picks the neighbour closest to left + up - upLeft, with ties going to left, then up. For 100,
// 120 and 90 the estimate is 130, the distances are 30, 10 and 40, and the result is 120. The
// order of the ties is part of the PNG format; changing it garbles images.
unsigned char paeth(int left, int up, int upLeft) {
    const int estimate = left + up - upLeft;
    const int toLeft = std::abs(estimate - left);
    const int toUp = std::abs(estimate - up);
    const int toUpLeft = std::abs(estimate - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft) return static_cast<unsigned char>(left);
    return static_cast<unsigned char>(toUp <= toUpLeft ? up : upLeft);
}

// Undoes each row's filter in place; returns the rows without their filter bytes.
std::vector<unsigned char> unfilter(std::vector<unsigned char> data, std::size_t rowBytes, std::size_t height,
                                    std::size_t pixelBytes) {
    std::vector<unsigned char> rows(rowBytes * height);
    for (std::size_t y = 0; y < height; ++y) {
        // Each input row is one filter byte followed by rowBytes of data, hence the stride of
        // rowBytes + 1. The data must hold height such rows, which inflate has made sure of.
        const unsigned char filter = data[y * (rowBytes + 1)];
        const unsigned char* in = &data[y * (rowBytes + 1) + 1];
        unsigned char* row = &rows[y * rowBytes];
        const unsigned char* above = y > 0 ? &rows[(y - 1) * rowBytes] : nullptr;
        for (std::size_t x = 0; x < rowBytes; ++x) {
            // Neighbours come from the rows already restored, not from the input, so rows and
            // bytes must be handled in this order. Left means the same sample one pixel back,
            // pixelBytes away; neighbours outside the image count as 0.
            const int left = x >= pixelBytes ? row[x - pixelBytes] : 0;
            const int up = above ? above[x] : 0;
            const int upLeft = above && x >= pixelBytes ? above[x - pixelBytes] : 0;
            int predicted = 0;
            switch (filter) {
                case 0: break;
                case 1: predicted = left; break;
                case 2: predicted = up; break;
                case 3: predicted = (left + up) / 2; break;
                case 4: predicted = paeth(left, up, upLeft); break;
                default: refuse("filter " + std::to_string(filter));
            }
            // The sum wraps at 256 as the format requires: 200 + 100 is stored as 44.
            row[x] = static_cast<unsigned char>(in[x] + predicted);
        }
    }
    return rows;
}

std::uint32_t argb(unsigned alpha, unsigned red, unsigned green, unsigned blue) {
    return (alpha << 24) | (red << 16) | (green << 8) | blue;
}

}  // namespace

ArgbImage decodePng(std::string_view bytes) {
    // Input shorter than the signature compares unequal and is refused here too.
    if (bytes.substr(0, signature.size()) != signature) refuse("no PNG signature");
    std::optional<Header> header;
    std::string compressed;
    std::vector<std::uint32_t> palette;
    bool ended = false;
    for (std::size_t at = signature.size(); !ended;) {
        const std::uint32_t length = bigEndian(bytes, at);
        // A chunk takes 12 bytes besides its data: length, type and a trailing CRC. Without IEND
        // the loop runs to the end of the bytes and is refused as truncated.
        if (length > bytes.size() || at + 12 + length > bytes.size()) refuse("truncated");
        const std::string_view type = bytes.substr(at + 4, 4);
        const std::string_view data = bytes.substr(at + 8, length);
        at += 12 + length;
        // Ensures that header has a value in the branches below and after the loop, where it is
        // dereferenced.
        if (!header && type != "IHDR") refuse("no header");
        if (type == "IHDR") {
            header = readHeader(data);
        } else if (type == "PLTE") {
            if (data.size() % 3 != 0 || data.size() > 3 * 256) refuse("bad palette");
            for (std::size_t i = 0; i < data.size(); i += 3)
                palette.push_back(argb(0xFF, static_cast<unsigned char>(data[i]), static_cast<unsigned char>(data[i + 1]),
                                       static_cast<unsigned char>(data[i + 2])));
        } else if (type == "tRNS" && header->colourType == 3) {
            // Replaces only the alpha of palette entries already read. Entries beyond a short tRNS
            // stay opaque, and surplus bytes are ignored.
            for (std::size_t i = 0; i < data.size() && i < palette.size(); ++i)
                palette[i] = (palette[i] & 0x00FFFFFF) | (std::uint32_t{static_cast<unsigned char>(data[i])} << 24);
        } else if (type == "IDAT") {
            // The chunks are pieces of one zlib stream, split at arbitrary points, so they are
            // joined before inflating.
            compressed.append(data);
        } else if (type == "IEND") {
            ended = true;
        }
    }

    const std::size_t channels = channelsOf(header->colourType);
    const std::size_t rowBytes = header->width * channels;
    // A 16 by 16 RGBA image has rows of 64 bytes, so (64 + 1) * 16 = 1040 bytes are expected and
    // 1024 remain after unfiltering.
    const auto rows = unfilter(inflate(compressed, (rowBytes + 1) * header->height), rowBytes, header->height, channels);
    ArgbImage image{header->width, header->height, {}};
    image.pixels.reserve(std::size_t{header->width} * header->height);
    for (std::size_t i = 0; i < rows.size(); i += channels) {
        const unsigned char* p = &rows[i];
        switch (header->colourType) {
            case 0: image.pixels.push_back(argb(0xFF, p[0], p[0], p[0])); break;
            case 2: image.pixels.push_back(argb(0xFF, p[0], p[1], p[2])); break;
            case 3:
                // Also refuses a palette image that came without a PLTE chunk, as its palette is
                // empty.
                if (p[0] >= palette.size()) refuse("palette index out of range");
                image.pixels.push_back(palette[p[0]]);
                break;
            case 4: image.pixels.push_back(argb(p[1], p[0], p[0], p[0])); break;
            // Only RGBA (6) gets here, since channelsOf has refused the types not listed.
            default: image.pixels.push_back(argb(p[3], p[0], p[1], p[2])); break;
        }
    }
    return image;
}

}  // namespace wrenlow::tui
