#include "host/spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/chunk.h"
#include "host/cleanup.h"
#include "host/directory.h"
#include "host/failure.h"
#include "host/fault_injection.h"
#include "host/output.h"
#include "host/shown_name.h"

namespace host {
namespace {

// An unnamed file in `dir`; where the file system has none, a named one
// removed at once (held for the signal handler meanwhile), so nothing of it
// outlives the run either way.
int OpenUnnamedIn(const std::string& dir) {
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
    // From where it stands: a caller may have read a part already, and
    // another program after this one reads on from where this one stops.
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at < 0) {
        const int err = errno;
        close(fd);
        ThrowSystemError(err, shownName);
    }
    return std::make_unique<InputFile>(InputFile::Adopted{}, fd, std::move(shownName), static_cast<std::uint64_t>(at));
}

InputStream& StandardInputStream() {
    static InputStream stream(STDIN_FILENO, kStandardInput);
    return stream;
}

Spool OpenSpool() {
    // $TMPDIR where it names a directory a file can be made in, else /tmp,
    // as the other tools of a system do.
    std::string dir = "/tmp";
    int fd = -1;
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) {
        try {
            fd = OpenUnnamedIn(tmp);
            if (fd >= 0) dir = tmp;
        } catch (const HostError&) {
        }
    }
    if (fd < 0) fd = OpenUnnamedIn(dir);
    if (fd < 0) ThrowSystemError(errno, dir);
    return {std::make_unique<InputFile>(InputFile::Adopted{.spool = true}, fd, kStandardInput), dir};
}

void FillSpool(Spool& spool, InputStream& stream, const SpoolGrowth& grown) {
    // Refused, the pipe stays as it was.
    fcntl(stream.fd(), F_SETPIPE_SZ, kChunkBytes);
    stream.CopyTo(spool.file->fd(), spool.directory, grown);
    spool.file->Rewind();
}

}  // namespace host
