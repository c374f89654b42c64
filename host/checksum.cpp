#include "host/checksum.h"

// The functions inlined into this one file: no shared library to load at
// every start (a run on a small file would pay for it), and the compiler
// sees the whole loop.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace host {

struct ContentChecksum::State {
    XXH3_state_t xxh;
};

ContentChecksum::ContentChecksum() : state_(std::make_unique<State>()) { XXH3_64bits_reset(&state_->xxh); }

ContentChecksum::~ContentChecksum() = default;

void ContentChecksum::Reset() { XXH3_64bits_reset(&state_->xxh); }

void ContentChecksum::Add(std::span<const std::byte> bytes) {
    if (!bytes.empty()) XXH3_64bits_update(&state_->xxh, bytes.data(), bytes.size());
}

std::uint64_t ContentChecksum::Value() const { return XXH3_64bits_digest(&state_->xxh); }

std::uint64_t ChecksumOf(std::span<const std::byte> bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

}  // namespace host
