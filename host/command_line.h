#pragma once
// The command line as people type it on Unix: short options alone or bundled
// ("-c", "-dc", "-qo FILE", "-oFILE"), long ones ("--stdout", "--output FILE",
// "--output=FILE"), "--" ending the options, and every other argument kept
// byte for byte, in order.
//
// What a PC user types stays an argument: only an argument that starts with
// "-" and is more than "-" can be an option, and "/?", "?", "+", "`", "~" or
// "A:NAME.TXT" never do. A PC name that does start with "-" (-X.TXT) meets
// the options; an unknown one is refused with a line that says how to name
// such a file, so it is never silently taken for something else.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/options.h"

namespace host {

struct CommandLine {
    std::uint32_t flags = 0;             // the bits of the options given
    std::optional<std::string> output;   // -o FILE, --output FILE, --output=FILE
    std::optional<std::string> name;     // --name NAME, --name=NAME
    std::optional<std::string> suffix;   // -S SUFFIX, --suffix=SUFFIX
    std::optional<std::string> threads;  // -T N, --threads=N
    std::vector<std::string> arguments;  // the other arguments, as argv gave them
    std::string error;                   // a usage error: one line, program name first

    bool Has(std::uint32_t flag) const { return (flags & flag) != 0; }
};

// Reads argv[1] .. argv[argc - 1] against the options a program offers.
// Options may stand anywhere among the arguments; a lone "--" ends them, and
// a lone "-" is an argument (standard input). A value is the rest of its
// bundle ("-oFILE"), the text after "=" ("--output=FILE"), or else the next
// argument, whatever it holds ("-o -x" writes to -x). Case counts; a long
// option may be cut short where the rest names one option alone ("--std"
// is --stdout; "--s" could be --stdout or --suffix, and is refused).
//
// A usage error stops the reading and is set in `error`, for standard error;
// the other fields then mean nothing. The errors: an unknown option (the
// line says how to name a file so spelled: "vlumo -- -x.txt" or "vlumo
// ./-x.txt"), an option without its value, an empty -o (it names no file;
// an empty --name is the blank stored name), a value given to an option
// that takes none ("--stdout=x"), a value option given twice, and a long
// option cut so short it could be several. `program`
// ("vlumo") starts the line and the advice in it.
CommandLine ParseCommandLine(std::string_view program, int argc, const char* const* argv,
                             std::span<const OptionSpelling> known);

// True when an argument, as argv gave it, holds a control character: a byte
// below 0x20, DEL (0x7F), or a C1 control (U+0080 to U+009F in UTF-8). No
// name a person means holds one, and taking such an argument for a file
// would let a stray CR or escape byte choose which file is read.
bool ArgumentHoldsControlCharacter(std::string_view argument);

}  // namespace host
