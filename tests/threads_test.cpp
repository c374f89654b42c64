// The work on several threads against the one-thread road it stands in for:
// the same counts, the same payload bytes, the same restored bytes and the
// same verdict on a cut payload, for many code books, sizes and helper
// counts; and the helper threads' own rules (order, failures, the threads
// kept for the process).

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "decoder/payload_decoder.h"
#include "decoder/stretch_decoder.h"
#include "decoder/threaded_payload.h"
#include "encoder/codes.h"
#include "encoder/coding_tree.h"
#include "encoder/pack_slices.h"
#include "encoder/packer.h"
#include "encoder/survey.h"
#include "encoder/survey_slices.h"
#include "host/failure.h"
#include "host/file_runs.h"
#include "host/helper_threads.h"
#include "host/input_stream.h"
#include "host/read_ahead.h"
#include "host/thread_pool.h"
#include "host/thread_setting.h"
#include "tests/support/reference.h"
#include "tests/support/run_program.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Input of a given character: text-like, skewed to a few values, one value,
// or uniform bytes (all codes of 8 digits).
Bytes MakeInput(std::size_t n, int shape, std::mt19937& rng) {
    // The generator comes from the caller and moves on with each call, so two inputs of the same
    // shape differ, while the fixed seeds in the tests make a run repeatable.
    Bytes b(n);
    std::geometric_distribution<int> text(0.08);
    std::geometric_distribution<int> skew(0.6);
    for (auto& v : b) {
        switch (shape) {
            // Values run from 32 to 121, the low ones most frequent, which gives codes of clearly
            // different lengths.
            case 0: v = static_cast<std::uint8_t>(32 + text(rng) % 90); break;
            // About six bytes in ten are 0 and no value exceeds 39, so values from 40 up have no
            // count in such an input.
            case 1: v = static_cast<std::uint8_t>(skew(rng) % 40); break;
            case 2: v = 7; break;
            default: v = static_cast<std::uint8_t>(rng()); break;
        }
    }
    return b;
}

// The reader keeps a reference, so the bytes must outlive it. Near the end it returns a short
// count: with 10 bytes, a request for 4 at position 8 gets 2, and one at position 10 gets 0. That
// short count is how a shrunken input shows itself.
vlz::ReadAt ReaderOf(const Bytes& b) {
    return [&b](std::uint64_t at, std::span<std::byte> out) -> std::size_t {
        if (at >= b.size()) return 0;
        const std::size_t n = std::min<std::size_t>(out.size(), b.size() - static_cast<std::size_t>(at));
        // An empty buffer may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (n > 0) std::memcpy(out.data(), b.data() + at, n);
        return n;
    };
}

struct Coder {
    vlz::FrequencyTable weights{};
    vlz::CodeBook book;
};

// Follows the encoder's road from input to code book: counts, scaled weights, tree, codes, book.
// The weights are kept beside the book because the decoding tests build their own tree from that
// same table.
Coder CoderFor(const Bytes& input) {
    vlz::SymbolCounts counts{};
    vlz::CountSymbols(std::as_bytes(std::span(input)), counts);
    Coder c;
    c.weights = vlz::ScaleWeights(counts, input.size());
    vlz::EncoderTree tree;
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(c.weights), tree);
    c.book = vlz::MakeCodeBook(vlz::DeriveCodeTable(tree), c.weights);
    return c;
}

// The single-thread payload that the sliced packer is measured against. Finish receives the same
// vector as Pack, so the result is copied out only after it.
Bytes PackInOneGo(const vlz::CodeBook& book, const Bytes& input) {
    vlz::BitPacker packer(book);
    std::vector<std::byte> out;
    EXPECT_TRUE(packer.Pack(std::as_bytes(std::span(input)), out));
    packer.Finish(out);
    const auto* p = reinterpret_cast<const std::uint8_t*>(out.data());
    return Bytes(p, p + out.size());
}

// Handed to the slice functions as their answer to an input that is not what was surveyed.
// Throwing makes the event visible to EXPECT_THROW, and fails a test in which the input did not
// change.
[[noreturn]] void Changed() { throw std::runtime_error("changed"); }

TEST(HelperThreads, ThreadSettingIsAWholeNumberFromOneTo1024) {
    const struct {
        const char* text;
        unsigned value;  // 0: refused
    } cases[] = {{"1", 1},  {"8", 8},    {"1024", 1024}, {"0016", 16}, {"01024", 1024}, {"000000008", 8},
                 {"0", 0},  {"0000", 0}, {"1025", 0},    {"01025", 0}, {"", 0},         {"-1", 0},
                 {"+4", 0}, {" 4", 0},   {"4 ", 0},      {"2.5", 0},   {"x", 0},        {"99999", 0}};
    for (const auto& c : cases) {
        const auto got = host::ParseThreadCount(c.text);
        EXPECT_EQ(got.value_or(0), c.value) << '"' << c.text << '"';
    }
}

TEST(HelperThreads, PiecesAreTakenInOrderAndAFailureStopsTheRun) {
    for (unsigned helpers : {1u, 3u, 8u}) {
        const unsigned depth = host::DepthFor(helpers);
        // A helper leaves its result in a slot and the owner picks it up there. The slots are far
        // fewer than the pieces if depth is below 500, so they are shared in turn: were slot s
        // refilled before piece 5 was taken from it, the owner would find something other than 15.
        std::vector<std::uint64_t> inSlot(depth);
        std::vector<std::uint64_t> taken;
        host::RunOrdered(
            helpers, 500, depth, [&](std::uint64_t piece, unsigned slot) { inSlot[slot] = piece * 3; },
            [&](std::uint64_t piece, unsigned slot) {
                EXPECT_EQ(inSlot[slot], piece * 3);
                taken.push_back(piece);
            });
        // The count must be right before the loop compares positions; together they rule out lost,
        // repeated and reordered pieces.
        ASSERT_EQ(taken.size(), 500u);
        for (std::uint64_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i], i);

        // A helper's failure reaches the owner, and nothing past it is taken.
        std::atomic<int> running{0};
        std::uint64_t last = 0;
        EXPECT_THROW(host::RunOrdered(
                         helpers, 500, depth,
                         [&](std::uint64_t piece, unsigned) {
                             // Raised on entry and lowered on both ways out, the throwing one
                             // included, so a value other than 0 after the call can only come from
                             // a helper still inside this function.
                             ++running;
                             if (piece == 123) {
                                 --running;
                                 throw std::runtime_error("piece 123");
                             }
                             --running;
                         },
                         [&](std::uint64_t piece, unsigned) { last = piece; }),
                     std::runtime_error);
        // Pieces 0 to 122 may be taken before the failure is noticed, but the test does not demand
        // that all of them are.
        EXPECT_LT(last, 123u);
        EXPECT_EQ(running.load(), 0) << "a helper still ran after the call";

        // So does the owner's own.
        EXPECT_THROW(host::RunOrdered(
                         helpers, 500, depth, [](std::uint64_t, unsigned) {},
                         [](std::uint64_t piece, unsigned) {
                             if (piece == 7) throw std::runtime_error("take 7");
                         }),
                     std::runtime_error);
        std::atomic<std::uint64_t> sum{0};
        // RunEach promises no order, so the check is a sum: 0 to 999 add up to 499500, and a piece
        // skipped or done twice would change it. The sum is atomic because several workers add to
        // it at once.
        host::RunEach(helpers, 1000, [&](std::uint64_t piece, unsigned worker) {
            EXPECT_LE(worker, helpers);  // the owner is worker `helpers`
            sum += piece;
        });
        EXPECT_EQ(sum.load(), 999u * 1000u / 2);
        EXPECT_THROW(host::RunEach(helpers, 1000,
                                   [](std::uint64_t piece, unsigned) {
                                       if (piece == 500) throw std::runtime_error("each 500");
                                   }),
                     std::runtime_error);
    }
}

