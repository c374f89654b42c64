/*
 * Turns errno values into failure kinds, and failure kinds into text. A failed system call's errno
 * goes to ThrowSystemError, which picks the kind through KindOfSystemError and throws a HostError
 * whose what() starts with the words of Describe. Reason holds a second wording, reached from an
 * errno through DescribeSystemError. No state is kept here, and an errno without a case of its own
 * still gets a kind, Other.
 */
#include "host/failure.h"

#include <cerrno>

namespace host {

const char* Describe(FailureKind kind) {
    switch (kind) {
        case FailureKind::FileNotFound: return "file not found";
        case FailureKind::PathNotFound: return "path not found";
        case FailureKind::BadFileName: return "bad file name";
        case FailureKind::AccessDenied: return "access denied";
        case FailureKind::DiskFull: return "disk full";
        case FailureKind::FileTooLarge: return "file too large";
        case FailureKind::TooManyOpenFiles: return "too many open files";
        case FailureKind::NotAFile: return "not a regular file";
        case FailureKind::IsADirectory: return "access denied";  // what the PC says creating a file over one
        case FailureKind::SymbolicLink: return "access denied";
        case FailureKind::IoFault: return "input/output error";
        case FailureKind::BrokenPipe: return "broken pipe";
        case FailureKind::OutOfMemory: return "out of memory";
        case FailureKind::Other: return "system failure";
    }
    // Reached only by a value that is no enumerator. The switch has no default, so a compiler that
    // checks enum switches can point out a new kind left without a text.
    return "system failure";
}

const char* Reason(FailureKind kind) {
    switch (kind) {
        case FailureKind::FileNotFound: return "no such file";
        case FailureKind::PathNotFound: return "no such directory";
        case FailureKind::BadFileName: return "not a usable file name";
        case FailureKind::AccessDenied: return "permission denied";
        case FailureKind::DiskFull: return "disk full";
        case FailureKind::FileTooLarge: return "file too large";
        case FailureKind::TooManyOpenFiles: return "too many open files";
        case FailureKind::NotAFile: return "not a regular file";
        case FailureKind::IsADirectory: return "is a directory";
        case FailureKind::SymbolicLink: return "is a symbolic link (-f follows it)";
        case FailureKind::IoFault: return "input/output error";
        case FailureKind::BrokenPipe: return "broken pipe";
        case FailureKind::OutOfMemory: return "out of memory";
        case FailureKind::Other: return "system failure";
    }
    return "system failure";
}

// The base class is initialized before the members, so the text is built while detail is still
// whole, and only then is it moved into detail_. DiskFull with "a.txt" gives "disk full: a.txt";
// an empty detail leaves out the colon too.
HostError::HostError(FailureKind kind, std::string detail)
    : std::runtime_error(std::string(Describe(kind)) + (detail.empty() ? "" : ": " + detail)),
      kind_(kind),
      detail_(std::move(detail)) {}

FailureKind KindOfSystemError(int err) {
    FailureKind kind = FailureKind::Other;
    switch (err) {
        case ENOENT: kind = FailureKind::FileNotFound; break;
        case ENOTDIR: kind = FailureKind::PathNotFound; break;
        case ENAMETOOLONG:
        case EINVAL:
        case EILSEQ: kind = FailureKind::BadFileName; break;
        case EACCES:
        case EPERM:
        case EROFS:
        case ETXTBSY: kind = FailureKind::AccessDenied; break;
        case ENOSPC:
        case EDQUOT: kind = FailureKind::DiskFull; break;
        case EFBIG: kind = FailureKind::FileTooLarge; break;
        case EMFILE:
        case ENFILE: kind = FailureKind::TooManyOpenFiles; break;
        // IsADirectory and SymbolicLink come from no errno here (ELOOP ends as Other), so code
        // that means them must throw those kinds itself.
        case EISDIR: kind = FailureKind::NotAFile; break;
        case ENOMEM: kind = FailureKind::OutOfMemory; break;
        case EIO: kind = FailureKind::IoFault; break;
        case EPIPE: kind = FailureKind::BrokenPipe; break;
        default: break;
    }
    return kind;
}

// EACCES reads "permission denied" here, while the what() of a HostError thrown for it begins
// "access denied".
const char* DescribeSystemError(int err) { return Reason(KindOfSystemError(err)); }

void ThrowSystemError(int err, const std::string& detail) { throw HostError(KindOfSystemError(err), detail); }

}  // namespace host
