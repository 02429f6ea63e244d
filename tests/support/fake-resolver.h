#pragma once

// A stand-in for an upstream DNS resolver: real UDP and TCP sockets on one
// loopback port, answering from a script and recording every query.
//
//     FakeResolver upstream(FakeResolver::answerAll());
//     settings.cleanIPv4 = upstream.address(); settings.cleanPort = upstream.port();
//
// The script gives the messages to send back for one query, in order: several
// datagrams let a test send a stray reply before the real one; none leaves the
// client waiting. Over TCP each is sent length-prefixed on the connection.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/dns-messages.h"

namespace gorvan::testing {

class FakeResolver {
public:
    using Script = std::function<std::vector<Bytes>(const Bytes& query, bool overTCP)>;

    struct Received {
        Bytes query;
        bool overTCP;
    };

    // Binds UDP and TCP on the same port of `address` ("127.0.0.1", "::1", or
    // any 127.x.y.z); port 0 picks a free one.
    explicit FakeResolver(Script script, std::string address = "127.0.0.1", std::uint16_t port = 0);
    ~FakeResolver();
    FakeResolver(const FakeResolver&) = delete;
    FakeResolver& operator=(const FakeResolver&) = delete;

    // Every query is answered with makeReply (one A record, TTL 300).
    static Script answerAll();
    // Nothing is ever sent back.
    static Script silent();
    // Whether a loopback IPv6 socket can be bound on this machine.
    static bool ipv6Available();

    const std::string& address() const { return m_address; }
    std::uint16_t port() const { return m_port; }

    std::vector<Received> received() const;
    std::size_t queryCount() const;
    // Waits (generously) until `count` queries have arrived.
    bool waitForQueries(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    void serveUDP();
    void serveTCP();
    std::vector<Bytes> run(const Bytes& query, bool overTCP);

    Script m_script;
    std::string m_address;
    std::uint16_t m_port = 0;
    int m_udp = -1;
    int m_tcp = -1;
    mutable std::mutex m_mutex;
    std::vector<Received> m_received;
    std::thread m_udpThread;
    std::thread m_tcpThread;
};

} // namespace gorvan::testing
