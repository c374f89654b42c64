#pragma once
// Turns the bytes a terminal sends into PC keys: an ordinary character is one
// CP437 byte; an arrow, function, Home/End/PgUp/PgDn/Ins/Del key is NUL plus
// the key's PC scan code, as the PC keyboard poll gives them.

#include <cstddef>
#include <string>
#include <string_view>

namespace host::screen {

// Scan codes of the extended keys.
namespace scan {
inline constexpr unsigned char kF1 = 0x3B;  // F1..F10 are 0x3B..0x44
inline constexpr unsigned char kHome = 0x47, kUp = 0x48, kPageUp = 0x49, kLeft = 0x4B, kRight = 0x4D, kEnd = 0x4F,
                               kDown = 0x50, kPageDown = 0x51, kInsert = 0x52, kDelete = 0x53, kF11 = 0x85, kF12 = 0x86;
}  // namespace scan

// The two-character key text of an extended key.
inline std::string ExtendedKey(unsigned char scanCode) { return std::string(1, '\0') + static_cast<char>(scanCode); }

struct ParsedKey {
    std::size_t consumed;  // bytes of input used; 0 = the input ends inside a sequence
    std::string key;       // the key text (empty for a sequence with no PC key, which is dropped)
};

// Parses the first key at the start of `bytes` (not empty). With `complete`
// false, an input that may be the start of a longer sequence gives consumed
// 0, so the caller can wait for the rest; with `complete` true it is taken as
// it stands (a lone ESC is the Esc key). Sequences of keys the PC has no key
// for (mouse reports, focus events, ...) are consumed and give an empty key.
ParsedKey ParseKey(std::string_view bytes, bool complete);

}  // namespace host::screen
