#include "filtering/safe-endpoint-guard.h"

#include <algorithm>
#include <string>

#include <arpa/inet.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace gorvan::SafeEndpointGuard {

namespace {

using IPv4 = std::array<std::uint8_t, 4>;
using IPv6 = std::array<std::uint8_t, 16>;

// Without white space and line breaks (Unicode's White_Space) at both ends.
std::string_view trimWhiteSpace(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        start = next;
    }
    while (length > start) {
        int32_t previous = length;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        length = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length - start));
}

} // namespace

std::optional<RemoteAddress> parseRemoteAddress(std::string_view text)
{
    text = trimWhiteSpace(text);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    text = text.substr(0, text.find('%'));
    // inet_pton reads up to a NUL: "1.2.3.4\0junk" must not pass as 1.2.3.4.
    if (text.empty() || text.find('\0') != std::string_view::npos)
        return std::nullopt;

    const std::string address(text);
    IPv4 v4{};
    if (inet_pton(AF_INET, address.c_str(), v4.data()) == 1)
        return v4;
    IPv6 v6{};
    if (inet_pton(AF_INET6, address.c_str(), v6.data()) != 1)
        return std::nullopt;

    static constexpr std::array<std::uint8_t, 12> mappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    static constexpr std::array<std::uint8_t, 12> nat64Prefix = {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
    if (std::equal(mappedPrefix.begin(), mappedPrefix.end(), v6.begin())
        || std::equal(nat64Prefix.begin(), nat64Prefix.end(), v6.begin()))
        return IPv4{v6[12], v6[13], v6[14], v6[15]};
    return v6;
}

} // namespace gorvan::SafeEndpointGuard