TEST(HelperThreads, BytesMadeOnAHelperAreTakenInOrderAndAFailureOnEitherSideEndsTheRun) {
    // Handed in pieces of every size around the block, the largest several
    // blocks long: the owner must see the same bytes in the same order.
    constexpr std::size_t kBlock = 1000;
    // The helper fills `made` and the owner fills `got`; they are compared only after RunBehind
    // has returned, when neither side is still writing.
    std::vector<std::byte> made, got;
    std::mt19937 rng(5);
    host::RunBehind(
        kBlock, 3,
        [&](const host::HandBytes& hand) {
            std::vector<std::byte> piece;
            // The sizes add up to 6508 bytes. The first hands over nothing, 1 and 999 together
            // make exactly one block's worth, and 3500 has to be split, since no take may exceed
            // 1000.
            for (std::size_t n : {0, 1, 999, 1000, 1001, 3500, 7}) {
                // The same vector is overwritten in the next round, so the final comparison also
                // demands that bytes already handed over no longer depend on it.
                piece.resize(n);
                for (auto& b : piece) b = static_cast<std::byte>(rng());
                made.insert(made.end(), piece.begin(), piece.end());
                hand(piece);
            }
        },
        [&](std::span<const std::byte> bytes) {
            EXPECT_LE(bytes.size(), kBlock);
            got.insert(got.end(), bytes.begin(), bytes.end());
        });
    EXPECT_TRUE(got == made);

    // The helper fails: what it handed before is taken, then the failure
    // reaches the owner.
    std::size_t taken = 0;
    const std::byte one[1]{};
    EXPECT_THROW(host::RunBehind(
                     kBlock, 3,
                     [&](const host::HandBytes& hand) {
                         for (int i = 0; i < 5; ++i) hand(one);
                         throw std::runtime_error("read failed");
                     },
                     [&](std::span<const std::byte>) { ++taken; }),
                 std::runtime_error);
    // Takes are counted, not bytes: five hands of one byte must arrive as five takes, not joined
    // into one block, and none may be lost to the failure that follows.
    EXPECT_EQ(taken, 5u);

    // The owner fails: the helper's next hand ends it, and the owner's
    // failure is the one reported.
    int handed = 0;
    EXPECT_THROW(host::RunBehind(
                     kBlock, 3,
                     [&](const host::HandBytes& hand) {
                         // The counter goes up only after a hand returns, so the hand that ends
                         // the helper is not counted. The owner throws a logic_error, a different
                         // type from the helper's failure above, which shows whose failure came
                         // through.
                         for (int i = 0; i < 1000000; ++i, ++handed) hand(one);
                     },
                     [&](std::span<const std::byte>) { throw std::logic_error("disk full"); }),
                 std::logic_error);
    EXPECT_LT(handed, 1000000);
}

// The threads of this process, by their ids: the entries of /proc/self/task.
std::set<int> ThreadsNow() {
    std::set<int> ids;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return ids;
    while (const dirent* e = readdir(dir))
        if (e->d_name[0] != '.') ids.insert(std::stoi(e->d_name));
    closedir(dir);
    return ids;
}

// The threads that worked on pieces, the calling one aside, and how many
// of them could have taken a stop signal.
class Workers {
public:
    void Note() {
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        const bool stopsBlocked = sigismember(&mask, SIGINT) && sigismember(&mask, SIGTERM) &&
                                  sigismember(&mask, SIGHUP) && !sigismember(&mask, SIGSEGV);
        const std::lock_guard lock(mutex_);
        if (gettid() == owner_) return;
        helpers_.insert(gettid());
        if (!stopsBlocked) ++takingStops_;
    }
    std::set<int> helpers() const {
        const std::lock_guard lock(mutex_);
        return helpers_;
    }
    int takingStops() const {
        const std::lock_guard lock(mutex_);
        return takingStops_;
    }

private:
    const int owner_ = gettid();
    mutable std::mutex mutex_;
    std::set<int> helpers_;
    int takingStops_ = 0;
};

// One call of each kind with `helpers` helpers, each checking what it gets
// back; with `fail`, one more of each kind that fails, on either side.
void CallEachKind(unsigned helpers, Workers& workers, bool fail) {
    const unsigned depth = host::DepthFor(helpers);
    std::vector<std::uint64_t> inSlot(depth);
    std::uint64_t next = 0;
    host::RunOrdered(
        helpers, 40, depth,
        [&](std::uint64_t piece, unsigned slot) {
            workers.Note();
            inSlot[slot] = piece + 1000;
        },
        [&](std::uint64_t piece, unsigned slot) {
            EXPECT_EQ(piece, next++);
            EXPECT_EQ(inSlot[slot], piece + 1000);
        });
    EXPECT_EQ(next, 40u);
    std::atomic<std::uint64_t> sum{0};
    host::RunEach(helpers, 100, [&](std::uint64_t piece, unsigned worker) {
        workers.Note();
        EXPECT_LE(worker, helpers);
        sum += piece;
    });
    EXPECT_EQ(sum.load(), 99u * 100u / 2);
    std::string made, got;
    host::RunBehind(
        10, 2,
        [&](const host::HandBytes& hand) {
            workers.Note();
            for (const std::string part : {"a", "", "0123456789", "a longer stretch than a block"}) {
                made += part;
                hand(std::as_bytes(std::span(part)));
            }
        },
        [&](std::span<const std::byte> b) {
            EXPECT_LE(b.size(), 10u);
            got.append(reinterpret_cast<const char*>(b.data()), b.size());
        });
    EXPECT_EQ(got, made);
    if (!fail) return;
    std::atomic<int> working{0};
    EXPECT_THROW(host::RunOrdered(
                     helpers, 40, depth,
                     [&](std::uint64_t piece, unsigned) {
                         ++working;
                         workers.Note();
                         --working;
                         if (piece == 5) throw std::runtime_error("piece 5");
                     },
                     [](std::uint64_t, unsigned) {}),
                 std::runtime_error);
    EXPECT_EQ(working.load(), 0) << "a helper still worked after the call";
    EXPECT_THROW(host::RunEach(helpers, 100,
                               [&](std::uint64_t piece, unsigned) {
                                   workers.Note();
                                   if (piece == 50) throw std::runtime_error("each 50");
                               }),
                 std::runtime_error);
    const std::byte one[1]{};
    EXPECT_THROW(host::RunBehind(
                     10, 2,
                     [&](const host::HandBytes& hand) {
                         workers.Note();
                         for (int i = 0; i < 1000; ++i) hand(one);
                     },
                     [](std::span<const std::byte>) { throw std::logic_error("disk full"); }),
                 std::logic_error);
}

