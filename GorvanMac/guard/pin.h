#pragma once

// The parent PIN record: a random salt and the PIN's hash. The app makes it at
// pairing; the guard keeps it with the credentials and checks every attempt.

#include <optional>
#include <string>
#include <string_view>

namespace gorvan {

// The one key-derivation name written into new records; a record without a
// name is of the older scheme (pinHashLegacy).
inline constexpr std::string_view pinKdfPBKDF2 = "pbkdf2-sha256-200000";

struct MacPINRecord {
    std::string saltHex; // 32 lower-case hex digits
    std::string hashHex; // 64 lower-case hex digits

    bool operator==(const MacPINRecord&) const = default;
};

// The PIN as entered, reduced to its numeric characters in order (also digits
// of other scripts); everything else is dropped.
std::string pinDigits(std::string_view entered);

// A fresh record with the PBKDF2 hash. Absent when the secure random source or
// the key derivation fails: a record that could never verify is not made.
std::optional<MacPINRecord> makePINRecord(std::string_view pin);

// PBKDF2-HMAC-SHA256 over the PIN's UTF-8 bytes, with the salt text's own
// bytes (not the bytes it spells) as salt, 200,000 rounds, 32 bytes as 64
// lower-case hex digits; empty text when the derivation fails.
std::string pinHashPBKDF2(std::string_view pin, std::string_view saltHex);

// The older scheme: SHA-256 of salt + ":" + PIN, then 19,999 further rounds of
// SHA-256 over the previous digest's raw bytes; 64 lower-case hex digits.
std::string pinHashLegacy(std::string_view pin, std::string_view saltHex);

} // namespace gorvan
