// Keys from terminal bytes, the keyboard's poll and pauses, and the clock's
// tick arithmetic, with a scripted key source on a clock the test moves.

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <utility>
#include <vector>

#include "host/screen/clock.h"
#include "host/screen/key_parser.h"
#include "host/screen/keyboard.h"

using namespace host::screen;

TEST(KeyParser, TerminalBytesBecomePcKeys) {
    struct Case {
        std::string bytes;
        std::string key;
        std::size_t consumed;
    };
    const Case cases[] = {
        {"r", "r", 1},
        {"R", "R", 1},
        {"\r", "\r", 1},
        {"\x7f", "\x08", 1},  // Backspace
        {"\x1b[A", ExtendedKey(0x48), 3},
        {"\x1b[B", ExtendedKey(0x50), 3},
        {"\x1b[C", ExtendedKey(0x4D), 3},
        {"\x1b[D", ExtendedKey(0x4B), 3},
        {"\x1bOA", ExtendedKey(0x48), 3},     // application cursor mode
        {"\x1b[1;5C", ExtendedKey(0x4D), 6},  // with Ctrl held
        {"\x1b[H", ExtendedKey(0x47), 3},
        {"\x1b[4~", ExtendedKey(0x4F), 4},
        {"\x1b[5~", ExtendedKey(0x49), 4},
        {"\x1b[6~", ExtendedKey(0x51), 4},
        {"\x1b[2~", ExtendedKey(0x52), 4},
        {"\x1b[3~", ExtendedKey(0x53), 4},
        {"\x1bOP", ExtendedKey(0x3B), 3},    // F1
        {"\x1b[15~", ExtendedKey(0x3F), 5},  // F5
        {"\x1b[21~", ExtendedKey(0x44), 5},  // F10
        {"\x1b[24~", ExtendedKey(0x86), 5},  // F12
        {"\x1b[Ar", ExtendedKey(0x48), 3},   // one key at a time
        {"\xc3\xa9", "\x82", 2},             // e acute in UTF-8 is CP437 0x82
        {"\x1b[200~", "", 6},                // no PC key: consumed, dropped
        {"\x1bx", "\x1b", 1},                // Esc, then x on its own
    };
    for (const Case& c : cases) {
        const ParsedKey parsed = ParseKey(c.bytes, false);
        EXPECT_EQ(parsed.key, c.key) << testing::PrintToString(c.bytes);
        EXPECT_EQ(parsed.consumed, c.consumed) << testing::PrintToString(c.bytes);
    }
}

TEST(KeyParser, ACutSequenceWaitsUnlessTheInputIsComplete) {
    for (const std::string cut : {"\x1b", "\x1b[", "\x1b[1;5", "\x1bO", "\xc3"}) {
        EXPECT_EQ(ParseKey(cut, false).consumed, 0u) << testing::PrintToString(cut);
        const ParsedKey taken = ParseKey(cut, true);
        EXPECT_EQ(taken.consumed, cut == "\x1bO" ? 1u : cut.size()) << testing::PrintToString(cut);
    }
    EXPECT_EQ(ParseKey("\x1b", true).key, "\x1b");  // a lone ESC is the Esc key
    EXPECT_EQ(ParseKey("\x1bO", true).key, "\x1b");
}

namespace {

class TestClock : public MonotonicClock {
public:
    double now = 0.0;
    double Now() override { return now; }
};

// Keys that arrive at given times; waiting moves the test clock on.
class ScriptedKeys : public InputDevice {
public:
    ScriptedKeys(TestClock& clock, std::vector<std::pair<double, std::string>> script, double endsAt = -1)
        : clock_(clock), script_(std::move(script)), endsAt_(endsAt) {}

    void Gather(double seconds, std::deque<std::string>& keys) override {
        waits.push_back(seconds);
        if (Deliver(keys)) return;
        double until = clock_.now + seconds;
        if (next_ < script_.size() && script_[next_].first < until) until = script_[next_].first;
        clock_.now = until;
        Deliver(keys);
    }
    bool Ended() const override { return endsAt_ >= 0 && clock_.now >= endsAt_; }

    std::vector<double> waits;

private:
    bool Deliver(std::deque<std::string>& keys) {
        bool any = false;
        while (next_ < script_.size() && script_[next_].first <= clock_.now) {
            keys.push_back(script_[next_++].second);
            any = true;
        }
        return any;
    }

