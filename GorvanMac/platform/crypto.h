#pragma once

// Hashes, key derivation and randomness (OpenSSL's libcrypto underneath).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gorvan::platform {

using Bytes = std::vector<std::uint8_t>;
using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view data);
// Streams a file through SHA-256; absent when it cannot be read.
std::optional<Sha256Digest> sha256OfFile(const std::string& path);
// Streams an open file from its current offset to its end. Absent on a read
// error, or when `keepGoing` (asked before each read) answers false.
std::optional<Sha256Digest> sha256OfDescriptor(int fd, const std::function<bool()>& keepGoing = {});

// PBKDF2 with HMAC-SHA256; absent only if the library refuses the parameters.
std::optional<Bytes> pbkdf2Sha256(std::string_view password, const Bytes& salt, unsigned rounds, size_t length);

// Cryptographically secure random bytes; absent when the generator fails.
std::optional<Bytes> secureRandomBytes(size_t count);

// A new random UUID (version 4) in its 36-character hyphenated form, lower case.
std::string randomUUID();

// Compares in time that depends only on the length, never on the contents.
bool constantTimeEqual(std::string_view a, std::string_view b);

std::string toHex(const std::uint8_t* data, size_t size);
template <class Container>
std::string toHex(const Container& bytes)
{
    return toHex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}
// Upper or lower case digits, even length; absent otherwise.
std::optional<Bytes> fromHex(std::string_view hex);

std::string base64Encode(const Bytes& data);
// Strict: standard alphabet, padding required, no whitespace.
std::optional<Bytes> base64Decode(std::string_view text);

} // namespace gorvan::platform
