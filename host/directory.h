#pragma once
// A directory opened once. A run finds its directory by name once, at the
// start, and does every later step relative to this descriptor (openat,
// fstatat, renameat, unlinkat): whatever is renamed or swapped for a link on
// the path meanwhile, the run still works in the directory it opened, or
// fails; it never follows the new path somewhere else.

#include <memory>
#include <string>

namespace host {

class DirectoryHandle {
public:
    // Opens `name` relative to `parent` (a DirectoryHandle's descriptor or
    // AT_FDCWD), links followed: a link in the directory part of a name the
    // user gave is followed here, once. Throws PathNotFound where no
    // directory is, and the system's error otherwise.
    static std::shared_ptr<const DirectoryHandle> Open(int parent, const std::string& name,
                                                       const std::string& shownName);

    // Takes over `fd`, a directory opened with O_PATH.
    static std::shared_ptr<const DirectoryHandle> Adopt(int fd);

    ~DirectoryHandle();
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;

    // O_PATH: good as the directory of the *at calls and for fstatfs; not
    // for reading entries or syncing, for which OpenForReading gives a
    // descriptor of the same directory.
    int fd() const { return fd_; }

    // A readable descriptor of this same directory, for listing its entries
    // or syncing it; -1 with errno set when the system refuses one.
    int OpenForReading() const;

private:
    explicit DirectoryHandle(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace host
