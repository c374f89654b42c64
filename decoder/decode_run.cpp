#include "decoder/decode_run.h"

#include <algorithm>
#include <memory>

#include "decoder/names.h"
#include "decoder/payload_decoder.h"
#include "decoder/threaded_payload.h"
#include "encoder/coding_tree.h"
#include "encoder/container.h"
#include "host/host.h"
#include "host/output.h"
#include "host/progress.h"
#include "host/spool.h"
#include "host/thread_setting.h"

namespace unvlz {
namespace {

constexpr const char* kStandardInput = "standard input";

// The payload as it comes: from the container file, or from standard input
// on a pipe. Counts what it hands over, so that the bytes after the last
// code can be told in a stream too.
class PayloadSource : public ByteSource {
public:
    explicit PayloadSource(host::InputFile* file) : file_(file) {}
    std::size_t Read(std::span<std::byte> buffer) override {
        const std::size_t got = file_ ? file_->Read(buffer) : host::ReadStandardInput(buffer);
        delivered_ += got;
        return got;
    }
    std::uint64_t delivered() const { return delivered_; }

private:
    host::InputFile* file_;  // nullptr: standard input
    std::uint64_t delivered_ = 0;
};

class RestoredFile : public ByteSink {
public:
    RestoredFile(host::Output& out, host::Progress& progress) : out_(out), progress_(progress) {}
    void Write(std::span<const std::byte> bytes) override {
        out_.Write(bytes);
        progress_.Advance(bytes.size());
    }

private:
    host::Output& out_;
    host::Progress& progress_;
};

class DecodeRun {
public:
    DecodeRun(const DecodeRequest& request, host::RunLines& lines) : request_(request), lines_(lines) {}
    int Run();

private:
    // The steps, in the order they run.
    void ReadContainerHeader();
    void ChooseOutput();
    void DecodeContainer();

    bool FromStandardInput() const { return request_.argument.empty(); }
    bool WritesAFile() const { return !request_.toStandardOutput && !request_.onlyTesting; }
    [[noreturn]] void Invalid() const;
    [[noreturn]] void Damaged(const std::string& how = "") const;
    void RefuseWhatCannotFit() const;
    void WarnOfBytesAfterTheLastCode(std::uint64_t bitsUsed, std::uint64_t payloadLength) const;
    std::unique_ptr<host::Output> OpenOutput() const;
    std::size_t ReadContainer(std::span<std::byte> bytes);

