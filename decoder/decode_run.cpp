#include "decoder/decode_run.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "decoder/payload_decoder.h"
#include "decoder/restored_names.h"
#include "decoder/source_from.h"
#include "decoder/threaded_payload.h"
#include "encoder/coding_tree.h"
#include "encoder/container.h"
#include "encoder/name_trailer.h"
#include "host/checksum_beside.h"
#include "host/destination.h"
#include "host/host.h"
#include "host/input_stream.h"
#include "host/new_file.h"
#include "host/output.h"
#include "host/progress.h"
#include "host/shown_name.h"
#include "host/spool.h"
#include "host/thread_setting.h"

namespace unvlz {
namespace {

// The most payload bytes a container may have: each of its `size` bytes
// takes at most the tree's longest code. A stream is never read past this.
std::uint64_t PayloadBound(const vlz::DecoderTree& tree, std::uint64_t size) {
    // size is at most 2^53 and a code at most kLongestCodeBits (255) bits:
    // no overflow.
    const unsigned longest = tree.rootIndex == 0 ? 0 : MeasureCodes(tree).longest;
    return (size * longest + 7) / 8;
}

// The trailer codes that ended before it, or ran on into it, belong to
// (vlz::FirstTrailerOrContainerIn): looked for from `tail`, the payload's
// last bytes, on through at most `most` bytes more that `next` gives in
// order. Gives it, and how far past the tail's end it ends (0 where it ends
// within the tail).
struct TrailerAfterTheCodes {
    vlz::NameTrailer trailer;
    std::uint64_t end = 0;
};
std::optional<TrailerAfterTheCodes> TrailerAmong(std::span<const std::byte> tail, std::uint64_t most,
                                                 const std::function<std::size_t(std::span<std::byte>)>& next) {
    // Pieces overlap by the longer of a trailer and a header, less a byte:
    // one cut between two pieces is whole in the later one.
    constexpr std::size_t kPiece = 256 * 1024;
    constexpr std::size_t kOverlap = std::max(vlz::kMostTrailerBytes, vlz::kHeaderSize) - 1;
    std::vector<std::byte> window(kOverlap + kPiece);
    const std::size_t kept = std::min(tail.size(), kOverlap);
    if (kept > 0) std::memcpy(window.data(), tail.data() + tail.size() - kept, kept);
    std::size_t held = kept;
    std::uint64_t read = 0;  // bytes `next` gave: the window's last byte is the last of them
    while (most > 0) {
        const std::size_t got =
            next(std::span(window).subspan(held, static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, most))));
        if (got == 0) break;
        most -= got;
        held += got;
        read += got;
        const vlz::TrailerSearch found = vlz::FirstTrailerOrContainerIn(std::span(window).first(held));
        if (found.container) return std::nullopt;
        if (found.trailer) {
            const std::size_t after = held - found.end;  // the window's bytes past the trailer
            return TrailerAfterTheCodes{*found.trailer, read > after ? read - after : 0};
        }
        const std::size_t keep = std::min(held, kOverlap);
        std::memmove(window.data(), window.data() + held - keep, keep);
        held = keep;
    }
    return std::nullopt;
}

// A payload read from a stream; counts what it hands over, so that what the
// decoder read ahead of the payload's end can be given back.
class StreamPayload : public ByteSource {
public:
    explicit StreamPayload(host::InputStream& stream) : stream_(stream) {}
    std::size_t Read(std::span<std::byte> buffer) override {
        const std::size_t got = stream_.Read(buffer);
        delivered_ += got;
        return got;
    }
    std::uint64_t delivered() const { return delivered_; }

private:
    host::InputStream& stream_;
    std::uint64_t delivered_ = 0;
};

class RestoredBytes : public ByteSink {
public:
    RestoredBytes(host::Output& out, host::Progress& progress, host::ChecksumBeside* checksum)
        : out_(out), progress_(progress), checksum_(checksum) {}
    void Write(std::span<const std::byte> bytes) override {
        if (checksum_)
            checksum_->WriteAndAdd(bytes, [&] { out_.Write(bytes); });
        else
            out_.Write(bytes);
        progress_.Advance(bytes.size());
    }

private:
    host::Output& out_;
    host::Progress& progress_;
    host::ChecksumBeside* checksum_;
};

