// Build tool: reads a PSF console font (version 1 or 2, gzip-compressed or
// plain) and writes the C++ table of the 256 CP437 glyphs, 8x16 pixels each.
//
// When the font carries a Unicode table, each CP437 byte takes the glyph that
// the table gives for the byte's character, so a font in another glyph order
// still draws the right shapes; without a table the font must be in CP437
// order. Anything else about the font that does not fit (another cell size,
// fewer than 256 glyphs) stops the build.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/cp437.h"

namespace {

constexpr int kGlyphCount = 256;
constexpr int kRows = 16;

// The font file's bytes; a gzip-compressed font (as Debian installs them) is
// read through gzip, which every Debian system has.
std::vector<std::uint8_t> ReadFontFile(const std::string& path) {
    const bool compressed = path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
    std::string quoted = "'";
    for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    FILE* in = compressed ? popen(("gzip -dc -- " + quoted).c_str(), "r") : std::fopen(path.c_str(), "rb");
    if (!in) throw std::runtime_error("cannot open " + path);
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[8192];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    const int status = compressed ? pclose(in) : std::fclose(in);
    if (status != 0) throw std::runtime_error("cannot read " + path);
    return bytes;
}

struct Font {
    std::uint32_t glyphCount = 0;
    std::uint32_t bytesPerGlyph = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t glyphOffset = 0;
    std::multimap<char32_t, std::uint32_t> glyphOf;  // from the Unicode table, if any
};

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// PSF1: 2-byte magic 36 04, mode, height; 256 or 512 glyphs of 8 pixels width.
// Its Unicode table holds 16-bit code points, each glyph's list ended by FFFF
// (FFFE starts sequences, which a single byte cannot show and are skipped).
Font ParsePsf1(const std::vector<std::uint8_t>& b) {
    if (b.size() < 4) throw std::runtime_error("PSF1 header cut short");
    Font f;
    const std::uint8_t mode = b[2];
    f.glyphCount = (mode & 0x01) ? 512 : 256;
    f.height = b[3];
    f.width = 8;
    f.bytesPerGlyph = f.height;
    f.glyphOffset = 4;
    std::size_t at = f.glyphOffset + static_cast<std::size_t>(f.glyphCount) * f.bytesPerGlyph;
    if (b.size() < at) throw std::runtime_error("PSF1 glyphs cut short");
    if (mode & 0x02) {
        std::uint32_t glyph = 0;
        bool inSequence = false;
        while (at + 1 < b.size() && glyph < f.glyphCount) {
            const char32_t unit = static_cast<char32_t>(b[at] | b[at + 1] << 8);
            at += 2;
            if (unit == 0xFFFF) {
                ++glyph;
                inSequence = false;
            } else if (unit == 0xFFFE) {
                inSequence = true;
            } else if (!inSequence) {
                f.glyphOf.emplace(unit, glyph);
            }
        }
    }
    return f;
}

// One UTF-8 character at b[at]; advances `at`.
char32_t DecodeUtf8(const std::vector<std::uint8_t>& b, std::size_t& at) {
    const std::uint8_t lead = b[at++];
    int more = 0;
    char32_t cp = lead;
    if (lead >= 0xF0) {
        more = 3;
        cp = lead & 0x07;
    } else if (lead >= 0xE0) {
        more = 2;
        cp = lead & 0x0F;
    } else if (lead >= 0xC0) {
        more = 1;
        cp = lead & 0x1F;
    }
    for (; more > 0 && at < b.size(); --more) cp = cp << 6 | (b[at++] & 0x3F);
    return cp;
}

// PSF2: 32-byte little-endian header; the Unicode table holds UTF-8 strings,
// each glyph's list ended by FF, sequences started by FE.
Font ParsePsf2(const std::vector<std::uint8_t>& b) {
    if (b.size() < 32) throw std::runtime_error("PSF2 header cut short");
    Font f;
    const std::uint32_t headerSize = Le32(b, 8);
    const std::uint32_t flags = Le32(b, 12);
    f.glyphCount = Le32(b, 16);
    f.bytesPerGlyph = Le32(b, 20);
    f.height = Le32(b, 24);
    f.width = Le32(b, 28);
    f.glyphOffset = headerSize;
    std::size_t at = f.glyphOffset + static_cast<std::size_t>(f.glyphCount) * f.bytesPerGlyph;
    if (b.size() < at) throw std::runtime_error("PSF2 glyphs cut short");
    if (flags & 0x01) {
        std::uint32_t glyph = 0;
        bool inSequence = false;
        while (at < b.size() && glyph < f.glyphCount) {
            if (b[at] == 0xFF) {
                ++at;
                ++glyph;
                inSequence = false;
            } else if (b[at] == 0xFE) {
                ++at;
                inSequence = true;
            } else {
                const char32_t cp = DecodeUtf8(b, at);
                if (!inSequence) f.glyphOf.emplace(cp, glyph);
            }
        }
    }
    return f;
}

bool Claims(const Font& f, std::uint32_t glyph, char32_t cp) {
    const auto [first, last] = f.glyphOf.equal_range(cp);
    for (auto it = first; it != last; ++it)
        if (it->second == glyph) return true;
    return false;
}

// The glyph that shows CP437 byte `byte`.
std::uint32_t GlyphFor(const Font& f, unsigned char byte) {
    if (f.glyphOf.empty()) return byte;
    const char32_t cp = host::Cp437Glyph(byte);
    if (Claims(f, byte, cp)) return byte;
    const auto it = f.glyphOf.find(cp);
    return it != f.glyphOf.end() ? it->second : byte;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FONT.psf[.gz] OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    try {
        const std::vector<std::uint8_t> bytes = ReadFontFile(argv[1]);
        Font font;
        if (bytes.size() >= 2 && bytes[0] == 0x36 && bytes[1] == 0x04)
            font = ParsePsf1(bytes);
        else if (bytes.size() >= 4 && Le32(bytes, 0) == 0x864AB572u)
            font = ParsePsf2(bytes);
        else
            throw std::runtime_error("not a PSF font");
        if (font.width != 8 || font.height != kRows || font.bytesPerGlyph != kRows)
            throw std::runtime_error("the font is not 8x16");
        if (font.glyphCount < kGlyphCount) throw std::runtime_error("the font has fewer than 256 glyphs");

        std::string out =
            "// Generated at build time from the console font; do not edit.\n"
            "#include \"host/screen/font.h\"\n\n"
            "namespace host::screen {\n\n"
            "const std::array<Glyph, 256> kFontGlyphs = {{\n";
        char line[160];
        for (int byte = 0; byte < kGlyphCount; ++byte) {
            const std::size_t at =
                font.glyphOffset + static_cast<std::size_t>(GlyphFor(font, static_cast<unsigned char>(byte))) * kRows;
            out += "    {{";
            for (int row = 0; row < kRows; ++row) {
                std::snprintf(line, sizeof line, "0x%02X%s", bytes[at + row], row + 1 < kRows ? ", " : "");
                out += line;
            }
            std::snprintf(line, sizeof line, "}},  // 0x%02X\n", byte);
            out += line;
        }
        out += "}};\n\n}  // namespace host::screen\n";

        std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
        file << out;
        if (!file) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.what());
        return 1;
    }
    return 0;
}
