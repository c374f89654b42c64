#pragma once
// How host operations fail: one exception type carrying a kind, so each program
// can catch every failure in one place and report it once.

#include <stdexcept>
#include <string>

namespace host {

enum class FailureKind {
    FileNotFound,
    PathNotFound,
    BadFileName,
    AccessDenied,
    DiskFull,
    FileTooLarge,
    TooManyOpenFiles,
    NotAFile,
    IsADirectory,  // a directory where a file is to be made
    SymbolicLink,  // a link the run does not follow
    IoFault,
    BrokenPipe,  // the reader of a pipe is gone (where SIGPIPE is ignored)
    OutOfMemory,
    Other,
};

// A short human text for a kind, in the PC's words ("file not found",
// "access denied", "disk full"), for its fatal-error report.
const char* Describe(FailureKind kind);

// The same in the words a Unix command uses ("no such file", "permission
// denied"), for the one-line reports.
const char* Reason(FailureKind kind);

class HostError : public std::runtime_error {
public:
    HostError(FailureKind kind, std::string detail);
    FailureKind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }

private:
    FailureKind kind_;
    std::string detail_;
};

// The kind an errno value from a failed system call is, and its text.
FailureKind KindOfSystemError(int err);
const char* DescribeSystemError(int err);

// Maps an errno value from a failed system call onto a kind and throws.
[[noreturn]] void ThrowSystemError(int err, const std::string& detail);

// A run that the program itself refuses to complete (a damaged container, an
// input that changed while it was read, ...): one line of text, exit status 1.
// The text is UTF-8, like everything the programs print (host/console.h),
// and may hold zero bytes: message() keeps them, where what() would end at
// the first.
class RunRefused : public std::runtime_error {
public:
    explicit RunRefused(std::string message) : std::runtime_error(message), message_(std::move(message)) {}
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

}  // namespace host
