/*
 * Tests the uninstall clean-up against a machine rooted in a temporary directory. GuardedMachine
 * lays down the guard's state files, its hosts block, a DNS backup, the browser policies listed in
 * browser-policies.txt, the daemon's files and tools that record their calls. It also points a
 * MacAPIClient at a FakeService. The cases check that uninstallCleanup stops the daemon first,
 * undoes each change, deregisters the device once with its stored token, bounds the wait on a
 * silent service and never sends the relay marker. The last case checks that removeGuardFromSystem
 * leaves a hosts file without the block untouched.
 */
#include "guard/clean-up.h"

#include <algorithm>
#include <filesystem>
#include <future>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "GorvanMac/guard/guard-harness.h"
#include "support/fake-service.h"
#include "support/network-setup-stand-in.h"
#include "support/stand-in-tools.h"
#include "support/temp-dir.h"

using namespace gorvan;
using namespace gorvan::testing;
namespace fs = std::filesystem;

namespace {

const std::string stateDir = "/Library/Application Support/Gorvan/";

// Removal must keep the two entries above the block and drop the blank separator line as well.
const std::string hostsWithBlock = "127.0.0.1 localhost\n"
                                   "10.0.0.5 nas.local\n"
                                   "\n"
                                   "# BEGIN GORVAN GUARD\n"
                                   "0.0.0.0 mask.icloud.com\n"
                                   "# END GORVAN GUARD\n";

// A machine the guard has taken over: its files, the system's files with the
// guard's changes in them, and stand-ins of the tools the clean-up runs.
class GuardedMachine : public ::testing::Test {
protected:
    GuardedMachine()
    {
        // Each tool under root records its arguments, and toolCalls reads the calls back in order.
        for (const char* tool : {"/sbin/pfctl", "/bin/launchctl", "/usr/bin/dscacheutil", "/usr/bin/killall"})
            installStandInTool(root, tool);
        // Every service starts pointed at loopback, so the clean-up has to reset each one.
        networksetup.setServices({"Wi-Fi", "Ethernet", "Thunderbolt Bridge"});
        for (const char* service : {"Wi-Fi", "Ethernet", "Thunderbolt Bridge"})
            networksetup.setServers(service, {"127.0.0.1", "::1"});

        root.write(stateDir + "credentials.json",
            R"({"deviceId":"device-1","deviceToken":"device-token-7f3a","childLabel":"Ala"})");
        root.write(stateDir + "dns-backup.json", R"({"Wi-Fi":["192.168.1.1","127.0.0.1"],"Ethernet":[]})");
        for (const char* file : {"policy-cache.json", "rules-cache.json", "pause-state.json", "screen-time.json",
                 "pin-lockout.json", "pending-credentials.sha256", "pf.rules", "pf-token"})
            root.write(stateDir + file, "{}");
        root.write("/Library/Managed Preferences/com.google.Chrome.plist", "<plist/>");
        root.write("/Library/Managed Preferences/org.mozilla.firefox.plist", "<plist/>");
        // This file is not listed in browser-policies.txt, so it must survive.
        root.write("/Library/Managed Preferences/com.other.Browser.plist", "<plist/>");
        // The list holds full paths under root, one per line, and only these files are removed.
        root.write(stateDir + "browser-policies.txt",
            root.file("/Library/Managed Preferences/com.google.Chrome.plist") + "\n"
                + root.file("/Library/Managed Preferences/org.mozilla.firefox.plist") + "\n");
        root.write("/etc/hosts", hostsWithBlock);
        root.write("/Library/LaunchDaemons/pl.velocode.gorvan.guard.plist", "<plist/>");
        root.write("/Library/PrivilegedHelperTools/pl.velocode.gorvan.guard", "binary");
        root.write("/var/run/pl.velocode.gorvan.guard.sock", "");
        root.write("/var/log/gorvan-guard.log", "Gorvan guard: ...\n");
        root.write("/Applications/Gorvan.app/Contents/Info.plist", "<plist/>");

        MacAPIClient::Settings client;
        client.origin = service.origin();
        api = std::make_shared<const MacAPIClient>(client);
    }

    // The program path of each recorded call, in call order.
    std::vector<std::string> programs() const
    {
        std::vector<std::string> out;
        for (const auto& call : toolCalls(root))
            out.push_back(call.front());
        return out;
    }

