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
        // is nothing more to give.
        if (errno == ENODATA || errno == ENOTSUP) return AccessListCopy::None;
        if (errno != ERANGE) return AccessListCopy::Failed;
        const ssize_t size = fgetxattr(from, kAccessList, nullptr, 0);
        if (size < 0) return AccessListCopy::Failed;
        list.resize(static_cast<std::size_t>(size) + 1);
    }
    return fsetxattr(to, kAccessList, list.data(), list.size(), 0) == 0 ? AccessListCopy::Copied
                                                                        : AccessListCopy::Failed;
}

}  // namespace host
