/*
 * Draws the side screens into frames in memory and packs a frame's pixels into an indexed PNG,
 * with zlib doing the compression and the CRCs. The two screen functions only draw; a caller hands
 * their frame to EncodePng. FavouritesScreen also reports how many pixel rows it used, and passing
 * that height on cuts off the empty part below. The PNG grows by appending to one string, so the
 * order of the calls is the order of the chunks.
 */
#include "tests/side_screens/pictures.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "decoder/favourites.h"
#include "encoder/about_screen.h"
#include "host/screen/font.h"
#include "host/screen/palette.h"
#include "host/screen/random.h"

namespace pictures {
namespace {

using host::screen::kScreenWidth;

void PutBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// A chunk: length, type, data, and the CRC of type and data.
void PutChunk(std::string& out, const char (&type)[5], const std::string& data) {
    // The length counts the data alone: IHDR states 13, while its CRC covers 17 bytes.
    PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    PutBigEndian(out, static_cast<std::uint32_t>(
                          crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

}  // namespace

std::string EncodePng(const host::screen::Frame& frame, int height) {
    // A PNG may not have height 0, and rows beyond the screen would be read past the end of the
    // frame's pixels. So 0 becomes 1, and 1000 becomes the screen height.
    height = std::clamp(height, 1, host::screen::kScreenHeight);
    std::string png = "\x89PNG\r\n\x1a\n";

    std::string header;
    PutBigEndian(header, kScreenWidth);
    PutBigEndian(header, static_cast<std::uint32_t>(height));
    header += '\x08';                // 8 bits per pixel
    header += '\x03';                // indexed colour
    header += std::string(3, '\0');  // deflate, adaptive filters, no interlace
    PutChunk(png, "IHDR", header);

    std::string palette;
    // The position in the palette is the colour number, so the pixel values go into the image data
    // unchanged.
    for (const host::screen::Rgb& c : host::screen::kVgaPalette) {
        palette += static_cast<char>(c.r);
        palette += static_cast<char>(c.g);
        palette += static_cast<char>(c.b);
    }
    PutChunk(png, "PLTE", palette);

    // Each row: filter type 0 (none), then its colour indices.
    std::vector<Bytef> raw;
    raw.reserve(static_cast<std::size_t>(height) * (kScreenWidth + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        const std::uint8_t* row = frame.Pixels() + static_cast<std::size_t>(y) * kScreenWidth;
        raw.insert(raw.end(), row, row + kScreenWidth);
    }
    // compressBound gives the worst case, so the buffer is large enough even for rows that do not
    // shrink. packedSize holds the capacity before the call and the bytes used after it; the
    // resize then drops the unused tail.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, raw.data(), static_cast<uLong>(raw.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib could not compress the picture");
    packed.resize(packedSize);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", "");
    return png;
}

host::screen::Frame AboutScreen() {
    host::screen::Frame frame;
    vlz::WriteAboutText(frame);
    return frame;
}

host::screen::Frame FavouritesScreen(int names, int& height) {
    constexpr int kPromptColour = 7;  // a terminal's usual light grey
    host::screen::Frame frame;
    frame.SetTextColour(kPromptColour);
    frame.PrintLine("$ unvlumo '~'");
    host::screen::RandomGenerator random;
    for (int i = 0; i < names; ++i) {
        // The colour's number is drawn first, then the name's.
        const float r = random.Next();
        // Each number has its own statement because C++ leaves the order of evaluating function
        // arguments open, and a swap would change both colour and name.
        const float r2 = random.Next();
        const unvlz::FavouriteDraw draw = unvlz::DrawFavourite(r, r2);
        frame.SetTextColour(draw.colour);
        frame.Print(unvlz::kFavouriteNames[static_cast<std::size_t>(draw.name)]);
    }
    // Only a line already begun needs ending; at column 0 a further line break would leave an
    // empty row above the prompt.
    if (frame.CursorColumn() != 0) frame.PrintLine("");
    frame.SetTextColour(kPromptColour);
    frame.Print("$ ");
    // Rows count from 0, so a prompt on row 5 makes 6 text rows, 96 pixels at 16 per glyph.
    height = (frame.CursorRow() + 1) * host::screen::kGlyphHeight;
    return frame;
}

}  // namespace pictures
