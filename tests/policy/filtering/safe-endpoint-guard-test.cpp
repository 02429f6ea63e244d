#include <gtest/gtest.h>

#include <string>

#include "filtering/safe-endpoint-guard.h"

using namespace gorvan;
namespace G = SafeEndpointGuard;

namespace {

using IPv4 = std::array<std::uint8_t, 4>;
using IPv6 = std::array<std::uint8_t, 16>;

const std::optional<G::RemoteAddress> invalid;

} // namespace

TEST(SafeEndpointGuard, ParsesRemoteAddresses)
{
    const IPv4 google{216, 239, 38, 120};
    const IPv6 googleV6{0x20, 0x01, 0x48, 0x60, 0x48, 0x02, 0, 0x32, 0, 0, 0, 0, 0, 0, 0, 0x78};
    struct Case {
        std::string text;
        std::optional<G::RemoteAddress> address;
    };
    const Case cases[] = {
        {"216.239.38.120", google},
        {" \t216.239.38.120\r\n", google},
        {"\u00A0216.239.38.120\u2028", google},
        {"::ffff:216.239.38.120", google},               // IPv4-mapped
        {"[::ffff:d8ef:2678]", google},
        {"64:ff9b::d8ef:2678", google},                  // NAT64 well-known prefix
        {"[64:ff9b::216.239.38.120%en0]", google},
        {"2001:4860:4802:32::78", googleV6},
        {"[2001:4860:4802:32::78%utun3]", googleV6},
        {"64:ff9b:1::d8ef:2678", IPv6{0, 0x64, 0xff, 0x9b, 0, 1, 0, 0, 0, 0, 0, 0, 0xd8, 0xef, 0x26, 0x78}},
        {"::fffe:d8ef:2678", IPv6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xfe, 0xd8, 0xef, 0x26, 0x78}},
        {"", invalid},
        {"  ", invalid},
        {"[]", invalid},
        {"%en0", invalid},
        {"www.google.com", invalid},
        {"216.239.38", invalid},
        {"216.239.38.120:443", invalid},
        {"[216.239.38.120", invalid},
        {std::string("216.239.38.120\0junk", 19), invalid},
        {"\xff\xfe", invalid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(G::parseRemoteAddress(c.text), c.address) << c.text;
}
