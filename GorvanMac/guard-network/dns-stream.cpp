/*
 * Frames DNS messages on a stream socket with a two-byte big-endian length in front of each one.
 * writeTCPMessage sends the prefix and the body together through sendmsg, then finishes any
 * partial send with platform::writeAll. readTCPMessage reads the prefix and then the body through
 * readExactly. readExactly loops on recv and, given a deadline, polls before each read, so both
 * reads share the one deadline.
 */
#include "guard-network/dns-stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include "platform/socket-io.h"

namespace gorvan {

bool writeTCPMessage(int fd, DNSPacket::ByteView message)
{
    if (message.size() > maxStreamMessageBytes)
        return false;
    // High byte first: a 300-byte message gives the prefix {1, 44}.
    std::uint8_t prefix[2] = {static_cast<std::uint8_t>(message.size() >> 8), static_cast<std::uint8_t>(message.size() & 0xFF)};
    // Prefix and message leave in one send: written apart, the message would
    // wait for the peer's delayed acknowledgement of the prefix.
    iovec parts[2] = {{prefix, 2}, {const_cast<std::uint8_t*>(message.data()), message.size()}};
    msghdr header{};
    header.msg_iov = parts;
    header.msg_iovlen = 2;
    ssize_t sent = -1;
    do
        sent = ::sendmsg(fd, &header, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    // An error other than EINTR, or a send of zero bytes, gives up at once.
    if (sent < 1)
        return false;
    const std::size_t done = static_cast<std::size_t>(sent);
    // The send can stop part-way. With only the first prefix byte out (done 1), the second prefix
    // byte and the whole message follow. Otherwise done - 2 message bytes have gone: 102 sent of
    // 302 resumes at message byte 100.
    if (done < 2)
        return platform::writeAll(fd, std::string_view(reinterpret_cast<const char*>(prefix) + done, 2 - done))
            && platform::writeAll(fd, std::string_view(reinterpret_cast<const char*>(message.data()), message.size()));
    const std::size_t rest = done - 2;
    return platform::writeAll(fd, std::string_view(reinterpret_cast<const char*>(message.data()) + rest, message.size() - rest));
}

std::optional<DNSPacket::Bytes> readExactly(int fd, std::size_t count, std::optional<SteadyTime> deadline)
{
    DNSPacket::Bytes out(count);
    std::size_t have = 0;
    while (have < count) {
        if (deadline) {
            const auto remaining = *deadline - std::chrono::steady_clock::now();
            // A started millisecond counts as a whole one.
            const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
            // Checked before every poll, so the deadline bounds the whole read, not each chunk.
            if (waitMs <= 0)
                return std::nullopt;
            pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
            // A poll that times out ends the read, so with a deadline more than 60 seconds away,
            // 60 seconds without input still fails.
            const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(waitMs, 60000)));
            // An interrupted poll loops back and waits again with a freshly computed remaining
            // time.
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 1)
                return std::nullopt;
        }
        const ssize_t n = ::recv(fd, out.data() + have, count - have, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the peer closing the stream; a negative value is an error, the socket's receive
        // time-out included.
        if (n < 1)
            return std::nullopt;
        have += static_cast<std::size_t>(n);
    }
    return out;
}

std::optional<DNSPacket::Bytes> readTCPMessage(int fd, std::optional<SteadyTime> deadline)
{
    const auto prefix = readExactly(fd, 2, deadline);
    if (!prefix)
        return std::nullopt;
    // A prefix of {0, 11} gives 11, below a DNS header, so the body is never read.
    const std::size_t length = (std::size_t{(*prefix)[0]} << 8) | (*prefix)[1];
    if (length < minStreamMessageBytes)
        return std::nullopt;
    return readExactly(fd, length, deadline);
}

} // namespace gorvan
