#pragma once

// DNS messages on a stream socket: each one preceded by its length as two
// big-endian bytes. Shared by the local TCP listener and the TCP exchange
// with the clean resolver.

#include <chrono>
#include <cstddef>
#include <optional>

#include "filtering/dns-packet.h"

namespace gorvan {

using SteadyTime = std::chrono::steady_clock::time_point;

inline constexpr std::size_t maxStreamMessageBytes = 65535;
// A message shorter than a DNS header ends the stream.
inline constexpr std::size_t minStreamMessageBytes = 12;

// The length prefix and the message in full; false for a message over
// 65535 bytes or when a write fails (never raising SIGPIPE).
bool writeTCPMessage(int fd, DNSPacket::ByteView message);

// Exactly `count` bytes, or absent on end of stream, an error, the socket's
// receive time-out or, with a deadline, the deadline passing first (each
// wait for input is at most 60 seconds).
std::optional<DNSPacket::Bytes> readExactly(int fd, std::size_t count, std::optional<SteadyTime> deadline);

// One length-prefixed message; absent when the prefix says 11 bytes or fewer
// (the message is then not read) or either read fails.
std::optional<DNSPacket::Bytes> readTCPMessage(int fd, std::optional<SteadyTime> deadline);

} // namespace gorvan
