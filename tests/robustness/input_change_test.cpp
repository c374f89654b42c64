// A file that changes while a program reads it. The test builds change the
// input at an exact call (see fault_plan.cpp), so every moment is hit on every
// run: before the second read, during the survey, during the packing.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/robustness/robustness_support.h"

using namespace testing_support;
using namespace robustness;

namespace {

const std::string kOld = "an old file that must survive\n";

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

}  // namespace

// Three 512 KiB chunks and a bit: the survey and the packing each read the
// input in several calls, so a change can land between two of them.
TEST(InputChange, TheEncoderRefusesAnInputThatChangesBetweenOrDuringItsReads) {
    const std::string input = SkewedBytes(1'600'000, 11);
    ScratchDir probe;
    WriteFile(probe / "data.txt", input);
    const auto log = LogOf(VlumoFaultyPath(), {"data.txt"}, probe);
    // Opens: the existence test, the survey, the packing.
    const int surveyReads = CallsBefore(log, "open_input", 3)["read"];
    ASSERT_GE(surveyReads, 3);
    const std::string packRead2 = std::to_string(surveyReads + 2);

    const struct {
        const char* what;
        std::string plan;
    } cases[] = {
        {"grows after the survey", "open_input:3:grow=1000"},
        {"shrinks after the survey", "open_input:3:cut=1000"},
        {"gains a value with no code after the survey", "open_input:3:alter"},
        {"grows during the survey", "read:2:grow=1000"},
        {"shrinks during the survey", "read:2:cut=700000"},
        {"grows during the packing", "read:" + packRead2 + ":grow=1000"},
        {"shrinks during the packing", "read:" + packRead2 + ":cut=700000"},
        {"grows by one byte in the last read of the packing", "read:" + std::to_string(surveyReads * 2) + ":grow=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        WriteFile(dir / "data.txt", input);
        WriteFile(dir / "data.vlz", kOld);
        const auto run = RunWithFaults(VlumoFaultyPath(), {"data.txt"}, dir.path(), c.plan);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_NE(run.err.find("changed while it was read"), std::string::npos) << run.err;
        EXPECT_TRUE(ReadFile(dir / "data.vlz") == kOld) << "the old container changed";
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"data.txt", "data.vlz"}));
    }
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
