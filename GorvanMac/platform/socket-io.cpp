/*
 * Sends a whole buffer over a socket in a loop of partial sends, retrying interrupted calls, with
 * MSG_NOSIGNAL so a closed peer gives an error instead of SIGPIPE. The deadline variant polls for
 * writability before each non-blocking send.
 */
#include "platform/socket-io.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <poll.h>
#include <sys/socket.h>

namespace gorvan::platform {

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes sent, or any error but EINTR, fails the write.
        if (n < 1)
            return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool writeAll(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline)
{
    while (!bytes.empty()) {
        const auto remaining = std::chrono::duration<double, std::milli>(deadline - std::chrono::steady_clock::now());
        // The wait is capped at 60 s and rounded up: 0.3 ms left still polls for 1 ms, while a
        // passed deadline goes negative and fails.
        const double waitMs = std::ceil(std::min(remaining.count(), 60000.0));
        if (waitMs < 1)
            return false;
        pollfd p{.fd = fd, .events = POLLOUT, .revents = 0};
        const int ready = ::poll(&p, 1, static_cast<int>(waitMs));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 1)
            return false;
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // A send that would still block goes back to poll with the time left.
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n < 1)
            return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

} // namespace gorvan::platform
