/*
 * Tests that the guard daemon's upkeep steps change the system only while it runs as root and is
 * not stopping. The hosts block appended to etc/hosts tracks the current policy and is removed
 * during a pause. Packet-filter upkeep stores its result and logs it once, and withdrawal flushes
 * the anchor and deletes its files. Browser policy files follow the fetched policy. Each test
 * works on a GuardHarness root seeded with a bare localhost hosts file, and helpers take the
 * daemon lock before touching shared fields such as stopping and pfState.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "GorvanMac/guard-network/pfctl-stand-in.h"
#include "GorvanMac/guard/guard-harness.h"
#include "guard-network/browser-policies.h"
#include "guard-network/hosts-block.h"
#include "guard/guard-daemon.h"

using namespace gorvan;
using namespace gorvan::testing;
using MacSystemHardening::PacketFilterResult;
namespace fs = std::filesystem;

namespace {

// Builds a default Policy with only the three protection switches set, so expected hosts text can
// be composed from the same policy with composeHostsBlock.
Policy policyWith(bool blockBypass, bool safeSearch, Policy::Protection::YouTubeMode youtube)
{
    Policy policy;
    policy.protection.blockBypass = blockBypass;
    policy.protection.safeSearch = safeSearch;
    policy.protection.youtubeMode = youtube;
    return policy;
}

// An active pause with every other field left at its default; setting it must succeed and makes
// the daemon withdraw its hosts block and leave pf alone.
MacProtectionPause pausedForGood()
{
    MacProtectionPause pause;
    pause.active = true;
    return pause;
}

class GuardHardeningTest : public ::testing::Test {
protected:
    // Seeds etc/hosts with the localhost line alone and sets euid 0, so the daemon acts as root
    // unless a test lowers it.
    GuardHardeningTest()
    {
        guard.root.write("etc/hosts", localhost);
        guard.euid = 0;
    }

    MacGuardDaemon& daemon() { return *guard.daemon; }
    std::string hosts() { return guard.root.read("etc/hosts"); }
    std::string chromePolicy()
    {
        return guard.root.read("Library/Managed Preferences/com.google.Chrome.plist");
    }
    // Sets stopping under the daemon's own lock, the same lock pfState() takes, so neither races
    // the daemon's threads.
    void setStopping()
    {
        std::lock_guard state(daemon().lock);
        daemon().stopping = true;
    }
    std::optional<PacketFilterResult> pfState()
    {
        std::lock_guard state(daemon().lock);
        return daemon().pfState;
    }

    GuardHarness guard;
    const std::string localhost = "127.0.0.1 localhost\n";
};

// The appended block is always a blank line, the composed block and a newline after the original
// text; with no policy yet, it is composed from two null pointers.
TEST_F(GuardHardeningTest, HostsBlockFollowsThePolicyAndThePause)
{
    guard.euid = 1000;
    daemon().refreshHostsIfRunning();
    EXPECT_EQ(hosts(), localhost) << "only root changes the system";

    guard.euid = 0;
    daemon().refreshHostsIfRunning();
    EXPECT_EQ(hosts(), localhost + "\n" + composeHostsBlock(nullptr, nullptr) + "\n");

    const Policy strict = policyWith(false, false, Policy::Protection::YouTubeMode::strict);
    daemon().setPolicy(strict);
    daemon().refreshHostsIfRunning();
    EXPECT_EQ(hosts(), localhost + "\n" + composeHostsBlock(&strict, nullptr) + "\n");

    ASSERT_TRUE(daemon().setPause(pausedForGood()));
    daemon().refreshHostsIfRunning();
    EXPECT_EQ(hosts(), localhost);

    ASSERT_TRUE(daemon().setPause(MacProtectionPause::inactive));
    daemon().refreshHostsIfRunning();
    EXPECT_EQ(hosts(), localhost + "\n" + composeHostsBlock(&strict, nullptr) + "\n");

    // Resets the hosts file first, so an unchanged file shows that stopping skips the refresh
    // rather than leaving an old block behind.
    guard.root.write("etc/hosts", localhost);
    setStopping();
    daemon().refreshHostsIfRunning();
    EXPECT_EQ(hosts(), localhost);
}

TEST_F(GuardHardeningTest, PacketFilterUpkeepStoresAndLogsItsOutcome)
{
    PfctlStandIn pfctl(guard.root);
    daemon().maintainPacketFilter();
    EXPECT_EQ(pfState(), PacketFilterResult::applied);
    EXPECT_TRUE(pfctl.get("enabled"));
    EXPECT_EQ(guard.log(),
              std::vector<std::string>{"Gorvan guard: reguły pf załadowane do kotwicy com.apple/250.GorvanGuard.\n"});

    // A second upkeep with the rules already loaded adds no log line; takeCalls then empties the
    // recorded pfctl calls, so the pause check below sees only new ones.
    daemon().maintainPacketFilter();
    EXPECT_EQ(guard.log().size(), 1u);
    pfctl.takeCalls();

    // A pause withdraws the anchor; the upkeep leaves pf alone meanwhile.
    ASSERT_TRUE(daemon().setPause(pausedForGood()));
    daemon().maintainPacketFilter();
    EXPECT_TRUE(pfctl.takeCalls().empty());

    // The withdrawal releases the guard's own token and forgets the outcome.
    daemon().withdrawNetworkEnforcement();
    EXPECT_EQ(pfState(), std::nullopt);
    // Withdrawal first flushes every rule in the guard's anchor, then releases the pf token with
    // -X.
    EXPECT_EQ(pfctl.takeCalls(), (Calls{{"-a", "com.apple/250.GorvanGuard", "-F", "all"}, {"-X", "1"}}));
    EXPECT_FALSE(pfctl.get("loaded"));
    EXPECT_FALSE(pfctl.get("enabled"));
    EXPECT_FALSE(fs::exists(guard.root.file("Library/Application Support/Gorvan/pf-token")));
    EXPECT_FALSE(fs::exists(guard.root.file("Library/Application Support/Gorvan/pf.rules")));
}

// With no policy fetched yet, the Chrome policy includes ExtensionSettings, so bypass blocking
// starts on.
TEST_F(GuardHardeningTest, BrowserPoliciesFollowTheFetchedPolicy)
{
    daemon().applyBrowserPolicies();
    EXPECT_NE(chromePolicy().find("ExtensionSettings"), std::string::npos) << "no policy yet: bypass blocking on";

    const Policy open = policyWith(false, true, Policy::Protection::YouTubeMode::off);
    daemon().setPolicy(open);
    daemon().applyPolicyToSystem(open);
    EXPECT_EQ(chromePolicy().find("ExtensionSettings"), std::string::npos);
    EXPECT_EQ(hosts(), localhost + "\n" + composeHostsBlock(&open, nullptr) + "\n");
    // Applying the open policy also rewrites the hosts block and records 26 entries in the browser
    // policy manifest.
    EXPECT_EQ(readPolicyManifest(guard.root.file("Library/Application Support/Gorvan/browser-policies.txt")).size(),
              26u);

    const Policy blocking = policyWith(true, true, Policy::Protection::YouTubeMode::off);
    // A blocking policy must not be applied by a non-root process, nor after stopping, so
    // ExtensionSettings stays absent in both cases.
    guard.euid = 1000;
    daemon().applyPolicyToSystem(blocking);
    EXPECT_EQ(chromePolicy().find("ExtensionSettings"), std::string::npos) << "only root changes the system";

    guard.euid = 0;
    setStopping();
    daemon().applyPolicyToSystem(blocking);
    EXPECT_EQ(chromePolicy().find("ExtensionSettings"), std::string::npos) << "nothing once stopping";
}

} // namespace
