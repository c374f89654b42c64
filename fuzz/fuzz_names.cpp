// The name rules on arbitrary text: the command tail, the container and
// stored names of the encoder, the name completion, directory prefix and
// output name of the decoder, the 8.3 reading, the CP437 conversions, and the
// lookup of a name in a small directory tree made for the run.
//
// The input is split at NUL bytes into program arguments (the way a shell
// would hand them over); the joined and converted tail, and the raw input as
// a CP437 text, both go through every rule. Nothing may throw except the
// host's own failures.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/restored_names.h"
#include "encoder/container.h"
#include "encoder/container_names.h"
#include "encoder/name_trailer.h"
#include "fuzz/fuzz_support.h"
#include "host/command_tail.h"
#include "host/cp437.h"
#include "host/dos_name.h"
#include "host/failure.h"
#include "host/path.h"
#include "host/shown_name.h"
#include "host/text.h"
#include "tests/support/reference.h"

namespace {

std::string g_sandbox;  // real path of the directory tree the lookups run in

void CheckEncoderNames(const std::string& name) {
    const std::string container = vlz::ContainerNameFor(name);
    FUZZ_CHECK(container.size() >= 4 && container.compare(container.size() - 4, 4, ".vlz") == 0);
    // Beside the input: the directory part is kept whole, and the new final
    // part is the input's final part up to its first dot.
    const host::SplitName in = host::SplitAtLastSeparator(name);
    const host::SplitName out = host::SplitAtLastSeparator(container);
    FUZZ_CHECK(out.directory == in.directory);
    const std::string_view stem = out.final.substr(0, out.final.size() - 4);
    FUZZ_CHECK(stem.find('.') == std::string_view::npos);
    FUZZ_CHECK(in.final.substr(0, stem.size()) == stem);

    const std::string stored = vlz::StripDirectory(name);
    FUZZ_CHECK(stored.find_first_of("\\/") == std::string::npos);
    FUZZ_CHECK(name.size() >= stored.size() && name.compare(name.size() - stored.size(), stored.size(), stored) == 0);
    const auto field = vlz::StoredNameField(stored);
    for (std::size_t i = 0; i < field.size(); ++i) FUZZ_CHECK(field[i] == (i < stored.size() ? stored[i] : ' '));
}

void CheckDecoderNames(const std::string& name) {
    const std::string completed = unvlz::CompleteContainerName(name);
    const host::SplitName split = host::SplitAtLastSeparator(name);
    if (split.final.find('.') != std::string_view::npos) {
        FUZZ_CHECK(completed == name);
    } else {
        FUZZ_CHECK(completed == name + ".vlz");
    }

    const std::string prefix = unvlz::DirectoryPrefix(name);
    FUZZ_CHECK(name.compare(0, prefix.size(), prefix) == 0);
    FUZZ_CHECK(prefix.empty() || host::IsSeparator(prefix.back()));
    for (std::size_t i = prefix.size(); i < name.size(); ++i) FUZZ_CHECK(!host::IsSeparator(name[i]));

    // The output name's final component: never a way out of the directory.
    // A colon is part of a name here; only a drive prefix goes.
    const std::string final = unvlz::FinalComponent(name);
    for (const char c : final) FUZZ_CHECK(!host::IsSeparator(c));
    FUZZ_CHECK(final.empty() || final.back() != ' ');
    FUZZ_CHECK(name.find(final) != std::string::npos);
    if (host::ParseDosName(final)) FUZZ_CHECK(final != "." && final != "..");
}

void CheckDosName(const std::string& part) {
    const auto name = host::ParseDosName(part);
    if (host::FitsDosName(part)) FUZZ_CHECK(name && name->Text() == part);
    if (!name) return;
    FUZZ_CHECK(!name->base.empty() && name->base.size() <= 8 && name->extension.size() <= 3);
    FUZZ_CHECK(name->base.back() != ' ');
    FUZZ_CHECK(name->extension.empty() || name->extension.back() != ' ');
    for (const std::string* piece : {&name->base, &name->extension})
        for (const char c : *piece) {
            FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20);
            FUZZ_CHECK(std::strchr("\"+,:;<=>[]|*?.", c) == nullptr);
        }
    // Reading its own text again gives the same name, in any letter case.
    const auto again = host::ParseDosName(name->Text());
    FUZZ_CHECK(again && again->base == name->base && again->extension == name->extension);
    const auto upper = host::ParseDosName(host::UpperCase(name->Text()));
    FUZZ_CHECK(upper && reference::SameDosFile(*upper, *name));
}

void CheckText(const std::string& text) {
    const std::string utf8 = host::Cp437ToUtf8(text);
    // Nothing that reaches the terminal can be a control byte.
    for (const char c : utf8) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    if (text.find('\0') == std::string::npos) {
        bool exact = false;
        FUZZ_CHECK(host::Utf8ToCp437(utf8, &exact) == text);
        FUZZ_CHECK(exact);
    }
    bool exact = true;
    const std::string back = host::Utf8ToCp437(text, &exact);
    FUZZ_CHECK(back.size() <= text.size());

    const std::string upper = host::UpperCase(text);
    const std::string lower = host::LowerCase(text);
    FUZZ_CHECK(upper.size() == text.size() && lower.size() == text.size());
    FUZZ_CHECK(host::EqualIgnoringCase(upper, lower));

    // A name as a line shows it: printable, and itself where it already is.
    const std::string shown = host::ShownName(text);
    FUZZ_CHECK(host::IsPrintableUtf8(shown));
    if (host::IsPrintableUtf8(text)) FUZZ_CHECK(shown == text);
    FUZZ_CHECK(host::IsPrintableUtf8(host::PrintableUtf8(text)));
    // As the 12-character field holds it: no control byte ever.
    for (const char c : host::Cp437Spelling(text)) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
}

