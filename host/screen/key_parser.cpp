#include "host/screen/key_parser.h"

#include "host/cp437.h"

namespace host::screen {
namespace {

// The final letter of "ESC [ X", "ESC O X" or "ESC [ 1 ; m X".
unsigned char LetterKey(char letter) {
    switch (letter) {
        case 'A': return scan::kUp;
        case 'B': return scan::kDown;
        case 'C': return scan::kRight;
        case 'D': return scan::kLeft;
        case 'H': return scan::kHome;
        case 'F': return scan::kEnd;
        case 'P': return scan::kF1;
        case 'Q': return scan::kF1 + 1;
        case 'R': return scan::kF1 + 2;
        case 'S': return scan::kF1 + 3;
        default: return 0;
    }
}

// The number of "ESC [ n ~".
unsigned char TildeKey(int n) {
    switch (n) {
        case 1:
        case 7: return scan::kHome;
        case 2: return scan::kInsert;
        case 3: return scan::kDelete;
        case 4:
        case 8: return scan::kEnd;
        case 5: return scan::kPageUp;
        case 6: return scan::kPageDown;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15: return static_cast<unsigned char>(scan::kF1 + (n - 11));
        case 17:
        case 18:
        case 19:
        case 20:
        case 21: return static_cast<unsigned char>(scan::kF1 + 5 + (n - 17));
        case 23: return scan::kF11;
        case 24: return scan::kF12;
        default: return 0;
    }
}

ParsedKey Extended(std::size_t consumed, unsigned char code) {
    return {consumed, code ? ExtendedKey(code) : std::string()};
}

// "ESC [ ..." (CSI) or "ESC O ..." (SS3) starting at bytes[0] == ESC.
ParsedKey ParseEscape(std::string_view bytes, bool complete) {
    if (bytes.size() < 2) return {complete ? 1u : 0u, complete ? "\x1b" : ""};
    const char kind = bytes[1];
    if (kind == 'O') {
        if (bytes.size() < 3) return complete ? ParsedKey{1, "\x1b"} : ParsedKey{0, ""};  // Esc, then O
        return Extended(3, LetterKey(bytes[2]));
    }
    if (kind != '[') return {1, "\x1b"};  // Esc, then whatever follows as keys of their own
    // CSI: parameter bytes 0x30..0x3F, intermediates 0x20..0x2F, one final 0x40..0x7E.
    std::size_t at = 2;
    int first = -1;  // the first number, if any
    int number = 0;
    bool inNumber = false;
    for (; at < bytes.size(); ++at) {
        const auto c = static_cast<unsigned char>(bytes[at]);
        if (c >= '0' && c <= '9') {
            number = number * 10 + (c - '0');
            if (number > 9999) number = 9999;
            inNumber = true;
        } else if (c >= 0x3A && c <= 0x3F) {  // ; : < = > ?
            if (first < 0) first = inNumber ? number : 0;
            number = 0;
            inNumber = false;
        } else if (c >= 0x20 && c <= 0x2F) {
            continue;
        } else {
            break;
        }
    }
    if (at >= bytes.size()) return complete ? ParsedKey{bytes.size(), ""} : ParsedKey{0, ""};
    const char final = bytes[at];
    if (first < 0) first = inNumber ? number : 0;
    if (final == '~') return Extended(at + 1, TildeKey(first));
    if (final == 'M' && at == 2) return {at + 4 <= bytes.size() ? at + 4 : bytes.size(), ""};  // old mouse report
    return Extended(at + 1, LetterKey(final));
}

}  // namespace

ParsedKey ParseKey(std::string_view bytes, bool complete) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead == 0x1B) return ParseEscape(bytes, complete);
    if (lead == 0x7F) return {1, "\x08"};  // the terminal's Backspace is the PC's
    if (lead < 0x80) return {1, std::string(1, static_cast<char>(lead))};

    // A UTF-8 character becomes its CP437 byte, or is dropped when it has none.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (bytes.size() < length) return complete ? ParsedKey{bytes.size(), ""} : ParsedKey{0, ""};
    bool exact = true;
    const std::string cp437 = Utf8ToCp437(bytes.substr(0, length), &exact);
    if (!exact || cp437.size() != 1) return {length, ""};
    return {length, cp437};
}

}  // namespace host::screen
