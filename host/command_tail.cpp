/*
 * Turns one UTF-8 argument into command tail text; the upper-case form is built on the typed one,
 * so both are cut alike.
 */
#include "host/command_tail.h"

#include "host/cp437.h"
#include "host/text.h"

namespace host {

std::string TypedCommandTailOf(std::string_view argument) {
    std::string tail = Utf8ToCp437(argument);
    if (const auto cr = tail.find('\r'); cr != std::string::npos) tail.resize(cr);
    return std::string(TrimLeadingBlanks(tail));
}

std::string CommandTailOf(std::string_view argument) { return UpperCase(TypedCommandTailOf(argument)); }

}  // namespace host
