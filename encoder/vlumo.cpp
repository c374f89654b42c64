// vlumo: compresses one file into a .vlz container beside it.
//
// One straight pass: start-up tables, the command tail, a dispatch in a fixed
// order, one action, the end. The encoding steps run once each, in order, and
// talk through the program-wide state below.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "encoder/about_screen.h"
#include "encoder/codes.h"
#include "encoder/coding_tree.h"
#include "encoder/container.h"
#include "encoder/help_box.h"
#include "encoder/names.h"
#include "encoder/pack_slices.h"
#include "encoder/packer.h"
#include "encoder/rate.h"
#include "encoder/survey.h"
#include "encoder/survey_slices.h"
#include "encoder/usage.h"
#include "host/host.h"
#include "host/output.h"
#include "host/progress.h"
#include "host/thread_setting.h"
#include "host/unix_face.h"

namespace {

// How much of the input is held at a time; nothing else grows with the file.
constexpr std::size_t kChunk = 512 * 1024;

struct EncoderState {
    std::string inputName;           // the command tail
    std::string typedInputName;      // the same, in the letter case typed
    std::string containerName;       // the input name up to the leftmost dot of its final part, plus ".vlz"
    std::string typedContainerName;  // the same, in the letter case typed
    vlz::ContainerHeader header;
    vlz::SymbolCounts counts{};
    vlz::FrequencyTable scaledWeight{};
    vlz::EncoderTree tree;
    vlz::CodeTable codeTable;
    vlz::CodeBook codeBook;
    host::NativeLocation input;
    // Open from the existence test to the end of the packing: both reads go
    // through this one descriptor, so they read one file, whatever is put
    // under its name meanwhile.
    std::unique_ptr<host::InputFile> inputFile;
    host::FileState inputState;  // the input as it was before the survey read it
    std::optional<host::NativeLocation> containerPlace;
    std::unique_ptr<host::Output> container;
    std::uint64_t inputLength = 0;
    std::uint64_t containerLength = 0;
    host::TakenOptions options;  // the Unix "--" options, taken out of the arguments
    host::Progress progress;     // over both reads of the input
};

EncoderState g;

// A small input gets a small buffer: a one-byte file should cost no more to
// encode than to copy. One byte more than the length lets growth show.
std::size_t ChunkFor(std::uint64_t length) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length + 1));
}

bool ToStandardOutput() { return g.options.Has(host::kOptionStdout); }

// What an entry that could not be opened really is, for the line that
// follows "not found"; empty when there is no such entry at all.
std::string WhatTheInputIs(const host::HostError& error) {
    const std::string name = g.inputName;
    // "..", "." or a name ending in a separator, in a directory that is there.
    if (error.kind() == host::FailureKind::BadFileName) return name + " names a directory, not a file.";
    if (!g.input.exists) return "";
    switch (host::KindOfEntry(g.input)) {
        case host::EntryKind::Directory: return name + " is a directory, not a file.";
        case host::EntryKind::Fifo: return name + " is a FIFO (a named pipe), not a file.";
        case host::EntryKind::Other: return name + " is a device or a socket, not a file.";
        case host::EntryKind::Missing: return name + " is a link to nothing.";
        case host::EntryKind::File: break;
    }
    if (error.kind() == host::FailureKind::AccessDenied)
        return name + " is there, but may not be read (access denied).";
    return name + " could not be opened: " + host::Describe(error.kind()) + ".";
}

[[noreturn]] void NotFoundExit(const host::HostError& error) {
    host::PrintLine("Error: " + g.inputName + " not found!");
    host::PrintLine("");
    host::PrintLine("");
    host::PrintLine("(in Windows: you now can close this window)");
    if (const std::string what = WhatTheInputIs(error); !what.empty()) host::PrintErrorLine(what);
    throw host::RunEnded{1};
}

[[noreturn]] void InputChanged() {
    throw host::RunRefused("Error: " + g.inputName + " changed while it was read; no container written.");
}

// After a whole read: the input is still the version the survey began with.
void CheckInputUnchanged() {
    if (!g.inputFile->State().SameVersionAs(g.inputState)) InputChanged();
}

// The input read by position, for helper threads reading slices side by side.
vlz::ReadAt InputAt() {
    return [](std::uint64_t at, std::span<std::byte> bytes) { return g.inputFile->ReadAt(at, bytes); };
}

