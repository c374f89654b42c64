#include "host/spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/cleanup.h"
#include "host/directory.h"
#include "host/failure.h"
#include "host/fault_injection.h"
#include "host/output.h"

namespace host {
namespace {

constexpr const char* kStandardInput = "standard input";

// As much as a pipe hands over in a few reads, and as the encoder's own
// chunk: large enough that the calls cost nothing, small enough to stay in
// the cache while it is counted and written.
constexpr std::size_t kSpoolChunk = 512 * 1024;

std::string TemporaryDirectory() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// An unnamed file in `dir`; where the file system has none, a named one
// removed at once (held for the signal handler meanwhile), so nothing of it
// outlives the run either way.
int OpenUnnamed(const std::string& dir) {
    const auto handle = DirectoryHandle::Open(AT_FDCWD, dir, dir);
    int fd = openat(handle->fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = ".vlumo-spool-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        const TemporaryNaming naming;
        const int slot = HoldTemporaryFile(handle->fd(), name.c_str());
        fd = openat(handle->fd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        const int err = errno;
        if (fd >= 0) unlinkat(handle->fd(), name.c_str(), 0);
        ReleaseTemporaryFile(slot);
        if (fd >= 0 || err != EEXIST) {
            errno = err;
            return fd;
        }
    }
    return -1;
}

}  // namespace

bool StandardInputIsFile() {
    struct stat st {};
    return fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode);
}

std::unique_ptr<InputFile> StandardInputFile(std::string shownName) {
    const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) ThrowSystemError(errno, shownName);
    auto file = std::make_unique<InputFile>(InputFile::Adopted{}, fd, std::move(shownName));
    file->Rewind();
    return file;
}

std::size_t ReadStandardInput(std::span<std::byte> buffer) { return ReadFully(STDIN_FILENO, buffer, kStandardInput); }

std::unique_ptr<InputFile> SpoolStandardInput() {
    const std::string dir = TemporaryDirectory();
    const int fd = OpenUnnamed(dir);
    if (fd < 0) ThrowSystemError(errno, dir);
    auto spool = std::make_unique<InputFile>(InputFile::Adopted{}, fd, kStandardInput);
    // A larger pipe wakes the reader less often; refused, it stays as it was.
    fcntl(STDIN_FILENO, F_SETPIPE_SZ, kSpoolChunk);
    bool spliced = !fault::Injected(fault::Operation::Read);
    while (spliced) {
        const ssize_t moved = splice(STDIN_FILENO, nullptr, fd, nullptr, kSpoolChunk, SPLICE_F_MOVE | SPLICE_F_MORE);
        if (moved > 0) continue;
        if (moved == 0) break;
        if (errno == EINTR) continue;
        // Not a pipe, or a file system that takes no splice: the plain copy
        // goes on from here (nothing was lost: a failed splice moves nothing).
        if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) {
            spliced = false;
            break;
        }
        ThrowSystemError(errno, errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? dir : kStandardInput);
    }
    if (!spliced) {
        std::vector<std::byte> chunk(kSpoolChunk);
        for (;;) {
            const std::size_t got = ReadStandardInput(chunk);
            if (got == 0) break;
            WriteAll(fd, std::span<const std::byte>(chunk.data(), got), dir);
            if (got < chunk.size()) break;
        }
    }
    spool->Rewind();
    return spool;
}

}  // namespace host
