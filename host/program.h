#pragma once
// Program start and end: the command tail, the signal cleanup, the one place
// where failures are caught, and the fatal-error report.

#include <functional>
#include <string>

namespace host {

// Runs `body` with the command tail and gives the exit status to return from
// main. A HostError or any other failure ends in the fatal-error report with
// exit status 1; a RunRefused prints its line on standard error, status 1; a
// RunEnded ends the run with its status, after what the program printed. When
// memory runs out so far that not even a failure can be raised, the report is
// written without allocating and the run ends with status 1.
int RunProgram(int argc, char** argv, const std::function<int(const std::string& tail)>& body);

// Ends the run from anywhere below the body, once the program has said what it
// had to say: a normal outcome with its own message, or a refusal printed so.
struct RunEnded {
    int status;
};

// The command tail before it was upper-cased: the letter case the user typed
// (empty before RunProgram reads it).
const std::string& TypedTail();

// Names the step that is running, for the fatal-error report. A step left by
// a failure keeps its name, so the report (made after the unwinding) still
// names the step where it happened.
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
