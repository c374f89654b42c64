#pragma once
// Inside the programs every text is a string of CP437 bytes; the host converts
// at its edge: arguments and file names arrive as UTF-8, and whatever goes to
// the terminal or the file system leaves as UTF-8.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// The Unicode code point of the glyph a CP437 byte shows on a PC screen.
// Byte 0x00 shows as a blank; 0x01..0x1F and 0x7F have their picture glyphs.
char32_t Cp437Glyph(unsigned char byte);

// UTF-8 for every byte of a CP437 text, control bytes as their glyphs, so the
// result can never carry a terminal control sequence. File names use it too:
// they have passed the name rules, so no control byte is left in them.
std::string Cp437ToUtf8(std::string_view cp437);

// The CP437 byte that shows a code point, if there is one. ASCII maps to
// itself (control characters too); other code points through the glyph table.
std::optional<unsigned char> Cp437FromCodePoint(char32_t cp);

// The byte that stands for a character with no CP437 form, or for bytes that
// are not UTF-8. It is a control byte, which the name rules refuse, so such a
// name is never found rather than silently matching another file.
inline constexpr unsigned char kUnmappable = 0x1A;

// A text for the terminal: well-formed UTF-8 stays as it is, but a control
// character (C0 and DEL show as their CP437 glyphs, C1 as U+FFFD) and every
// byte that is no UTF-8 (as U+FFFD) are replaced, so the result can never
// carry a terminal control sequence.
std::string PrintableUtf8(std::string_view text);

// The characters a UTF-8 text shows as: one per character, one per byte
// that is no UTF-8.
std::size_t GlyphCount(std::string_view text);

// True when `text` is well-formed UTF-8 holding no control character (C0,
// DEL or C1): a name that can be shown as it is.
bool IsPrintableUtf8(std::string_view text);

// A name as the PC's 12-character field can hold it: every character with a
// printable CP437 form as that byte, every other one (a control character,
// a character CP437 has not or shows only as a control byte's glyph, a byte
// that is no UTF-8) as '_'. What cannot be
// held so is kept whole elsewhere (the container's name trailer).
std::string Cp437Spelling(std::string_view utf8);

// Converts UTF-8 to CP437. Whatever has no CP437 form becomes kUnmappable;
// `exact` (when given) is set to false in that case.
std::string Utf8ToCp437(std::string_view utf8, bool* exact = nullptr);

}  // namespace host
