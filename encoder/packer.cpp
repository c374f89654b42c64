#include "encoder/packer.h"

#include <cstring>

namespace vlz {

bool BitPacker::Pack(std::span<const std::byte> bytes, std::vector<std::byte>& out) {
    const std::size_t start = out.size();
    out.resize(start + MaxOutput(bytes.size()));
    std::uint8_t* dst = reinterpret_cast<std::uint8_t*>(out.data()) + start;
    const auto* src = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    const PackedCode* codes = book_.codes.data();

    // Every byte value of the input must have a code; one without was not in
    // the survey. Checking the table's presence once per byte is cheap next
    // to the packing and keeps a changed input from writing a wrong container.
    std::uint64_t acc = accumulator_;
    unsigned count = count_;
    std::size_t i = 0;
    bool ok = true;
    for (; i + 4 <= n; i += 4) {
        const std::uint8_t a = src[i], b = src[i + 1], c = src[i + 2], d = src[i + 3];
        if (!(book_.present[a] & book_.present[b] & book_.present[c] & book_.present[d])) {
            ok = false;
            break;
        }
        acc |= std::uint64_t{codes[a].bits} << count;
        count += codes[a].length;
        acc |= std::uint64_t{codes[b].bits} << count;
        count += codes[b].length;
        acc |= std::uint64_t{codes[c].bits} << count;
        count += codes[c].length;
        acc |= std::uint64_t{codes[d].bits} << count;
        count += codes[d].length;
        std::memcpy(dst, &acc, 8);
        dst += count >> 3;
        acc >>= count & ~7u;  // at most 56: count never exceeds 59
        count &= 7;
    }
    // The plain tail, one symbol at a time; also where a bad byte is found.
    for (; i < n; ++i) {
        const std::uint8_t v = src[i];
        if (!book_.present[v]) {
            ok = false;
            break;
        }
        acc |= std::uint64_t{codes[v].bits} << count;
        count += codes[v].length;
        while (count >= 8) {
            *dst++ = static_cast<std::uint8_t>(acc);
            acc >>= 8;
            count -= 8;
        }
    }
    accumulator_ = acc;
    count_ = count;
    out.resize(static_cast<std::size_t>(dst - reinterpret_cast<std::uint8_t*>(out.data())));
    return ok;
}

void BitPacker::Finish(std::vector<std::byte>& out) {
    if (count_ != 0) out.push_back(static_cast<std::byte>(accumulator_ & 0xFF));
    accumulator_ = 0;
    count_ = 0;
}

}  // namespace vlz
