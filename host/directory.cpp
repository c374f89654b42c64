/*
 * Turns a directory name into an O_PATH descriptor owned by a shared handle, which closes it when
 * the last owner goes. Listing and syncing need a second, readable descriptor, which
 * OpenForReading makes and its caller must see closed. ReadEntryNames takes such a descriptor over
 * and closes it, on failure too, so it must not be given the handle's own.
 */
#include "host/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "host/failure.h"

namespace host {

std::shared_ptr<const DirectoryHandle> DirectoryHandle::Open(int parent, const std::string& name,
                                                             const std::string& shownName) {
    const int fd = openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // Whatever keeps the name from leading to a directory means, to the
        // user, that no such path is there; a system out of descriptors or
        // memory is reported as itself.
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == EACCES || errno == ENAMETOOLONG)
            throw HostError(FailureKind::PathNotFound, shownName);
        ThrowSystemError(errno, shownName);
    }
    return std::shared_ptr<const DirectoryHandle>(new DirectoryHandle(fd));
}

std::shared_ptr<const DirectoryHandle> DirectoryHandle::Adopt(int fd) {
    return std::shared_ptr<const DirectoryHandle>(new DirectoryHandle(fd));
}

DirectoryHandle::~DirectoryHandle() { close(fd_); }

// Looking up "." from the descriptor reaches the same directory even after its path was renamed.
int DirectoryHandle::OpenForReading() const { return openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

const DirectoryFacts& DirectoryHandle::Facts() const {
    std::call_once(factsOnce_, [this] {
        struct stat st {};
        struct statfs fs {};
        // A failure here is kept as well: known stays false, and later calls do not ask again.
        if (fstat(fd_, &st) != 0 || fstatfs(fd_, &fs) != 0) return;
        facts_ = {true, st.st_dev, st.st_ino, static_cast<long>(fs.f_type)};
    });
    return facts_;
}

std::optional<std::vector<std::string>> ReadEntryNames(int fd) {
    if (fd < 0) return std::nullopt;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        // fdopendir takes fd over only when it succeeds, so it is closed here; close may change
        // errno.
        const int err = errno;
        close(fd);
        errno = err;
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* e = readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    closedir(dir);
    return names;
}

}  // namespace host
