// The threaded roads against the one-thread ones: the survey's counts, the
// packed payload, and the restored bytes, verdict and end bit of the decoding
// are the same whatever the threads. Slices and stretches are made small, with
// sizes drawn from the input, so that a few kilobytes cross many seams and
// blind starts, and the helpers (1 to 3, beside the calling thread) race on
// them. The decoding also takes its payload from a pipe as it arrives, in
// pieces drawn from the input, with bytes after it and a bound anywhere past
// its end: the same results on what the bound lets it read, and what it did
// not use is the stream's next bytes.
//
// The input: four bytes of settings, then the bytes to encode. From the
// same bytes read as a weight table and a payload come damaged trees too,
// whose codes are longer than the table and walk the tree inside stretches.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "decoder/payload_decoder.h"
#include "decoder/threaded_payload.h"
#include "encoder/codes.h"
#include "encoder/coding_tree.h"
#include "encoder/container.h"
#include "encoder/pack_slices.h"
#include "encoder/packer.h"
#include "encoder/survey.h"
#include "encoder/survey_slices.h"
#include "fuzz/fuzz_support.h"
#include "host/input_stream.h"
#include "tests/support/reference.h"

namespace {

using Bytes = std::span<const std::uint8_t>;

// Reads `bytes` by position, as the programs read a file.
std::size_t ReadFrom(Bytes bytes, std::uint64_t at, std::span<std::byte> out) {
    if (at >= bytes.size()) return 0;
    const std::size_t n = std::min<std::size_t>(out.size(), bytes.size() - static_cast<std::size_t>(at));
    if (n > 0) std::memcpy(out.data(), bytes.data() + at, n);
    return n;
}

[[noreturn]] void Changed() { throw std::logic_error("the input changed under the run"); }

struct Decoded {
    unvlz::DecodeResult result;
    std::string bytes;
    std::uint64_t bitsUsed;  // only where complete
    bool operator==(const Decoded&) const = default;
};

Decoded OneThread(const vlz::DecoderTree& tree, std::uint64_t size, Bytes payload) {
    reference::MemorySource source(std::string(payload.begin(), payload.end()));
    reference::MemorySink sink;
    std::uint64_t bits = 0;
    const auto r = unvlz::DecodePayload(tree, size, source, sink, &bits);
    return {r, std::move(sink.data), r == unvlz::DecodeResult::Complete ? bits : 0};
}

Decoded Threaded(const vlz::DecoderTree& tree, std::uint64_t size, Bytes payload, unsigned helpers,
                 std::size_t stretchBytes) {
    reference::MemorySink sink;
    std::uint64_t bits = 0;
    const auto r = unvlz::DecodePayloadThreaded(
        tree, size, [&](std::uint64_t at, std::span<std::byte> out) { return ReadFrom(payload, at, out); },
        payload.size(), sink, helpers, &bits, stretchBytes);
    return {r, std::move(sink.data), r == unvlz::DecodeResult::Complete ? bits : 0};
}

// The payload through a pipe, written in pieces of 1 to 4096 bytes as
// `pieces` draws them, then `after`; decoded as it arrives with the stream
// bounded `slack` bytes past the payload. The results are the one-thread
// decoder's on the bytes the bound lets it read, and the stream then gives
// exactly the bytes the decoding did not use.
void Arriving(const vlz::DecoderTree& tree, std::uint64_t size, Bytes payload, Bytes after, Bytes pieces,
              std::size_t slack, unsigned helpers, std::size_t stretchBytes) {
    std::vector<std::uint8_t> stream(payload.begin(), payload.end());
    stream.insert(stream.end(), after.begin(), after.end());
    int fds[2];
    FUZZ_CHECK(pipe(fds) == 0);
    std::thread writer([&] {
        std::size_t at = 0;
        for (std::size_t k = 0; at < stream.size(); ++k) {
            const std::size_t n = std::min<std::size_t>(
                stream.size() - at, pieces.empty() ? 4096 : 1 + (pieces[k % pieces.size()] * 16 + k) % 4096);
            const ssize_t put = write(fds[1], stream.data() + at, n);
            if (put <= 0) break;
            at += static_cast<std::size_t>(put);
        }
        close(fds[1]);
    });
    host::InputStream in(fds[0], "the pipe");
    const std::uint64_t bound = payload.size() + slack;
    in.LimitTo(bound);
    reference::MemorySink sink;
    std::uint64_t bits = 0;
    const auto r = unvlz::DecodeArrivingPayload(tree, size, in, bound, sink, helpers, &bits, stretchBytes);
    in.Unlimit();
    // Everything the stream still holds, so that the writer ends.
    std::vector<std::uint8_t> left(stream.size() + 1);
    left.resize(in.Read(std::as_writable_bytes(std::span(left))));
    writer.join();
    close(fds[0]);
    const std::size_t readable = static_cast<std::size_t>(std::min<std::uint64_t>(bound, stream.size()));
    const Decoded got{r, std::move(sink.data), r == unvlz::DecodeResult::Complete ? bits : 0};
    FUZZ_CHECK(got == OneThread(tree, size, Bytes(stream.data(), readable)));
    if (r != unvlz::DecodeResult::Complete) return;
    const std::size_t used = static_cast<std::size_t>((bits + 7) / 8);
    FUZZ_CHECK(left.size() == stream.size() - used);
    FUZZ_CHECK(std::equal(left.begin(), left.end(), stream.begin() + static_cast<std::ptrdiff_t>(used)));
}

// Encodes `input` on one thread and on `helpers` helpers with small slices,
// then decodes the payload both ways, whole and cut short.
void RoundTrip(Bytes input, unsigned helpers, std::size_t sliceBytes, std::size_t stretchBytes) {
    const auto read = [&](std::uint64_t at, std::span<std::byte> out) { return ReadFrom(input, at, out); };
    vlz::SymbolCounts counts{};
    vlz::CountSymbols(std::as_bytes(input), counts);
    FUZZ_CHECK(vlz::CountSlices(read, input.size(), helpers, Changed, {}, sliceBytes) == counts);

    const vlz::FrequencyTable weights = vlz::ScaleWeights(counts, input.size());
    vlz::EncoderTree writerTree;
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(weights), writerTree);
    const vlz::CodeBook book = vlz::MakeCodeBook(vlz::DeriveCodeTable(writerTree), weights);
    const vlz::BitPacker prototype(book);
    vlz::BitPacker packer = prototype;
    std::vector<std::byte> oneThread;
    FUZZ_CHECK(packer.Pack(std::as_bytes(input), oneThread));
    packer.Finish(oneThread);
    std::vector<std::byte> threaded;
    const std::uint64_t length = vlz::PackSlices(
        prototype, read, input.size(), helpers, Changed,
        [&](std::span<const std::byte> b) { threaded.insert(threaded.end(), b.begin(), b.end()); }, {}, sliceBytes);
    FUZZ_CHECK(length == threaded.size());
    FUZZ_CHECK(threaded == oneThread);