    const DecodeRequest& request_;
    host::RunLines& lines_;
    std::string containerName_;
    std::string typedContainerName_;  // the same, in the letter case typed
    std::string shownContainerName_;  // as the lines show it
    vlz::ContainerHeader header_;
    std::string storedName_;               // the header's 12 name bytes, padding included
    std::string outputName_;               // the restored file's name as the lines show it
    host::NativeLocation containerPlace_;  // its directory, opened once: the restored file goes there
    // The container, open from the header to the end of the payload; none
    // for standard input on a pipe, which is read as it comes.
    std::unique_ptr<host::InputFile> container_;
    host::FileState containerState_;     // as it was opened
    std::uint64_t containerLength_ = 0;  // unknown (the largest value) for a stream
    vlz::ContainerCheck check_{};
    host::NativeLocation output_;
    vlz::FrequencyTable weights_{};
    vlz::DecoderTree tree_;
    host::Progress progress_;  // over the bytes restored
};

void DecodeRun::Invalid() const {
    throw host::RunRefused("Error: " + shownContainerName_ + ": This is an invalid VLZ file!");
}

void DecodeRun::Damaged(const std::string& how) const {
    throw host::RunRefused("Error: " + shownContainerName_ + " is a damaged VLZ file" +
                           (how.empty() ? "" : " (" + how + ")") + "; nothing restored.");
}

// Where the restored bytes go: the file of the stored name (or of -o),
// standard output, or, when the container is only tested, nowhere.
std::unique_ptr<host::Output> DecodeRun::OpenOutput() const {
    if (request_.onlyTesting) return std::make_unique<host::DiscardedOutput>();
    if (request_.toStandardOutput) return std::make_unique<host::StandardOutput>();
    return std::make_unique<host::AtomicOutput>(output_, outputName_);
}

// Below this size a file that does not fit is found out by its write, after
// at most this much was written and then removed; asking the file system for
// its room costs more than restoring such a file (a tmpfs adds up its use
// over every CPU under one lock, which many small files side by side wait
// on).
constexpr std::uint64_t kRoomCheckedFrom = 64 * 1024;

// The size is known from the header before a byte is written: a file larger
// than the room left where it goes would only fill the file system before it
// failed. Standard output and a test are not limited.
void DecodeRun::RefuseWhatCannotFit() const {
    if (check_.size < kRoomCheckedFrom) return;
    const std::optional<std::uint64_t> free = host::FreeBytesBeside(output_);
    if (free && check_.size > *free)
        throw host::RunRefused("Error: " + outputName_ + " would take " + std::to_string(check_.size) +
                               " bytes, but only " + std::to_string(*free) +
                               " bytes are free where it goes; nothing restored.");
}

// The writer never leaves a whole byte after the last code and its padding
// bits. Old transfers padded files to whole blocks, so such bytes are no
// reason to refuse the file; but they may as well be a sign of a changed
// payload bit that made the codes end early, and that is worth a word.
void DecodeRun::WarnOfBytesAfterTheLastCode(std::uint64_t bitsUsed, std::uint64_t payloadLength) const {
    const std::uint64_t used = (bitsUsed + 7) / 8;
    if (payloadLength <= used) return;
    const std::uint64_t left = payloadLength - used;
    lines_.PrintErrorLine("Warning: " + shownContainerName_ + " holds " + std::to_string(left) +
                          (left == 1 ? " byte" : " bytes") + " after its last code, left unused.");
}

std::size_t DecodeRun::ReadContainer(std::span<std::byte> bytes) {
    return container_ ? container_->Read(bytes) : host::ReadStandardInput(bytes);
}

void DecodeRun::ReadContainerHeader() {
    host::Step step("ReadContainerHeader");
    if (FromStandardInput()) {
        if (host::StandardInputIsFile()) container_ = host::StandardInputFile(kStandardInput);
    } else {
        try {
            containerPlace_ = host::LocateExisting(containerName_, typedContainerName_);
        } catch (const host::HostError& error) {
            // A missing container is no container; nothing is created for it.
            if (error.kind() == host::FailureKind::FileNotFound) Invalid();
            throw;
        }
        container_ = std::make_unique<host::InputFile>(containerPlace_, shownContainerName_);
    }
    if (container_) {
        containerState_ = container_->State();
        containerLength_ = containerState_.size;
        // Restored bytes appended to the container they come from (unvlumo
        // -c x >> x.vlz) would grow it while it is read.
        if (request_.toStandardOutput && host::StandardOutputIdentity() == containerState_.identity)
            throw host::RunRefused("Error: standard output is " + shownContainerName_ +
                                   " itself, the container being read; nothing written.");
    } else {
        // A stream's length shows only at its end; a cut one is found short
        // where it ends, as a cut file is.
        containerLength_ = UINT64_MAX;
    }
    vlz::HeaderBytes bytes{};  // missing header bytes read as zero
    const std::size_t got = ReadContainer(bytes);
    if (!container_ && got < bytes.size()) containerLength_ = got;
    header_ = vlz::ParseHeader(bytes);
    storedName_.assign(header_.name.begin(), header_.name.end());
}

void DecodeRun::ChooseOutput() {
    host::Step step("ChooseOutput");
    const std::string final = FinalComponent(storedName_);
    // A test holds the name to what a real run would need of it, the file
    // system aside; standard output needs no name.
    if (request_.onlyTesting && !request_.output && !host::IsUsableFinalPart(final) &&
        !host::TrimTrailingBlanks(storedName_).empty())
        throw host::RunRefused("Error: the stored name \"" + final + "\" is no usable file name; nothing restored.");
    if (!WritesAFile()) return;
    if (request_.output) {
        output_ = host::Locate(host::Utf8ToCp437(*request_.output));
        // The spelling given is the one created: -o says exactly which file.
        if (!output_.exists) output_.entry = std::string(host::SplitAtLastSeparator(*request_.output).final);
    } else {
        if (host::TrimTrailingBlanks(storedName_).empty())
            throw host::RunRefused("Error: " + shownContainerName_ +
                                   " keeps no file name (it was made from standard input); restore it with unvlumo "
                                   "-c " +
                                   typedContainerName_ + " > FILE or unvlumo -o FILE " + typedContainerName_ + ".");
        if (!host::IsUsableFinalPart(final))
            throw host::RunRefused("Error: the stored name \"" + final +
                                   "\" is no usable file name; nothing restored.");
        // Beside the container, in the directory opened when it was found;
        // among entries that differ only in case, the spelling printed wins.
        output_ = host::LocateBeside(containerPlace_, final, host::LowerCase(final));
    }
    if (output_.exists && host::IdentityOf(output_) == containerState_.identity)
        throw host::RunRefused("Error: " + outputName_ + " would replace its own container; nothing restored.");
    RefuseWhatCannotFit();
}

void DecodeRun::DecodeContainer() {
    host::Step step("DecodeContainer");
    const std::uint64_t length = check_.size;

    // The length was taken at the open; a table cut short since then would
    // leave zero weights behind and build another tree.
    if (ReadContainer(std::as_writable_bytes(std::span(weights_))) != weights_.size()) Damaged();
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(weights_), tree_);
    if (tree_.rootIndex == 0 && length > 0) Damaged();