// What is left of a run once its file is complete: putting it in place,
// and the last line.
struct Pending {
    std::unique_ptr<host::NewFile> restored;
    std::string shownContainer;
    std::string shownOutput;
    bool force = false;
    bool quiet = false;
    host::RunOutcome used;  // the container, for --rm: where it is, and which file it was
};

class DecodeRun {
public:
    DecodeRun(const DecodeRequest& request, host::RunLines& lines) : request_(request), lines_(lines) {}
    void Run();
    std::unique_ptr<Pending> TakePending() { return std::move(pending_); }

private:
    // The steps, in the order they run.
    void ReadContainerHeader();
    void ChooseOutput();
    void DecodeContainer();
    // DecodeContainer's phases, for each container in turn, then once.
    void ReadNextHeader();
    void ReadCodingTree(vlz::DecoderTree& tree);
    void RestorePayload(const vlz::DecoderTree& tree);
    void CheckTrailer(std::uint64_t from);
    void NameAfterOwnTrailer();
    void CommitOutput();

    bool FromStandardInput() const { return request_.argument.empty(); }
    bool WritesAFile() const { return !request_.toStandardOutput && !request_.onlyTesting; }
    bool Quiet() const { return FromStandardInput(); }
    [[noreturn]] void Invalid() const;
    [[noreturn]] void Damaged(const std::string& how = "") const;
    void ReadHeaderAt(std::uint64_t start);
    RestoredName RestoredNameNow() const;
    std::string NameToRestore() const;
    void AimBeside(const std::string& name);
    void RefuseOwnContainer() const;
    void RefuseWhatCannotFit() const;
    std::unique_ptr<host::Output> OpenOutput();
    DecodeResult DecodePayloadFromFile(const vlz::DecoderTree& tree, ByteSink& sink, std::uint64_t* bitsUsed);
    DecodeResult DecodePayloadFromStream(const vlz::DecoderTree& tree, ByteSink& sink, std::uint64_t* bitsUsed);
    void LookAfterThePayload(std::uint64_t payloadBytes);
    void LookAfterThePayloadInTheStream();
    void WarnOfBytesAfterTheLastCode(std::uint64_t left) const;

    const DecodeRequest& request_;
    host::RunLines& lines_;
    std::string typedContainer_;           // the argument, ".vlz" added where it holds no dot
    std::string shownContainer_;           // as the progress line shows it (lower case, as a PC shows it)
    std::string named_;                    // as messages name it: as typed
    host::NativeLocation containerPlace_;  // its directory, opened once: the restored file goes there
    // The container, open from the header to the end of the payload; none
    // for standard input on a pipe, which is read as it comes (stream_).
    std::unique_ptr<host::InputFile> container_;
    host::InputStream* stream_ = nullptr;
    host::FileState containerState_;     // as it was opened
    std::uint64_t containerLength_ = 0;  // unknown (the largest value) for a stream
    // The container being decoded: where it starts in the file, its header,
    // the trailer found at the file's end (a hint: whether it is this
    // container's own shows once the payload's end is known), and the
    // trailer it really has.
    std::uint64_t start_ = 0;
    vlz::ContainerHeader header_;
    vlz::ContainerCheck check_{};
    std::optional<vlz::FoundTrailer> endTrailer_;
    std::optional<vlz::NameTrailer> trailer_;
    // The trailer at the file's end, looked for once: every container of
    // the file starts from it.
    std::optional<vlz::FoundTrailer> fileEndTrailer_;
    // What follows the container in the file or stream.
    bool anotherContainer_ = false;
    std::uint64_t nextStart_ = 0;
    std::uint64_t consumed_ = 0;         // where the bytes of the containers decoded end
    std::uint64_t payloadRoomLeft_ = 0;  // of a stream's payload bound, past where its codes ended
    std::size_t payloadTailGiven_ = 0;   // the payload's last bytes, given back to the stream after it
    std::string restoredName_;           // the restored file's final name part, as it is made
    std::string shownOutput_;            // as the lines show it
    std::string shownDirectory_;         // the container's directory as typed, for shownOutput_
    host::NativeLocation output_;
    std::unique_ptr<host::Output> out_;
    host::NewFile* restored_ = nullptr;  // out_, where it is a file
    host::ChecksumBeside checksum_;
    bool checksummed_ = false;  // the checksum of every restored byte is in checksum_
    host::Progress progress_;   // over the bytes restored
    std::unique_ptr<Pending> pending_;
};

