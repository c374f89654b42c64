// unvlumo: restores the file a .vlz container holds, into the container's
// directory, under the name stored in it.
//
// One straight pass: the command tail, a dispatch, one action, the end. On the
// decoding road ReadContainerHeader and DecodeContainer run once each and talk
// through the program-wide state below.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "decoder/favourites.h"
#include "decoder/help_box.h"
#include "decoder/names.h"
#include "decoder/payload_decoder.h"
#include "decoder/threaded_payload.h"
#include "decoder/usage.h"
#include "encoder/coding_tree.h"
#include "encoder/container.h"
#include "host/host.h"
#include "host/output.h"
#include "host/progress.h"
#include "host/thread_setting.h"
#include "host/unix_face.h"

namespace {

struct DecoderState {
    std::string containerName;
    std::string typedContainerName;  // the same, in the letter case typed
    vlz::ContainerHeader header;
    std::string storedName;       // the header's 12 name bytes, padding included
    std::string directoryPrefix;  // where the restored file goes
    std::string outputName;
    std::unique_ptr<host::InputFile> container;
    host::FileState containerState;  // as it was opened
    std::uint64_t containerLength = 0;
    vlz::ContainerCheck check{};
    host::NativeLocation output;
    vlz::FrequencyTable weights{};
    vlz::DecoderTree tree;
    host::TakenOptions options;  // the Unix "--" options, taken out of the arguments
    host::Progress progress;     // over the bytes restored
};

DecoderState g;

[[noreturn]] void Invalid() {
    host::PrintLine("This is an invalid VLZ file!");
    throw host::RunEnded{1};
}

[[noreturn]] void Damaged(const std::string& how = "") {
    throw host::RunRefused("Error: " + host::LowerCase(g.containerName) + " is a damaged VLZ file" +
                           (how.empty() ? "" : " (" + how + ")") + "; nothing restored.");
}

bool ToStandardOutput() { return g.options.Has(host::kOptionStdout); }
bool OnlyTesting() { return g.options.Has(host::kOptionTest); }

// Where the restored bytes go: the file of the stored name, standard output,
// or, when the container is only tested, nowhere.
std::unique_ptr<host::Output> OpenOutput() {
    if (OnlyTesting()) return std::make_unique<host::DiscardedOutput>();
    if (ToStandardOutput()) return std::make_unique<host::StandardOutput>();
    return std::make_unique<host::AtomicOutput>(g.output, g.outputName);
}

// The writer never leaves a whole byte after the last code and its padding
// bits. Old transfers padded files to whole blocks, so such bytes are no
// reason to refuse the file; but they may as well be a sign of a changed
// payload bit that made the codes end early, and that is worth a word.
void WarnOfBytesAfterTheLastCode(std::uint64_t bitsUsed) {
    const std::uint64_t payload = g.containerLength - vlz::kPayloadOffset;
    const std::uint64_t used = (bitsUsed + 7) / 8;
    if (payload <= used) return;
    const std::uint64_t left = payload - used;
    host::PrintErrorLine("Warning: " + host::LowerCase(g.containerName) + " holds " + std::to_string(left) +
                         (left == 1 ? " byte" : " bytes") + " after its last code, left unused.");
}

class ContainerPayload : public unvlz::ByteSource {
public:
    explicit ContainerPayload(host::InputFile& file) : file_(file) {}
    std::size_t Read(std::span<std::byte> buffer) override { return file_.Read(buffer); }

private:
    host::InputFile& file_;
};

class RestoredFile : public unvlz::ByteSink {
public:
    explicit RestoredFile(host::Output& out) : out_(out) {}
    void Write(std::span<const std::byte> bytes) override {
        out_.Write(bytes);
        g.progress.Advance(bytes.size());
    }

private:
    host::Output& out_;
};

void ReadContainerHeader() {
    host::Step step("ReadContainerHeader");
    host::NativeLocation where;
    try {
        where = host::LocateExisting(g.containerName, g.typedContainerName);
    } catch (const host::HostError& error) {
        // A missing container is no container; nothing is created for it.
        if (error.kind() == host::FailureKind::FileNotFound) Invalid();
        throw;
    }
    g.container = std::make_unique<host::InputFile>(where.Path(), g.containerName);
    g.containerState = g.container->State();
    g.containerLength = g.containerState.size;
    vlz::HeaderBytes bytes{};  // missing header bytes read as zero
    g.container->Read(bytes);
    g.header = vlz::ParseHeader(bytes);
    g.storedName.assign(g.header.name.begin(), g.header.name.end());
}

void DecodeContainer() {
    host::Step step("DecodeContainer");
    const std::uint64_t length = g.check.size;

    // The length was taken at the open; a table cut short since then would
    // leave zero weights behind and build another tree.
    if (g.container->Read(std::as_writable_bytes(std::span(g.weights))) != vlz::kWeightTableSize) Damaged();
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(g.weights), g.tree);
    if (g.tree.rootIndex == 0 && length > 0) Damaged();