// The container's name beside a file the file system holds: its final part
// alone, never a directory; the field gives the name back only where a
// reader of the field alone would restore exactly that name.
void CheckExactNames(const std::string& name) {
    if (!host::IsNativeFinalPart(name)) return;
    for (const std::optional<std::string>& suffix :
         {std::optional<std::string>{}, std::optional<std::string>(".vlz")}) {
        const std::string container = vlz::ContainerEntryFor(name, suffix);
        FUZZ_CHECK(container.find('/') == std::string::npos && container.ends_with(".vlz"));
        if (suffix) FUZZ_CHECK(container == name + *suffix);
    }
    const auto field = vlz::StoredNameField(host::UpperCase(host::Cp437Spelling(name)));
    if (vlz::FieldGivesBack(field, name)) FUZZ_CHECK(vlz::RestoredNameOf(field) == name);
    const auto final = vlz::TrailerFinalPart(name);
    FUZZ_CHECK(final && *final == name);
}

// A name that stays inside the sandbox: relative, no ".." part.
bool StaysInside(const std::string& name) {
    if (name.empty() || host::IsSeparator(name.front())) return false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || host::IsSeparator(name[i])) {
            if (name.compare(start, i - start, "..") == 0 && i - start == 2) return false;
            start = i + 1;
        }
    }
    return true;
}

void CheckLookup(const std::string& name) {
    if (!StaysInside(name)) return;
    host::NativeLocation where;
    try {
        where = host::Locate(name);
    } catch (const host::HostError&) {
        return;
    }
    FUZZ_CHECK(!where.entry.empty() && where.entry.find('/') == std::string::npos);
    FUZZ_CHECK(where.entry != "." && where.entry != "..");
    char real[PATH_MAX];
    FUZZ_CHECK(realpath(where.directory.c_str(), real) != nullptr);
    const std::string directory = real;
    FUZZ_CHECK(directory.compare(0, g_sandbox.size(), g_sandbox) == 0);
    struct stat st {};
    if (where.exists) FUZZ_CHECK(lstat(where.Path().c_str(), &st) == 0);
    // A name is found only when its final part is one a file may have.
    FUZZ_CHECK(host::IsUsableFinalPart(host::SplitAtLastSeparator(name).final));
}

void CheckAll(const std::string& name) {
    CheckEncoderNames(name);
    CheckDecoderNames(name);
    CheckDosName(std::string(host::SplitAtLastSeparator(name).final));
    CheckText(name);
    CheckExactNames(name);
    CheckLookup(name);
}

void MakeFile(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) close(fd);
}

// The tree goes when the process exits. A run that aborts on a finding
// leaves it in TMPDIR, which fuzz/run and ctest point into the build tree and
// empty afterwards.
void RemoveSandbox() {
    std::error_code ignored;
    std::filesystem::remove_all(g_sandbox, ignored);
}

}  // namespace

// A small tree with the cases the lookup must choose among: spellings that
// differ only in case, long names read as 8.3, a non-ASCII name, links. No
// link points out of it, so no lookup of a relative name without ".." may
// end outside.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vlumo-fuzz-names-XXXXXX";
    if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) std::abort();
    char real[PATH_MAX];
    if (!realpath(pattern.c_str(), real)) std::abort();
    g_sandbox = real;
    std::atexit(RemoveSandbox);
    for (const char* f : {"report.txt", "REPORT.TXT", "Report.Txt", "abcdefghij", "longfilename.txt", "café.txt",
                          "data.vlz", "name", ".profile", "two.dots.txt"})
        MakeFile(f);
    mkdir("docs", 0755);
    mkdir("DOCS", 0755);
    mkdir("docs/inner", 0755);
    MakeFile("docs/a.vlz");
    MakeFile("docs/B.VLZ");
    MakeFile("docs/inner/x.txt");
    [[maybe_unused]] const int a = symlink("report.txt", "link.txt");
    [[maybe_unused]] const int b = symlink("nowhere", "dangle.txt");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string raw(reinterpret_cast<const char*>(data), size);

    // Arguments as the program gets them: NUL-separated pieces.
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || raw[i] == '\0') {
            pieces.push_back(raw.substr(start, i - start));
            start = i + 1;
        }
    }
    std::vector<const char*> argv = {"vlumo"};
    for (const auto& p : pieces) argv.push_back(p.c_str());
    const std::string tail = reference::CommandTail(static_cast<int>(argv.size()), argv.data());
    FUZZ_CHECK(tail.empty() || tail.front() != ' ');
    FUZZ_CHECK(tail.find('\r') == std::string::npos);
    for (const char c : tail) FUZZ_CHECK(!(c >= 'a' && c <= 'z'));

    CheckAll(tail);
    CheckAll(raw);
    return 0;
}