void DecodeRun::Invalid() const { throw host::RunRefused("unvlumo: " + named_ + ": This is an invalid VLZ file!"); }

void DecodeRun::Damaged(const std::string& how) const {
    throw host::RunRefused("unvlumo: " + named_ + ": a damaged VLZ file" + (how.empty() ? "" : " (" + how + ")") +
                           "; nothing restored");
}

// Where the restored bytes go: the file of the stored name (or of -o),
// standard output, or, when the container is only tested, nowhere.
std::unique_ptr<host::Output> DecodeRun::OpenOutput() {
    if (request_.onlyTesting) return std::make_unique<host::DiscardedOutput>();
    if (request_.toStandardOutput) return std::make_unique<host::StandardOutput>();
    auto made = std::make_unique<host::NewFile>(output_, shownOutput_);
    restored_ = made.get();
    return made;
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
        throw host::RunRefused("unvlumo: " + shownOutput_ + ": would take " + std::to_string(check_.size) +
                               " bytes, but only " + std::to_string(*free) +
                               " bytes are free where it goes; nothing restored");
}

// What may happen to a file already under the restored name: it stays, and
// so does the run's success, where it holds exactly the bytes restored;
// anything else is kept unless the run is forced.
host::Judgement JudgeOldFile(const host::Occupant& there, const host::NewFile& made, const std::string& shownContainer,
                             const std::string& shownOutput) {
    if (host::HoldsTheSameBytes(there, made)) return {host::Verdict::Same, {}};
    const std::string why = there.IsLink()                          ? std::string("is a symbolic link")
                            : there.kind() != host::EntryKind::File ? "is not a regular file"
                            : !there.Readable()
                                ? "cannot be read (" + there.WhyUnreadable() + "), so what it holds is unknown"
                                : std::string("exists and holds other bytes");
    return {host::Verdict::Keep,
            "unvlumo: " + shownContainer + ": " + shownOutput + " " + why + ", and is kept (-f replaces it)"};
}

// The writer never leaves a whole byte after the last code and its padding
// bits. Old transfers padded files to whole blocks, so such bytes are no
// reason to refuse the file; but they may as well be a sign of a changed
// payload bit that made the codes end early, and that is worth a word.
void DecodeRun::WarnOfBytesAfterTheLastCode(std::uint64_t left) const {
    if (left == 0) return;
    lines_.PrintNote("unvlumo: " + named_ + ": warning: " + std::to_string(left) + (left == 1 ? " byte" : " bytes") +
                     " after the last code, left unused");
}

void DecodeRun::ReadHeaderAt(std::uint64_t start) {
    start_ = start;
    vlz::HeaderBytes bytes{};  // missing header bytes read as zero
    std::uint64_t length = UINT64_MAX;
    if (container_) {
        container_->ReadAt(start, bytes);
        length = containerLength_ - start;
    } else {
        // A stream's length shows only at its end; a cut one is found short
        // where it ends, as a cut file is.
        const std::size_t got = stream_->Read(bytes);
        if (got < bytes.size()) length = got;
    }
    header_ = vlz::ParseHeader(bytes);
    check_ = vlz::CheckContainer(header_, length);
    trailer_.reset();
    anotherContainer_ = false;
}

// The name the file comes back under, by the rule the listing shares.
RestoredName DecodeRun::RestoredNameNow() const {
    return RestoredNameFor(std::string_view(header_.name.data(), header_.name.size()),
                           endTrailer_ ? &endTrailer_->trailer.name : nullptr, request_.storedNameOnly);
}