// Reads the input from its start to its end, chunk by chunk, handing each
// chunk to `use`. The input must hold exactly the length the survey found,
// all through, and be the same version of the file at the end as before the
// survey (its size and its times to the nanosecond): anything else means it
// changed while the run was reading it, also by a write in place.
template <typename Use>
void ReadWholeInput(std::span<std::byte> chunk, Use use) {
    host::InputFile& file = *g.inputFile;
    std::uint64_t seen = 0;
    for (;;) {
        const std::size_t got = file.Read(chunk);
        if (got == 0) break;
        seen += got;
        if (seen > g.inputLength) InputChanged();
        use(chunk.first(got));
        g.progress.Advance(got);
        // A short read has met the end of the file: no need to ask again.
        if (got < chunk.size()) break;
    }
    if (seen != g.inputLength) InputChanged();
    CheckInputUnchanged();
}

// The container goes into the directory the input was found in, the one
// opened then: never into whatever the path names by the time it is written.
host::NativeLocation ContainerPlace() {
    return host::LocateBeside(g.input, vlz::StripDirectory(g.containerName), vlz::StripDirectory(g.typedContainerName));
}

// A container that would replace its own input (DATA.VLZ, or a link to it)
// is refused before anything is touched. A container name the file system
// refuses is left for WriteHeader to report.
void RefuseSelfReplacement() {
    try {
        g.containerPlace = ContainerPlace();
        if (g.containerPlace->exists && host::IdentityOf(*g.containerPlace) == g.inputState.identity)
            throw host::RunRefused("Error: " + g.inputName +
                                   " would be replaced by its own container; nothing written.");
    } catch (const host::HostError&) {
    }
}

// Standard output that is the input itself (vlumo -c f >> f) would grow the
// file while it is read: refused before a byte is written.
void RefuseOutputOntoInput() {
    if (host::StandardOutputIdentity() == g.inputState.identity)
        throw host::RunRefused("Error: standard output is " + g.inputName +
                               " itself, the file being encoded; nothing written.");
}

void SurveyInput() {
    host::Step step("SurveyInput");
    if (host::HoldsControlCharacter(g.inputName))
        throw host::RunRefused("Error: " + g.inputName +
                               " holds a control character (or a character with no CP437 form), which no file "
                               "name may hold; nothing encoded.");
    // Existence test: any failure to find or open the input takes NotFoundExit.
    try {
        g.input = host::LocateExisting(g.inputName, g.typedInputName);
        g.inputFile = std::make_unique<host::InputFile>(g.input, g.inputName);
        g.inputState = g.inputFile->StateToCompare();
    } catch (const host::HostError& error) {
        NotFoundExit(error);
    }
    if (ToStandardOutput())
        RefuseOutputOntoInput();
    else
        RefuseSelfReplacement();

    g.inputLength = g.inputState.size;
    g.progress.Start(2 * g.inputLength);
    if (const unsigned helpers = host::HelpersFor(g.inputLength)) {
        std::uint64_t counted = 0;  // what the progress figure has been told
        g.counts = vlz::CountSlices(InputAt(), g.inputLength, helpers, InputChanged, [&](std::uint64_t bytes) {
            g.progress.Advance(bytes - counted);
            counted = bytes;
        });
        g.progress.Advance(g.inputLength - counted);
        CheckInputUnchanged();
    } else {
        std::vector<std::byte> chunk(ChunkFor(g.inputLength));
        ReadWholeInput(chunk, [](std::span<const std::byte> bytes) { vlz::CountSymbols(bytes, g.counts); });
    }
    g.scaledWeight = vlz::ScaleWeights(g.counts, g.inputLength);
}

void BuildTree() {
    host::Step step("BuildTree");
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(g.scaledWeight), g.tree);
}

void DeriveCodes() {
    host::Step step("DeriveCodes");
    g.codeTable = vlz::DeriveCodeTable(g.tree);
    g.codeBook = vlz::MakeCodeBook(g.codeTable, g.scaledWeight);
}

void WriteHeader() {
    host::Step step("WriteHeader");
    g.header = {.name = vlz::StoredNameField(vlz::StripDirectory(g.inputName)),
                .uncompressedSize = static_cast<double>(g.inputLength)};
    // The old container, if any, stays in place until the new one is complete.
    if (ToStandardOutput()) {
        g.container = std::make_unique<host::StandardOutput>();
    } else {
        const host::NativeLocation place = g.containerPlace ? *g.containerPlace : ContainerPlace();
        g.container = std::make_unique<host::AtomicOutput>(place, g.containerName);
    }
    // A failed run gives up its temporary file before the fatal-error report,
    // which may wait for a key, not only when the program's statics go.
    host::AtProgramEnd([] { g.container.reset(); });
    const vlz::HeaderBytes bytes = vlz::SerializeHeader(g.header);
    g.container->Write(bytes);
}

