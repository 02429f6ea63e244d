#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace gorvan {

// A point in time on the system clock, held to the microsecond and compared
// exactly. Microseconds in 64 bits reach far past every year a timestamp text
// can write (0000 to 9999); nanoseconds would end in 2262.
using Timestamp = std::chrono::sys_time<std::chrono::microseconds>;

// The current wall-clock time, cut to the precision a Timestamp holds.
inline Timestamp nowTimestamp()
{
    return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
}

// Reads the one timestamp form the service and our state files exchange:
// exactly "YYYY-MM-DDTHH:MM:SSZ" (20 bytes, UTC, whole seconds). Anything else,
// including out-of-range fields such as month 13 or hour 24, gives no value.
std::optional<Timestamp> parseStrictTimestamp(std::string_view text);

// Writes the same 20-byte form; a fraction of a second is cut (floored).
std::string formatTimestamp(Timestamp at);

// Reads ISO 8601 UTC text with or without a fraction of a second
// ("2026-01-02T03:04:05Z", "2026-01-02T03:04:05.123Z"); the fraction is kept
// to the microsecond, finer digits are cut.
std::optional<Timestamp> parseISOTimestamp(std::string_view text);

// Convenience for tests and constants: seconds since the Unix epoch.
constexpr Timestamp timestampFromUnix(long long seconds)
{
    return Timestamp{std::chrono::seconds{seconds}};
}

} // namespace gorvan