TEST(HelperThreads, OneSetOfThreadsServesEveryCallAndOutlivesItsFailures) {
    const unsigned before = host::PoolThreads();
    const std::set<int> threadsBefore = ThreadsNow();
    // No helper asked for: no thread is started, the calling thread does all.
    Workers none;
    host::RunOrdered(
        0, 20, 1, [&](std::uint64_t, unsigned) { none.Note(); }, [](std::uint64_t, unsigned) {});
    host::RunEach(0, 20, [&](std::uint64_t, unsigned worker) {
        none.Note();
        EXPECT_EQ(worker, 0u);
    });
    EXPECT_TRUE(none.helpers().empty());
    EXPECT_EQ(host::PoolThreads(), before);
    EXPECT_EQ(ThreadsNow(), threadsBefore) << "a call with no helper started a thread";

    // The first call with helpers starts them (unless earlier calls of this
    // process did); every later call, failed ones included, is served by
    // the same threads.
    Workers workers;
    CallEachKind(3, workers, false);
    const unsigned pool = host::PoolThreads();
    EXPECT_EQ(pool, std::max(before, 3u));
    const std::set<int> threads = ThreadsNow();
    for (int round = 0; round < 10; ++round) {
        CallEachKind(1 + round % 3, workers, true);
        std::set<int> during;
        host::RunOrdered(
            3, 20, host::DepthFor(3), [&](std::uint64_t, unsigned) { workers.Note(); },
            [&](std::uint64_t piece, unsigned) {
                if (piece == 10) during = ThreadsNow();
            });
        EXPECT_EQ(during, threads) << "a call ran on other threads than those kept";
    }
    EXPECT_EQ(host::PoolThreads(), pool);
    EXPECT_EQ(ThreadsNow(), threads) << "threads were started or ended after the first call";
    EXPECT_GE(workers.helpers().size(), 1u);
    EXPECT_LE(workers.helpers().size(), pool) << "pieces were worked on threads the pool does not hold";
    EXPECT_EQ(workers.takingStops(), 0) << "a helper could take a stop signal";
}

// A call made while another runs, as a many-file run starts a large file's
// threaded road between two of its pieces, or from a helper's piece.
TEST(HelperThreads, ANestedCallGetsThreadsOfItsOwnAndThePoolGrowsForIt) {
    const unsigned before = host::PoolThreads();
    const auto quietly = [](std::uint64_t, unsigned) {};
    host::RunEach(2, 50, quietly);
    EXPECT_EQ(host::PoolThreads(), std::max(before, 2u));
    host::RunEach(5, 50, quietly);
    EXPECT_EQ(host::PoolThreads(), std::max(before, 5u)) << "the pool did not grow for a call asking for more";
    host::RunOrdered(2, 50, host::DepthFor(2), quietly, quietly);
    EXPECT_EQ(host::PoolThreads(), std::max(before, 5u));

    // From the owner's take: while pieces are left to start, the outer
    // call's helpers stay lent to it (they go back once none is left).
    Workers outer, inner;
    const unsigned depth = host::DepthFor(3);
    std::vector<std::uint64_t> inSlot(depth);
    std::uint64_t next = 0;
    host::RunOrdered(
        3, 20, depth,
        [&](std::uint64_t piece, unsigned slot) {
            outer.Note();
            inSlot[slot] = piece * 7;
        },
        [&](std::uint64_t piece, unsigned slot) {
            EXPECT_EQ(piece, next++);
            if (piece == 1 || piece == 5) CallEachKind(3, inner, piece == 5);
            EXPECT_EQ(inSlot[slot], piece * 7) << "a nested call disturbed the slots of the one it runs in";
        });
    EXPECT_EQ(next, 20u);
    const std::set<int> a = outer.helpers(), b = inner.helpers();
    EXPECT_FALSE(b.empty());
    EXPECT_TRUE(std::none_of(b.begin(), b.end(), [&](int id) { return a.count(id) != 0; }))
        << "a nested call was lent a thread of the call it runs in";
    EXPECT_EQ(host::PoolThreads(), std::max(before, 6u)) << "3 helpers outside, 3 inside at once";

    // From a helper's piece: each worker of the outer call owns a nested one.
    std::atomic<std::uint64_t> sum{0};
    host::RunEach(2, 9, [&](std::uint64_t piece, unsigned) {
        host::RunOrdered(
            2, 10, host::DepthFor(2), [](std::uint64_t, unsigned) {},
            [&](std::uint64_t inside, unsigned) { sum += piece * 10 + inside; });
    });
    EXPECT_EQ(sum.load(), 89u * 90u / 2);
    EXPECT_LE(host::PoolThreads(), std::max(before, 2u + 3u * 2u));
}