void WriteFrequencyTable() {
    host::Step step("WriteFrequencyTable");
    g.container->Write(std::as_bytes(std::span(g.scaledWeight)));
}

void PackPayload() {
    host::Step step("PackPayload");
    vlz::BitPacker packer(g.codeBook);
    if (const unsigned helpers = host::HelpersFor(g.inputLength)) {
        vlz::PackSlices(
            packer, InputAt(), g.inputLength, helpers, InputChanged,
            [](std::span<const std::byte> bytes) { g.container->Write(bytes); },
            [](std::size_t bytes) { g.progress.Advance(bytes); });
        CheckInputUnchanged();
    } else {
        std::vector<std::byte> chunk(ChunkFor(g.inputLength));
        std::vector<std::byte> packed(vlz::BitPacker::MaxOutput(chunk.size()));
        g.inputFile->Rewind();
        ReadWholeInput(chunk, [&](std::span<const std::byte> bytes) {
            const vlz::PackResult result = packer.Pack(bytes, std::span<std::byte>(packed));
            if (!result.complete) InputChanged();
            g.container->Write(std::span(packed).first(result.written));
        });
        g.container->Write(std::span(packed).first(packer.Finish(packed.data())));
    }
    g.inputFile.reset();
    g.containerLength = g.container->Written();
    // The container is as private as its input, and as old.
    g.container->Commit(g.inputState);
    g.container.reset();
}

void ReportRate() {
    host::Step step("ReportRate");
    host::PrintLine(vlz::RateText(g.inputLength, g.containerLength));
}

void EncodeFile() {
    SurveyInput();
    BuildTree();
    DeriveCodes();
    WriteHeader();
    WriteFrequencyTable();
    PackPayload();
    ReportRate();
}

// Whether the dispatch below takes the encoding road for this tail.
bool NamesAFileToEncode(const std::string& tail) {
    return tail.find_first_of("+`?") == std::string::npos && !tail.empty() && tail.size() <= host::kCommandTailLimit;
}

// The Unix options, before the dispatch: --help and --version answer and end
// the run; --stdout belongs to the encoding road alone and sends the lines to
// standard error.
std::optional<int> TakeUnixOptions(const std::string& tail) {
    if (const auto answered = host::AnswerInformationOptions(g.options, vlz::kUnixFace)) return answered;
    if (ToStandardOutput()) {
        if (!NamesAFileToEncode(tail))
            host::RefuseOption(vlz::kUnixFace, "--stdout needs the name of a file to encode");
        host::TakeStandardOutputForData(vlz::kUnixFace, "the container");
    }
    return std::nullopt;
}

int Run(const std::string& tail) {
    if (const auto answered = TakeUnixOptions(tail)) return *answered;
    host::ThreadCount();  // a bad VLUMO_THREADS ends the run before anything else

    if (tail.find('+') != std::string::npos) return vlz::ShowAboutScreen();
    if (tail.find('`') != std::string::npos) {
        host::Step step("ListContainers");
        host::ListDirectory("*.vlz");
        return 0;
    }
    if (!NamesAFileToEncode(tail)) return host::ShowHelpBox(vlz::kHelpBox, tail.size());

    g.inputName = tail;
    g.typedInputName = host::TypedTail();
    g.containerName = vlz::ContainerNameFor(g.inputName);
    g.typedContainerName = vlz::ContainerNameFor(g.typedInputName);
    host::Print("encoding " + host::LowerCase(g.inputName) + " > " + host::LowerCase(g.containerName) + "...");
    EncodeFile();
    // The field keeps 12 characters of the name: say under which name the
    // file comes back, so the lost end is no surprise at the restore.
    if (vlz::StripDirectory(g.inputName).size() > vlz::kStoredNameSize)
        host::PrintErrorLine("Note: the container keeps 12 characters of the name; unvlumo restores it as " +
                             vlz::RestoredNameOf(g.header.name) + ".");
    host::PrintLine("");
    host::PrintLine("");
    host::PrintLine("(in Windows: you now can close this window)");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    g.options = host::TakeOptions(argc, argv, vlz::kOptions);
    return host::RunProgram(argc, argv, Run);
}
