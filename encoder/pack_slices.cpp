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
    std::memset(bytes + have, 0, words * 8 - have);
    for (std::size_t w = words; w-- > 0;) {
        std::uint64_t word, below = 0;
        std::memcpy(&word, bytes + 8 * w, 8);
        if (w > 0) std::memcpy(&below, bytes + 8 * w - 8, 8);
        word = (word << shift) | (below >> (64 - shift));
        std::memcpy(bytes + 8 * w, &word, 8);
    }
}

std::uint64_t PackSlices(const BitPacker& prototype, const ReadAt& read, std::uint64_t length, unsigned helpers,
                         const OnChanged& changed, const WritePayload& write, const SlicePacked& packed,
                         std::size_t sliceBytes) {
    struct Slot {
        std::unique_ptr<std::byte[]> in;
        // Room for the shift's whole words past what a packer may store.
        std::unique_ptr<std::uint8_t[]> out;
        std::uint64_t start = 0;  // in bits, from the payload's start
        std::uint64_t bits = 0;
    };
    const unsigned depth = host::DepthFor(helpers);
    std::vector<Slot> slots(depth);
    for (Slot& s : slots) {
        s.in = std::make_unique_for_overwrite<std::byte[]>(sliceBytes);
        s.out = std::make_unique_for_overwrite<std::uint8_t[]>(BitPacker::MaxOutput(sliceBytes) + 16);
    }
    SliceEnds ends(depth);
    // The byte the next slice shares with the ones before, and how many of
    // its bits they filled.
    std::uint8_t carry = 0;
    unsigned carried = 0;
    std::uint64_t written = 0;

    host::RunOrdered(
        helpers, SliceCount(length, sliceBytes), depth,
        [&](std::uint64_t slice, unsigned slot) {
            Slot& s = slots[slot];
            try {
                const std::size_t want = SliceLength(length, slice, sliceBytes);
                const std::span<std::byte> in(s.in.get(), want);
                if (read(slice * sliceBytes, in) != want) changed();
                BitPacker packer = prototype;
                auto* out = reinterpret_cast<std::byte*>(s.out.get());
                const PackResult result = packer.Pack(in, std::span<std::byte>(out, BitPacker::MaxOutput(sliceBytes)));
                if (!result.complete) changed();
                s.bits = std::uint64_t{result.written} * 8 + packer.PendingDigits();
                packer.Finish(out + result.written);
            } catch (...) {
                ends.Fail(slice);
                throw;
            }
            // Giving up leaves a slice that is never taken: the one that
            // failed before it ends the run first.
            if (!ends.Await(slice, s.start)) return;
            ends.Publish(s.bits);
            ShiftBitsUp(s.out.get(), s.bits, static_cast<unsigned>(s.start & 7));
        },
        [&](std::uint64_t slice, unsigned slot) {
            Slot& s = slots[slot];
            if (packed) packed(SliceLength(length, slice, sliceBytes));
            if (s.bits == 0) return;                           // a single value: no digits at all
            const std::uint64_t end = (s.start & 7) + s.bits;  // in bits, from the first byte
            s.out[0] |= carry;
            const std::size_t whole = static_cast<std::size_t>(end / 8);
            write(std::as_bytes(std::span(s.out.get(), whole)));
            written += whole;
            carried = static_cast<unsigned>(end & 7);
            carry = carried != 0 ? s.out[whole] : 0;
        });
    if (carried != 0) {
        const std::byte last{carry};
        write(std::span(&last, 1));
        ++written;
    }
    return written;
}

}  // namespace vlz
