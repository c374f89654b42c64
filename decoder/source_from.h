#pragma once
// A payload read by position, taken in order from one place on: the source
// the one-thread decoder reads, wherever the bytes are held (a file, a
// stream read ahead into memory) and wherever in the payload it starts (the
// threaded road hands its last bytes over from the middle).

#include <cstddef>
#include <cstdint>
#include <span>

#include "decoder/payload_decoder.h"
#include "encoder/read_at.h"

namespace unvlz {

class SourceFrom final : public ByteSource {
public:
    // Reads `payload` from byte `offset` on; `payload` outlives the source.
    SourceFrom(const vlz::ReadAt& payload, std::uint64_t offset) : payload_(payload), offset_(offset) {}
    std::size_t Read(std::span<std::byte> buffer) override {
        const std::size_t got = payload_(offset_, buffer);
        offset_ += got;
        return got;
    }

private:
    const vlz::ReadAt& payload_;
    std::uint64_t offset_;
};

}  // namespace unvlz
