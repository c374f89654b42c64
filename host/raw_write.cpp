#include "host/raw_write.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace host {

void WriteRaw(int fd, std::string_view bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    // A reader that never reads again must not keep a handler from ending
    // the process: two seconds of waits at most.
    int waits = 0;
    while (left > 0) {
        const ssize_t put = write(fd, data, left);
        if (put < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN && waits++ < 20) {
                // A terminal or pipe set non-blocking by another program on
                // the same description: a tenth of a second for room.
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, 100);
                continue;
            }
            return;
        }
        data += put;
        left -= static_cast<std::size_t>(put);
    }
}

}  // namespace host
