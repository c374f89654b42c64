// Writes the starting corpus of the fuzz targets, made at run time so no
// binary is kept in the repository:
//
//   make_seeds DIR   ->  DIR/container/*   containers, sound and damaged
//                        DIR/round_trip/*  plain inputs of many shapes
//                        DIR/names/*       names and arguments
//                        DIR/threaded/*    settings of the threaded roads, then inputs
//
// The containers come from the encoder's own code, so they are exactly what
// the program writes; the damaged ones are those containers cut short or
// with a changed size or table.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "encoder/container.h"
#include "tests/support/in_memory.h"

namespace fs = std::filesystem;

namespace {

void Save(const fs::path& dir, const std::string& name, const std::string& bytes) {
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Encode(const std::string& input, const std::string& storedName) {
    return reference::EncodeInMemory(input, storedName);
}

std::string WithSize(const std::string& input, const std::string& storedName, double size) {
    return reference::EncodeInMemory(input, storedName, size);
}

// xorshift32, so the seeds are the same on every run.
std::string Skewed(std::size_t size, std::uint32_t state, int distinct) {
    std::string s(size, '\0');
    for (auto& c : s) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        const auto a = state % static_cast<std::uint32_t>(distinct);
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        const auto b = state % static_cast<std::uint32_t>(distinct);
        c = static_cast<char>(std::min(a, b));
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const fs::path root = argv[1];

    std::vector<std::pair<std::string, std::string>> inputs = {
        {"empty", ""},
        {"one", "a"},
        {"abracadabra", "abracadabra"},
        {"aab", "aab"},
        {"one-value", std::string(1000, 'x')},
        {"two-equal", "abababab"},
        {"skewed-600", Skewed(600, 1, 12)},
        {"skewed-601", Skewed(601, 2, 12)},
        {"skewed-1200", Skewed(1200, 3, 40)},
        {"skewed-20000", Skewed(20000, 4, 200)},
        {"halfway-508",
         std::string(1, 'a') + std::string(3, 'b') + std::string(5, 'c') + std::string(7, 'd') + std::string(492, 'e')},
    };
    std::string all256;
    for (int v = 0; v < 256; ++v) all256.push_back(static_cast<char>(v));
    inputs.push_back({"all-256", all256});
    std::string even;
    for (int r = 0; r < 12; ++r) even += all256;
    inputs.push_back({"all-8-bit-codes", even});
    // Fibonacci counts give the deepest trees the weights allow.
    std::string deep;
    for (int i = 0, a = 1, b = 1; i < 20; ++i, b = a + b, a = b - a)
        deep += std::string(static_cast<std::size_t>(a), static_cast<char>('A' + i));
    inputs.push_back({"long-codes", deep});
    std::string text;
    for (int i = 0; i < 80; ++i) text += "the quick brown fox jumps over the lazy dog " + std::to_string(i * i) + "\n";
    inputs.push_back({"text", text});

    // An output long enough for the decoder's split segments (a segment's
    // bits in payload and as many bytes still to make), from a short payload:
    // one bit per byte. The fuzzers cut it to their -max_len; the replay
    // under ctest takes it whole.
    inputs.push_back({"long-two-values", Skewed(600000, 6, 2)});

    // Four bytes of settings (helpers, slice and stretch sizes), then the
    // input: one helper and the shortest slices and stretches, then more.
    const std::string settings[] = {std::string("\x00\x00\x00\x00", 4), std::string("\x01\x10\x00\x03", 4),
                                    std::string("\x02\xff\x07\x07", 4)};
    int setting = 0;
    for (const auto& [name, input] : inputs) {
        if (input.size() <= 20000) Save(root / "threaded", name, settings[setting++ % std::size(settings)] + input);
        Save(root / "round_trip", name, input);
        Save(root / "container", name + ".vlz", Encode(input, name.substr(0, 8) + ".TXT"));
        // And with the trailer of a whole name, as the program writes it for
        // a name the field cannot hold.
        Save(root / "container", name + "-named.vlz",
             reference::EncodeInMemory(input, name.substr(0, 8) + ".TXT", {}, name + ".Whole Name.txt"));
    }

    const std::string abra = Encode("abracadabra", "ABRA.TXT");
    const std::string skewed = Encode(Skewed(20000, 4, 200), "SKEWED.TXT");
    const fs::path damaged = root / "container";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        double size;
    } sizes[] = {{"size-negative", -1.0},
                 {"size-half", 0.5},
                 {"size-nan", nan},
                 {"size-inf", inf},
                 {"size-2p53", 9007199254740992.0},
                 {"size-above-2p53", 9007199254740994.0},
                 {"size-huge", 1e300},
                 {"size-minus-zero", -0.0},
                 {"size-larger", 12.0}};
    for (const auto& s : sizes) Save(damaged, s.name, WithSize("abracadabra", "ABRA.TXT", s.size));
    Save(damaged, "one-leaf-2p40", WithSize(std::string(50, 'x'), "X", 1099511627776.0));
    std::string zero = abra.substr(0, vlz::kPayloadOffset);
    std::memset(zero.data() + vlz::kHeaderSize, 0, vlz::kWeightTableSize);
    Save(damaged, "zero-table", zero);
    for (const std::size_t cut : {2, 3, 27, 28, 100, 283, 284, 285})
        Save(damaged, "cut-" + std::to_string(cut), abra.substr(0, cut));
    Save(damaged, "cut-last-byte", skewed.substr(0, skewed.size() - 1));
    Save(damaged, "trailing-bytes", abra + "\xFF\x00junk");
    std::string marked = skewed;
    marked[3] = '\x01', marked[4] = '\x07';  // another piece size for the payload source
    Save(damaged, "other-mark", marked);
    Save(damaged, "wrong-magic", "VLZ" + abra.substr(3));
    Save(root / "round_trip", "repeated-text", "R" + text.substr(0, 700));
    Save(root / "round_trip", "repeated-skewed", "R" + Skewed(900, 7, 5));

    const char* names[] = {
        "REPORT.TXT", "report.txt",       "docs/report.txt", "DOCS\\A.VLZ", "..\\X.TXT", "../x.txt", "A:NAME.TXT",
        "A.B\\C.TXT", ".PROFILE",         "caf\xC3\xA9.txt", "  NAME  ",    "ONE\0TWO",  "x\r\ny",   "LONGFILENAME.TXT",
        "ABCDEFGHIJ", "a/b\\c/d.e.f",     "\x01\x1b[2J",     ".",           "..",        "NAME.",    "link.txt",
        "dangle.txt", "docs/inner/x.txt", "REPORT01.TEXT",   "a?b",         "~1"};
    int i = 0;
    for (const char* n : names) {
        // "ONE\0TWO" keeps its NUL: two arguments.
        const std::string name = std::string(n) == "ONE" ? std::string("ONE\0TWO", 7) : std::string(n);
        Save(root / "names", "name-" + std::to_string(i++), name);
    }
    return 0;
}
