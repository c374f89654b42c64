#pragma once
// The PC's pseudo-random numbers: a 24-bit linear congruential generator that
// starts from the same state in every run and is never reseeded, so every
// run draws the same sequence.

#include <cstdint>

namespace host::screen {

class RandomGenerator {
public:
    static constexpr std::uint32_t kStart = 0x050000;  // 5 * 65536

    // x = (x * 0xFD43FD + 0xC39EC3) mod 2^24; gives x / 2^24, exact in a float.
    // The product wraps modulo 2^32, which leaves its low 24 bits intact.
    float Next() {
        state_ = (state_ * 0xFD43FDu + 0xC39EC3u) & 0xFFFFFFu;
        return static_cast<float>(state_) / 16777216.0f;
    }
    std::uint32_t State() const { return state_; }

private:
    std::uint32_t state_ = kStart;
};

// The program's one generator.
float NextRandom();

}  // namespace host::screen