// The nested call of the programs: a run of many small files, side by side
// on helpers, with large files among them, each run by the owner in its turn
// on a threaded road of its own while the run's helpers wait, lent to the
// run, a few files ahead.
TEST(HelperThreads, ALargeFileInARunOfManyGetsHelpersOfItsOwn) {
    setenv("VLUMO_THREADS", "4", 0);  // unless this process read the setting already
    const unsigned helpers = host::ThreadCount() - 1;
    const unsigned before = host::PoolThreads();
    if (helpers == 0) GTEST_SKIP() << "one thread: no file has helpers";
    constexpr std::size_t kFiles = 200;
    const std::set<std::size_t> large = {5, 100, 199};
    std::vector<int> runs(kFiles);
    Workers small, nested;
    std::vector<std::uint64_t> sums;
    unsigned poolDuringFirst = 0;
    host::FileRunOptions quiet;
    quiet.lines = {.progress = false, .notes = false};
    const int status = host::RunFiles(
        kFiles, quiet, [&](std::size_t i) { return large.count(i) != 0; },
        [&](std::size_t i, host::RunLines&, unsigned given) -> host::FileFinish {
            ++runs[i];
            if (large.count(i) == 0) {
                EXPECT_EQ(given, 0u) << "a small file beside others has no helper of its own";
                small.Note();
                return host::Finished(i == 7 ? 1 : 0);
            }
            EXPECT_EQ(given, helpers);
            std::atomic<std::uint64_t> sum{0};
            host::RunEach(given, 1000, [&](std::uint64_t piece, unsigned) {
                nested.Note();
                sum += piece;
            });
            sums.push_back(sum.load());
            if (i == *large.begin()) poolDuringFirst = host::PoolThreads();
            return host::Finished(0);
        });
    EXPECT_EQ(status, 1) << "file 7 failed";
    EXPECT_TRUE(std::all_of(runs.begin(), runs.end(), [](int n) { return n == 1; })) << "a file ran twice or never";
    EXPECT_EQ(sums, std::vector<std::uint64_t>(large.size(), 999u * 1000u / 2));
    // The first large file is reached while the run's workers (a thread for
    // each the setting allows: the owner only places files) still have files
    // ahead of it: its own helpers come on top of theirs.
    EXPECT_GE(poolDuringFirst, 2 * helpers + 1);
    EXPECT_LE(host::PoolThreads(), std::max(before, std::min(2 * helpers + 1, host::kMostThreads)));
    EXPECT_EQ(small.takingStops() + nested.takingStops(), 0) << "a helper could take a stop signal";
}

// Every thread the pool may hold lent to one call: a call made inside it
// gets none, and its calling thread works on every piece itself.
TEST(HelperThreads, AtTheLimitACallGetsWhatIsLeftAndANestedOneWorksAlone) {
    bool nestedRan = false;
    host::RunOrdered(
        host::kMostThreads + 10, 64, 8, [](std::uint64_t, unsigned) {},
        [&](std::uint64_t piece, unsigned) {
            if (piece != 0) return;
            if (host::PoolThreads() < host::kMostThreads) return;  // the system refused threads: no limit reached
            nestedRan = true;
            Workers inner;
            CallEachKind(4, inner, true);
            host::RunEach(4, 30, [](std::uint64_t, unsigned worker) { EXPECT_EQ(worker, 4u); });
            EXPECT_TRUE(inner.helpers().empty()) << "with every thread lent, a piece ran elsewhere than on its caller";
            EXPECT_EQ(host::PoolThreads(), host::kMostThreads);
        });
    if (!nestedRan) GTEST_SKIP() << "the system started fewer than " << host::kMostThreads << " threads";
    EXPECT_EQ(host::PoolThreads(), host::kMostThreads) << "the pool grew past the limit";
    EXPECT_LE(ThreadsNow().size(), host::kMostThreads + 2) << "the pool's, the caller's and a sanitizer's own";
}

TEST(PackSlices, ShiftMovesEveryBitUpByItsPlace) {
    std::mt19937 rng(5);
    for (int round = 0; round < 300; ++round) {
        const std::uint64_t bits = 1 + rng() % 700;
        const unsigned shift = rng() % 8;
        // Sixteen spare bytes of 0xEE follow the data, leaving room for the shift to spill over.
        // With 13 bits and a shift of 7, two data bytes become 20 bits, and the third byte starts
        // out as 0xEE instead of a convenient zero.
        Bytes b((bits + 7) / 8 + 16, 0xEE);
        for (std::uint64_t i = 0; i < (bits + 7) / 8; ++i) b[i] = static_cast<std::uint8_t>(rng());
        // Clears what lies above the last bit, so the shift starts from a clean final byte: 13
        // bits leave 5 in the second byte, and the mask is 0x1F.
        if (bits % 8) b[bits / 8] &= static_cast<std::uint8_t>((1u << (bits % 8)) - 1);
        const Bytes before = b;
        vlz::ShiftBitsUp(b.data(), bits, shift);
        for (std::uint64_t i = 0; i < bits + shift; ++i) {
            // Bit i of the result must be bit i - shift of the original, and the lowest `shift`
            // places must be 0, free for the bits of whatever comes before.
            const int want = i < shift ? 0 : (before[(i - shift) / 8] >> ((i - shift) % 8)) & 1;
            ASSERT_EQ((b[i / 8] >> (i % 8)) & 1, want) << "bits " << bits << " shift " << shift << " at " << i;
        }
        // The bits above the new end must be 0 as well. For 20 bits, the upper half of the third
        // byte is checked, where 0xEE stood before the shift.
        if ((bits + shift) % 8) {
            EXPECT_EQ(b[(bits + shift) / 8] >> ((bits + shift) % 8), 0);
        }
    }
}

TEST(PackSlices, SameCountsAndSamePayloadAsOneThread) {
    std::mt19937 rng(11);
    const std::size_t slice = vlz::kSliceBytes;
    // One byte, one less and one more than a slice, and an exact slice try the edges; three slices
    // and a part leave a short last one; nine give even five helpers more slices than they can
    // hold at once.
    const std::size_t sizes[] = {1, slice - 1, slice, slice + 1, 3 * slice + 12345, 9 * slice};
    for (int shape = 0; shape < 4; ++shape) {
        for (const std::size_t n : sizes) {
            const Bytes input = MakeInput(n, shape, rng);
            const Coder coder = CoderFor(input);
            vlz::SymbolCounts one{};
            vlz::CountSymbols(std::as_bytes(std::span(input)), one);
            // Made once per input, because neither the helper count nor the slicing may alter a
            // byte of it.
            const Bytes expected = PackInOneGo(coder.book, input);
            for (const unsigned helpers : {1u, 2u, 5u}) {
                SCOPED_TRACE("shape " + std::to_string(shape) + " size " + std::to_string(n) + " helpers " +
                             std::to_string(helpers));
                // The survey gets the same reader and the same size as the packer below. Here
                // Changed must not be called; if it were, its exception would fail the test.
                EXPECT_EQ(vlz::CountSlices(ReaderOf(input), n, helpers, Changed), one);
                Bytes got;
                const vlz::BitPacker prototype(coder.book);
                const std::uint64_t length =
                    vlz::PackSlices(prototype, ReaderOf(input), n, helpers, Changed, [&](std::span<const std::byte> b) {
                        // Blocks are appended as they come, so slices delivered out of order would
                        // show up as a wrong payload.
                        const auto* p = reinterpret_cast<const std::uint8_t*>(b.data());
                        got.insert(got.end(), p, p + b.size());
                    });
                // The returned length must equal the bytes really passed on, not just the length
                // worked out beforehand.
                EXPECT_EQ(length, got.size());
                EXPECT_TRUE(got == expected);
            }
        }
    }
}

