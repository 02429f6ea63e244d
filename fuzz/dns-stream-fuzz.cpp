// Feeds arbitrary bytes, as a TCP client or upstream resolver would send
// them, to the reader of length-prefixed DNS messages on a real stream
// socket, message after message until it gives up. Beyond crashes and
// sanitizer findings it traps when the reader takes anything but what the
// prefixes announce (a message of 12 to 65,535 bytes, present in full), and
// when a message it read does not come back the same through the writer.
// Run with -max_len=131074 so that two messages of the largest size fit.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

#include "fuzz-require.h"
#include "guard-network/dns-stream.h"
#include "platform/socket-io.h"

using namespace gorvan;
using gorvan::DNSPacket::ByteView;
using gorvan::DNSPacket::Bytes;
using gorvan::fuzz::require;

namespace {

// A connected pair of stream sockets, closed at the end.
struct StreamPair {
    int fds[2] = {-1, -1};
    StreamPair() { require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0); }
    ~StreamPair()
    {
        for (const int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    StreamPair(const StreamPair&) = delete;
    StreamPair& operator=(const StreamPair&) = delete;
};

// Generous: only a hang in the reader would ever reach it.
SteadyTime deadline()
{
    return std::chrono::steady_clock::now() + std::chrono::seconds(30);
}

std::size_t prefixAt(ByteView input, std::size_t at)
{
    return (std::size_t{input[at]} << 8) | input[at + 1];
}

// What the writer sends for a message, read back by the reader.
void checkRoundTrip(ByteView message)
{
    StreamPair pair;
    std::thread writer([&] {
        require(writeTCPMessage(pair.fds[0], message));
        ::shutdown(pair.fds[0], SHUT_WR);
    });
    const auto back = readTCPMessage(pair.fds[1], deadline());
    writer.join();
    require(back && Bytes(message.begin(), message.end()) == *back);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ByteView input(data, size);
    if (size > maxStreamMessageBytes) {
        StreamPair pair;
        require(!writeTCPMessage(pair.fds[0], input));
    }

    StreamPair pair;
    // The client sends everything and hangs up; the socket buffer may hold
    // less than the input, so it writes while the reader reads.
    std::thread client([&] {
        (void)platform::writeAll(pair.fds[0], std::string_view(reinterpret_cast<const char*>(data), size));
        ::shutdown(pair.fds[0], SHUT_WR);
    });
    std::size_t at = 0;
    for (;;) {
        const auto message = readTCPMessage(pair.fds[1], deadline());
        const bool prefixComplete = at + 2 <= size;
        const std::size_t length = prefixComplete ? prefixAt(input, at) : 0;
        const bool whole = prefixComplete && length >= minStreamMessageBytes && at + 2 + length <= size;
        require(message.has_value() == whole);
        if (!message)
            break;
        require(message->size() == length && message->size() <= maxStreamMessageBytes);
        require(std::equal(message->begin(), message->end(), input.begin() + static_cast<std::ptrdiff_t>(at + 2)));
        checkRoundTrip(*message);
        at += 2 + length;
    }
    // A reader that stops early leaves the client blocked on a full buffer.
    ::shutdown(pair.fds[1], SHUT_RDWR);
    client.join();
    return 0;
}
