#include "encoder/pack_slices.h"

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "host/helper_threads.h"

namespace vlz {
namespace {

// Where each slice's codes start: slices publish their ends strictly in
// order, each waiting for the one before. A slice that fails never
// publishes; the slices after it then give up waiting (the run fails with
// the first slice's failure, and the owner never takes a slice past it).
// Each of the `depth` slices in flight waits on a signal of its own, so a
// publication wakes the one slice it concerns, not every helper.
class SliceEnds {
public:
    explicit SliceEnds(unsigned depth) : depth_(depth), turn_(std::make_unique<std::condition_variable[]>(depth)) {}

    // The bit where `slice` starts; false when a slice before it failed.
    bool Await(std::uint64_t slice, std::uint64_t& start) {
        std::unique_lock lock(mutex_);
        turn_[slice % depth_].wait(lock, [&] { return failed_ < slice || next_ == slice; });
        start = end_;
        return next_ == slice;
    }
    void Publish(std::uint64_t bits) {
        std::lock_guard lock(mutex_);
        end_ += bits;
        ++next_;
        turn_[next_ % depth_].notify_one();
    }
    void Fail(std::uint64_t slice) {
        std::lock_guard lock(mutex_);
        if (slice < failed_) failed_ = slice;
        for (unsigned k = 0; k < depth_; ++k) turn_[k].notify_all();
    }

private:
    std::mutex mutex_;
    const unsigned depth_;
    std::unique_ptr<std::condition_variable[]> turn_;
    std::uint64_t next_ = 0;                    // the slice whose start is known now
    std::uint64_t end_ = 0;                     // and that start, in bits
    std::uint64_t failed_ = ~std::uint64_t{0};  // the first slice that failed
};

}  // namespace

void ShiftBitsUp(std::uint8_t* bytes, std::uint64_t bits, unsigned shift) {
    if (shift == 0 || bits == 0) return;
    // Word by word from the top down, so each word still holds its old bits
    // when the word above takes its high ones. The bytes past the digits are
    // cleared first; the packer left the bits above the last digit at zero.
    const std::size_t have = static_cast<std::size_t>((bits + 7) / 8);
    const std::size_t words = (have + 1 + 7) / 8;
    static_assert(kShiftRoomBytes >= 8, "words * 8 - have is at most 8");
    std::memset(bytes + have, 0, words * 8 - have);
    for (std::size_t w = words; w-- > 0;) {
        std::uint64_t word, below = 0;
        std::memcpy(&word, bytes + 8 * w, 8);
        if (w > 0) std::memcpy(&below, bytes + 8 * w - 8, 8);
        word = (word << shift) | (below >> (64 - shift));
        std::memcpy(bytes + 8 * w, &word, 8);
    }
}

Slice::Slice(std::size_t bytes)
    : sliceBytes(bytes),
      in(std::make_unique_for_overwrite<std::byte[]>(bytes)),
      out(std::make_unique_for_overwrite<std::uint8_t[]>(BitPacker::MaxOutput(bytes) + kShiftRoomBytes)) {}

void Slice::Pack(const BitPacker& prototype, const ReadAt& read, std::uint64_t length, std::uint64_t index,
                 const OnChanged& changed) {
    const std::size_t want = SliceLength(length, index, sliceBytes);
    const std::span<std::byte> bytes(in.get(), want);
    if (read(index * sliceBytes, bytes) != want) changed();
    BitPacker packer = prototype;
    auto* to = reinterpret_cast<std::byte*>(out.get());
    const PackResult result = packer.Pack(bytes, std::span<std::byte>(to, BitPacker::MaxOutput(sliceBytes)));
    if (!result.complete) changed();
    bits = std::uint64_t{result.written} * 8 + packer.PendingDigits();
    packer.Finish(to + result.written);
}

void Slice::ShiftToStart() { ShiftBitsUp(out.get(), bits, static_cast<unsigned>(start & 7)); }

void Seams::Join(Slice& slice, const WritePayload& write) {
    if (slice.bits == 0) return;                               // a single value: no digits at all
    const std::uint64_t end = (slice.start & 7) + slice.bits;  // in bits, from the first byte
    slice.out[0] |= carry_;
    const std::size_t whole = static_cast<std::size_t>(end / 8);
    write(std::as_bytes(std::span(slice.out.get(), whole)));
    written_ += whole;
    carried_ = static_cast<unsigned>(end & 7);
    carry_ = carried_ != 0 ? slice.out[whole] : 0;
}

std::uint64_t Seams::Finish(const WritePayload& write) {
    if (carried_ != 0) {
        const std::byte last{carry_};
        write(std::span(&last, 1));
        ++written_;
        carried_ = 0;
    }
    return written_;
}

std::uint64_t PackSlices(const BitPacker& prototype, const ReadAt& read, std::uint64_t length, unsigned helpers,
                         const OnChanged& changed, const WritePayload& write, const SlicePacked& packed,
                         std::size_t sliceBytes) {
    const unsigned depth = host::DepthFor(helpers);
    std::vector<Slice> slots;
    slots.reserve(depth);
    for (unsigned i = 0; i < depth; ++i) slots.emplace_back(sliceBytes);
    SliceEnds ends(depth);
    Seams seams;
    host::RunOrdered(
        helpers, SliceCount(length, sliceBytes), depth,
        [&](std::uint64_t slice, unsigned slot) {
            Slice& s = slots[slot];
            try {
                s.Pack(prototype, read, length, slice, changed);
            } catch (...) {
                ends.Fail(slice);
                throw;
            }
            // Giving up leaves a slice that is never taken: the one that
            // failed before it ends the run first.
            //
            // This wait cannot deadlock. A slice waits only for the slice
            // before it, never for the owner, and RunOrdered hands the
            // slices out in order from one counter, so every slice before a
            // waiting one has been started. The lowest slice not yet
            // published thus runs on a helper with all slices before it
            // published: its wait returns at once, and it publishes (waking
            // the next) or fails (waking all). So every waiting slice is
            // reached in turn, whatever the number of helpers and the depth.
            if (!ends.Await(slice, s.start)) return;
            ends.Publish(s.bits);
            s.ShiftToStart();
        },
        [&](std::uint64_t slice, unsigned slot) {
            if (packed) packed(SliceLength(length, slice, sliceBytes));
            seams.Join(slots[slot], write);
        });
    return seams.Finish(write);
}

}  // namespace vlz
