#include "host/screen/clock.h"

#include <time.h>

#include <algorithm>
#include <cmath>

#include "host/whole_numbers.h"

namespace host::screen {

int PauseTicks(double seconds) { return static_cast<int>(NearestWhole(kTicksPerSecond * seconds)); }

double TicksToSeconds(int ticks) { return ticks / kTicksPerSecond; }

float DosTimeOfDay(double secondsSinceMidnight) {
    if (secondsSinceMidnight < 0) secondsSinceMidnight = 0;
    // The tick counter of the day, and the time it stands for.
    const double ticks = WholeAtOrBelow(secondsSinceMidnight * kTicksPerSecond);
    const double atTick = ticks / kTicksPerSecond;
    // DOS reads the counter as h:m:s.hh; the small allowance keeps a tick that
    // falls exactly on a hundredth from being read one hundredth short.
    double hundredths = WholeAtOrBelow(atTick * 100.0 + 1e-7);
    if (hundredths > 8639999.0) hundredths = 8639999.0;
    const double h = WholeAtOrBelow(hundredths / 360000.0);
    const double m = WholeAtOrBelow((hundredths - h * 360000.0) / 6000.0);
    const double s = WholeAtOrBelow((hundredths - h * 360000.0 - m * 6000.0) / 100.0);
    const double hh = hundredths - h * 360000.0 - m * 6000.0 - s * 100.0;
    return static_cast<float>((((h * 60.0 + m) * 60.0 + s) * 100.0 + hh) / 100.0);
}

namespace {

class SteadyClock : public MonotonicClock {
public:
    double Now() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
};

}  // namespace

MonotonicClock& SystemClock() {
    static SteadyClock clock;
    return clock;
}

double LocalSecondsSinceMidnight() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    const time_t whole = ts.tv_sec;
    localtime_r(&whole, &local);
    return (local.tm_hour * 60.0 + local.tm_min) * 60.0 + std::min(local.tm_sec, 59) +
           static_cast<double>(ts.tv_nsec) * 1e-9;
}

float TimeOfDay() {
    static double lastRead = -1.0;
    const double now = SystemClock().Now();
    if (lastRead >= 0 && now - lastRead < 0.001) {
        // Read again within a millisecond: the caller is waiting for the
        // value to change, which takes up to a tick. Sleeping a millisecond
        // cannot skip a change a caller could see.
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    lastRead = SystemClock().Now();
    return DosTimeOfDay(LocalSecondsSinceMidnight());
}

}  // namespace host::screen
