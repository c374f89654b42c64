#pragma once
// A directory opened once. A run finds its directory by name once, at the
// start, and does every later step relative to this descriptor (openat,
// fstatat, renameat, unlinkat): whatever is renamed or swapped for a link on
// the path meanwhile, the run still works in the directory it opened, or
// fails; it never follows the new path somewhere else.

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace host {

// What a directory is, looked at once for all the files made in it: which
// directory (for the lookups' index) and on which file system, and what kind
// of file system that is (for how its new files are made durable).
struct DirectoryFacts {
    bool known = false;  // false: the system would not tell
    dev_t device = 0;
    ino_t inode = 0;
    long fileSystemType = 0;  // statfs's f_type
};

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

    // Asked of the system on the first call (two calls), then kept: a run of
    // many files in one directory asks once. Safe from any thread.
    const DirectoryFacts& Facts() const;

private:
    explicit DirectoryHandle(int fd) : fd_(fd) {}
    int fd_;
    mutable std::once_flag factsOnce_;
    mutable DirectoryFacts facts_;
};

// The names of the entries of the directory open for reading as `fd`, "."
// and ".." left out, in the order the file system gives them; `fd` is
// closed. Nothing, with errno set, where it cannot be read (a negative `fd`
// too, whose errno stands).
std::optional<std::vector<std::string>> ReadEntryNames(int fd);

}  // namespace host