// That name, or the refusal that says why there is none.
std::string DecodeRun::NameToRestore() const {
    const RestoredName restored = RestoredNameNow();
    switch (restored.problem) {
        case RestoredNameProblem::None: break;
        case RestoredNameProblem::UnusableTrailerName:
            throw host::RunRefused("unvlumo: " + named_ + ": the stored name " + host::ShownName(restored.name) +
                                   " is no usable file name; nothing restored");
        case RestoredNameProblem::NoStoredName:
            throw host::RunRefused(
                "unvlumo: " + named_ +
                ": keeps no file name (it was made from standard input); restore it with unvlumo -c " +
                host::ShownName(typedContainer_) + " > FILE or unvlumo -o FILE " + host::ShownName(typedContainer_));
        case RestoredNameProblem::UnusableStoredName:
            throw host::RunRefused("unvlumo: " + named_ + ": the stored name \"" + host::Cp437ToUtf8(restored.name) +
                                   "\" is no usable file name; nothing restored");
    }
    return restored.name;
}

void DecodeRun::ReadContainerHeader() {
    host::Step step("ReadContainerHeader");
    if (FromStandardInput()) {
        if (host::StandardInputIsFile())
            container_ = host::StandardInputFile(host::kStandardInput);
        else
            stream_ = &host::StandardInputStream();
    } else {
        // A missing container (or a directory on its way) is no container;
        // nothing is created for it.
        if (!request_.container) throw host::RunRefused("unvlumo: " + named_ + ": no such file");
        containerPlace_ = *request_.container;
        container_ = std::make_unique<host::InputFile>(containerPlace_, named_, request_.force);
    }
    if (container_) {
        // Watched for changes, as the encoder watches its input.
        containerState_ = container_->StateToCompare();
        containerLength_ = container_->Length(containerState_);
        // Restored bytes appended to the container they come from (unvlumo
        // -c x >> x.vlz) would grow it while it is read.
        if (request_.toStandardOutput && host::StandardOutputIdentity() == containerState_.identity)
            throw host::RunRefused("unvlumo: " + named_ + ": standard output is this very container; nothing written");
    } else {
        containerLength_ = UINT64_MAX;
    }
    ReadHeaderAt(0);
    if (container_ && check_.verdict == vlz::ContainerVerdict::Sound) {
        fileEndTrailer_ = vlz::TrailerAtEnd(
            containerLength_, [this](std::uint64_t at, std::span<std::byte> b) { return container_->ReadAt(at, b); });
        endTrailer_ = fileEndTrailer_;
    }
}

void DecodeRun::ChooseOutput() {
    host::Step step("ChooseOutput");
    // A test holds the name to what a real run would need of it, the file
    // system aside; standard output needs no name.
    if (request_.onlyTesting && !request_.output) {
        // A blank name is no fault of the container: a restore of it only
        // needs -c or -o.
        if (RestoredNameNow().problem != RestoredNameProblem::NoStoredName) NameToRestore();
    }
    if (!WritesAFile()) return;
    if (request_.output) {
        output_ = host::LocateExactly(*request_.output, host::ShownName(*request_.output));
        RefuseOwnContainer();
    } else {
        AimBeside(NameToRestore());
    }
    if (output_.exists) host::RefuseSpecialTarget(output_, shownOutput_);
    RefuseWhatCannotFit();
}

// The restored file goes beside its container, in the directory opened
// when it was found, under `name`.
void DecodeRun::AimBeside(const std::string& name) {
    restoredName_ = name;
    output_ = host::ExactlyBeside(containerPlace_, name);
    shownOutput_ = shownDirectory_ + host::ShownName(name);
    RefuseOwnContainer();
}

// Not even -f puts a restored file over the container it comes from.
void DecodeRun::RefuseOwnContainer() const {
    if (output_.exists && host::IdentityOf(output_) == containerState_.identity)
        throw host::RunRefused("unvlumo: " + shownOutput_ + ": would replace its own container; nothing restored");
}

