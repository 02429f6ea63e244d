#pragma once

// Tells whether a network connection made for a Google search or YouTube host
// goes to an address other than the restricted-mode address the rule engine
// would answer with, that is, whether it went around the filtered name
// resolution and should be dropped. Pure and thread-safe.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace gorvan::SafeEndpointGuard {

// 4 or 16 bytes in network order.
using RemoteAddress = std::variant<std::array<std::uint8_t, 4>, std::array<std::uint8_t, 16>>;

// The address text of a connection's remote end: white space around it,
// brackets and an IPv6 zone index are ignored; IPv4-mapped and NAT64
// (64:ff9b::/96) IPv6 forms give their IPv4 address. Absent for anything else.
std::optional<RemoteAddress> parseRemoteAddress(std::string_view text);

} // namespace gorvan::SafeEndpointGuard