    vlz::DecoderTree readerTree;
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(weights), readerTree);
    const Bytes payload(reinterpret_cast<const std::uint8_t*>(oneThread.data()), oneThread.size());
    const Decoded whole = Threaded(readerTree, input.size(), payload, helpers, stretchBytes);
    FUZZ_CHECK(whole.result == unvlz::DecodeResult::Complete);
    FUZZ_CHECK(whole.bytes == std::string(input.begin(), input.end()));
    FUZZ_CHECK(whole == OneThread(readerTree, input.size(), payload));
    // Cut inside the payload: the same bytes and the same verdict as one
    // thread gives.
    if (!payload.empty()) {
        const Bytes cut = payload.first(payload.size() - 1 - input[0] % payload.size());
        FUZZ_CHECK(Threaded(readerTree, input.size(), cut, helpers, stretchBytes) ==
                   OneThread(readerTree, input.size(), cut));
    }
    // As it arrives on a pipe, whole and cut, with the input's first bytes
    // after it and the bound anywhere from tight to far past the stream.
    const std::size_t slack = input.empty() ? 0 : input[input.size() / 2] % 4 * 700;
    const Bytes after = input.first(std::min<std::size_t>(input.size(), 100));
    Arriving(readerTree, input.size(), payload, after, input, slack, helpers, stretchBytes);
    if (!payload.empty())
        Arriving(readerTree, input.size(), payload.first(payload.size() - 1 - input[0] % payload.size()), after,
                 input.last(input.size() / 2), slack, helpers, stretchBytes);
}

// Any 256 bytes as weights (a damaged table has codes far longer than a
// writer makes) and the rest as its payload, decoded to the payload's end.
void DamagedTree(Bytes bytes, unsigned helpers, std::size_t stretchBytes) {
    if (bytes.size() < vlz::kWeightTableSize) return;
    vlz::DecoderTree tree;
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(bytes.first<256>()), tree);
    const Bytes payload = bytes.subspan(vlz::kWeightTableSize);
    // More bytes than the payload can give: the decoding runs to its end.
    const std::uint64_t size = payload.size() * 8 + 1;
    FUZZ_CHECK(Threaded(tree, size, payload, helpers, stretchBytes) == OneThread(tree, size, payload));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    // Helpers 1 to 3: one helper takes the road that decodes behind it, more
    // the stretches. Slices of 1 byte up, but no more than kMostSlices of
    // them: each slice is a hand-over between threads, some 20 us of waking
    // and waiting, which would otherwise be most of the run. Stretches from
    // the shortest up.
    constexpr std::size_t kMostSlices = 24;
    const Bytes input(data + 4, size - 4);
    const unsigned helpers = 1 + data[0] % 3;
    const std::size_t sliceBytes =
        std::max<std::size_t>(1 + (data[1] | (data[2] & 7) << 8), (input.size() + kMostSlices - 1) / kMostSlices);
    const std::size_t stretchBytes = unvlz::kMinStretchBytes + data[3] % 8 * 64;
    RoundTrip(input, helpers, sliceBytes, stretchBytes);
    DamagedTree(input, helpers, stretchBytes);
    return 0;
}
