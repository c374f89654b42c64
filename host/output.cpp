/*
 * Writes bytes to a descriptor until all are taken, and counts what went to standard output.
 */
#include "host/output.h"

#include <unistd.h>

#include <cerrno>

#include "host/failure.h"
#include "host/fault_injection.h"

namespace host {

void WriteAll(int fd, std::span<const std::byte> bytes, const std::string& shownName) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put =
            fault::Injected(fault::Operation::Write) ? -1 : write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            ThrowSystemError(errno, shownName);
        }
        // A zero return sets no errno and could repeat forever, so it ends as a full disk.
        if (put == 0) throw HostError(FailureKind::DiskFull, shownName);
        done += static_cast<std::size_t>(put);
    }
}

void StandardOutput::Write(std::span<const std::byte> bytes) {
    WriteAll(STDOUT_FILENO, bytes, "standard output");
    // Reached only when WriteAll did not throw: a block written in part adds nothing.
    written_ += bytes.size();
}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

}  // namespace host
