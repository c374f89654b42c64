#pragma once
// The options of a Unix command line: the flags both programs share, and the
// spellings each program offers. host/command_line.h reads them as people
// type them (short ones too, bundled).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace host {

// The options the two programs know; each takes those it offers.
inline constexpr std::uint32_t kOptionHelp = 1u << 0;
inline constexpr std::uint32_t kOptionVersion = 1u << 1;
inline constexpr std::uint32_t kOptionStdout = 1u << 2;
inline constexpr std::uint32_t kOptionTest = 1u << 3;
inline constexpr std::uint32_t kOptionDecompress = 1u << 4;
inline constexpr std::uint32_t kOptionForce = 1u << 5;
inline constexpr std::uint32_t kOptionKeep = 1u << 6;
inline constexpr std::uint32_t kOptionOutput = 1u << 7;
inline constexpr std::uint32_t kOptionQuiet = 1u << 8;
inline constexpr std::uint32_t kOptionName = 1u << 9;
inline constexpr std::uint32_t kOptionNoName = 1u << 10;
inline constexpr std::uint32_t kOptionCheck = 1u << 11;
inline constexpr std::uint32_t kOptionSuffix = 1u << 12;

// The options that take a value ("-o FILE", "--name=NAME", "-S .vlz");
// every other one is a switch and refuses a value.
inline constexpr std::uint32_t kOptionsWithValue = kOptionOutput | kOptionName | kOptionSuffix;
constexpr bool TakesValue(std::uint32_t flag) { return (flag & kOptionsWithValue) != 0; }

struct OptionSpelling {
    std::string_view spelling;  // "--help"
    std::uint32_t flag;         // one bit
    char letter = '\0';         // 'h' for "-h"; none when '\0'
};

// True when no two options of a table share a long spelling or a letter,
// and each has one bit: the reading could not tell them apart otherwise.
constexpr bool DistinctSpellings(std::span<const OptionSpelling> known) {
    for (std::size_t i = 0; i < known.size(); ++i) {
        if (known[i].flag == 0 || (known[i].flag & (known[i].flag - 1)) != 0) return false;
        for (std::size_t j = i + 1; j < known.size(); ++j) {
            if (known[i].spelling == known[j].spelling) return false;
            if (known[i].letter != '\0' && known[i].letter == known[j].letter) return false;
        }
    }
    return true;
}

}  // namespace host
