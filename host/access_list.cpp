#include "host/access_list.h"

#include <sys/xattr.h>

#include <cerrno>
#include <vector>

namespace host {
namespace {

// Where Linux keeps a file's access list, in the form the kernel reads and
// writes it (what libacl itself reads and writes): copying it whole copies
// the list, with no library and no translation.
constexpr const char* kAccessList = "system.posix_acl_access";

// Takes the list `to` came with away; where that cannot be done, the caller
// keeps the new file to its owner.
AccessListCopy TakeAccessListAway(int to) {
    if (fremovexattr(to, kAccessList) == 0 || errno == ENODATA || errno == ENOTSUP) return AccessListCopy::None;
    return AccessListCopy::Failed;
}

}  // namespace

AccessListCopy CopyAccessList(int from, int to) {
    std::vector<char> list(256);
    for (;;) {
        const ssize_t got = fgetxattr(from, kAccessList, list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        // None beyond the mode bits, or a file system that keeps none: there
        // is nothing more to give, and `to` keeps none either. A directory's
        // default list gives one to every file made in it, which the mode
        // set from the source would open to the users it names.
        if (errno == ENODATA || errno == ENOTSUP) return TakeAccessListAway(to);
        if (errno != ERANGE) return AccessListCopy::Failed;
        const ssize_t size = fgetxattr(from, kAccessList, nullptr, 0);
        if (size < 0) return AccessListCopy::Failed;
        list.resize(static_cast<std::size_t>(size) + 1);
    }
    return fsetxattr(to, kAccessList, list.data(), list.size(), 0) == 0 ? AccessListCopy::Copied
                                                                        : AccessListCopy::Failed;
}

}  // namespace host