TEST(PackSlices, AnInputThatChangedIsNoticed) {
    std::mt19937 rng(3);
    Bytes input = MakeInput(6 * vlz::kSliceBytes, 1, rng);
    const Coder coder = CoderFor(input);
    const vlz::BitPacker prototype(coder.book);
    auto ignore = [](std::span<const std::byte>) {};
    // Shorter than surveyed.
    Bytes shorter(input.begin(), input.end() - 100);
    EXPECT_THROW(vlz::CountSlices(ReaderOf(shorter), input.size(), 3, Changed), std::runtime_error);
    EXPECT_THROW(vlz::PackSlices(prototype, ReaderOf(shorter), input.size(), 3, Changed, ignore), std::runtime_error);
    // A value the survey never saw, in the middle.
    input[4 * vlz::kSliceBytes + 17] = 200;
    EXPECT_THROW(vlz::PackSlices(prototype, ReaderOf(input), input.size(), 3, Changed, ignore), std::runtime_error);
}

// Comparing two of these compares verdict, bytes and end position at once, which is what the
// threaded decoder has to match.
struct Decoded {
    unvlz::DecodeResult result;
    std::string out;
    std::uint64_t bitsUsed = 0;  // where the last code ends, when complete
    bool operator==(const Decoded&) const = default;
};

Decoded OneThread(const vlz::DecoderTree& tree, std::uint64_t size, const Bytes& payload) {
    reference::MemorySource source(std::string(payload.begin(), payload.end()));
    reference::MemorySink sink;
    std::uint64_t bits = 0;
    const auto r = unvlz::DecodePayload(tree, size, source, sink, &bits);
    // The position counts only for a complete run. Otherwise it is set to 0, so that two truncated
    // runs compare equal whatever the decoders left in the variable.
    return {r, std::move(sink.data), r == unvlz::DecodeResult::Complete ? bits : 0};
}

// Gives the same three results as OneThread, but the payload is read by position instead of front
// to back, and its length has to be told to the decoder.
Decoded Threaded(const vlz::DecoderTree& tree, std::uint64_t size, const Bytes& payload, unsigned helpers) {
    reference::MemorySink sink;
    const auto read = ReaderOf(payload);
    std::uint64_t bits = 0;
    const auto r = unvlz::DecodePayloadThreaded(tree, size, read, payload.size(), sink, helpers, &bits);
    return {r, std::move(sink.data), r == unvlz::DecodeResult::Complete ? bits : 0};
}

// Weight tables of several shapes, deep ones included (weights growing like
// Fibonacci numbers give codes longer than the narrow decode table), and one
// of codes of about a byte (all values alike but two), which the stretches
// decode by a narrow table of their own.
vlz::FrequencyTable Weights(int shape, std::mt19937& rng) {
    vlz::FrequencyTable w{};
    switch (shape) {
        case 0:
            for (int v = 0; v < 256; ++v) w[v] = static_cast<std::uint8_t>(rng() % 3 ? 1 + rng() % 255 : 0);
            break;
        case 1: {
            const int fib[] = {1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};
            for (int v = 0; v < 13; ++v) w[v * 7] = static_cast<std::uint8_t>(fib[v]);
            for (int v = 0; v < 40; ++v) w[100 + v] = 1;
            break;
        }
        case 2:
            w.fill(9);  // every code 8 digits
            break;
        case 4:
            w.fill(2);
            w[0] = 5;
            w[7] = 3;
            break;
        default:
            w[65] = 250;
            w[66] = 1;
            break;
    }
    return w;
}

TEST(ThreadedDecoder, SameBytesAndVerdictAsOneThread) {
    std::mt19937 rng(21);
    // Payloads whose last stretch is cut short, too short for its window of
    // marks (so the one-thread road takes it), or whole.
    const std::size_t tails[] = {777, unvlz::kStretchMargin + 300, unvlz::kStretchMargin};
    for (int shape = 0; shape < 5; ++shape) {
        vlz::DecoderTree tree;
        const vlz::FrequencyTable w = Weights(shape, rng);
        vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(w), tree);
        // Random payload bits decode to something under any full tree, so
        // they reach every kind of code, long ones included.
        Bytes payload(5 * unvlz::kStretchBytes + tails[shape % 3]);
        for (auto& b : payload) b = static_cast<std::uint8_t>(rng());
        const Decoded all = OneThread(tree, ~std::uint64_t{0} >> 12, payload);
        ASSERT_EQ(all.result, unvlz::DecodeResult::Truncated);
        const std::uint64_t whole = all.out.size();
        // Sizes that end inside the first and the last stretch, at a
        // stretch's end, exactly at the last code, and past the payload.
        const std::uint64_t sizes[] = {1, whole / 7, whole / 2 + 3, whole - 1, whole, whole + 1, whole * 2};
        for (const std::uint64_t size : sizes) {
            const Decoded expected = OneThread(tree, size, payload);
            for (const unsigned helpers : {1u, 4u}) {
                SCOPED_TRACE("shape " + std::to_string(shape) + " payload " + std::to_string(payload.size()) +
                             " size " + std::to_string(size) + " helpers " + std::to_string(helpers));
                const Decoded got = Threaded(tree, size, payload, helpers);
                EXPECT_EQ(got.result, expected.result);
                EXPECT_EQ(got.bitsUsed, expected.bitsUsed);
                EXPECT_TRUE(got.out == expected.out);
                if (got.out != expected.out) {
                    std::size_t i = 0;
                    while (i < got.out.size() && i < expected.out.size() && got.out[i] == expected.out[i]) ++i;
                    ADD_FAILURE() << "first difference at " << i << " of " << got.out.size() << " / "
                                  << expected.out.size();
                }
            }
        }
    }
}

