#pragma once
// Program start and end: the command tail, the signal cleanup, the one place
// where failures are caught, and the fatal-error report.

#include <functional>
#include <string>
#include <string_view>

namespace host {

class RunLines;

// Runs `body` and gives the exit status to return from main. A HostError or
// any other failure ends in the fatal-error report with exit status 1; a
// RunRefused prints its line on standard error, status 1; a RunEnded ends
// the run with its status, after what the program printed. When memory runs
// out so far that not even a failure can be raised, the report is written
// without allocating and the run ends with status 1. After a fatal-error
// report, here or in any RunCaught, the program waits for a key at its end
// where a person is there to press it.
// `program` ("vlumo") starts the lines the program says of itself.
int RunProgram(std::string_view program, const std::function<int()>& body);

// The name given to RunProgram, for lines such as "vlumo: NAME: reason".
std::string_view ProgramName();

// The PC's face: one file named at a terminal, with no option. Its fatal
// report keeps its two lines and waits for a key; everywhere else a failure
// is one line and nothing waits. Set once, when the command line is read.
void UseDosFace(bool dos);

// One file's run, its failures caught as RunProgram catches them, into the
// run's own `lines`: a program of many files goes on after a file that
// failed. `name` (shown) is the file the run is about, for a failure that
// names none of its own, such as running out of memory. Gives the run's
// exit status.
int RunCaught(RunLines& lines, const std::function<int()>& run, const std::string& name = {});

// Ends the run from anywhere below the body, once the program has said what it
// had to say: a normal outcome with its own message, or a refusal printed so.
struct RunEnded {
    int status;
};

// Names the step that is running on this thread, for the fatal-error report.
// A step left by a failure keeps its name, so the report (made after the
// unwinding) still names the step where it happened.
class Step {
public:
    explicit Step(const char* name);
    ~Step();
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

private:
    const char* previous_;
    int unwinding_;  // exceptions in flight when the step began
};

// Routines run at every program end (normal, refused or fatal), newest first;
// the side screens use it to give the terminal back.
void AtProgramEnd(std::function<void()> routine);

}  // namespace host