    const std::unique_ptr<host::Output> out = OpenOutput();
    ContainerPayload payload(*g.container);
    RestoredFile restored(*out);
    g.progress.Start(length);
    std::uint64_t bitsUsed = 0;
    const std::uint64_t payloadLength = g.containerLength - vlz::kPayloadOffset;
    unvlz::DecodeResult result;
    if (const unsigned helpers = host::HelpersFor(std::min(payloadLength, length))) {
        host::InputFile& file = *g.container;
        result = unvlz::DecodePayloadThreaded(
            g.tree, length,
            [&](std::uint64_t at, std::span<std::byte> b) { return file.ReadAt(vlz::kPayloadOffset + at, b); },
            payloadLength, restored, helpers, &bitsUsed);
    } else {
        result = unvlz::DecodePayload(g.tree, length, payload, restored, &bitsUsed);
    }
    if (result == unvlz::DecodeResult::Truncated) Damaged("its payload ends before the last code");
    if (result != unvlz::DecodeResult::Complete) Damaged();
    WarnOfBytesAfterTheLastCode(bitsUsed);
    // The restored file is as private as its container, and as old.
    out->Commit(g.containerState);
    g.container.reset();
}

int DecodeRoad(const std::string& argument) {
    g.containerName = unvlz::CompleteContainerName(argument);
    g.typedContainerName = unvlz::CompleteContainerName(host::TypedTail());
    ReadContainerHeader();
    g.check = vlz::CheckContainer(g.header, g.containerLength);
    if (g.check.verdict == vlz::ContainerVerdict::Invalid) Invalid();

    // The restored file goes where the progress line says: the stored name's
    // final part, in lower case, in the container's directory.
    const std::string final = unvlz::FinalComponent(g.storedName);
    const std::string shownFinal = host::LowerCase(final);
    host::PrintLine("decoding " + host::LowerCase(g.containerName) + " > " + shownFinal + "...");
    // A cut header leaves zero bytes in the stored name; the cut (or the
    // size), not the name they make, is what is wrong with such a file.
    if (g.check.verdict == vlz::ContainerVerdict::Damaged) Damaged();

    g.directoryPrefix = unvlz::DirectoryPrefix(g.containerName);
    g.outputName = g.directoryPrefix + final;
    {
        host::Step step("ChooseOutput");
        // Standard output needs no name; a test holds the name to what a
        // real run would need of it, the file system aside.
        if (!host::IsUsableFinalPart(final) && !ToStandardOutput())
            throw host::RunRefused("Error: the stored name \"" + final +
                                   "\" is no usable file name; nothing restored.");
        if (!ToStandardOutput() && !OnlyTesting()) {
            // Among entries that differ only in case, the spelling printed wins.
            g.output = host::Locate(g.outputName, unvlz::DirectoryPrefix(g.typedContainerName) + shownFinal);
            if (g.output.exists && host::IdentityOf(g.output.Path()) == g.containerState.identity)
                throw host::RunRefused("Error: " + host::LowerCase(g.outputName) +
                                       " would replace its own container; nothing restored.");
        }
    }
    DecodeContainer();
    host::PrintLine("done!");
    return 0;
}

// Whether the dispatch below shows the help box for this tail, and whether
// it takes the decoding road.
bool AsksForHelp(const std::string& tail) {
    return tail.empty() || tail.size() > host::kCommandTailLimit || tail.find('?') != std::string::npos;
}
bool NamesAContainer(const std::string& tail) { return !AsksForHelp(tail) && tail.find('~') == std::string::npos; }

// The Unix options, before the dispatch: --help and --version answer and end
// the run; --stdout and --test belong to the decoding road alone, and
// --stdout sends the lines to standard error.
std::optional<int> TakeUnixOptions(const std::string& tail) {
    if (const auto answered = host::AnswerInformationOptions(g.options, unvlz::kUnixFace)) return answered;
    if (ToStandardOutput() && OnlyTesting())
        host::RefuseOption(unvlz::kUnixFace, "--test writes nothing, so --stdout has no use with it");
    if ((ToStandardOutput() || OnlyTesting()) && !NamesAContainer(tail))
        host::RefuseOption(unvlz::kUnixFace,
                           std::string(ToStandardOutput() ? "--stdout" : "--test") + " needs the name of a container");
    if (ToStandardOutput()) host::TakeStandardOutputForData(unvlz::kUnixFace, "the restored file");
    return std::nullopt;
}

int Run(const std::string& tail) {
    if (const auto answered = TakeUnixOptions(tail)) return *answered;
    host::ThreadCount();  // a bad VLUMO_THREADS ends the run before anything else
    if (AsksForHelp(tail)) return host::ShowHelpBox(unvlz::kHelpBox, tail.size());
    if (tail.find('~') != std::string::npos) return unvlz::ShowFavourites();
    return DecodeRoad(tail);
}

}  // namespace

int main(int argc, char** argv) {
    g.options = host::TakeOptions(argc, argv, unvlz::kOptions);
    return host::RunProgram(argc, argv, Run);
}