    TempDir root;
    NetworkSetupStandIn networksetup{root};
    FakeService service;
    std::shared_ptr<const MacAPIClient> api;
};

TEST_F(GuardedMachine, CleanUpRoleTakesEveryChangeOffTheMachine)
{
    service.on("DELETE", "/api/v1/device", FakeReply::empty());
    const platform::RootPath rootPath(root.path());
    uninstallCleanup(rootPath, api);

    EXPECT_EQ(root.read("/etc/hosts"), "127.0.0.1 localhost\n10.0.0.5 nas.local\n");
    // Restored from the backup without the loopback address; Ethernet's empty backup stays empty.
    EXPECT_EQ(networksetup.servers("Wi-Fi"), std::vector<std::string>{"192.168.1.1"});
    EXPECT_EQ(networksetup.servers("Ethernet"), std::vector<std::string>{});
    EXPECT_EQ(networksetup.servers("Thunderbolt Bridge"), std::vector<std::string>{}) << "no backup: its network's";
    EXPECT_FALSE(fs::exists(root.file("/Library/Managed Preferences/com.google.Chrome.plist")));
    EXPECT_FALSE(fs::exists(root.file("/Library/Managed Preferences/org.mozilla.firefox.plist")));
    EXPECT_TRUE(fs::exists(root.file("/Library/Managed Preferences/com.other.Browser.plist")));
    for (const char* gone : {"/Library/Application Support/Gorvan", "/Library/LaunchDaemons/pl.velocode.gorvan.guard.plist",
             "/Library/PrivilegedHelperTools/pl.velocode.gorvan.guard", "/var/run/pl.velocode.gorvan.guard.sock",
             "/var/log/gorvan-guard.log"})
        EXPECT_FALSE(fs::exists(root.file(gone))) << gone;
    EXPECT_TRUE(fs::exists(root.file("/Applications/Gorvan.app/Contents/Info.plist"))) << "the script removes the app";

    const auto removals = service.requests("DELETE", "/api/v1/device");
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_EQ(removals.front().header("Authorization"), "Bearer device-token-7f3a");

    const auto calls = toolCalls(root);
    ASSERT_GE(calls.size(), 4u);
    // The exact argument lists are checked: bootout of the system service first, then a flush of
    // all rules in the guard's pf anchor.
    EXPECT_EQ(calls.front(), (std::vector<std::string>{"/bin/launchctl", "bootout", "system/pl.velocode.gorvan.guard"}))
        << "the running guard is stopped first";
    EXPECT_EQ(calls[1], (std::vector<std::string>{"/sbin/pfctl", "-a", "com.apple/250.GorvanGuard", "-F", "all"}));
    // The cache flush and the HUP to the resolver daemon close the run, after every DNS change.
    EXPECT_EQ(calls[calls.size() - 2], (std::vector<std::string>{"/usr/bin/dscacheutil", "-flushcache"}));
    EXPECT_EQ(calls.back(), (std::vector<std::string>{"/usr/bin/killall", "-HUP", "mDNSResponder"}));
    // One -setdnsservers call per service, three in all, including the service without a backup.
    const auto sets = std::count_if(calls.begin(), calls.end(),
        [](const auto& call) { return call.size() > 1 && call[1] == "-setdnsservers"; });
    EXPECT_EQ(sets, 3);

    // A second run finds nothing left, tells the service nothing and ends.
    uninstallCleanup(rootPath, api);
    // The credentials went with the first run, so no second deletion request is sent.
    EXPECT_EQ(service.requests("DELETE", "/api/v1/device").size(), 1u);
    EXPECT_EQ(root.read("/etc/hosts"), "127.0.0.1 localhost\n10.0.0.5 nas.local\n");
    EXPECT_EQ(networksetup.servers("Wi-Fi"), std::vector<std::string>{}) << "no backup any more";
}

TEST_F(GuardedMachine, CleanUpRoleDoesNotWaitLongForASilentService)
{
    // The handler blocks on this future until the test releases it at the end, so the service
    // never answers within the bound.
    std::promise<void> answer;
    std::shared_future<void> released = answer.get_future().share();
    std::atomic<bool> asked{false};
    service.on("DELETE", "/api/v1/device", [&, released](const RecordedRequest&) {
        asked = true;
        released.wait();
        return FakeReply::empty();
    });
    // A 200 ms bound on the service call: uninstallCleanup must return while the handler is still
    // blocked.
    uninstallCleanup(platform::RootPath(root.path()), api, std::chrono::milliseconds(200));

    // Back while the service still holds its answer: the wait was bounded.
    EXPECT_TRUE(eventually([&] { return asked.load(); }));
    // Local clean-up still ran to the end, through the final killall, without a reply.
    EXPECT_FALSE(fs::exists(root.file("/Library/Application Support/Gorvan")));
    EXPECT_EQ(programs().back(), "/usr/bin/killall");
    // Releasing the handler lets the fake service finish its request before the fixture is
    // destroyed.
    answer.set_value();
}

TEST_F(GuardedMachine, RelayMarkerIsNeverSentToTheService)
{
    // With via-root-guard in place of a token, no request reaches the service, yet the local
    // clean-up still happens.
    root.write(stateDir + "credentials.json",
        R"({"deviceId":"device-1","deviceToken":"via-root-guard","childLabel":"Ala"})");
    uninstallCleanup(platform::RootPath(root.path()), api);
    EXPECT_EQ(service.requestCount(), 0u);
    EXPECT_FALSE(fs::exists(root.file("/Library/Application Support/Gorvan")));
}

TEST_F(GuardedMachine, HostsFileWithoutTheBlockOrUnreadableIsLeftAlone)
{
    root.write("/etc/hosts", "127.0.0.1 localhost\n");
    // The inode is recorded so that replacing the file would be caught even with equal contents.
    struct stat before{};
    ASSERT_EQ(::stat(root.file("/etc/hosts").c_str(), &before), 0);
    removeGuardFromSystem(platform::RootPath(root.path()));
    EXPECT_EQ(root.read("/etc/hosts"), "127.0.0.1 localhost\n");
    struct stat after{};
    ASSERT_EQ(::stat(root.file("/etc/hosts").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "not rewritten";

    // With the hosts file gone, the call must not create it.
    fs::remove(root.file("/etc/hosts"));
    removeGuardFromSystem(platform::RootPath(root.path()));
    EXPECT_FALSE(fs::exists(root.file("/etc/hosts"))) << "never created";
}

} // namespace
