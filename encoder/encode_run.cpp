#include "encoder/encode_run.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "encoder/codes.h"
#include "encoder/coding_tree.h"
#include "encoder/container.h"
#include "encoder/container_names.h"
#include "encoder/name_trailer.h"
#include "encoder/pack_slices.h"
#include "encoder/packer.h"
#include "encoder/rate.h"
#include "encoder/read_behind.h"
#include "encoder/survey.h"
#include "encoder/survey_slices.h"
#include "host/checksum.h"
#include "host/chunk.h"
#include "host/destination.h"
#include "host/host.h"
#include "host/new_file.h"
#include "host/output.h"
#include "host/progress.h"
#include "host/shown_name.h"
#include "host/spool.h"
#include "host/thread_setting.h"

namespace vlz {
namespace {

// A small input gets a small buffer: a one-byte file should cost no more to
// encode than to copy. One byte more than the length lets growth show.
std::size_t ChunkFor(std::uint64_t length) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(host::kChunkBytes, length + 1));
}

// What is left of a run once its container is complete: putting it in
// place, by the rule that keeps another file's container, and the report.
struct Pending {
    std::unique_ptr<host::NewFile> container;
    std::string exactName;  // the input's name, as the container holds it
    std::string shownInput;
    std::string shownContainer;
    std::string rateLine;
    std::string note;  // a line for standard error after the rate, if any
    bool force = false;
    bool quiet = false;
    bool named = false;     // -o named the container: -S would not change its name
    host::RunOutcome used;  // the input, for --rm: where it is, and which file it was
};

class EncodeRun {
public:
    EncodeRun(const EncodeRequest& request, host::RunLines& lines) : request_(request), lines_(lines) {}
    // Everything up to a complete container.
    void Run();
    // Gives what is left, once Run has returned.
    std::unique_ptr<Pending> TakePending() { return std::move(pending_); }
    bool Quiet() const { return FromStandardInput(); }

private:
    // The steps, in the order they run.
    void SurveyInput();
    void BuildTree();
    void DeriveCodes();
    void WriteHeader();
    void WriteFrequencyTable();
    void PackPayload();
    void WriteTrailer();

    bool FromStandardInput() const { return request_.argument.empty(); }
    // The helpers an input of `length` bytes gets: one rule for the survey,
    // the count while a pipe is copied, and the packing, which so take the
    // same road.
    unsigned HelpersFor(std::uint64_t length) const { return std::min(request_.helpers, host::HelpersFor(length)); }
    void ChooseNames();
    void OpenInput();
    void SpoolInput();
    [[noreturn]] void NotFoundExit(const host::HostError& error);
    std::string WhyNotFound(const host::HostError& error) const;
    [[noreturn]] void InputChanged() const;
    void CheckInputUnchanged() const;
    ReadAt InputAt() const;
    ReadAt InputAtLastRead() const;
    template <typename Use>
    void ReadWholeInput(std::span<std::byte> chunk, Use use);
    host::NativeLocation ContainerPlace() const;
    void CheckContainerPlace();
    void RefuseOutputOntoInput() const;

    const EncodeRequest& request_;
    host::RunLines& lines_;
    std::string inputName_;       // upper case, CP437, as a PC command tail gives it
    std::string typedInputName_;  // the argument as typed (UTF-8), for messages
    std::string shownInput_;      // as the progress line shows it
    std::string exactName_;       // the input's final name part, exactly as the file system holds it
    std::string containerEntry_;  // the container's final name part, as it is made
    std::string shownContainer_;  // as the lines show it
    std::string typedContainer_;  // as messages name it
    bool writeTrailer_ = false;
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
    bool countedBehind_ = false;  // standard input on a pipe, counted while it was copied
    std::optional<host::NativeLocation> containerPlace_;
    std::unique_ptr<host::Output> container_;
    host::NewFile* newContainer_ = nullptr;  // container_, where it is a file
    std::uint64_t checksum_ = 0;
    // On the threaded road, the trailer's checksum, made beside both reads;
    // after inputFile_, so that it stops reading before the file goes.
    host::ContentChecksum sumBehind_;
    std::unique_ptr<ReadBehind> checksumBehind_;
    std::uint64_t inputLength_ = 0;
    host::Progress progress_;  // over both reads of the input
    std::unique_ptr<Pending> pending_;
};

