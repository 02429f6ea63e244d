#pragma once

// Writing to a connected socket, shared by the guard's local IPC socket and
// its DNS-over-TCP connections.

#include <chrono>
#include <string_view>

namespace gorvan::platform {

// Writes every byte (never raising SIGPIPE); true for empty input.
bool writeAll(int fd, std::string_view bytes);
// The same, but false once the deadline passes, however slowly the peer reads.
bool writeAll(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline);

} // namespace gorvan::platform
