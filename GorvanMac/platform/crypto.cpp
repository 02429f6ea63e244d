/*
 * Wraps libcrypto for SHA-256 over memory, a path or an open descriptor, and for PBKDF2 and random
 * bytes. The hex and base64 codecs are self-contained. Every fallible call reports failure as an
 * empty optional instead of throwing. randomUUID builds on secureRandomBytes and toHex.
 */
#include "platform/crypto.h"

#include <cerrno>
#include <fstream>
#include <random>

#include <fcntl.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "model/hex-digit.h"

namespace gorvan::platform {

Sha256Digest sha256(std::string_view data)
{
    Sha256Digest digest{};
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr);
    return digest;
}

std::optional<Sha256Digest> sha256OfFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // The descriptor is closed whether or not hashing succeeded.
    auto digest = sha256OfDescriptor(fd);
    ::close(fd);
    return digest;
}

std::optional<Sha256Digest> sha256OfDescriptor(int fd, const std::function<bool()>& keepGoing)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        return std::nullopt;
    }
    // A 64 KiB stack buffer; each read appends at most this much to the running digest.
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        // Checked before every read, so a slow or huge file can be abandoned between chunks.
        if (keepGoing && !keepGoing()) {
            ok = false;
            break;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            // A read interrupted by a signal is retried, not treated as an error.
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (EVP_DigestUpdate(ctx, buffer, static_cast<size_t>(n)) != 1) {
            ok = false;
            break;
        }
    }
    Sha256Digest digest{};
    unsigned int size = 0;
    // Finalisation runs only when every update succeeded; the context is freed on every path after
    // its creation.
    ok = ok && EVP_DigestFinal_ex(ctx, digest.data(), &size) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok)
        return std::nullopt;
    return digest;
}

std::optional<Bytes> pbkdf2Sha256(std::string_view password, const Bytes& salt, unsigned rounds, size_t length)
{
    Bytes out(length);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
            static_cast<int>(salt.size()), static_cast<int>(rounds), EVP_sha256(), static_cast<int>(length),
            out.data())
        != 1)
        return std::nullopt;
    return out;
}

std::optional<Bytes> secureRandomBytes(size_t count)
{
    Bytes out(count);
    // A zero count skips the generator and yields an empty vector.
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1)
        return std::nullopt;
    return out;
}

std::string randomUUID()
{
    Bytes bytes = secureRandomBytes(16).value_or(Bytes{});
    if (bytes.size() != 16) {
        // An identifier, not a secret: the system's generator will do when
        // the cryptographic one fails.
        std::random_device device;
        bytes.resize(16);
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(device());
    }
    // Forces the version nibble to 4 (0xA7 becomes 0x47) and the top two bits of byte 8 to binary
    // 10 (0xF3 becomes 0xB3), as a version-4 UUID requires.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    // 32 hex digits are split 8-4-4-4-12 to give the 36-character form.
    const std::string hex = toHex(bytes);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-"
        + hex.substr(20);
}

bool constantTimeEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // Unequal lengths return at once; two empty views are equal without calling the comparison.
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string toHex(const std::uint8_t* data, size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        // High nibble first, so 0xA5 gives "a5".
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0xf]);
    }
    return out;
}

namespace {

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    // '=' and every character outside the standard alphabet map to -1; the decoder handles padding
    // itself.
    return -1;
}

} // namespace

std::optional<Bytes> fromHex(std::string_view hex)
{
    if (hex.size() % 2 != 0)
        return std::nullopt;
    Bytes out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hexDigitValue(hex[i]);
        const int lo = hexDigitValue(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // A negative digit value rejects the whole input; "0aFf" decodes to 0x0a, 0xff.
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return out;
}

std::string base64Encode(const Bytes& data)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    for (size_t i = 0; i < data.size(); i += 3) {
        const size_t n = std::min<size_t>(3, data.size() - i);
        // Bytes fill the 24-bit group from the top; for "Ma" (0x4D, 0x61) the chunk is 0x4D6100,
        // giving indices 19, 22, 4 and one pad: "TWE=".
        std::uint32_t chunk = data[i] << 16;
        if (n > 1)
            chunk |= data[i + 1] << 8;
        if (n > 2)
            chunk |= data[i + 2];
        out.push_back(alphabet[chunk >> 18 & 63]);
        out.push_back(alphabet[chunk >> 12 & 63]);
        out.push_back(n > 1 ? alphabet[chunk >> 6 & 63] : '=');
        out.push_back(n > 2 ? alphabet[chunk & 63] : '=');
    }
    return out;
}

std::optional<Bytes> base64Decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int padding = 0;
        std::uint32_t chunk = 0;
        for (size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            // '=' is accepted only in the third or fourth place of the final group; anywhere else
            // base64Value rejects it.
            if (c == '=' && last && j >= 2) {
                ++padding;
                // A pad still shifts in six zero bits so the surviving bytes stay in their places;
                // "TWE=" rebuilds 0x4D6100 and yields 0x4D, 0x61.
                chunk <<= 6;
                continue;
            }
            const int v = base64Value(c);
            if (v < 0 || padding > 0) // data after padding
                return std::nullopt;
            chunk = chunk << 6 | static_cast<std::uint32_t>(v);
        }
        out.push_back(static_cast<std::uint8_t>(chunk >> 16));
        // One pad drops the last byte, two pads drop the last two.
        if (padding < 2)
            out.push_back(static_cast<std::uint8_t>(chunk >> 8));
        if (padding < 1)
            out.push_back(static_cast<std::uint8_t>(chunk));
    }
    return out;
}

} // namespace gorvan::platform