// What an entry that could not be opened really is, as its one line says.
std::string EncodeRun::WhyNotFound(const host::HostError& error) const {
    // "..", "." or a name ending in a separator, in a directory that is there.
    if (error.kind() == host::FailureKind::BadFileName) return "is a directory";
    if (!input_.exists || !input_.handle) return "no such file";
    switch (host::KindOfEntry(input_)) {
        case host::EntryKind::Directory: return "is a directory";
        case host::EntryKind::Fifo: return "is a FIFO (a named pipe), not a file";
        case host::EntryKind::Other: return "is a device or a socket, not a file";
        case host::EntryKind::Missing: return "is a link to nothing";
        case host::EntryKind::File: break;
    }
    return host::Reason(error.kind());
}

void EncodeRun::NotFoundExit(const host::HostError& error) {
    throw host::RunRefused("vlumo: " + host::ShownName(typedInputName_) + ": " + WhyNotFound(error));
}

void EncodeRun::InputChanged() const {
    throw host::RunRefused("vlumo: " + host::ShownName(typedInputName_) +
                           ": changed while it was read; no container written");
}

// After a whole read: the input is still the version the survey began with.
void EncodeRun::CheckInputUnchanged() const {
    const host::FileState now = inputFile_->State();
    // A spool has no name, so no other process writes it; letting go of
    // what is packed moves its times.
    if (inputFile_->IsSpool() ? now.size != inputState_.size : !now.SameVersionAs(inputState_)) InputChanged();
}

// The input read by position, for helper threads reading slices side by side.
ReadAt EncodeRun::InputAt() const {
    return [this](std::uint64_t at, std::span<std::byte> bytes) { return inputFile_->ReadAt(at, bytes); };
}