DecodeResult DecodeRun::DecodePayloadFromFile(const vlz::DecoderTree& tree, ByteSink& sink, std::uint64_t* bitsUsed) {
    const std::uint64_t payloadStart = start_ + vlz::kPayloadOffset;
    // The payload ends where a trailer at the file's end begins, and where
    // the file ends otherwise; a later container in the file is bytes the
    // codes never reach, like any bytes after the last code.
    std::uint64_t payloadEnd = containerLength_;
    if (endTrailer_ && containerLength_ - endTrailer_->length >= payloadStart)
        payloadEnd = containerLength_ - endTrailer_->length;
    const std::uint64_t payloadLength = payloadEnd - payloadStart;
    const std::uint64_t length = check_.size;
    // By position, so that the file's own offset never matters, and never
    // past the payload: the trailer is no payload.
    const host::InputFile& file = *container_;
    const vlz::ReadAt payload = [&](std::uint64_t at, std::span<std::byte> b) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(b.size(), at < payloadLength ? payloadLength - at : 0));
        return file.ReadAt(payloadStart + at, b.first(want));
    };
    const unsigned helpers = std::min(request_.helpers, host::HelpersFor(std::min(payloadLength, length)));
    if (helpers > 0) return DecodePayloadThreaded(tree, length, payload, payloadLength, sink, helpers, bitsUsed);
    SourceFrom source(payload, 0);
    return DecodePayload(tree, length, source, sink, bitsUsed);
}

// A pipe is read as it comes, never past the most its payload can take.
// With helpers, one more thread reads it ahead into memory while the
// helpers decode what has come; alone, the run reads and decodes in turn.
// Either way, what was read past the payload's end is given back to the
// stream.
DecodeResult DecodeRun::DecodePayloadFromStream(const vlz::DecoderTree& tree, ByteSink& sink, std::uint64_t* bitsUsed) {
    const std::uint64_t length = check_.size;
    const std::uint64_t bound = PayloadBound(tree, length);
    stream_->LimitTo(bound);
    DecodeResult result;
    // The payload's last bytes are given back too, and read again after
    // it, for a trailer that codes a changed bit made run long ran into.
    PayloadTail tail{vlz::kMostTrailerBytes, 0};
    if (const unsigned helpers = std::min(request_.helpers, host::HelpersFor(length)); helpers > 0) {
        result = DecodeArrivingPayload(tree, length, *stream_, bound, sink, helpers, bitsUsed, kStretchBytes, &tail);
        stream_->Unlimit();
    } else {
        StreamPayload payload(*stream_);
        result = DecodePayload(tree, length, payload, sink, bitsUsed);
        stream_->Unlimit();
        if (result == DecodeResult::Complete) {
            const std::size_t past = static_cast<std::size_t>(payload.delivered() - (*bitsUsed + 7) / 8);
            tail.given = std::min({tail.wanted, static_cast<std::size_t>((*bitsUsed + 7) / 8),
                                   stream_->GivableBack() - std::min(stream_->GivableBack(), past)});
            stream_->GiveBack(past + tail.given);
        }
    }
    payloadTailGiven_ = tail.given;
    payloadRoomLeft_ = bound - std::min(bound, (*bitsUsed + 7) / 8);
    return result;
}

// After the last code of a container in a file: its trailer, where it has
// one right there, and then either the end of the file, another container,
// or bytes that are neither.
void DecodeRun::LookAfterThePayload(std::uint64_t payloadBytes) {
    std::uint64_t at = start_ + vlz::kPayloadOffset + payloadBytes;
    consumed_ = at;
    if (endTrailer_ && at == containerLength_ - endTrailer_->length) {
        trailer_ = endTrailer_->trailer;
        consumed_ = containerLength_;
        return;
    }
    const auto readAt = [this](std::uint64_t offset, std::span<std::byte> b) { return container_->ReadAt(offset, b); };
    std::array<std::byte, vlz::kTrailerHeadBytes> head{};
    if (readAt(at, head) == head.size()) {
        if (const auto length = vlz::TrailerLengthFromStart(head)) {
            std::vector<std::byte> bytes(*length);
            if (readAt(at, bytes) == bytes.size()) {
                trailer_ = vlz::ParseTrailer(bytes);
                if (trailer_) at += *length;
                consumed_ = at;
            }
        }
    }
    if (at >= containerLength_) return;
    std::array<std::byte, 3> magic{};
    if (readAt(at, magic) == magic.size() &&
        std::equal(vlz::kMagic.begin(), vlz::kMagic.end(), reinterpret_cast<const char*>(magic.data()))) {
        anotherContainer_ = true;
        nextStart_ = at;
        return;
    }
    WarnOfBytesAfterTheLastCode(containerLength_ - at);
    if (trailer_) return;
    // Neither a trailer nor a container right after the codes: where a
    // trailer follows further on before any container, a changed bit (or a
    // changed size in the header) ended the codes before it, and its
    // checksum judges what they gave (CheckTrailer). Padding holds none.
    const std::uint64_t payloadStart = start_ + vlz::kPayloadOffset;
    std::vector<std::byte> tail(
        static_cast<std::size_t>(std::min<std::uint64_t>(at - payloadStart, vlz::kMostTrailerBytes)));
    if (!tail.empty()) readAt(at - tail.size(), tail);
    std::uint64_t next = at;
    const auto found = TrailerAmong(tail, containerLength_ - at, [&](std::span<std::byte> b) {
        const std::size_t got = readAt(next, b);
        next += got;
        return got;
    });
    if (!found) return;
    trailer_ = found->trailer;
    consumed_ = at + found->end;
}

