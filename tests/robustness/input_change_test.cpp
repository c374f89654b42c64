// A file that changes while a program reads it. The test builds change the
// input at an exact call (see fault_plan.cpp), so every moment is hit on every
// run: before the second read, during the survey, during the packing. Then a
// real writer races the program proper, changing the file in place.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/robustness/robustness_support.h"
#include "tests/support/in_memory.h"

using namespace testing_support;
using namespace robustness;

namespace {

const std::string kOld = "an old file that must survive\n";

// The old container of the same file, the one a run brings up to date.
const std::string& OldContainer() {
    static const std::string container = reference::EncodeInMemory(kOld, "DATA.TXT");
    return container;
}

// How often each operation was called before the `nth` call of `op`.
std::map<std::string, int> CallsBefore(const std::vector<std::string>& log, const std::string& op, int nth) {
    std::map<std::string, int> counts;
    for (const auto& line : log) {
        if (line == op && counts[op] + 1 == nth) return counts;
        ++counts[line];
    }
    ADD_FAILURE() << "the run made no call " << op << " #" << nth;
    return counts;
}

std::vector<std::string> LogOf(const std::string& program, const std::vector<std::string>& args,
                               const ScratchDir& dir) {
    const auto run = RunWithFaults(program, args, dir.path(), "", dir / "calls.log");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    auto log = ReadLines(dir / "calls.log");
    std::filesystem::remove(dir / "calls.log");
    return log;
}

// How many bytes a running process has read so far, by read() and pread()
// of any file, its helper threads' reads included; nothing when the system
// does not say.
std::optional<std::uint64_t> BytesRead(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return std::nullopt;
}

// The calls of an undisturbed encoder run over `input` beside its old
// container, and how many of its reads come before the first of the input:
// the old container is looked at first (its header and its end), and the
// same look is made again when the new container is put in place, after the
// input's last read.
struct EncoderProbe {
    std::vector<std::string> log;
    int readsBefore = 0;
    int inputReads = 0;
};
EncoderProbe ProbeEncoder(const std::string& input) {
    ScratchDir bare, beside;
    WriteFile(bare / "data.txt", input);
    const auto bareLog = LogOf(VlumoFaultyPath(), {"data.txt"}, bare);
    WriteFile(beside / "data.txt", input);
    WriteFile(beside / "data.vlz", OldContainer());
    EncoderProbe probe{LogOf(VlumoFaultyPath(), {"data.txt"}, beside), 0, 0};
    const auto bareReads = static_cast<int>(std::count(bareLog.begin(), bareLog.end(), "read"));
    probe.readsBefore = (static_cast<int>(std::count(probe.log.begin(), probe.log.end(), "read")) - bareReads) / 2;
    probe.inputReads = bareReads;
    return probe;
}

// The encoder under `plan`, which changes `input` at some moment: the run
// ends refused, and the old container and the directory stay as they were.
void ExpectChangeRefused(const std::string& input, const std::string& what, const std::string& plan) {
    SCOPED_TRACE(what);
    ScratchDir dir;
    WriteFile(dir / "data.txt", input);
    WriteFile(dir / "data.vlz", OldContainer());
    const auto run = RunWithFaults(VlumoFaultyPath(), {"data.txt"}, dir.path(), plan);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("vlumo: data.txt: changed while it was read"), std::string::npos) << run.err;
    EXPECT_TRUE(ReadFile(dir / "data.vlz") == OldContainer()) << "the old container changed";
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"data.txt", "data.vlz"}));
}

}  // namespace

