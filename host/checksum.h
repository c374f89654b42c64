#pragma once
// The checksum a container's trailer holds of the restored bytes: XXH3-64
// with seed 0, from Debian's xxhash. Chosen for its speed (about 15 GB/s on
// one core here, against about 1.5 for a table CRC-32), so that it costs a
// few per cent of a run that already moves every byte through two passes,
// and for being fixed and documented: another implementation of the format
// finds the same function in every language's xxhash package.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace host {

class ContentChecksum {
public:
    ContentChecksum();
    ~ContentChecksum();
    ContentChecksum(const ContentChecksum&) = delete;
    ContentChecksum& operator=(const ContentChecksum&) = delete;

    // Starts again, as if nothing had been added.
    void Reset();
    void Add(std::span<const std::byte> bytes);
    // The checksum of every byte added so far; more may still be added.
    std::uint64_t Value() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The checksum of one whole span.
std::uint64_t ChecksumOf(std::span<const std::byte> bytes);

}  // namespace host