    // A large payload on a pipe is worth copying aside for the threaded road
    // when that road has helpers enough to win back the copy; one or two (the
    // road that writes behind one helper) gain less than it costs. Not tuned
    // further: the copy and the decoding do not overlap either way. The copy
    // holds the payload alone.
    constexpr unsigned kSpooledFromHelpers = 3;
    const bool spooled = !container_ && std::min(request_.helpers, host::HelpersFor(length)) >= kSpooledFromHelpers;
    if (spooled) {
        container_ = host::SpoolStandardInput();
        containerLength_ = container_->State().size + vlz::kPayloadOffset;
    }
    const std::uint64_t payloadStart = spooled ? 0 : vlz::kPayloadOffset;

    const std::unique_ptr<host::Output> out = OpenOutput();
    RestoredFile restored(*out, progress_);
    if (lines_.Live()) progress_.Start(length);
    std::uint64_t bitsUsed = 0;
    PayloadSource payload(container_.get());
    std::uint64_t payloadLength = container_ ? containerLength_ - vlz::kPayloadOffset : 0;
    DecodeResult result;
    const unsigned helpers =
        container_ ? std::min(request_.helpers, host::HelpersFor(std::min(payloadLength, length))) : 0;
    if (helpers > 0) {
        host::InputFile& file = *container_;
        result = DecodePayloadThreaded(
            tree_, length, [&](std::uint64_t at, std::span<std::byte> b) { return file.ReadAt(payloadStart + at, b); },
            payloadLength, restored, helpers, &bitsUsed);
    } else {
        result = DecodePayload(tree_, length, payload, restored, &bitsUsed);
        if (!container_ && result == DecodeResult::Complete) {
            // The rest of the stream, for the word on bytes after the last code.
            std::vector<std::byte> rest(64 * 1024);
            while (payload.Read(rest) > 0) {
            }
            payloadLength = payload.delivered();
        }
    }
    if (result == DecodeResult::Truncated) Damaged("its payload ends before the last code");
    if (result != DecodeResult::Complete) Damaged();
    WarnOfBytesAfterTheLastCode(bitsUsed, payloadLength);
    // The restored file is as private as its container, and as old. One
    // made from a stream is new, and private to its owner's umask.
    out->Commit(container_ && !spooled ? containerState_ : host::NewFileState());
    container_.reset();
}

int DecodeRun::Run() {
    if (FromStandardInput()) {
        containerName_ = typedContainerName_ = shownContainerName_ = kStandardInput;
    } else {
        typedContainerName_ = CompleteContainerName(host::Utf8ToCp437(request_.argument));
        containerName_ = host::UpperCase(typedContainerName_);
        shownContainerName_ = host::LowerCase(containerName_);
    }
    ReadContainerHeader();
    check_ = vlz::CheckContainer(header_, containerLength_);
    if (check_.verdict == vlz::ContainerVerdict::Invalid) Invalid();

    // The restored file goes where the progress line says: the stored name's
    // final part, in lower case, in the container's directory.
    const std::string shownFinal = host::LowerCase(FinalComponent(storedName_));
    outputName_ = request_.output ? host::Utf8ToCp437(*request_.output)
                                  : host::LowerCase(DirectoryPrefix(containerName_)) + shownFinal;
    const bool quietStream = FromStandardInput();
    if (!quietStream)
        lines_.PrintLine("decoding " + shownContainerName_ + " > " + (request_.output ? outputName_ : shownFinal) +
                         "...");
    // A cut header leaves zero bytes in the stored name; the cut (or the
    // size), not the name they make, is what is wrong with such a file.
    if (check_.verdict == vlz::ContainerVerdict::Damaged) Damaged();
    ChooseOutput();
    DecodeContainer();
    if (!quietStream) lines_.PrintLine("done!");
    return 0;
}

}  // namespace

int DecodeFile(const DecodeRequest& request, host::RunLines& lines) {
    return host::RunCaught(lines, [&] {
        const auto run = std::make_unique<DecodeRun>(request, lines);
        return run->Run();
    });
}

}  // namespace unvlz