TEST(ThreadedDecoder, RestoresWhatWasPacked) {
    std::mt19937 rng(8);
    for (int shape = 0; shape < 4; ++shape) {
        const Bytes input = MakeInput(7 * unvlz::kStretchBytes + 99, shape, rng);
        const Coder coder = CoderFor(input);
        const Bytes payload = PackInOneGo(coder.book, input);
        vlz::DecoderTree tree;
        // The decoder's tree is built anew from the weights alone and not taken from the encoder,
        // so both sides must arrive at the same codes.
        vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(coder.weights), tree);
        const Decoded got = Threaded(tree, input.size(), payload, 6);
        EXPECT_EQ(got.result, unvlz::DecodeResult::Complete) << "shape " << shape;
        EXPECT_TRUE(got.out == std::string(input.begin(), input.end())) << "shape " << shape;
        // Cut anywhere, it is truncated, as the one-thread decoder says.
        for (const std::size_t cut : {payload.size() / 3, payload.size() - 1}) {
            // An empty payload has nothing to cut, and its size() - 1 would wrap round to the
            // largest value, so it is skipped before `cut` is used as an offset.
            if (payload.empty()) continue;
            const Bytes shorter(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(cut));
            EXPECT_EQ(Threaded(tree, input.size(), shorter, 6), OneThread(tree, input.size(), shorter))
                << "shape " << shape << " cut " << cut;
        }
    }
}

TEST(ThreadedDecoder, AFailedReadEndsTheRunWithThatFailure) {
    std::mt19937 rng(2);
    const Bytes input = MakeInput(6 * unvlz::kStretchBytes, 0, rng);
    const Coder coder = CoderFor(input);
    const Bytes payload = PackInOneGo(coder.book, input);
    vlz::DecoderTree tree;
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(coder.weights), tree);
    reference::MemorySink sink;
    // The bytes up to a place, and a failure from there on, as a disk gives
    // them: the decoding needs bytes past it, so the failure ends the run.
    const vlz::ReadAt read = ReaderOf(payload);
    const vlz::ReadAt failing = [&](std::uint64_t at, std::span<std::byte> b) -> std::size_t {
        if (at >= 2 * unvlz::kStretchBytes) throw std::runtime_error("read failed");
        return read(at, b);
    };
    EXPECT_THROW(unvlz::DecodePayloadThreaded(tree, input.size(), failing, payload.size(), sink, 4),
                 std::runtime_error);
}

// Small slices and stretches, as the fuzz target uses them: a few kilobytes
// cross many seams and blind starts, and each result is the one-thread one.
TEST(ThreadedRoads, SmallSlicesAndStretchesGiveTheOneThreadResults) {
    std::mt19937 rng(17);
    for (int shape = 0; shape < 4; ++shape) {
        // Between 20000 and 24999 bytes, so the slice and stretch sizes below seldom divide the
        // input evenly.
        const Bytes input = MakeInput(20000 + rng() % 5000, shape, rng);
        const Coder coder = CoderFor(input);
        vlz::SymbolCounts one{};
        vlz::CountSymbols(std::as_bytes(std::span(input)), one);
        const Bytes expected = PackInOneGo(coder.book, input);
        vlz::DecoderTree tree;
        vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(coder.weights), tree);
        const Decoded decoded = OneThread(tree, input.size(), expected);
        // With slices of one byte there is a seam after every input byte, and most seams fall
        // inside a payload byte; 4096 leaves five to seven slices.
        for (const std::size_t sliceBytes : {1, 7, 333, 4096}) {
            SCOPED_TRACE("shape " + std::to_string(shape) + " slices of " + std::to_string(sliceBytes));
            EXPECT_EQ(vlz::CountSlices(ReaderOf(input), input.size(), 3, Changed, {}, sliceBytes), one);
            Bytes got;
            vlz::PackSlices(
                vlz::BitPacker(coder.book), ReaderOf(input), input.size(), 3, Changed,
                [&](std::span<const std::byte> b) {
                    const auto* p = reinterpret_cast<const std::uint8_t*>(b.data());
                    got.insert(got.end(), p, p + b.size());
                },
                {}, sliceBytes);
            EXPECT_TRUE(got == expected);
        }
        // The smallest stretch allowed gives the most blind starts; 1001 is odd, so the starts do
        // not keep to word boundaries.
        for (const std::size_t stretchBytes : {unvlz::kMinStretchBytes, std::size_t{1001}, std::size_t{4096}}) {
            for (const unsigned helpers : {2u, 4u}) {
                SCOPED_TRACE("shape " + std::to_string(shape) + " stretches of " + std::to_string(stretchBytes));
                reference::MemorySink sink;
                std::uint64_t bits = 0;
                const auto r = unvlz::DecodePayloadThreaded(tree, input.size(), ReaderOf(expected), expected.size(),
                                                            sink, helpers, &bits, stretchBytes);
                // The extra parentheses keep the commas between the braces from splitting the
                // macro's arguments.
                EXPECT_EQ((Decoded{r, sink.data, r == unvlz::DecodeResult::Complete ? bits : 0}), decoded);
            }
        }
    }
}

// Where each code of `payload` starts, by the tree bit by bit, up to the
// last code that ends inside it.
std::vector<std::uint64_t> CodeStarts(const vlz::DecoderTree& tree, const Bytes& payload) {
    std::vector<std::uint64_t> starts;
    const std::uint64_t bits = payload.size() * 8;
    for (std::uint64_t at = 0;;) {
        const std::uint64_t start = at;
        int n = tree.rootIndex;
        while (!tree.nodes[n].IsLeaf() && at < bits) {
            n = (payload[at / 8] >> (at % 8)) & 1 ? tree.nodes[n].left : tree.nodes[n].right;
            ++at;
        }
        if (!tree.nodes[n].IsLeaf()) return starts;
        starts.push_back(start);
    }
}

// Sizes that end just before, at and after each seam between stretches,
// and payloads of one stretch up, whose last stretch may be too short for
// its window: the same bytes, end bit and verdict as one thread.
TEST(ThreadedDecoder, SizesEndingAtEverySeamGiveTheOneThreadResults) {
    std::mt19937 rng(31);
    constexpr std::size_t stretch = unvlz::kMinStretchBytes;
    for (int shape : {0, 1, 3}) {
        vlz::DecoderTree tree;
        const vlz::FrequencyTable w = Weights(shape, rng);
        vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(w), tree);
        for (const std::size_t whole : {1, 2, 3}) {
            for (const std::size_t tail : {std::size_t{0}, std::size_t{100}, stretch - 1, stretch + 64}) {
                Bytes payload(whole * stretch + unvlz::kStretchMargin + tail);
                for (auto& b : payload) b = static_cast<std::uint8_t>(rng());
                const std::vector<std::uint64_t> starts = CodeStarts(tree, payload);
                std::vector<std::uint64_t> sizes = {starts.size(), starts.size() + 1, ~std::uint64_t{0} >> 12};
                for (std::uint64_t seam = stretch * 8; seam < payload.size() * 8; seam += stretch * 8) {
                    const auto codes = static_cast<std::uint64_t>(std::lower_bound(starts.begin(), starts.end(), seam) -
                                                                  starts.begin());
                    for (const std::uint64_t size : {codes - 1, codes, codes + 1}) sizes.push_back(size);
                }
                for (const std::uint64_t size : sizes) {
                    const Decoded expected = OneThread(tree, size, payload);
                    for (const unsigned helpers : {2u, 3u}) {
                        SCOPED_TRACE("shape " + std::to_string(shape) + " payload " + std::to_string(payload.size()) +
                                     " size " + std::to_string(size) + " helpers " + std::to_string(helpers));
                        reference::MemorySink sink;
                        std::uint64_t bits = 0;
                        const auto r = unvlz::DecodePayloadThreaded(tree, size, ReaderOf(payload), payload.size(), sink,
                                                                    helpers, &bits, stretch);
                        EXPECT_EQ((Decoded{r, sink.data, r == unvlz::DecodeResult::Complete ? bits : 0}), expected);
                    }
                }
            }
        }
    }
}

