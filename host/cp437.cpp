#include "host/cp437.h"

#include <array>

namespace host {
namespace {

// Glyphs of bytes 0x00..0x1F.
constexpr std::array<char32_t, 32> kLow = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Glyphs of bytes 0x80..0xFF.
constexpr std::array<char32_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The lead byte carries the length and the top bits, each further byte six more: U+00E9 gives 0xC0
// | 3 and 0x80 | 0x29, so C3 A9. Surrogates are not checked for here.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes one UTF-8 sequence at `pos`; returns false (and consumes one byte)
// for anything that is not well-formed shortest-form UTF-8.
bool DecodeUtf8(std::string_view s, std::size_t& pos, char32_t& cp) {
    // The caller must keep `pos` inside the text; an empty rest is not tested for.
    const auto lead = static_cast<unsigned char>(s[pos]);
    int extra = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        cp = lead;
        ++pos;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07, minimum = 0x10000;
    } else {
        // A continuation byte with no lead before it, or a byte from 0xF8 up, cannot start a
        // sequence.
        ++pos;
        return false;
    }
    // The last byte needed is at pos + extra, so this test must come before the loop reads ahead.
    if (pos + extra >= s.size()) {
        ++pos;
        return false;
    }
    for (int i = 1; i <= extra; ++i) {
        const auto c = static_cast<unsigned char>(s[pos + i]);
        if ((c & 0xC0) != 0x80) {
            // Skipping the lead alone keeps what follows: C3 41 fails once, and the next call
            // still reads the 'A'.
            ++pos;
            return false;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    // `minimum` refuses overlong forms: C0 80 has the right shape but yields 0, below 0x80.
    // Surrogates and values past U+10FFFF are no characters either.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return false;
    }
    pos += extra + 1;
    return true;
}

}  // namespace

char32_t Cp437Glyph(unsigned char byte) {
    if (byte < 0x20) return kLow[byte];
    if (byte == 0x7F) return 0x2302;
    if (byte < 0x80) return byte;
    // The table starts at byte 0x80, so 0x82 reads entry 2, U+00E9.
    return kHigh[byte - 0x80];
}

std::string Cp437ToUtf8(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size());
    for (const char c : cp437) AppendUtf8(out, Cp437Glyph(static_cast<unsigned char>(c)));
    return out;
}

std::optional<unsigned char> Cp437FromCodePoint(char32_t cp) {
    // ASCII is settled before the tables are searched, so a control character keeps its own value.
    if (cp < 0x80) return static_cast<unsigned char>(cp);
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == cp) return static_cast<unsigned char>(0x80 + i);
    // Entry 0 is the blank, which as U+0020 has already returned as ASCII, so the search starts at
    // 1.
    for (std::size_t i = 1; i < kLow.size(); ++i)
        if (kLow[i] == cp) return static_cast<unsigned char>(i);
    // The glyph of 0x7F stands in neither table and is matched by hand, as in Cp437Glyph.
    if (cp == 0x2302) return 0x7F;
    return std::nullopt;
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

std::string PrintableUtf8(std::string_view text) {
    if (IsPrintableUtf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = 0;
        if (!DecodeUtf8(text, pos, cp)) cp = kReplacement;
        // This comes before the IsControl test, which would otherwise turn C0 controls and DEL
        // into U+FFFD too; after it only C1 controls are left to replace.
        if (cp < 0x20 || cp == 0x7F) cp = Cp437Glyph(static_cast<unsigned char>(cp));
        if (IsControl(cp)) cp = kReplacement;
        AppendUtf8(out, cp);
    }
    return out;
}

std::size_t GlyphCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) {
        char32_t cp = 0;
        // The result can be ignored because success and failure both move `pos` on: C3 A9 80
        // counts as two, the character and the stray byte.
        DecodeUtf8(text, pos, cp);
    }
    return count;
}

bool IsPrintableUtf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const auto c = static_cast<unsigned char>(text[pos]);
        // Printable ASCII needs no decoding; DEL is left out so that IsControl gets to refuse it.
        if (c >= 0x20 && c < 0x7F) {
            ++pos;
            continue;
        }
        char32_t cp = 0;
        if (!DecodeUtf8(text, pos, cp) || IsControl(cp)) return false;
    }
    return true;
}

std::string Cp437Spelling(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t cp = 0;
        std::optional<unsigned char> byte;
        // Bad bytes and controls leave `byte` empty, as a character without a CP437 form does, so
        // one test below covers them all.
        if (DecodeUtf8(utf8, pos, cp) && !IsControl(cp)) byte = Cp437FromCodePoint(cp);
        // A character shown by a control byte's glyph (such as the pilcrow
        // of 0x14) would be that control byte in the field.
        if (byte && (*byte < 0x20 || *byte == 0x7F)) byte.reset();
        out.push_back(byte ? static_cast<char>(*byte) : '_');
    }
    return out;
}

std::string Utf8ToCp437(std::string_view utf8, bool* exact) {
    std::string out;
    out.reserve(utf8.size());
    if (exact) *exact = true;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = 0;
        std::optional<unsigned char> byte;
        if (DecodeUtf8(utf8, pos, cp)) byte = Cp437FromCodePoint(cp);
        if (!byte) {
            if (exact) *exact = false;
            byte = kUnmappable;
        }
        out.push_back(static_cast<char>(*byte));
    }
    return out;
}

}  // namespace host