// Three 512 KiB chunks and a bit: the survey and the packing each read the
// input in several calls, so a change can land between two of them.
TEST(InputChange, TheEncoderRefusesAnInputThatChangesBetweenOrDuringItsReads) {
    const std::string input = SkewedBytes(1'600'000, 11);
    const EncoderProbe probe = ProbeEncoder(input);
    // One open input, read twice: the rewind parts the survey from the packing.
    const int before = probe.readsBefore;
    const int surveyReads = CallsBefore(probe.log, "seek", 1)["read"] - before;
    ASSERT_GE(surveyReads, 3);
    const auto read = [&](int nth) { return "read:" + std::to_string(before + nth); };
    const std::string packRead2 = read(surveyReads + 2);

    const struct {
        const char* what;
        std::string plan;
    } cases[] = {
        {"grows after the survey", "seek:1:grow=1000"},
        {"shrinks after the survey", "seek:1:cut=1000"},
        {"gains a value with no code after the survey", "seek:1:alter"},
        {"grows during the survey", read(2) + ":grow=1000"},
        {"shrinks during the survey", read(2) + ":cut=700000"},
        {"grows during the packing", packRead2 + ":grow=1000"},
        {"shrinks during the packing", packRead2 + ":cut=700000"},
        // Written in place: the same size and byte values, so only the
        // file's times tell. During the packing, the part already packed
        // would no longer be the file's content.
        {"overwritten in place during the survey", read(2) + ":overwrite"},
        {"overwritten in place after the survey", "seek:1:overwrite"},
        {"overwritten in place during the packing", packRead2 + ":overwrite"},
        {"grows by one byte in the last read of the packing", read(surveyReads * 2) + ":grow=1"},
    };
    for (const auto& c : cases) ExpectChangeRefused(input, c.what, c.plan);
}

// The same moments on the threaded road, where helpers read slices by
// position: the survey's reads all come before the packing's, but there is
// no rewind between them.
TEST(InputChange, TheThreadedEncoderRefusesAnInputThatChangesBetweenOrDuringItsReads) {
    ThreadSetting four("4");
    const std::string input = SkewedBytes(6'000'000, 12);
    const EncoderProbe probe = ProbeEncoder(input);
    const int before = probe.readsBefore;
    const int reads = probe.inputReads;
    ASSERT_EQ(reads % 2, 0) << "each slice is read once by the survey and once by the packing";
    const int surveyReads = reads / 2;
    ASSERT_GE(surveyReads, 8);
    const auto read = [&](int nth) { return "read:" + std::to_string(before + nth); };
    const std::string firstPackRead = read(surveyReads + 1);
    const std::string midPackRead = read(surveyReads + surveyReads / 2);

    const struct {
        const char* what;
        std::string plan;
    } cases[] = {
        {"grows during the survey", read(2) + ":grow=1000"},
        {"shrinks during the survey", read(2) + ":cut=700000"},
        {"overwritten in place during the survey", read(3) + ":overwrite"},
        {"gains a value with no code after the survey", firstPackRead + ":alter"},
        {"grows during the packing", midPackRead + ":grow=1000"},
        {"shrinks during the packing", midPackRead + ":cut=700000"},
        {"overwritten in place during the packing", midPackRead + ":overwrite"},
        {"grows by one byte in the last read of the packing", read(reads) + ":grow=1"},
    };
    for (const auto& c : cases) ExpectChangeRefused(input, c.what, c.plan);
}

// The decoder reads its container in one pass; a container cut short under it
// is a damaged one, whichever part the cut removes. The fixture's two values
// lie on both sides of table entry 172, so a table cut there still holds
// exactly one weight: a one-leaf tree, which needs no payload bit at all and
// would "restore" a file of one repeated byte.
TEST(InputChange, TheDecoderRefusesAContainerCutShortWhileItIsRead) {
    std::string input(900'000, 'A');
    for (std::size_t i = 0; i < input.size(); i += 3) input[i] = static_cast<char>(0xF0);
    ScratchDir source;
    WriteFile(source / "data.txt", input);
    ASSERT_EQ(RunProgram(VlumoPath(), {"data.txt"}, source.path()).exitStatus, 0);
    const std::string container = ReadFile(source / "data.vlz");
    ASSERT_GT(container.size(), 100'000u);

    ScratchDir probe;
    WriteFile(probe / "data.vlz", container);
    const auto log = LogOf(UnvlumoFaultyPath(), {"data"}, probe);
    ASSERT_GE(std::count(log.begin(), log.end(), std::string("read")), 3);

    const struct {
        const char* what;
        const char* plan;
    } cases[] = {
        {"inside the table, before it is read", "read:2:cut=200"},
        {"at the end of the table, before the payload", "read:3:cut=284"},
        {"inside the payload, before it is read", "read:3:cut=50000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        WriteFile(dir / "data.vlz", container);
        WriteFile(dir / "data.txt", kOld);
        const auto run = RunWithFaults(UnvlumoFaultyPath(), {"data"}, dir.path(), c.plan);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_NE(run.err.find("damaged"), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("done!"), std::string::npos) << run.out;
        EXPECT_TRUE(ReadFile(dir / "data.txt") == kOld) << "the old file was replaced";
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"data.txt", "data.vlz"}));
    }
}

