// unvlumo: restores the file a .vlz container holds, into the container's
// directory, under the name stored in it.
//
// One straight pass: the command tail, a dispatch, one action, the end. On the
// decoding road ReadContainerHeader and DecodeContainer run once each and talk
// through the program-wide state below.

#include <memory>
#include <string>

#include "decoder/favourites.h"
#include "decoder/help_box.h"
#include "decoder/names.h"
#include "decoder/payload_decoder.h"
#include "encoder/coding_tree.h"
#include "encoder/container.h"
#include "host/host.h"

namespace {

struct DecoderState {
    std::string containerName;
    vlz::ContainerHeader header;
    std::string storedName;       // the header's 12 name bytes, padding included
    std::string directoryPrefix;  // where the restored file goes
    std::string outputName;
    std::unique_ptr<host::InputFile> container;
    std::uint64_t containerLength = 0;
    vlz::ContainerCheck check{};
    host::NativeLocation output;
    vlz::FrequencyTable weights{};
    vlz::DecoderTree tree;
};

DecoderState g;

// Ends the run after a message the program prints as a normal outcome.
struct RunEnded {
    int status;
};

[[noreturn]] void Invalid() {
    host::PrintLine("This is an invalid VLZ file!");
    throw RunEnded{1};
}

[[noreturn]] void Damaged() {
    throw host::RunRefused("Error: " + host::LowerCase(g.containerName) +
                           " is a damaged VLZ file; nothing restored.");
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
    explicit RestoredFile(host::AtomicOutput& out) : out_(out) {}
    void Write(std::span<const std::byte> bytes) override { out_.Write(bytes); }

private:
    host::AtomicOutput& out_;
};

void ReadContainerHeader() {
    host::Step step("ReadContainerHeader");
    host::NativeLocation where;
    try {
        where = host::LocateExisting(g.containerName);
    } catch (const host::HostError& error) {
        // A missing container is no container; nothing is created for it.
        if (error.kind() == host::FailureKind::FileNotFound) Invalid();
        throw;
    }
    g.container = std::make_unique<host::InputFile>(where.Path(), g.containerName);
    g.containerLength = g.container->Length();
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
    if (g.container->Read(std::as_writable_bytes(std::span(g.weights))) != vlz::kTableSize) Damaged();
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(g.weights), g.tree);
    if (g.tree.rootIndex == 0 && length > 0) Damaged();

    host::AtomicOutput out(g.output, g.outputName);
    ContainerPayload payload(*g.container);
    RestoredFile restored(out);
    if (unvlz::DecodePayload(g.tree, length, payload, restored) != unvlz::DecodeResult::Complete) Damaged();
    out.Commit();
    g.container.reset();
}

int DecodeRoad(const std::string& argument) {
    g.containerName = unvlz::CompleteContainerName(argument);
    ReadContainerHeader();
    g.check = vlz::CheckContainer(g.header, g.containerLength);
    if (g.check.verdict == vlz::ContainerVerdict::Invalid) Invalid();

    host::PrintLine("decoding " + host::LowerCase(g.containerName) + " > " +
                    host::LowerCase(host::TrimTrailingBlanks(g.storedName)) + "...");
    // A cut header leaves zero bytes in the stored name; the cut (or the
    // size), not the name they make, is what is wrong with such a file.
    if (g.check.verdict == vlz::ContainerVerdict::Damaged) Damaged();

    g.directoryPrefix = unvlz::DirectoryPrefix(g.containerName);
    const std::string final = unvlz::FinalComponent(g.storedName);
    g.outputName = g.directoryPrefix + final;
    {
        host::Step step("ChooseOutput");
        if (!host::ParseDosName(final))
            throw host::RunRefused("Error: the stored name \"" + final + "\" is no usable file name; nothing restored.");
        g.output = host::Locate(g.outputName);
        if (g.output.exists && host::IdentityOf(g.output.Path()) == g.container->Identity())
            throw host::RunRefused("Error: " + host::LowerCase(g.outputName) +
                                   " would replace its own container; nothing restored.");
    }
    DecodeContainer();
    host::PrintLine("done!");
    return 0;
}

int Run(const std::string& tail) {
    if (tail.empty() || tail.size() > 45 || tail.find('?') != std::string::npos) {
        unvlz::ShowHelpBox();
        return 0;
    }
    if (tail.find('~') != std::string::npos) return unvlz::ShowFavourites();
    try {
        return DecodeRoad(tail);
    } catch (const RunEnded& end) {
        return end.status;
    }
}

}  // namespace

int main(int argc, char** argv) { return host::RunProgram(argc, argv, Run); }
