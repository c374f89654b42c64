#include "decoder/twin_segment.h"

#include <array>
#include <cstring>

#include "decoder/table_chain.h"

namespace unvlz {
namespace {

constexpr std::uint32_t kMask = kTableSize - 1;

std::uint32_t Peek(const std::uint8_t* in, std::uint64_t position) {
    return static_cast<std::uint32_t>(Load64(in + (position >> 3)) >> (position & 7)) & kMask;
}

}  // namespace

SegmentResult DecodeSegmentTwin(const DecodeTable& table, const std::uint8_t* in, std::uint64_t start, std::uint64_t end,
                                std::uint8_t* out, std::uint8_t* scratch) {
    const std::uint64_t mid = start + (end - start) / 2;

    // B's first codes, one at a time: marks[i] = 1 + B's output count at a
    // code boundary i bits past the middle, 0 where B has no boundary.
    std::array<std::uint32_t, kMeetWindow> marks{};
    std::uint64_t qb = mid;
    std::uint8_t* ob = scratch;
    bool bStopped = false;
    while (qb - mid < kMeetWindow) {
        marks[qb - mid] = static_cast<std::uint32_t>(ob - scratch) + 1;
        const std::uint16_t e = table.single[Peek(in, qb)];
        if ((e >> 8) == 0) {
            bStopped = true;
            break;
        }
        *ob++ = static_cast<std::uint8_t>(e);
        qb += e >> 8;
    }

    // Both chains by table, interleaved so their lookups overlap. A stays
    // short of the middle; B stays where its loads are still payload.
    TableChain a = TableChain::At(in, start, out);
    TableChain b = TableChain::At(in, qb, ob);
    const std::uint8_t* const aLimit = in + (mid >> 3) - 8;
    const std::uint8_t* const bLimit = in + (end >> 3) - 8;
    bool aRuns = a.p <= aLimit;
    bool bRuns = !bStopped && b.p <= bLimit;
    while (aRuns && bRuns) {
        aRuns = a.Round(table) && a.p <= aLimit;
        bRuns = b.Round(table) && b.p <= bLimit;
    }
    while (aRuns) aRuns = a.Round(table) && a.p <= aLimit;
    while (bRuns) bRuns = b.Round(table) && b.p <= bLimit;
    const std::uint64_t bEnd = bStopped ? qb : b.Position(in);

    // A, code by code, until it stands on one of B's noted boundaries.
    std::uint64_t qa = a.Position(in);
    std::uint8_t* oa = a.o;
    while (qa < mid + kMeetWindow) {
        if (qa >= mid && marks[qa - mid] != 0) {
            const std::uint8_t* kept = scratch + (marks[qa - mid] - 1);
            const std::uint8_t* keptEnd = bStopped ? ob : b.o;
            std::memmove(oa, kept, static_cast<std::size_t>(keptEnd - kept));
            oa += keptEnd - kept;
            return {static_cast<std::size_t>(oa - out), bEnd};
        }
        const std::uint16_t e = table.single[Peek(in, qa)];
        if ((e >> 8) == 0) break;  // a long code: the caller walks the tree
        *oa++ = static_cast<std::uint8_t>(e);
        qa += e >> 8;
    }
    return {static_cast<std::size_t>(oa - out), qa};
}

}  // namespace unvlz
