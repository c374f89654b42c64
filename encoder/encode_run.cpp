#include "encoder/encode_run.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "encoder/codes.h"
#include "encoder/coding_tree.h"
#include "encoder/container.h"
#include "encoder/names.h"
#include "encoder/pack_slices.h"
#include "encoder/packer.h"
#include "encoder/rate.h"
#include "encoder/survey.h"
#include "encoder/survey_slices.h"
#include "host/host.h"
#include "host/output.h"
#include "host/progress.h"
#include "host/spool.h"
#include "host/thread_setting.h"

namespace vlz {
namespace {

// How much of the input is held at a time; nothing else grows with the file.
constexpr std::size_t kChunk = 512 * 1024;

// A small input gets a small buffer: a one-byte file should cost no more to
// encode than to copy. One byte more than the length lets growth show.
std::size_t ChunkFor(std::uint64_t length) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length + 1));
}

constexpr const char* kStandardInput = "standard input";

class EncodeRun {
public:
    EncodeRun(const EncodeRequest& request, host::RunLines& lines) : request_(request), lines_(lines) {}
    int Run();

private:
    // The steps, in the order they run.
    void SurveyInput();
    void BuildTree();
    void DeriveCodes();
    void WriteHeader();
    void WriteFrequencyTable();
    void PackPayload();
    void ReportRate();

    bool FromStandardInput() const { return request_.argument.empty(); }
    void OpenInput();
    [[noreturn]] void NotFoundExit(const host::HostError& error);
    std::string WhatTheInputIs(const host::HostError& error) const;
    [[noreturn]] void InputChanged() const;
    void CheckInputUnchanged() const;
    ReadAt InputAt() const;
    template <typename Use>
    void ReadWholeInput(std::span<std::byte> chunk, Use use);
    host::NativeLocation ContainerPlace() const;
    void CheckContainerPlace();
    void RefuseReplacingAnotherFile(const host::NativeLocation& place) const;
    void RefuseOutputOntoInput() const;

    const EncodeRequest& request_;
    host::RunLines& lines_;
    std::string inputName_;           // upper case, as a PC command tail gives it
    std::string typedInputName_;      // the same, as typed: messages name the file so
    std::string containerName_;       // the input name up to the leftmost dot of its final part, plus ".vlz"
    std::string typedContainerName_;  // the same, in the letter case typed
    std::string shownContainerName_;  // as the lines show it
    ContainerHeader header_;
    SymbolCounts counts_{};
    FrequencyTable scaledWeight_{};
    EncoderTree tree_;
    CodeTable codeTable_;
    CodeBook codeBook_;
    host::NativeLocation input_;
    // Open from the existence test to the end of the packing: both reads go
    // through this one descriptor, so they read one file, whatever is put
    // under its name meanwhile.
    std::unique_ptr<host::InputFile> inputFile_;
    host::FileState inputState_;  // the input as it was before the survey read it
    bool spooled_ = false;        // standard input on a pipe, read from its copy
    std::optional<host::NativeLocation> containerPlace_;
    std::unique_ptr<host::Output> container_;
    std::uint64_t inputLength_ = 0;
    std::uint64_t containerLength_ = 0;
    host::Progress progress_;  // over both reads of the input
};