    TestClock& clock_;
    std::vector<std::pair<double, std::string>> script_;
    std::size_t next_ = 0;
    double endsAt_;
};

}  // namespace

TEST(Keyboard, AKeyDuringThePauseEndsItAndIsTheKeyPolled) {
    TestClock clock;
    ScriptedKeys keys(clock, {{1.25, "r"}});
    Keyboard keyboard(keys, clock);
    keyboard.Pause(5.0);
    EXPECT_DOUBLE_EQ(clock.now, 1.25);
    EXPECT_EQ(keyboard.Poll(), "r");
    EXPECT_EQ(keyboard.Poll(), "");
}

TEST(Keyboard, AKeyAlreadyWaitingDoesNotShortenThePause) {
    TestClock clock;
    ScriptedKeys keys(clock, {{0.0, "x"}, {7.0, "y"}});
    Keyboard keyboard(keys, clock);
    keyboard.Pause(5.0);
    EXPECT_NEAR(clock.now, 91 / 18.2, 1e-9);
    // The waiting key is kept, and a second pause is ended by the new key.
    keyboard.Pause(5.0);
    EXPECT_DOUBLE_EQ(clock.now, 7.0);
    EXPECT_EQ(keyboard.Poll(), "x");
    EXPECT_EQ(keyboard.Poll(), "y");
}

TEST(Keyboard, PausesCountWholeTimerTicks) {
    struct Case {
        double seconds;
        int ticks;
    };
    for (const Case c : {Case{5.0, 91}, Case{1.0, 18}, Case{0.5, 9}, Case{0.0, 0}, Case{10.0, 182}}) {
        EXPECT_EQ(PauseTicks(c.seconds), c.ticks) << c.seconds;
        TestClock clock;
        clock.now = 100.0;
        ScriptedKeys keys(clock, {});
        Keyboard keyboard(keys, clock);
        keyboard.Pause(c.seconds);
        EXPECT_NEAR(clock.now - 100.0, c.ticks / 18.2, 1e-9) << c.seconds;
        // No single wait is long: the pause looks at keys and clock often.
        for (const double wait : keys.waits) EXPECT_LE(wait, 0.02);
    }
}

TEST(Keyboard, TheEndOfTheInputIsAKeyThatEndsEveryPause) {
    TestClock clock;
    ScriptedKeys keys(clock, {{0.0, "a"}}, 0.0);
    Keyboard keyboard(keys, clock);
    keyboard.Pause(5.0);
    EXPECT_EQ(clock.now, 0.0);
    EXPECT_EQ(keyboard.Poll(), "a");  // what came before the end comes first
    EXPECT_EQ(keyboard.Poll(), kEndOfInputKey);
    EXPECT_EQ(keyboard.Poll(), kEndOfInputKey);
}

TEST(Keyboard, PollingInALoopWaitsBetweenEmptyPolls) {
    TestClock clock;
    ScriptedKeys keys(clock, {{0.5, "k"}});
    Keyboard keyboard(keys, clock);
    int polls = 0;
    std::string key;
    while ((key = keyboard.Poll()).empty()) ++polls;
    EXPECT_EQ(key, "k");
    // Without the waits this loop would poll without end on a still clock.
    EXPECT_LE(polls, 60);
    EXPECT_DOUBLE_EQ(clock.now, 0.5);
}

TEST(Clock, TimeOfDayStepsByTimerTicks) {
    // Within one tick the time of day stands still; a tick later it is one
    // step (0.05 or 0.06 s in hundredths) on.
    const double tick = 1 / 18.2;
    for (const double start : {0.0, 3600.0, 43200.0, 86399.0}) {
        const double atTick = std::ceil(start / tick) * tick + 1e-6;
        const float t = DosTimeOfDay(atTick);
        EXPECT_EQ(DosTimeOfDay(atTick + tick * 0.9), t) << start;
        const float next = DosTimeOfDay(atTick + tick);
        EXPECT_GE(next - t, 0.049f) << start;
        EXPECT_LE(next - t, 0.061f) << start;
    }
    EXPECT_EQ(DosTimeOfDay(0.0), 0.0f);
    EXPECT_EQ(DosTimeOfDay(12 * 3600.0 + 0.01), 43200.0f);
    EXPECT_LT(DosTimeOfDay(86399.9999), 86400.0f);
}