void DecodeRun::LookAfterThePayloadInTheStream() {
    // The payload's last bytes, given back after it: read past again, and
    // kept for a look for a trailer the codes ran into.
    std::vector<std::byte> tail(payloadTailGiven_);
    if (!tail.empty()) stream_->Read(tail);
    const std::span<const std::byte> head = stream_->Peek(vlz::kTrailerHeadBytes);
    if (head.size() == vlz::kTrailerHeadBytes) {
        if (const auto length = vlz::TrailerLengthFromStart(head.first<vlz::kTrailerHeadBytes>())) {
            const std::span<const std::byte> bytes = stream_->Peek(*length);
            if (bytes.size() == *length) trailer_ = vlz::ParseTrailer(bytes);
            if (trailer_) {
                std::vector<std::byte> skipped(*length);
                stream_->Read(skipped);
            }
        }
    }
    const std::span<const std::byte> next = stream_->Peek(vlz::kMagic.size());
    if (next.empty()) return;
    if (next.size() == vlz::kMagic.size() &&
        std::equal(vlz::kMagic.begin(), vlz::kMagic.end(), reinterpret_cast<const char*>(next.data()))) {
        anotherContainer_ = true;
        return;
    }
    // Bytes that are no container, and left unused. Without a trailer right
    // after the codes, a trailer further on means they ended before it (a
    // changed bit, or a changed size in the header): its checksum judges
    // what they gave (CheckTrailer).
    lines_.PrintNote("unvlumo: " + named_ + ": warning: bytes after the last code that are no container; left unused");
    if (trailer_) return;
    // As far as the payload whose codes ended could still have reached, and
    // a trailer after it, or a look ahead's worth where that is more (a size
    // a changed bit made smaller makes the bound smaller too): so far and no
    // further is the stream read.
    const std::uint64_t most =
        std::max<std::uint64_t>(payloadRoomLeft_ + vlz::kMostTrailerBytes, host::InputStream::kGiveBackBytes);
    if (const auto found = TrailerAmong(tail, most, [this](std::span<std::byte> b) { return stream_->Read(b); }))
        trailer_ = found->trailer;
}

// The header of a container that follows another in the same file or
// stream, and for a file the trailer at its end.
void DecodeRun::ReadNextHeader() {
    ReadHeaderAt(container_ ? nextStart_ : 0);
    if (check_.verdict == vlz::ContainerVerdict::Invalid) Invalid();
    if (check_.verdict == vlz::ContainerVerdict::Damaged) Damaged();
    endTrailer_ = fileEndTrailer_;
}

// The weight table after the header, and the tree it gives.
void DecodeRun::ReadCodingTree(vlz::DecoderTree& tree) {
    // The length was taken at the open; a table cut short since then would
    // leave zero weights behind and build another tree.
    vlz::FrequencyTable weights{};
    const auto table = std::as_writable_bytes(std::span(weights));
    const std::size_t got = container_ ? container_->ReadAt(start_ + vlz::kHeaderSize, table) : stream_->Read(table);
    if (got != weights.size()) Damaged();
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(weights), tree);
    if (tree.rootIndex == 0 && check_.size > 0) Damaged();
}