// A small container is read whole by one call, and everything the decoder
// takes of it (header, table, payload, what follows) comes from those bytes:
// cut before that read, it is a damaged one; cut after it, the look after the
// last read tells, and the bytes read of the old version restore nothing.
TEST(InputChange, ASmallContainerIsReadOnceAndACutBeforeOrAfterThatReadIsRefused) {
    ScratchDir source;
    WriteFile(source / "data.txt", SkewedBytes(30'000, 43));
    ASSERT_EQ(RunProgram(VlumoPath(), {"data.txt"}, source.path()).exitStatus, 0);
    const std::string container = ReadFile(source / "data.vlz");
    ASSERT_LT(container.size(), 64u * 1024) << "small enough to be read whole";

    ScratchDir probe;
    WriteFile(probe / "data.vlz", container);
    const auto log = LogOf(UnvlumoFaultyPath(), {"data"}, probe);
    ASSERT_EQ(std::count(log.begin(), log.end(), std::string("read")), 1);
    ASSERT_EQ(std::count(log.begin(), log.end(), std::string("stat_input")), 2) << "at the open, after the read";

    const struct {
        const char* what;
        const char* plan;
        const char* says;
    } cases[] = {
        {"inside the table, before the read", "read:1:cut=200", "damaged"},
        {"inside the payload, before the read", "read:1:cut=5000", "damaged"},
        {"inside the payload, after the read", "stat_input:2:cut=5000", "changed while it was read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        WriteFile(dir / "data.vlz", container);
        WriteFile(dir / "data.txt", kOld);
        const auto run = RunWithFaults(UnvlumoFaultyPath(), {"-f", "data"}, dir.path(), c.plan);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_TRUE(ReadFile(dir / "data.txt") == kOld) << "the old file was replaced";
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"data.txt", "data.vlz"}));
    }
}

// The same on the threaded roads, where helpers read stretches by position:
// one read comes short where the cut is, and the stretches after it find
// nothing at all. Random bytes give every value a code of one byte, the
// road that substitutes stretches side by side; skewed bytes, the one that
// decodes them blind.
TEST(InputChange, TheThreadedDecoderRefusesAContainerCutShortWhileItIsRead) {
    ThreadSetting four("4");
    const struct {
        const char* what;
        std::string input;
    } inputs[] = {
        {"random bytes", EvenBytes(6'000'000, 41)},
        {"skewed bytes", SkewedBytes(9'000'000, 42)},
    };
    for (const auto& in : inputs) {
        ScratchDir source;
        WriteFile(source / "data.txt", in.input);
        ASSERT_EQ(RunProgram(VlumoPath(), {"data.txt"}, source.path()).exitStatus, 0);
        const std::string container = ReadFile(source / "data.vlz");
        ASSERT_GT(container.size(), 4'500'000u) << in.what << ": large enough for four threads";
        // The header and the table are the first two reads; the cuts come
        // before the first stretch is read, and after a few.
        for (const char* plan : {"read:3:cut=3000000", "read:6:cut=3000000"}) {
            SCOPED_TRACE(std::string(in.what) + " with " + plan);
            ScratchDir dir;
            WriteFile(dir / "data.vlz", container);
            WriteFile(dir / "data.txt", kOld);
            const auto run = RunWithFaults(UnvlumoFaultyPath(), {"data"}, dir.path(), plan);
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_NE(run.err.find("damaged"), std::string::npos) << run.err;
            EXPECT_EQ(run.out.find("done!"), std::string::npos) << run.out;
            EXPECT_TRUE(ReadFile(dir / "data.txt") == kOld) << "the old file was replaced";
            EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"data.txt", "data.vlz"}));
        }
    }
}

