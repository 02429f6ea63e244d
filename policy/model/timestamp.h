#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace gorvan {

// A point in time, held with sub-second precision and compared exactly.
using Timestamp = std::chrono::system_clock::time_point;

// Reads the one timestamp form the service and our state files exchange:
// exactly "YYYY-MM-DDTHH:MM:SSZ" (20 bytes, UTC, whole seconds). Anything else,
// including out-of-range fields such as month 13 or hour 24, gives no value.
std::optional<Timestamp> parseStrictTimestamp(std::string_view text);

// Writes the same 20-byte form; a fraction of a second is cut (floored).
std::string formatTimestamp(Timestamp at);

// Reads ISO 8601 UTC text with or without a fraction of a second
// ("2026-01-02T03:04:05Z", "2026-01-02T03:04:05.123Z"); the fraction is kept.
std::optional<Timestamp> parseISOTimestamp(std::string_view text);

// Convenience for tests and constants: seconds since the Unix epoch.
constexpr Timestamp timestampFromUnix(long long seconds)
{
    return Timestamp{std::chrono::seconds{seconds}};
}

} // namespace gorvan