// The payload into the output, and what follows its last code.
void DecodeRun::RestorePayload(const vlz::DecoderTree& tree) {
    // A trailer's checksum is checked where one may follow: in a file whose
    // end holds one, always in a stream, whose end is unknown, and wherever
    // no restored file is left to read the bytes back from (standard output,
    // a test), since a trailer may come after any container of a file.
    checksum_.Reset();
    // Beside the writes on a thread of its own where the payload is decoded
    // by helpers: the writer is the one thread every restored byte passes.
    checksum_.AllowThread(request_.helpers > 0 && host::HelpersFor(check_.size) > 0);
    checksummed_ = !container_ || endTrailer_ || !WritesAFile();
    RestoredBytes sink(*out_, progress_, checksummed_ ? &checksum_ : nullptr);
    if (lines_.Live()) progress_.Start(check_.size, [this] { lines_.ShowSoFar(); });
    std::uint64_t bitsUsed = 0;
    const DecodeResult result =
        container_ ? DecodePayloadFromFile(tree, sink, &bitsUsed) : DecodePayloadFromStream(tree, sink, &bitsUsed);
    if (result == DecodeResult::Truncated) Damaged("its payload ends before the last code");
    if (result != DecodeResult::Complete) Damaged();
    if (container_)
        LookAfterThePayload((bitsUsed + 7) / 8);
    else
        LookAfterThePayloadInTheStream();
}

// The trailer after the payload, where there is one, holds the checksum of
// the bytes restored from `from` on.
void DecodeRun::CheckTrailer(std::uint64_t from) {
    if (!trailer_) return;
    // A trailer found after the payload where none was at the file's end:
    // the restored file has no other copy to check it against but its own
    // bytes.
    if (!checksummed_ && restored_) {
        std::vector<std::byte> piece(256 * 1024);
        for (std::uint64_t at = from; at < out_->Written(); at += piece.size())
            checksum_.Add(std::span(piece).first(restored_->ReadAt(at, piece)));
        checksummed_ = true;
    }
    if (checksummed_ && checksum_.Value() != trailer_->checksum) Damaged("its checksum does not match");
}

// The restored file goes under the name the container really holds, where
// the trailer at the end of the file was not its own.
void DecodeRun::NameAfterOwnTrailer() {
    if (request_.output || request_.storedNameOnly) return;
    std::optional<vlz::FoundTrailer> own;
    if (trailer_) own = vlz::FoundTrailer{*trailer_, 0};
    if (own.has_value() == endTrailer_.has_value() && (!own || own->trailer.name == endTrailer_->trailer.name)) return;
    endTrailer_ = own;
    const std::string name = NameToRestore();
    if (name == restoredName_) return;
    AimBeside(name);
    restored_->Retarget(output_, shownOutput_);
}

// The output complete: unless the container changed while it was read, it
// is committed, and standard input is left where the containers end.
void DecodeRun::CommitOutput() {
    // A container rewritten, cut or grown while it was read may have given
    // bytes of two versions: nothing of it is restored.
    if (container_ && !container_->State().SameVersionAs(containerState_))
        throw host::RunRefused("unvlumo: " + named_ + ": changed while it was read; nothing restored");
    // Standard input is left where the containers read from it end, for a
    // reader after this one.
    if (container_ && FromStandardInput()) container_->LeaveAt(anotherContainer_ ? nextStart_ : consumed_);
    // The restored file is as private as its container, and as old. One
    // made from a stream is new, and private to its owner's umask; one -o
    // names is the user's own.
    out_->Commit(!container_ || FromStandardInput() ? host::NewFileState()
                 : request_.output                  ? host::OwnFileState(containerState_)
                                                    : containerState_,
                 container_ && !FromStandardInput() ? container_->fd() : -1);
    container_.reset();
}

// One container into its file; or, where the bytes go to standard output or
// nowhere, every container that follows it in the file or stream.
void DecodeRun::DecodeContainer() {
    host::Step step("DecodeContainer");
    out_ = OpenOutput();
    for (bool first = true;; first = false) {
        if (!first) ReadNextHeader();
        vlz::DecoderTree tree;
        ReadCodingTree(tree);
        const std::uint64_t before = out_->Written();
        RestorePayload(tree);
        CheckTrailer(before);
        if (WritesAFile()) {
            NameAfterOwnTrailer();
            if (anotherContainer_)
                lines_.PrintNote("unvlumo: " + named_ +
                                 ": warning: more containers follow the first; unvlumo -c restores them all");
            break;
        }
        if (!anotherContainer_) break;
    }
    CommitOutput();
}

