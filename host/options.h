#pragma once
// The options of a Unix command line: the flags both programs share, and the
// spellings each program offers. host/command_line.h reads them as people
// type them (short ones too, bundled).

#include <array>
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
inline constexpr std::uint32_t kOptionVerbose = 1u << 13;
inline constexpr std::uint32_t kOptionList = 1u << 14;
inline constexpr std::uint32_t kOptionRecursive = 1u << 15;
inline constexpr std::uint32_t kOptionThreads = 1u << 16;
inline constexpr std::uint32_t kOptionRemove = 1u << 17;
// -1 to -9 (--fast, --best): the format has one level, so each is that one.
inline constexpr std::uint32_t kOptionLevel = 1u << 18;

// The options that take a value ("-o FILE", "--name=NAME", "-S .vlz",
// "-T 4"); every other one is a switch and refuses a value.
inline constexpr std::uint32_t kOptionsWithValue = kOptionOutput | kOptionName | kOptionSuffix | kOptionThreads;
constexpr bool TakesValue(std::uint32_t flag) { return (flag & kOptionsWithValue) != 0; }

struct OptionSpelling {
    std::string_view spelling;  // "--help"; empty for a letter alone (-2)
    std::uint32_t flag;         // one bit
    char letter = '\0';         // 'h' for "-h"; none when '\0'
};

// True when no two options of a table share a long spelling or a letter,
// and each has one bit: the reading could not tell them apart otherwise.
// (Two spellings may set one bit: -1 and -9 are both the one level.)
constexpr bool DistinctSpellings(std::span<const OptionSpelling> known) {
    for (std::size_t i = 0; i < known.size(); ++i) {
        if (known[i].flag == 0 || (known[i].flag & (known[i].flag - 1)) != 0) return false;
        if (known[i].spelling.empty() && known[i].letter == '\0') return false;
        for (std::size_t j = i + 1; j < known.size(); ++j) {
            if (!known[i].spelling.empty() && known[i].spelling == known[j].spelling) return false;
            if (known[i].letter != '\0' && known[i].letter == known[j].letter) return false;
        }
    }
    return true;
}

// What both programs offer: the options of a Unix compressor that mean the
// same to both. Each program's table is these and its own (JoinOptions).
inline constexpr std::array<OptionSpelling, 25> kSharedOptions = {{
    {"--stdout", kOptionStdout, 'c'},
    {"--decompress", kOptionDecompress, 'd'},
    {"--force", kOptionForce, 'f'},
    {"--keep", kOptionKeep, 'k'},
    {"--output", kOptionOutput, 'o'},
    {"--quiet", kOptionQuiet, 'q'},
    {"--test", kOptionTest, 't'},
    {"--help", kOptionHelp, 'h'},
    {"--version", kOptionVersion, 'V'},
    {"--no-name", kOptionNoName, 'n'},
    {"--verbose", kOptionVerbose, 'v'},
    {"--list", kOptionList, 'l'},
    {"--recursive", kOptionRecursive, 'r'},
    {"--threads", kOptionThreads, 'T'},
    {"--rm", kOptionRemove},
    {"--suffix", kOptionSuffix, 'S'},
    {"--fast", kOptionLevel, '1'},
    {"", kOptionLevel, '2'},
    {"", kOptionLevel, '3'},
    {"", kOptionLevel, '4'},
    {"", kOptionLevel, '5'},
    {"", kOptionLevel, '6'},
    {"", kOptionLevel, '7'},
    {"", kOptionLevel, '8'},
    {"--best", kOptionLevel, '9'},
}};

template <std::size_t A, std::size_t B>
constexpr std::array<OptionSpelling, A + B> JoinOptions(const std::array<OptionSpelling, A>& a,
                                                        const std::array<OptionSpelling, B>& b) {
    std::array<OptionSpelling, A + B> joined{};
    for (std::size_t i = 0; i < A; ++i) joined[i] = a[i];
    for (std::size_t i = 0; i < B; ++i) joined[A + i] = b[i];
    return joined;
}

}  // namespace host
