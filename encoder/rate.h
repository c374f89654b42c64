#pragma once
// The compression rate the encoder reports.

#include <cstdint>
#include <string>

namespace vlz {

// " rate:N%": N is (1 - container / input) x 100 in double precision, rounded
// to single precision and then down to a whole number. Rounding to single
// first absorbs the division's error, so exact rates such as -1860 stay exact.
// An empty input has no rate; it reads " rate:0%".
std::string RateText(std::uint64_t inputLength, std::uint64_t containerLength);

}  // namespace vlz