// What an entry that could not be opened really is, for the line that
// follows "not found"; empty when there is no such entry at all.
std::string EncodeRun::WhatTheInputIs(const host::HostError& error) const {
    const std::string& name = typedInputName_;
    // "..", "." or a name ending in a separator, in a directory that is there.
    if (error.kind() == host::FailureKind::BadFileName) return name + " names a directory, not a file.";
    if (!input_.exists) return "";
    switch (host::KindOfEntry(input_)) {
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

void EncodeRun::NotFoundExit(const host::HostError& error) {
    lines_.PrintErrorLine("Error: " + typedInputName_ + " not found!");
    if (const std::string what = WhatTheInputIs(error); !what.empty()) lines_.PrintErrorLine(what);
    lines_.PrintLine("");
    lines_.PrintLine("");
    lines_.PrintLine("(in Windows: you now can close this window)");
    throw host::RunEnded{1};
}

void EncodeRun::InputChanged() const {
    throw host::RunRefused("Error: " + typedInputName_ + " changed while it was read; no container written.");
}

// After a whole read: the input is still the version the survey began with.
void EncodeRun::CheckInputUnchanged() const {
    if (!inputFile_->State().SameVersionAs(inputState_)) InputChanged();
}

// The input read by position, for helper threads reading slices side by side.
ReadAt EncodeRun::InputAt() const {
    return [this](std::uint64_t at, std::span<std::byte> bytes) { return inputFile_->ReadAt(at, bytes); };
}

// Reads the input from its start to its end, chunk by chunk, handing each
// chunk to `use`. The input must hold exactly the length the survey found,
// all through, and be the same version of the file at the end as before the
// survey (its size and its times to the nanosecond): anything else means it
// changed while the run was reading it, also by a write in place.
template <typename Use>
void EncodeRun::ReadWholeInput(std::span<std::byte> chunk, Use use) {
    host::InputFile& file = *inputFile_;
    std::uint64_t seen = 0;
    for (;;) {
        const std::size_t got = file.Read(chunk);
        if (got == 0) break;
        seen += got;
        if (seen > inputLength_) InputChanged();
        use(chunk.first(got));
        progress_.Advance(got);
        // A short read has met the end of the file: no need to ask again.
        if (got < chunk.size()) break;
    }
    if (seen != inputLength_) InputChanged();
    CheckInputUnchanged();
}

// The container goes into the directory the input was found in, the one
// opened then: never into whatever the path names by the time it is
// written. A container -o names is found by its own path.
host::NativeLocation EncodeRun::ContainerPlace() const {
    if (request_.output) {
        host::NativeLocation place = host::Locate(host::Utf8ToCp437(*request_.output));
        // The spelling given is the one created: -o says exactly which file.
        if (!place.exists) place.entry = std::string(host::SplitAtLastSeparator(*request_.output).final);
        return place;
    }
    return host::LocateBeside(input_, StripDirectory(containerName_), StripDirectory(typedContainerName_));
}

// A container name that already holds something else is kept unless the
// run is forced: a container of another file (its stored name differs from
// the one this run writes), or a file that is no container at all. The old
// container of the same file is what a run brings up to date.
void EncodeRun::RefuseReplacingAnotherFile(const host::NativeLocation& place) const {
    if (request_.force || !place.exists) return;
    ContainerHeader old;
    std::uint64_t length = 0;
    try {
        host::InputFile file(place, shownContainerName_);
        length = file.State().size;
        HeaderBytes bytes{};  // missing bytes read as zero
        file.Read(bytes);
        old = ParseHeader(bytes);
    } catch (const host::HostError& error) {
        // A directory or a device is refused when the new file is made, as
        // before. A file that cannot be read may hold anything: it is kept.
        if (error.kind() == host::FailureKind::NotAFile || host::KindOfEntry(place) != host::EntryKind::File) return;
        throw host::RunRefused("Error: " + shownContainerName_ + " cannot be read (" + host::Describe(error.kind()) +
                               "), so what it holds is unknown, and it is kept; nothing written (vlumo --force "
                               "replaces it).");
    }
    if (CheckContainer(old, length).verdict == ContainerVerdict::Invalid)
        throw host::RunRefused("Error: " + shownContainerName_ +
                               " is no VLZ container and is kept; nothing written (vlumo --force replaces it).");
    if (old.name != header_.name)
        throw host::RunRefused("Error: " + shownContainerName_ + " holds another file, " + RestoredNameOf(old.name) +
                               ", and is kept; nothing written (vlumo --force replaces it, or -o FILE names "
                               "another container).");
}

// A container that would replace its own input (DATA.VLZ, or a link to it)
// is refused before anything is touched, and so is one that would replace a
// container of another file. A container name the file system refuses is
// left for WriteHeader to report.
void EncodeRun::CheckContainerPlace() {
    try {
        containerPlace_ = ContainerPlace();
    } catch (const host::HostError&) {
        return;
    }
    if (containerPlace_->exists && host::IdentityOf(*containerPlace_) == inputState_.identity)
        throw host::RunRefused("Error: " + typedInputName_ +
                               " would be replaced by its own container; nothing written.");
    RefuseReplacingAnotherFile(*containerPlace_);
}

// Standard output that is the input itself (vlumo -c f >> f) would grow the
// file while it is read: refused before a byte is written.
void EncodeRun::RefuseOutputOntoInput() const {
    if (host::StandardOutputIdentity() == inputState_.identity)
        throw host::RunRefused("Error: standard output is " + typedInputName_ +
                               " itself, the file being encoded; nothing written.");
}

// The existence test: any failure to find or open the input takes
// NotFoundExit. Standard input is there by definition; one that is no
// regular file is copied aside as it is counted.
void EncodeRun::OpenInput() {
    if (FromStandardInput()) {
        // Read twice like a file: as it is where it is one, else from a copy.
        spooled_ = !host::StandardInputIsFile();
        inputFile_ = spooled_ ? host::SpoolStandardInput() : host::StandardInputFile(kStandardInput);
        inputState_ = inputFile_->State();
        return;
    }
    try {
        input_ = host::LocateExisting(inputName_, typedInputName_);
        inputFile_ = std::make_unique<host::InputFile>(input_, typedInputName_);
        inputState_ = inputFile_->StateToCompare();
    } catch (const host::HostError& error) {
        NotFoundExit(error);
    }
}

void EncodeRun::SurveyInput() {
    host::Step step("SurveyInput");
    if (host::HoldsControlCharacter(inputName_))
        throw host::RunRefused("Error: " + typedInputName_ +
                               " holds a control character (or a character with no CP437 form), which no file "
                               "name may hold; nothing encoded.");
    OpenInput();
    if (request_.toStandardOutput)
        RefuseOutputOntoInput();
    else
        CheckContainerPlace();

    inputLength_ = inputState_.size;
    if (lines_.Live()) progress_.Start(2 * inputLength_);
    if (const unsigned helpers = std::min(request_.helpers, host::HelpersFor(inputLength_))) {
        std::uint64_t counted = 0;  // what the progress figure has been told
        counts_ = CountSlices(
            InputAt(), inputLength_, helpers, [this] { InputChanged(); },
            [&](std::uint64_t bytes) {
                progress_.Advance(bytes - counted);
                counted = bytes;
            });
        progress_.Advance(inputLength_ - counted);
        CheckInputUnchanged();
    } else {
        std::vector<std::byte> chunk(ChunkFor(inputLength_));
        ReadWholeInput(chunk, [this](std::span<const std::byte> bytes) { CountSymbols(bytes, counts_); });
    }
    scaledWeight_ = ScaleWeights(counts_, inputLength_);
}

void EncodeRun::BuildTree() {
    host::Step step("BuildTree");
    BuildCodingTree(std::span<const std::uint8_t, 256>(scaledWeight_), tree_);
}

void EncodeRun::DeriveCodes() {
    host::Step step("DeriveCodes");
    codeTable_ = DeriveCodeTable(tree_);
    codeBook_ = MakeCodeBook(codeTable_, scaledWeight_);
}

void EncodeRun::WriteHeader() {
    host::Step step("WriteHeader");
    header_.uncompressedSize = static_cast<double>(inputLength_);
    // The old container, if any, stays in place until the new one is complete.
    if (request_.toStandardOutput) {
        container_ = std::make_unique<host::StandardOutput>();
    } else {
        const host::NativeLocation place = containerPlace_ ? *containerPlace_ : ContainerPlace();
        container_ = std::make_unique<host::AtomicOutput>(place, shownContainerName_);
    }
    const HeaderBytes bytes = SerializeHeader(header_);
    container_->Write(bytes);
}

void EncodeRun::WriteFrequencyTable() {
    host::Step step("WriteFrequencyTable");
    container_->Write(std::as_bytes(std::span(scaledWeight_)));
}

void EncodeRun::PackPayload() {
    host::Step step("PackPayload");
    BitPacker packer(codeBook_, inputLength_);
    if (const unsigned helpers = std::min(request_.helpers, host::HelpersFor(inputLength_))) {
        PackSlices(
            packer, InputAt(), inputLength_, helpers, [this] { InputChanged(); },
            [this](std::span<const std::byte> bytes) { container_->Write(bytes); },
            [this](std::size_t bytes) { progress_.Advance(bytes); });
        CheckInputUnchanged();
    } else {
        std::vector<std::byte> chunk(ChunkFor(inputLength_));
        std::vector<std::byte> packed(BitPacker::MaxOutput(chunk.size()));
        inputFile_->Rewind();
        ReadWholeInput(chunk, [&](std::span<const std::byte> bytes) {
            const PackResult result = packer.Pack(bytes, std::span<std::byte>(packed));
            if (!result.complete) InputChanged();
            container_->Write(std::span(packed).first(result.written));
        });
        container_->Write(std::span(packed).first(packer.Finish(packed.data())));
    }
    inputFile_.reset();
    containerLength_ = container_->Written();
    // The container is as private as its input, and as old; one made from a
    // pipe is new.
    container_->Commit(spooled_ ? host::NewFileState() : inputState_);
    container_.reset();
}

void EncodeRun::ReportRate() {
    host::Step step("ReportRate");
    lines_.PrintLine(RateText(inputLength_, containerLength_));
}

int EncodeRun::Run() {
    if (FromStandardInput()) {
        typedInputName_ = kStandardInput;
        inputName_ = kStandardInput;
        header_.name = StoredNameField(host::UpperCase(host::Utf8ToCp437(request_.storedName)));
    } else {
        typedInputName_ = host::Utf8ToCp437(request_.argument);
        inputName_ = host::UpperCase(typedInputName_);
        header_.name = StoredNameField(StripDirectory(inputName_));
    }
    containerName_ = ContainerNameFor(inputName_);
    typedContainerName_ = ContainerNameFor(typedInputName_);
    shownContainerName_ = request_.output && !request_.toStandardOutput ? host::Utf8ToCp437(*request_.output)
                                                                        : host::LowerCase(containerName_);
    // A stream has no name to show, and a filter says nothing.
    const bool quietStream = FromStandardInput();
    if (!quietStream) lines_.Print("encoding " + host::LowerCase(inputName_) + " > " + shownContainerName_ + "...");

    SurveyInput();
    BuildTree();
    DeriveCodes();
    WriteHeader();
    WriteFrequencyTable();
    PackPayload();
    if (quietStream) return 0;
    ReportRate();

    // The field keeps 12 characters of the name: say under which name the
    // file comes back, so the lost end is no surprise at the restore.
    if (StripDirectory(inputName_).size() > kStoredNameSize)
        lines_.PrintErrorLine("Note: the container keeps 12 characters of the name; unvlumo restores it as " +
                              RestoredNameOf(header_.name) + ".");
    lines_.PrintLine("");
    lines_.PrintLine("");
    lines_.PrintLine("(in Windows: you now can close this window)");
    return 0;
}

}  // namespace

int EncodeFile(const EncodeRequest& request, host::RunLines& lines) {
    return host::RunCaught(lines, [&] {
        // Large tables: on the heap, whatever the thread's stack.
        const auto run = std::make_unique<EncodeRun>(request, lines);
        return run->Run();
    });
}

}  // namespace vlz