void DecodeRun::Run() {
    if (FromStandardInput()) {
        typedContainer_ = shownContainer_ = named_ = host::kStandardInput;
    } else {
        typedContainer_ = request_.argument;
        shownContainer_ = host::ShownName(host::LowerCase(typedContainer_));
        named_ = host::ShownName(typedContainer_);
    }
    ReadContainerHeader();
    if (check_.verdict == vlz::ContainerVerdict::Invalid) Invalid();

    // The restored file goes where the progress line says: the name the
    // container holds, in the container's directory.
    std::string shownFinal;
    if (!request_.output && check_.verdict == vlz::ContainerVerdict::Sound) {
        try {
            restoredName_ = NameToRestore();
        } catch (const host::RunRefused&) {
            // Said once the line is out.
        }
        const std::string stored(header_.name.begin(), header_.name.end());
        shownFinal = restoredName_.empty() ? host::Cp437ToUtf8(host::LowerCase(FinalComponent(stored)))
                                           : host::ShownName(restoredName_);
    }
    const std::string directory =
        request_.container ? host::TypedDirectoryPart(typedContainer_, request_.container->entry) : std::string();
    shownDirectory_ = host::ShownName(directory);
    shownOutput_ = request_.output ? host::ShownName(*request_.output) : shownDirectory_ + shownFinal;
    if (!Quiet())
        lines_.PrintLine("decoding " + shownContainer_ + " > " + (request_.output ? shownOutput_ : shownFinal) + "...");
    // A cut header leaves zero bytes in the stored name; the cut (or the
    // size), not the name they make, is what is wrong with such a file.
    if (check_.verdict == vlz::ContainerVerdict::Damaged) Damaged();
    ChooseOutput();
    DecodeContainer();

    auto pending = std::make_unique<Pending>();
    pending->shownOutput = shownOutput_;
    pending->shownContainer = named_;
    pending->force = request_.force;
    pending->quiet = Quiet();
    if (!FromStandardInput()) {
        pending->used.consumed = containerPlace_;
        pending->used.identity = containerState_.identity;
        // A file restores the first container only; whatever follows it
        // there is restored nowhere, and --rm must not take it.
        if (anotherContainer_)
            pending->used.unused = "unvlumo: " + named_ +
                                   ": more containers follow the first, so it is kept (unvlumo -c restores them all)";
        else if (const std::uint64_t left = containerLength_ - consumed_; left > 0)
            pending->used.unused = "unvlumo: " + named_ + ": " + std::to_string(left) +
                                   (left == 1 ? " byte" : " bytes") +
                                   " after the last code are left unused, so it is kept";
    }
    if (restored_) {
        out_.release();
        pending->restored.reset(restored_);
    }
    out_.reset();
    pending_ = std::move(pending);
}

// Puts the restored file in place and says the last line.
int Finish(Pending& pending, host::RunLines& lines) {
    host::Step step("PlaceRestoredFile");
    if (pending.restored) {
        const std::string& shown = pending.shownOutput;
        const host::NewFile& made = *pending.restored;
        host::Place(
            *pending.restored,
            [&](const host::Occupant& there) { return JudgeOldFile(there, made, pending.shownContainer, shown); },
            pending.force);
    }
    if (!pending.quiet) lines.PrintLine("done!");
    return 0;
}

}  // namespace

host::FileFinish DecodeFile(const DecodeRequest& request, host::RunLines& lines, host::RunOutcome& outcome) {
    return host::RunInTwoParts<Pending>(
        lines, outcome, host::ShownName(request.argument.empty() ? host::kStandardInput : request.argument),
        [&] {
            const auto run = std::make_unique<DecodeRun>(request, lines);
            run->Run();
            return run->TakePending();
        },
        [](Pending& pending, host::RunLines& finishLines) { return Finish(pending, finishLines); });
}

}  // namespace unvlz
