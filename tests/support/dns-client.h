#pragma once

// A plain DNS client for tests: one UDP query and its reply, or a TCP
// connection that sends and reads length-prefixed messages. Loopback only.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "support/dns-messages.h"

namespace gorvan::testing {

// Sends the query from a fresh socket and gives the first datagram back, or
// absent when none arrives in time.
std::optional<Bytes> askUDP(const std::string& address, std::uint16_t port, ByteView query,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10));

class TCPClient {
public:
    TCPClient(const std::string& address, std::uint16_t port);
    ~TCPClient();
    TCPClient(const TCPClient&) = delete;
    TCPClient& operator=(const TCPClient&) = delete;

    bool connected() const { return m_fd >= 0; }
    // Length prefix and message; false when the write fails.
    bool send(ByteView message);
    // Raw bytes, for prefixes that lie.
    bool sendRaw(ByteView bytes);
    // One length-prefixed message; absent on end of stream or time-out.
    std::optional<Bytes> receive(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Whether the server closes the connection within the time-out (any
    // data that arrives first is read and dropped).
    bool closedWithin(std::chrono::milliseconds timeout);

private:
    int m_fd = -1;
};

// One query on a fresh TCP connection.
std::optional<Bytes> askTCP(const std::string& address, std::uint16_t port, ByteView query,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace gorvan::testing
