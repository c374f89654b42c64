/*
 * Formats the space saved as a whole percentage, negative when the container outgrew the input.
 */
#include "encoder/rate.h"

#include "host/whole_numbers.h"

namespace vlz {

std::string RateText(std::uint64_t inputLength, std::uint64_t containerLength) {
    if (inputLength == 0) return " rate:0%";
    const double r = (1.0 - static_cast<double>(containerLength) / static_cast<double>(inputLength)) * 100.0;
    const float single = static_cast<float>(r);
    // Down, not toward zero: 3 bytes grown to 4 give -34.
    const auto whole = static_cast<long long>(host::WholeAtOrBelow(static_cast<double>(single)));
    return " rate:" + std::to_string(whole) + "%";
}

}  // namespace vlz
