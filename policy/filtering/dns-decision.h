#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace gorvan {

using IPv4Bytes = std::array<std::uint8_t, 4>;  // network order
using IPv6Bytes = std::array<std::uint8_t, 16>; // network order

// The filter's verdict for one queried host name. The guard's DNS service acts
// on it (NXDOMAIN for a block, an address reply for a rewrite, forwarding for
// the rest); category, log flags and service id decide how it is recorded.
struct DNSDecision {
    // A rule allows the name; `log` tells whether it may be recorded as allowed.
    struct Allow {
        bool log = false;
        std::string category;
        std::optional<std::string> serviceId;
        bool operator==(const Allow&) const = default;
    };
    struct Block {
        std::string category;
        std::optional<std::string> serviceId;
        bool operator==(const Block&) const = default;
    };
    // Answered locally with these addresses (safe-search and restricted modes).
    struct Rewrite {
        IPv4Bytes ipv4{};
        std::optional<IPv6Bytes> ipv6;
        std::string category;
        std::optional<std::string> serviceId;
        bool operator==(const Rewrite&) const = default;
    };
    // No rule decided: forwarded, with or without the upstream adult filter.
    struct Upstream {
        bool adultFilter = false;
        bool logAllowed = false;
        std::optional<std::string> serviceId;
        bool operator==(const Upstream&) const = default;
    };

    std::variant<Allow, Block, Rewrite, Upstream> value;

    static DNSDecision allow(bool log, std::string category, std::optional<std::string> serviceId = std::nullopt)
    {
        return {Allow{log, std::move(category), std::move(serviceId)}};
    }
    static DNSDecision block(std::string category, std::optional<std::string> serviceId = std::nullopt)
    {
        return {Block{std::move(category), std::move(serviceId)}};
    }
    static DNSDecision rewrite(IPv4Bytes ipv4, std::optional<IPv6Bytes> ipv6, std::string category,
        std::optional<std::string> serviceId = std::nullopt)
    {
        return {Rewrite{ipv4, ipv6, std::move(category), std::move(serviceId)}};
    }
    static DNSDecision upstream(bool adultFilter, bool logAllowed, std::optional<std::string> serviceId = std::nullopt)
    {
        return {Upstream{adultFilter, logAllowed, std::move(serviceId)}};
    }

    template <class Case>
    const Case* as() const { return std::get_if<Case>(&value); }

    bool operator==(const DNSDecision&) const = default;
};

} // namespace gorvan