// A pipe fed by a thread of its own, in pieces of drawn sizes with now and
// then a pause, as a writer upstream hands them over.
class PipeFeed {
public:
    PipeFeed(Bytes bytes, unsigned seed) : bytes_(std::move(bytes)) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        readEnd_ = fds[0];
        writer_ = std::thread([this, fd = fds[1], seed] { Feed(fd, seed); });
    }
    ~PipeFeed() {
        writer_.join();
        close(readEnd_);
    }
    int ReadEnd() const { return readEnd_; }

private:
    void Feed(int fd, unsigned seed) {
        std::mt19937 rng(seed);
        for (std::size_t at = 0; at < bytes_.size();) {
            const std::size_t n = std::min<std::size_t>(bytes_.size() - at, 1 + rng() % 200'000);
            const ssize_t put = write(fd, bytes_.data() + at, n);
            if (put <= 0) break;
            at += static_cast<std::size_t>(put);
            if (rng() % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        }
        close(fd);
    }

    const Bytes bytes_;
    int readEnd_ = -1;
    std::thread writer_;
};

// The bytes a stream gives from here, `count` of them (fewer at its end).
Bytes ReadOn(host::InputStream& stream, std::size_t count) {
    Bytes b(count);
    b.resize(stream.Read(std::as_writable_bytes(std::span(b))));
    return b;
}

// A payload that arrives on a pipe as it is decoded: the bytes, verdict and
// end bit of the one-thread decoder on what the bound lets it read, for
// each road (bytes, behind one helper, stretches), whatever follows the
// payload: the stream's end, or more bytes, which are then the stream's
// next ones whatever was read ahead, also where the bound ends before them
// and they were never read. Small stretches cross many seams.
TEST(ThreadedDecoder, APayloadOnAPipeIsDecodedAsItArrivesAndWhatFollowsIsLeftInTheStream) {
    struct Case {
        bool cut;
        bool more;          // bytes after the payload
        std::size_t slack;  // how far the bound reaches past the payload
    };
    const Case cases[] = {{false, false, 100'000}, {false, true, 100'000}, {false, true, 0},
                          {true, false, 100'000},  {true, true, 100'000},  {true, true, 3}};
    const Bytes more = {'v', 'l', 'z', 'x', 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::mt19937 rng(44);
    for (int shape = 0; shape < 4; ++shape) {
        const Bytes input = MakeInput(40'000 + rng() % 20'000, shape, rng);
        const Coder coder = CoderFor(input);
        const Bytes payload = PackInOneGo(coder.book, input);
        vlz::DecoderTree tree;
        vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(coder.weights), tree);
        for (const Case& c : cases) {
            for (const unsigned helpers : {1u, 3u}) {
                SCOPED_TRACE("shape " + std::to_string(shape) + (c.cut ? " cut" : "") + (c.more ? " more" : "") +
                             " slack " + std::to_string(c.slack) + " helpers " + std::to_string(helpers));
                Bytes stream(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(
                                                                    c.cut ? payload.size() * 2 / 3 : payload.size()));
                const std::uint64_t bound = stream.size() + c.slack;
                if (c.more) stream.insert(stream.end(), more.begin(), more.end());
                const std::size_t readable = static_cast<std::size_t>(std::min<std::uint64_t>(bound, stream.size()));
                const Decoded expected = OneThread(
                    tree, input.size(), Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(readable)));
                PipeFeed feed(stream, static_cast<unsigned>(rng()));
                host::InputStream in(feed.ReadEnd(), "the pipe");
                in.LimitTo(bound);
                reference::MemorySink sink;
                std::uint64_t bits = 0;
                const auto r = unvlz::DecodeArrivingPayload(tree, input.size(), in, bound, sink, helpers, &bits,
                                                            unvlz::kMinStretchBytes + 64 * (rng() % 8));
                in.Unlimit();
                EXPECT_EQ((Decoded{r, sink.data, r == unvlz::DecodeResult::Complete ? bits : 0}), expected);
                if (r != unvlz::DecodeResult::Complete) continue;
                const std::size_t used = static_cast<std::size_t>((bits + 7) / 8);
                const Bytes left(stream.begin() + static_cast<std::ptrdiff_t>(used), stream.end());
                EXPECT_TRUE(ReadOn(in, left.size() + 1) == left);
            }
        }
    }
}

// A payload of several megabytes on a pipe, with stretches of their real
// length: the ring of chunks the stream is read into is used again many
// times over, and the bytes are still exactly the file's.
TEST(ThreadedDecoder, APayloadLargerThanItsRingComesBackWhole) {
    std::mt19937 rng(5);
    const Bytes input = MakeInput(12u << 20, 0, rng);
    const Coder coder = CoderFor(input);
    const Bytes payload = PackInOneGo(coder.book, input);
    vlz::DecoderTree tree;
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(coder.weights), tree);
    PipeFeed feed(payload, 9);
    host::InputStream in(feed.ReadEnd(), "the pipe");
    reference::MemorySink sink;
    std::uint64_t bits = 0;
    EXPECT_EQ(unvlz::DecodeArrivingPayload(tree, input.size(), in, payload.size(), sink, 4, &bits),
              unvlz::DecodeResult::Complete);
    EXPECT_TRUE(sink.data == std::string(input.begin(), input.end()));
    EXPECT_EQ((bits + 7) / 8, payload.size());
}

