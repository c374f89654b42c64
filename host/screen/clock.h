#pragma once
// The PC's clock: the 18.2 Hz timer tick that pauses count, and the time of
// day as the DOS clock gives it, which also advances one tick at a time.

namespace host::screen {

inline constexpr double kTicksPerSecond = 18.2;

// Ticks a pause of n seconds lasts: round(18.2 n), ties to even.
int PauseTicks(double seconds);

// Seconds those ticks last on the monotonic clock.
double TicksToSeconds(int ticks);

// The time of day the DOS clock reports at `secondsSinceMidnight` (local,
// with fractions): the clock stands at the last whole timer tick, is read as
// hours, minutes, seconds and hundredths, and is given in seconds rounded to
// single precision. It never reaches 86400.
float DosTimeOfDay(double secondsSinceMidnight);

// A monotonic clock in seconds (any origin). Tests pass their own.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    virtual double Now() = 0;
};

// The system's monotonic clock.
MonotonicClock& SystemClock();

// The local time of day in seconds since midnight, fractions included.
double LocalSecondsSinceMidnight();

// DosTimeOfDay of now. A caller that reads it again and again waiting for it
// to change is slowed by a short sleep between reads within the same tick, so
// a wait on it does not keep a processor core busy; the values it gives, and
// when they change, stay those of the clock.
float TimeOfDay();

}  // namespace host::screen
