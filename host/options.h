#pragma once
// The long options of a Unix command line, taken out of the arguments before
// the rest becomes the command tail. An option is only ever a whole argument
// that starts with "--", a spelling no PC command tail could mean, so every
// tail a PC user could type reaches the program unchanged.

#include <cstdint>
#include <span>
#include <string_view>

namespace host {

// The options the two programs know; each takes those it offers.
inline constexpr std::uint32_t kOptionHelp = 1u << 0;
inline constexpr std::uint32_t kOptionVersion = 1u << 1;
inline constexpr std::uint32_t kOptionStdout = 1u << 2;
inline constexpr std::uint32_t kOptionTest = 1u << 3;

struct OptionSpelling {
    std::string_view spelling;  // "--help"
    std::uint32_t flag;         // one bit
};

struct TakenOptions {
    std::uint32_t flags = 0;        // the bits of the options given
    const char* unknown = nullptr;  // the first "--" argument that is none of them
    bool Has(std::uint32_t flag) const { return (flags & flag) != 0; }
};

// Takes the options out of argv[1] .. argv[argc - 1]: the other arguments
// move to the front in their order and argc becomes their number (the
// program's name included). A lone "--" ends the options, so a file whose
// name starts with "--" can still be named after it. Allocates nothing.
TakenOptions TakeOptions(int& argc, char** argv, std::span<const OptionSpelling> known);

}  // namespace host