// The stream read ahead by position, on its own thread or by its readers:
// every byte once and in order, through a ring far smaller than the stream
// as long as readers pass what they are done with; what was read ahead and
// not used goes back to the stream; a failed read reaches the reader.
TEST(ThreadedRoads, AStreamReadAheadGivesEveryByteInOrderAndWhatIsLeftGoesBack) {
    std::mt19937 rng(12);
    Bytes bytes(8u << 20);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    for (const bool thread : {true, false}) {
        SCOPED_TRACE(thread ? "its own thread" : "its readers");
        PipeFeed feed(bytes, 3);
        host::InputStream in(feed.ReadEnd(), "the pipe");
        // A few bytes taken before: the stream holds more than it gave.
        const Bytes first = ReadOn(in, 1000);
        Bytes got = first;
        const std::size_t stop = 6'300'001;
        {
            host::ReadAhead ahead(in, 64 * 1024, thread);
            EXPECT_LT(ahead.RingBytes(), bytes.size() / 2);
            std::uint64_t at = 0;
            while (got.size() < stop) {
                Bytes piece(std::min<std::size_t>(1 + rng() % 100'000, stop - got.size()));
                const auto wait = rng() % 2 ? host::ReadAhead::Wait::Some : host::ReadAhead::Wait::Whole;
                const std::size_t n = ahead.Read(at, std::as_writable_bytes(std::span(piece)), wait);
                ASSERT_GT(n, 0u);
                if (wait == host::ReadAhead::Wait::Whole) {
                    ASSERT_EQ(n, piece.size());
                }
                got.insert(got.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
                at += n;
                ahead.Pass(at);
            }
            ahead.GiveBackFrom(at);
        }
        const Bytes rest = ReadOn(in, bytes.size());
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_TRUE(got == bytes);
    }

    // A directory's descriptor is ready to read, and its read fails.
    const int directory = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    {
        host::InputStream in(directory, "the directory");
        host::ReadAhead ahead(in, 64 * 1024);
        std::array<std::byte, 10> b{};
        EXPECT_THROW(ahead.Read(0, b, host::ReadAhead::Wait::Some), host::HostError);
    }
    close(directory);
}

// The programs themselves: a bad setting ends the run before anything is
// written, and every thread count writes the same container and restores
// the same file.
class WithThreads {
public:
    // Sets the variable in the test process itself, from which the programs started by RunProgram
    // inherit it. Removal in the destructor means that a failed ASSERT, which returns early, does
    // not carry the setting into the next test.
    explicit WithThreads(const char* value) { setenv("VLUMO_THREADS", value, 1); }
    ~WithThreads() { unsetenv("VLUMO_THREADS"); }
};

TEST(ThreadSetting, ABadValueEndsTheRunBeforeAnythingIsWritten) {
    using namespace testing_support;
    ScratchDir dir;
    WriteFile(dir / "a.txt", "some text\n");
    // The container is made before any bad value is set, so the restoring program has a real file
    // that it could have worked on.
    ASSERT_EQ(RunProgram(VlumoPath(), {"a.txt"}, dir.path()).exitStatus, 0);
    const std::string container = ReadFile(dir / "a.vlz");
    for (const char* bad : {"0", "1025", "x", "-2", "", "3 "}) {
        SCOPED_TRACE(std::string("VLUMO_THREADS=\"") + bad + "\"");
        WithThreads setting(bad);
        const auto before = Entries(dir.path());
        for (const auto& [program, arg] : {std::pair{VlumoPath(), "a.txt"}, std::pair{UnvlumoPath(), "a"}}) {
            const auto r = RunProgram(program, {arg}, dir.path());
            // Status 1 is the program's own refusal; a program that could not be started would
            // give 127.
            EXPECT_EQ(r.exitStatus, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find("VLUMO_THREADS must be a whole number from 1 to 1024"), std::string::npos) << r.err;
        }
        // The names show that no file was added or removed, and the container's bytes that it was
        // not overwritten.
        EXPECT_EQ(Entries(dir.path()), before);
        EXPECT_TRUE(ReadFile(dir / "a.vlz") == container);
    }
}

TEST(ThreadSetting, EveryThreadCountWritesTheSameContainerAndRestoresTheSameFile) {
    using namespace testing_support;
    std::mt19937 rng(4);
    for (int shape : {0, 3}) {
        const Bytes input = MakeInput(6 * 1024 * 1024 + 3, shape, rng);
        const std::string text(input.begin(), input.end());
        ScratchDir dir;
        std::string first;
        std::map<std::string, std::string> firstGiven;  // by option: the one-thread container
        for (const char* threads : {"1", "2", "3", "4", "8"}) {
            SCOPED_TRACE(std::string("shape ") + std::to_string(shape) + ", " + threads + " threads");
            WithThreads setting(threads);
            WriteFile(dir / "big.bin", text);
            ASSERT_EQ(RunProgram(VlumoPath(), {"big.bin"}, dir.path()).exitStatus, 0);
            const std::string container = ReadFile(dir / "big.vlz");
            if (first.empty()) first = container;
            EXPECT_TRUE(container == first) << "another container than with one thread";
            std::filesystem::remove(dir / "big.bin");
            ASSERT_EQ(RunProgram(UnvlumoPath(), {"big"}, dir.path()).exitStatus, 0);
            EXPECT_TRUE(ReadFile(dir / "big.bin") == text);
            // On a pipe: decoded as it comes, on one thread or, from two
            // on, by helpers while one more reads it ahead.
            const auto piped =
                RunProgram("/bin/sh", {"-c", "cat big.vlz | \"$0\" -c > piped.bin", UnvlumoPath()}, dir.path());
            EXPECT_EQ(piped.exitStatus, 0) << piped.err;
            EXPECT_TRUE(ReadFile(dir / "piped.bin") == text) << "restored from a pipe";
            // Encoded from a pipe, counted while it is copied aside from 4
            // MiB on: the container standard input given the file makes,
            // and with -C the checksum one thread makes as it reads, which
            // the restore then checks.
            for (const char* check : {"-q", "-C"}) {
                const std::string given =
                    RunProgram("/bin/sh", {"-c", "\"$0\" -c \"$1\" < big.bin", VlumoPath(), check}, dir.path()).out;
                if (!firstGiven.contains(check)) firstGiven[check] = given;
                EXPECT_TRUE(given == firstGiven[check]) << check << ": another container than with one thread";
                const auto fromPipe = RunProgram(
                    "/bin/sh", {"-c", "cat big.bin | \"$0\" -c \"$1\" > pipe.vlz", VlumoPath(), check}, dir.path());
                EXPECT_EQ(fromPipe.exitStatus, 0) << fromPipe.err;
                EXPECT_FALSE(given.empty());
                EXPECT_TRUE(ReadFile(dir / "pipe.vlz") == given) << check << ": another container from a pipe";
                const auto tested = RunProgram(UnvlumoPath(), {"-t", "pipe.vlz"}, dir.path());
                EXPECT_EQ(tested.exitStatus, 0) << tested.err;
            }
        }
    }
}

}  // namespace