// What "dd conv=notrunc" does to a file while the encoder reads it: a block
// rewritten in place, at a random moment of the run. The run either refuses
// the input, or its container restores exactly the bytes the file holds in
// the end: never a mixture of old and new bytes, never the old bytes when
// they had changed before the encoder was done.
TEST(InputChange, AWriterChangingTheInputInPlaceNeverGivesAStaleContainer) {
    // A file this large takes the threaded road: with four threads, whatever
    // the machine has.
    ThreadSetting four("4");
    constexpr std::size_t kSize = 32u << 20;
    constexpr std::size_t kBlock = 64u << 10;
    constexpr int kRuns = 20;
    const std::string original = SkewedBytes(kSize, 31);
    ScratchDir dir;
    fs::create_directory(dir / "check");

    // The fastest of three undisturbed runs; the writes land in its first
    // 60%, while the input is read, where a slower machine only widens it.
    std::chrono::microseconds fastest = std::chrono::hours(1);
    for (int i = 0; i < 3; ++i) {
        WriteFile(dir / "big.txt", original);
        const auto start = std::chrono::steady_clock::now();
        Background run(VlumoPath(), {"big.txt"}, dir.path());
        const int status = run.Wait();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        fastest = std::min(
            fastest, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start));
    }

    std::mt19937 random(2027);
    std::uniform_int_distribution<long> moment(0, fastest.count() * 6 / 10);
    std::uniform_int_distribution<std::size_t> where(0, kSize - kBlock);
    int refused = 0, encoded = 0, afterTheReads = 0;
    for (int i = 0; i < kRuns; ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        WriteFile(dir / "big.txt", original);
        fs::remove(dir / "big.vlz");
        const std::size_t offset = where(random);
        // Other bytes of the same values: every one still has a code.
        std::string block = original.substr(offset, kBlock);
        for (char& b : block) b = static_cast<char>('A' + (b - 'A' + 1) % 40);
        std::string final = original;
        final.replace(offset, kBlock, block);

        const auto delay = std::chrono::microseconds(moment(random));
        Background run(VlumoPath(), {"big.txt"}, dir.path());
        std::this_thread::sleep_for(delay);
        // A write after the encoder has read the file for the last time is
        // no change while it was read, and the container of the old bytes is
        // then right. The encoder reads the whole file twice (the survey and
        // the packing) and makes its last look after both: while it has read
        // less than that once the write is done, the write surely came
        // before that look. Otherwise either outcome is right, but never a
        // mixture of the two.
        bool surelyWhileRead = false;
        if (!run.Ended()) {
            const int fd = open((dir / "big.txt").c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(pwrite(fd, block.data(), block.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(kBlock));
            close(fd);
            const auto read = BytesRead(run.pid());
            surelyWhileRead = read && *read < 2 * kSize;
        }
        if (!surelyWhileRead) ++afterTheReads;
        const int status = run.Wait();
        ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
        EXPECT_EQ(TemporaryFiles(dir.path()), std::vector<std::string>{});
        if (WEXITSTATUS(status) != 0) {
            EXPECT_EQ(WEXITSTATUS(status), 1);
            EXPECT_FALSE(fs::exists(dir / "big.vlz")) << "a refused run wrote a container";
            ++refused;
            continue;
        }
        ++encoded;
        fs::rename(dir / "big.vlz", dir / "check/big.vlz");
        ASSERT_EQ(RunProgram(UnvlumoPath(), {"check/big"}, dir.path()).exitStatus, 0);
        const std::string restored = ReadFile(dir / "check/big.txt");
        if (surelyWhileRead || restored != original) {
            EXPECT_TRUE(restored == final)
                << "an encoding that ended with status 0 restores other bytes than the file's final ones: "
                << (restored == original ? "the old ones" : "a mixture");
        }
        fs::remove(dir / "check/big.vlz");
        fs::remove(dir / "check/big.txt");
    }
    std::printf(
        "[in-place writer] %d runs (writes at 0..%ld us): %d refused, %d ended with status 0; %d writes may have "
        "come after the last read\n",
        kRuns, fastest.count() * 6 / 10, refused, encoded, afterTheReads);
    EXPECT_GT(refused, 0) << "no write landed inside a run";
}