// The same for the input's last read, which lets go of a spool's bytes as
// they are read: the survey and the checksum were made as it came in.
ReadAt EncodeRun::InputAtLastRead() const {
    if (!countedBehind_) return InputAt();
    return [this](std::uint64_t at, std::span<std::byte> bytes) {
        const std::size_t got = inputFile_->ReadAt(at, bytes);
        inputFile_->LetGo(at, got);
        return got;
    };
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
// written. A container -o names is found by its own path, exactly as given.
host::NativeLocation EncodeRun::ContainerPlace() const {
    if (request_.output) return host::LocateExactly(*request_.output, host::ShownName(*request_.output));
    return host::ExactlyBeside(input_, containerEntry_);
}

// What the run may do with a file already under the container's name: a
// container is replaced only where it holds this very file, by its exact
// name; anything else is kept unless the run is forced.
host::Judgement JudgeOldContainer(const host::Occupant& there, const std::string& exactName,
                                  const std::string& shownInput, const std::string& shownContainer, bool named) {
    const auto kept = [&](const std::string& why, const std::string& more = "") {
        return host::Judgement{host::Verdict::Keep, "vlumo: " + shownInput + ": " + shownContainer + " " + why +
                                                        ", and is kept (-f replaces it" + more + ")"};
    };
    if (there.IsLink()) return kept("is a symbolic link");
    if (there.kind() != host::EntryKind::File) return kept("is not a regular file");
    if (!there.Readable()) return kept("cannot be read (" + there.WhyUnreadable() + "), so what it holds is unknown");
    HeldName held;
    try {
        held = NameHeldBy(there);
    } catch (const host::HostError& error) {
        return kept("cannot be read (" + std::string(host::Reason(error.kind())) + "), so what it holds is unknown");
    }
    if (!held.container) return kept("is no VLZ container");
    if (held.name != exactName)
        return kept(
            "holds another file, " + (held.name.empty() ? std::string("with no name") : host::ShownName(held.name)),
            named ? "" : "; -S .vlz names each container after its file's whole name");
    // The file's own container, but read-only by its mode: a container takes
    // its input's mode, so a read-only input's is so. Replacing it takes
    // force, as for any read-only file, and the line says so before the
    // run encodes anything. (One this user may not write for other reasons
    // is refused where it would be replaced, with the system's reason.)
    if ((there.state().permissions & 0222) == 0) return kept("is read-only");
    return {host::Verdict::Replace, {}};
}

// A container that would replace its own input (DATA.VLZ, or a link to it)
// is refused before anything is touched, and so is one that would replace a
// file the run may not replace; that is asked again when the container is
// put in place, since another process may change the name meanwhile. A
// container name the file system refuses is left for WriteHeader to report.
void EncodeRun::CheckContainerPlace() {
    try {
        containerPlace_ = ContainerPlace();
    } catch (const host::HostError&) {
        return;
    }
    if (containerPlace_->exists && host::IdentityOf(*containerPlace_) == inputState_.identity)
        throw host::RunRefused("vlumo: " + host::ShownName(typedInputName_) +
                               ": would be replaced by its own container; nothing written");
    // Nothing under the name at the look just made: nothing to judge.
    if (!containerPlace_->exists) return;
    host::RefuseSpecialTarget(*containerPlace_, shownContainer_);
    if (request_.force) return;
    const std::optional<host::Occupant> there = host::LookAt(*containerPlace_);
    if (!there || there->kind() == host::EntryKind::Directory) return;
    const host::Judgement judged = JudgeOldContainer(*there, exactName_, host::ShownName(typedInputName_),
                                                     host::ShownName(typedContainer_), request_.output.has_value());
    if (judged.verdict == host::Verdict::Keep) throw host::RunRefused(judged.refusal);
}

// Standard output that is the input itself (vlumo -c f >> f) would grow the
// file while it is read: refused before a byte is written.
void EncodeRun::RefuseOutputOntoInput() const {
    if (host::StandardOutputIdentity() == inputState_.identity)
        throw host::RunRefused("vlumo: " + host::ShownName(typedInputName_) +
                               ": standard output is this very file; nothing written");
}

// The existence test: any failure to find or open the input takes
// NotFoundExit. Standard input is there by definition; one that is no
// regular file is copied aside first, and read twice from the copy.
void EncodeRun::OpenInput() {
    if (FromStandardInput()) {
        // Read twice like a file: as it is where it is one, else from a copy.
        if (host::StandardInputIsFile()) {
            inputFile_ = host::StandardInputFile(host::kStandardInput);
            // Watched for changes as a named file is.
            inputState_ = inputFile_->StateToCompare();
        } else {
            SpoolInput();
        }
        return;
    }
    const std::string shown = host::ShownName(typedInputName_);
    try {
        // An argument that names no file is looked at once more, exactly as
        // typed, only to say what is there instead (a directory, ...).
        input_ = request_.input ? *request_.input : host::LocateExactly(typedInputName_, shown);
        if (!input_.exists) throw host::HostError(host::FailureKind::FileNotFound, shown);
        inputFile_ = std::make_unique<host::InputFile>(input_, shown, request_.force);
        inputState_ = inputFile_->StateToCompare();
    } catch (const host::HostError& error) {
        NotFoundExit(error);
    }
}

// A pipe is copied into a spool, and counted on a helper while it comes in
// once it is long enough for the threaded road: then only its last piece
// is counted after its end.
void EncodeRun::SpoolInput() {
    host::Spool spool = host::OpenSpool();
    const host::InputFile& copy = *spool.file;
    // After the spool: should the copy fail, the count stops reading it
    // before it is closed.
    host::ContentChecksum sum;
    std::unique_ptr<ReadBehind> behind;
    std::uint64_t spooled = 0;
    host::FillSpool(spool, host::StandardInputStream(), [&](std::uint64_t bytes) {
        spooled = bytes;
        if (!behind && HelpersFor(bytes) > 0)
            behind = std::make_unique<ReadBehind>(
                [&copy](std::uint64_t at, std::span<std::byte> into) { return copy.ReadAt(at, into); },
                [&](std::span<const std::byte> piece) {
                    CountSymbols(piece, counts_);
                    if (writeTrailer_) sum.Add(piece);
                });
        if (behind) behind->Grown(bytes);
    });
    if (behind) {
        behind->Finish(spooled, [this] { InputChanged(); });
        checksum_ = sum.Value();
        countedBehind_ = true;
    }
    // Nothing else can write the spool, which has no name: the wait for the
    // clock's next tick, which lets a later write by another show, is of no
    // use here. It is looked at once its counting has stopped reading it.
    inputFile_ = std::move(spool.file);
    inputState_ = inputFile_->State();
    if (countedBehind_ && inputFile_->Length(inputState_) != spooled) InputChanged();
}

void EncodeRun::SurveyInput() {
    host::Step step("SurveyInput");
    // Standard input's names are the request's alone, and known first: a
    // pipe's checksum is made while it is copied.
    if (FromStandardInput()) ChooseNames();
    OpenInput();
    if (!FromStandardInput()) ChooseNames();
    if (request_.toStandardOutput)
        RefuseOutputOntoInput();
    else
        CheckContainerPlace();

    inputLength_ = inputFile_->Length(inputState_);
    if (lines_.Live()) progress_.Start(2 * inputLength_, [this] { lines_.ShowSoFar(); });
    if (countedBehind_) {
        progress_.Advance(inputLength_);
    } else if (const unsigned helpers = HelpersFor(inputLength_)) {
        if (writeTrailer_) {
            checksumBehind_ = std::make_unique<ReadBehind>(
                InputAt(), [this](std::span<const std::byte> piece) { sumBehind_.Add(piece); });
            checksumBehind_->Grown(inputLength_);
        }
        std::uint64_t counted = 0;  // what the progress figure has been told
        counts_ = CountSlices(
            InputAt(), inputLength_, helpers, [this] { InputChanged(); },
            [&](std::uint64_t bytes) {
                progress_.Advance(bytes - counted);
                counted = bytes;
            },
            kSliceBytes);
        progress_.Advance(inputLength_ - counted);
        CheckInputUnchanged();
    } else {
        std::vector<std::byte> chunk(ChunkFor(inputLength_));
        host::ContentChecksum checksum;
        ReadWholeInput(chunk, [&](std::span<const std::byte> bytes) {
            CountSymbols(bytes, counts_);
            if (writeTrailer_) checksum.Add(bytes);
        });
        checksum_ = checksum.Value();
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
    // Whatever is under the container's name stays in place until the new
    // container is complete.
    if (request_.toStandardOutput) {
        container_ = std::make_unique<host::StandardOutput>();
    } else {
        const host::NativeLocation place = containerPlace_ ? *containerPlace_ : ContainerPlace();
        auto made = std::make_unique<host::NewFile>(place, host::ShownName(typedContainer_));
        newContainer_ = made.get();
        container_ = std::move(made);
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
    if (const unsigned helpers = HelpersFor(inputLength_)) {
        PackSlices(
            packer, InputAtLastRead(), inputLength_, helpers, [this] { InputChanged(); },
            [this](std::span<const std::byte> bytes) { container_->Write(bytes); },
            [this](std::size_t bytes) { progress_.Advance(bytes); });
        // Its last read is before the look that says the input stayed as it
        // was, so the checksum is of the bytes packed.
        if (checksumBehind_) {
            checksumBehind_->Finish(inputLength_, [this] { InputChanged(); });
            checksum_ = sumBehind_.Value();
        }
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
    // Standard input is left at its end, as after any reader of it.
    if (FromStandardInput()) inputFile_->LeaveAt(inputLength_);
}

// After the last code, where the 12 characters cannot give the name back
// (or -C asks for it on every container): the exact name and the checksum
// of the bytes just packed.
void EncodeRun::WriteTrailer() {
    host::Step step("WriteTrailer");
    if (writeTrailer_) container_->Write(SerializeTrailer({exactName_, checksum_}));
    // The container is as private as its input, and as old. One made from
    // standard input, a pipe or a redirected file alike, is new, and as
    // private as the umask says; one -o names is the user's own, with the
    // input's mode under the umask.
    container_->Commit(FromStandardInput() ? host::NewFileState()
                       : request_.output   ? host::OwnFileState(inputState_)
                                           : inputState_,
                       FromStandardInput() ? -1 : inputFile_->fd());
    inputFile_.reset();
}

// The names of the run: the stored field, the exact name, the container's.
void EncodeRun::ChooseNames() {
    if (FromStandardInput()) {
        const std::string& given = request_.storedName;
        exactName_ = given.substr(given.rfind('/') == std::string::npos ? 0 : given.rfind('/') + 1);
        header_.name = StoredNameField(host::UpperCase(host::Cp437Spelling(given)));
    } else {
        exactName_ = input_.entry;
        header_.name = StoredNameField(StripDirectory(inputName_));
    }
    switch (request_.trailer) {
        case TrailerChoice::Never: writeTrailer_ = false; break;
        case TrailerChoice::Always: writeTrailer_ = true; break;
        case TrailerChoice::WhereNeeded:
            writeTrailer_ = !exactName_.empty() && !FieldGivesBack(header_.name, exactName_);
    }
}

void EncodeRun::Run() {
    if (FromStandardInput()) {
        typedInputName_ = host::kStandardInput;
        inputName_ = host::kStandardInput;
    } else {
        typedInputName_ = request_.argument;
        inputName_ = host::UpperCase(host::Cp437Spelling(typedInputName_));
    }
    // The container's own name, before anything is opened: the progress
    // line names it. Beside the input, the input's final part as the
    // argument names it up to its first dot (or, with -S, whole) plus the
    // suffix; the file system's spelling is taken once the input is found.
    const std::string final = request_.input ? request_.input->entry : FinalPartAsTyped(typedInputName_);
    containerEntry_ = ContainerEntryFor(final, request_.suffix);
    typedContainer_ =
        request_.output ? *request_.output : host::TypedDirectoryPart(typedInputName_, final) + containerEntry_;
    shownContainer_ = host::ShownName(request_.output   ? *request_.output
                                      : request_.suffix ? typedContainer_
                                                        : host::LowerCase(typedContainer_));
    shownInput_ = host::ShownName(host::LowerCase(typedInputName_));
    // A stream has no name to show, and a filter says nothing.
    if (!Quiet()) lines_.Print("encoding " + shownInput_ + " > " + shownContainer_ + "...");

    SurveyInput();
    BuildTree();
    DeriveCodes();
    WriteHeader();
    WriteFrequencyTable();
    PackPayload();
    WriteTrailer();

    auto pending = std::make_unique<Pending>();
    pending->exactName = exactName_;
    pending->shownContainer = host::ShownName(typedContainer_);
    pending->shownInput = host::ShownName(typedInputName_);
    pending->force = request_.force;
    pending->named = request_.output.has_value();
    pending->quiet = Quiet();
    if (!FromStandardInput()) {
        pending->used.consumed = input_;
        pending->used.identity = inputState_.identity;
    }
    pending->rateLine = RateText(inputLength_, container_->Written());
    // The field keeps 12 characters of the name, and the trailer is what
    // gives the rest back; where it was left out, say under which name the
    // file comes back, so the lost end is no surprise at the restore.
    if (!writeTrailer_ && !FromStandardInput() && !FieldGivesBack(header_.name, exactName_))
        pending->note = "vlumo: " + host::ShownName(typedInputName_) +
                        ": note: the container keeps 12 characters of the name; unvlumo restores it as " +
                        host::ShownName(RestoredNameOf(header_.name));
    if (newContainer_) {
        container_.release();
        pending->container.reset(newContainer_);
    }
    container_.reset();
    pending_ = std::move(pending);
}

// Puts the container in place and says the last lines.
int Finish(Pending& pending, host::RunLines& lines) {
    host::Step step("PlaceContainer");
    if (pending.container) {
        const std::string& shown = pending.shownContainer;
        host::Place(
            *pending.container,
            [&](const host::Occupant& there) {
                return JudgeOldContainer(there, pending.exactName, pending.shownInput, shown, pending.named);
            },
            pending.force);
    }
    if (pending.quiet) return 0;
    host::Step report("ReportRate");
    lines.PrintLine(pending.rateLine);
    if (!pending.note.empty()) lines.PrintNote(pending.note);
    return 0;
}

}  // namespace

host::FileFinish EncodeFile(const EncodeRequest& request, host::RunLines& lines, host::RunOutcome& outcome) {
    return host::RunInTwoParts<Pending>(
        lines, outcome, host::ShownName(request.argument.empty() ? host::kStandardInput : request.argument),
        [&] {
            // Large tables: on the heap, whatever the thread's stack.
            const auto run = std::make_unique<EncodeRun>(request, lines);
            run->Run();
            return run->TakePending();
        },
        [](Pending& pending, host::RunLines& finishLines) { return Finish(pending, finishLines); });
}

}  // namespace vlz
