// vlumo: compresses one file into a .vlz container beside it.
//
// One straight pass: start-up tables, the command tail, a dispatch in a fixed
// order, one action, the end. The encoding steps run once each, in order, and
// talk through the program-wide state below.

#include <algorithm>
#include <memory>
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
#include "host/host.h"
#include "host/thread_setting.h"

namespace {

// How much of the input is held at a time; nothing else grows with the file.
constexpr std::size_t kChunk = 512 * 1024;

struct EncoderState {
    std::string inputName;      // the command tail
    std::string containerName;  // the input name up to its leftmost dot, plus ".vlz"
    vlz::ContainerHeader header;
    vlz::SymbolCounts counts{};
    vlz::FrequencyTable scaledWeight{};
    vlz::EncoderTree tree;
    vlz::CodeTable codeTable;
    vlz::CodeBook codeBook;
    host::NativeLocation input;
    host::FileIdentity inputIdentity;  // the file the survey read
    std::unique_ptr<host::AtomicOutput> container;
    std::uint64_t inputLength = 0;
    std::uint64_t containerLength = 0;
};

EncoderState g;

// A small input gets a small buffer: a one-byte file should cost no more to
// encode than to copy. One byte more than the length lets growth show.
std::size_t ChunkFor(std::uint64_t length) { return static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length + 1)); }

// Below this size helper threads cost more to start than they save.
constexpr std::uint64_t kThreadedFrom = 4 * 1024 * 1024;

// Helper threads for this input: none (one thread reads and writes), or
// all but the one that writes.
unsigned HelpersFor(std::uint64_t length) {
    const unsigned threads = host::ThreadCount();
    if (threads < 2 || length < kThreadedFrom) return 0;
    return threads - 1;
}

// Thrown by NotFoundExit to end the run after its message.
struct NotFoundExitTaken {};

[[noreturn]] void NotFoundExit() {
    host::PrintLine("Error: " + g.inputName + " not found!");
    host::PrintLine("");
    host::PrintLine("");
    host::PrintLine("(in Windows: you now can close this window)");
    throw NotFoundExitTaken{};
}

[[noreturn]] void InputChanged() {
    throw host::RunRefused("Error: " + g.inputName + " changed while it was read; no container written.");
}

// Reads the input from its start to its end, chunk by chunk, handing each
// chunk to `use`. The input must hold exactly the length the survey found,
// all through: anything else means it changed while the run was reading it.
template <typename Use>
void ReadWholeInput(host::InputFile& file, std::span<std::byte> chunk, Use use) {
    std::uint64_t seen = 0;
    for (;;) {
        const std::size_t got = file.Read(chunk);
        if (got == 0) break;
        seen += got;
        if (seen > g.inputLength) InputChanged();
        use(chunk.first(got));
    }
    if (seen != g.inputLength || file.Length() != g.inputLength) InputChanged();
}

// A container that would replace its own input (DATA.VLZ, or a link to it)
// is refused before anything is touched. A container name the file system
// refuses is left for WriteHeader to report.
void RefuseSelfReplacement(const host::FileIdentity& inputIdentity) {
    try {
        const host::NativeLocation where = host::Locate(g.containerName);
        if (where.exists && host::IdentityOf(where.Path()) == inputIdentity)
            throw host::RunRefused("Error: " + g.inputName + " would be replaced by its own container; nothing written.");
    } catch (const host::HostError&) {
    }
}

void SurveyInput() {
    host::Step step("SurveyInput");
    // Existence test: any failure to find or open the input takes NotFoundExit.
    host::FileIdentity identity;
    try {
        g.input = host::LocateExisting(g.inputName);
        host::InputFile probe(g.input.Path(), g.inputName);
        identity = probe.Identity();
    } catch (const host::HostError&) {
        NotFoundExit();
    }
    RefuseSelfReplacement(identity);

    host::InputFile file(g.input.Path(), g.inputName);
    g.inputIdentity = file.Identity();
    g.inputLength = file.Length();
    g.header.uncompressedSize = static_cast<double>(g.inputLength);
    if (const unsigned helpers = HelpersFor(g.inputLength)) {
        g.counts = vlz::CountSlices([&](std::uint64_t at, std::span<std::byte> b) { return file.ReadAt(at, b); },
                                    g.inputLength, helpers, [] { InputChanged(); });
        if (file.Length() != g.inputLength) InputChanged();
    } else {
        std::vector<std::byte> chunk(ChunkFor(g.inputLength));
        ReadWholeInput(file, chunk, [](std::span<const std::byte> bytes) { vlz::CountSymbols(bytes, g.counts); });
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
    g.header.magic = vlz::kMagic;
    g.header.mark = vlz::kMark;
    g.header.version = vlz::kVersion;
    // The old container, if any, stays in place until the new one is complete.
    g.container = std::make_unique<host::AtomicOutput>(host::Locate(g.containerName), g.containerName);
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
    // The same file as surveyed, not another one put under its name since.
    host::InputFile file(g.input.Path(), g.inputName);
    if (!(file.Identity() == g.inputIdentity) || file.Length() != g.inputLength) InputChanged();

    vlz::BitPacker packer(g.codeBook);
    if (const unsigned helpers = HelpersFor(g.inputLength)) {
        vlz::PackSlices(
            packer, [&](std::uint64_t at, std::span<std::byte> b) { return file.ReadAt(at, b); }, g.inputLength,
            helpers, [] { InputChanged(); }, [](std::span<const std::byte> bytes) { g.container->Write(bytes); });
        if (file.Length() != g.inputLength) InputChanged();
        g.containerLength = g.container->Written();
        g.container->Commit();
        g.container.reset();
        return;
    }
    std::vector<std::byte> chunk(ChunkFor(g.inputLength));
    std::vector<std::byte> packed(vlz::BitPacker::MaxOutput(chunk.size()));
    ReadWholeInput(file, chunk, [&](std::span<const std::byte> bytes) {
        const vlz::PackResult result = packer.Pack(bytes, std::span<std::byte>(packed));
        if (!result.complete) InputChanged();
        g.container->Write(std::span(packed).first(result.written));
    });
    g.container->Write(std::span(packed).first(packer.Finish(packed.data())));
    g.containerLength = g.container->Written();
    g.container->Commit();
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

int Run(const std::string& tail) {
    host::ThreadCount();  // a bad VLUMO_THREADS ends the run before anything else

    if (tail.find('+') != std::string::npos) return vlz::ShowAboutScreen();
    if (tail.find('`') != std::string::npos) {
        host::Step step("ListContainers");
        host::ListDirectory("*.vlz");
        return 0;
    }
    if (tail.find('?') != std::string::npos || tail.empty() || tail.size() > 45) {
        vlz::ShowHelpBox();
        return 0;
    }

    g.inputName = tail;
    g.containerName = vlz::ContainerNameFor(g.inputName);
    host::Print("encoding " + host::LowerCase(g.inputName) + " > " + host::LowerCase(g.containerName) + "...");
    g.header.name = vlz::StoredNameField(vlz::StripDirectory(g.inputName));
    try {
        EncodeFile();
    } catch (const NotFoundExitTaken&) {
        return 1;
    }
    host::PrintLine("");
    host::PrintLine("");
    host::PrintLine("(in Windows: you now can close this window)");
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return host::RunProgram(argc, argv, Run); }
