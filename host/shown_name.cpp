#include "host/shown_name.h"

#include "host/cp437.h"

namespace host {
namespace {

// The $'...' form of one byte that cannot stand in quotes as it is.
std::string Escaped(unsigned char byte) {
    switch (byte) {
        case '\a': return "\\a";
        case '\b': return "\\b";
        case '\t': return "\\t";
        case '\n': return "\\n";
        case '\v': return "\\v";
        case '\f': return "\\f";
        case '\r': return "\\r";
        case 0x1B: return "\\E";
        default: break;
    }
    static constexpr char kDigits[] = "01234567";
    return std::string{'\\', kDigits[byte >> 6], kDigits[(byte >> 3) & 7], kDigits[byte & 7]};
}

// The length of the printable UTF-8 character at `at`, or 0 when the bytes
// there are a control character or no UTF-8.
std::size_t PrintableAt(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
    if (at + length > text.size()) return 0;
    return IsPrintableUtf8(text.substr(at, length)) ? length : 0;
}

}  // namespace

std::string ShownName(std::string_view name) {
    if (IsPrintableUtf8(name)) return std::string(name);
    std::string out;
    bool quoted = false;  // inside '...'
    for (std::size_t at = 0; at < name.size();) {
        if (const std::size_t length = PrintableAt(name, at)) {
            if (!quoted) out += '\'';
            quoted = true;
            if (name[at] == '\'')
                out += "'\\''";
            else
                out.append(name.substr(at, length));
            at += length;
            continue;
        }
        if (quoted) out += '\'';
        quoted = false;
        out += "$'";
        for (; at < name.size() && PrintableAt(name, at) == 0; ++at)
            out += Escaped(static_cast<unsigned char>(name[at]));
        out += '\'';
    }
    if (quoted) out += '\'';
    return out;
}

}  // namespace host
