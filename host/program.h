#pragma once
// Program start and end: the command tail, the signal cleanup, the one place
// where failures are caught, and the fatal-error report.

#include <functional>
#include <string>

namespace host {

// Runs `body` with the command tail and gives the exit status to return from
// main. A HostError or any other failure ends in the fatal-error report with
// exit status 1; a RunRefused prints its line on standard error, status 1.
int RunProgram(int argc, char** argv, const std::function<int(const std::string& tail)>& body);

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
