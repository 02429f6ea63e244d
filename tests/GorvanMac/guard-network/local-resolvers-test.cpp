/*
 * Checks how the network's own DNS servers are read from resolver configuration under a sandbox
 * root given as platform::RootPath. Loopback servers, servers scoped to tun or utun interfaces,
 * repeats, and empty or commented entries are dropped. Trailing comments, tabs, CRLF endings and a
 * last line without a line feed are all handled.
 */
#include "guard-network/local-resolvers.h"

#include <gtest/gtest.h>

#include "support/temp-dir.h"

using namespace gorvan;
using namespace gorvan::testing;

namespace {

TEST(SystemResolvers, NetworksServersWithoutLoopbackTunnelsOrRepeats)
{
    TempDir root;
    // A link-local address scoped to an ordinary interface such as wlan0 is kept along with its
    // scope.
    root.write("/run/systemd/resolve/resolv.conf",
               "# This is /run/systemd/resolve/resolv.conf managed by man:systemd-resolved(8).\n"
               "nameserver 192.168.1.1\n"
               "nameserver\t2001:db8::53   # router\n"
               "nameserver 127.0.0.53\n"
               "nameserver ::1\n"
               "nameserver 10.8.0.1%tun0\n"
               "nameserver fe80::1%utun3\n"
               "nameserver fe80::1%wlan0\n"
               "nameserver 192.168.1.1\n"
               "nameserver\n"
               "; nameserver 192.0.2.9\n"
               "search lan\n"
               "options edns0 trust-ad\r\n"
               "nameserver 192.168.1.2");
    root.write("/etc/resolv.conf", "nameserver 127.0.0.53\n");
    EXPECT_EQ(systemResolvers(platform::RootPath(root.path())),
              (std::vector<std::string>{"192.168.1.1", "2001:db8::53", "fe80::1%wlan0", "192.168.1.2"}));
}

TEST(SystemResolvers, ResolverConfigurationWhenResolvedDoesNotRunAndEmptyWithoutEither)
{
    TempDir root;
    // With neither file present the list is empty. Once only /etc/resolv.conf exists its servers
    // are used, loopback still dropped, and systemResolverReader returns a callable that yields
    // that list.
    EXPECT_TRUE(systemResolvers(platform::RootPath(root.path())).empty());
    root.write("/etc/resolv.conf", "nameserver 127.0.0.1\nnameserver 192.0.2.53\n");
    EXPECT_EQ(systemResolverReader(platform::RootPath(root.path()))(), std::vector<std::string>{"192.0.2.53"});
}

} // namespace
