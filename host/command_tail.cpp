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

std::string TypedCommandTail(int argc, const char* const* argv) {
    std::string joined;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) joined.push_back(' ');
        joined += argv[i];
    }
    return TypedCommandTailOf(joined);
}

std::string CommandTail(int argc, const char* const* argv) { return UpperCase(TypedCommandTail(argc, argv)); }

}  // namespace host
