// The documentation's pictures: a PNG read back by an independent reading
// (chunk by chunk, every CRC checked, the image data inflated by zlib) gives
// the frame's pixels and the VGA palette.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/screen/palette.h"
#include "tests/side_screens/pictures.h"

namespace {

// A four-byte number, most significant byte first: 00 00 02 80 gives 2 * 256 + 128 = 640. The cast
// keeps bytes from 0x80 up from turning negative, and at() throws if fewer than four bytes are
// left.
std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

struct ReadPng {
    std::map<std::string, std::string> chunks;  // IDAT concatenated
    std::vector<std::string> order;
    bool crcsMatch = true;
};

// Splits the PNG by the lengths the chunks state, so a wrong length puts each later chunk out of
// place and shows up in the order, the CRCs or the final position.
ReadPng Read(const std::string& png) {
    ReadPng read;
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    std::size_t at = 8;
    // Length, type and CRC take 12 bytes, so even an empty chunk such as IEND fits this test. IHDR
    // with its 13 data bytes moves the position from 8 to 33.
    while (at + 12 <= png.size()) {
        const std::uint32_t length = BigEndian(png, at);
        const std::string typed = png.substr(at + 4, 4 + length);
        const auto crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
        if (crc != BigEndian(png, at + 8 + length)) read.crcsMatch = false;
        const std::string type = typed.substr(0, 4);
        read.chunks[type] += typed.substr(4);
        read.order.push_back(type);
        at += 12 + length;
    }
    // Trailing bytes too few to form a chunk end the loop early and are caught here.
    EXPECT_EQ(at, png.size());
    return read;
}

void ExpectPictureOf(const host::screen::Frame& frame, int height) {
    const ReadPng png = Read(pictures::EncodePng(frame, height));
    EXPECT_TRUE(png.crcsMatch);
    // The whole list is compared, so a second IDAT or an extra chunk fails as well.
    EXPECT_EQ(png.order, (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
    const std::string& header = png.chunks.at("IHDR");
    // ASSERT leaves this function on failure, which keeps the fixed offsets below inside the
    // header.
    ASSERT_EQ(header.size(), 13u);
    EXPECT_EQ(BigEndian(header, 0), 640u);
    EXPECT_EQ(BigEndian(header, 4), static_cast<std::uint32_t>(height));
    // The length 5 is spelled out because the string holds zero bytes, at which a plain literal
    // would end.
    EXPECT_EQ(header.substr(8), std::string("\x08\x03\0\0\0", 5));

    const std::string& palette = png.chunks.at("PLTE");
    ASSERT_EQ(palette.size(), 48u);
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(static_cast<unsigned char>(palette[3 * i]), host::screen::kVgaPalette[i].r);
        EXPECT_EQ(static_cast<unsigned char>(palette[3 * i + 1]), host::screen::kVgaPalette[i].g);
        EXPECT_EQ(static_cast<unsigned char>(palette[3 * i + 2]), host::screen::kVgaPalette[i].b);
    }

    const std::string& packed = png.chunks.at("IDAT");
    // A row is one filter byte and 640 indices, 641 in all. The spare byte lets a stream that is
    // one byte too long still inflate, so that the size check reports it.
    std::vector<Bytef> raw(static_cast<std::size_t>(height) * 641 + 1);
    uLongf rawSize = static_cast<uLongf>(raw.size());
    ASSERT_EQ(uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(packed.data()),
                         static_cast<uLong>(packed.size())),
              Z_OK);
    ASSERT_EQ(rawSize, static_cast<uLongf>(height) * 641);
    // Wrong pixels are counted, so a bad picture gives one failure instead of up to 307200.
    long wrong = 0;
    for (int y = 0; y < height; ++y) {
        EXPECT_EQ(raw[static_cast<std::size_t>(y) * 641], 0) << "filter of row " << y;
        for (int x = 0; x < 640; ++x) wrong += raw[static_cast<std::size_t>(y) * 641 + 1 + x] != frame.ReadPixel(x, y);
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace

TEST(Pictures, ThePngHoldsTheFramesPixelsInTheVgaPalette) {
    {
        // The trace lasts until the end of its block, so each picture's failures carry only its
        // own name.
        SCOPED_TRACE("about screen");
        ExpectPictureOf(pictures::AboutScreen(), 480);
    }
    {
        SCOPED_TRACE("favourites screen");
        int height = 0;
        const host::screen::Frame favourites = pictures::FavouritesScreen(54, height);
        // The prompt, several lines of names, the next prompt: whole text rows.
        EXPECT_GT(height, 3 * 16);
        // A remainder would mean that the picture cuts through a line of text.
        EXPECT_EQ(height % 16, 0);
        ExpectPictureOf(favourites, height);
    }
}
