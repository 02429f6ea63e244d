// The ways the running guard ends its own process, each run in a child
// process of the test: a stop signal during a change of the system, a
// confirmed revocation, and provisioning that failed.

#include <atomic>
#include <csignal>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "GorvanMac/guard/guard-harness.h"
#include "guard-network/system-tools.h"
#include "guard/clean-up.h"
#include "support/stand-in-tools.h"

using namespace gorvan;
using namespace gorvan::testing;

namespace {

// A guard under a temporary root that reports effective user 0 and discards log lines. It runs
// both its system and pin work on the one given queue, and its API client sends requests to
// origin.
MacGuardDaemon::Settings rootGuardSettings(const TempDir& root, const std::string& origin, SerialQueue& queue)
{
    MacAPIClient::Settings client;
    client.origin = origin;
    MacGuardDaemon::Settings settings;
    settings.root = platform::RootPath(root.path());
    settings.api = std::make_shared<const MacAPIClient>(client);
    settings.effectiveUserId = [] { return 0u; };
    settings.log = [](std::string_view) {};
    settings.systemQueue = &queue;
    settings.pinQueue = &queue;
    return settings;
}

// The pf anchor flush that opens the withdrawal in both tests, once the system lock is free.
const std::vector<std::string> pfFlush = {"/sbin/pfctl", "-a", "com.apple/250.GorvanGuard", "-F", "all"};

TEST(StopPath, SigtermDuringASystemChangeLetsItFinishThenWithdrawsAndExitsWithZero)
{
    TempDir root;
    StandInTools tools{root.path()};
    tools.add("/sbin/pfctl");
    tools.add("/usr/sbin/networksetup");

    const int status = inChildProcess([&] {
        MacGuardDaemon::blockStopSignals();
        SerialQueue queue("pl.velocode.gorvan.system");
        auto settings = rootGuardSettings(root, "http://127.0.0.1:9", queue);
        const auto daemon = MacGuardDaemon::create(testCredentials(), settings);
        daemon->installSignalHandlers();

        std::atomic<bool> changing{false};
        std::thread change([&] {
            daemon->onSystemQueue([&] {
                // A change of the system holds the system lock throughout.
                std::lock_guard system(daemon->systemLock);
                runProcess(root.file("/usr/sbin/networksetup"), {"begin"});
                changing = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                runProcess(root.file("/usr/sbin/networksetup"), {"end"});
            });
        });
        // SIGTERM is sent only after the change holds the system lock and has made its first tool
        // call, so the stop has to wait for the change to finish.
        while (!changing)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::kill(::getpid(), SIGTERM);
        change.join();
        // The child outlives the change by far; exit status 0 is expected from the guard ending
        // the process during this sleep.
        std::this_thread::sleep_for(std::chrono::seconds(20));
    });

    EXPECT_EQ(status, 0);
    const auto calls = toolCalls(root);
    ASSERT_GE(calls.size(), 4u);
    // The first four tool calls: the change's begin and end, then the pf flush and the listing of
    // network services. The withdrawal waited for the change.
    EXPECT_EQ(std::vector(calls.begin(), calls.begin() + 4),
        (std::vector<std::vector<std::string>>{{"/usr/sbin/networksetup", "begin"}, {"/usr/sbin/networksetup", "end"},
            pfFlush, {"/usr/sbin/networksetup", "-listallnetworkservices"}}))
        << "the withdrawal comes after the change and gives the services their servers back";
}

TEST(StopPath, TheRemovalRunsOnceAndOnlyAsRoot)
{
    const std::vector<std::string> bootOut = {"/bin/launchctl", "bootout", "system/pl.velocode.gorvan.guard"};
    // A body that returns, instead of ending the process, exits with 4 when
    // it left the guard stopping and with 5 when the guard runs on.
    const struct {
        // For each case: user is the effective user id the guard reports; alreadyStopping sets
        // stopping under both locks before confirm runs. status, calls and removed are the
        // expected exit status, tool calls, and whether the support folder and the app are gone.
        const char* what;
        uid_t user;
        bool alreadyStopping;
        std::function<void(MacGuardDaemon&, double& uptime, const TempDir& root)> confirm;
        int status;
        std::vector<std::vector<std::string>> calls;
        bool removed;
    } cases[] = {
        {"the third answer as root", 0, false,
            [](MacGuardDaemon& daemon, double& uptime, const TempDir&) {
                // Three passes 25 seconds apart, so the third revocation answer comes 50 seconds
                // after the first and confirms.
                for (int pass = 0; pass < 3; ++pass, uptime += 25)
                    daemon.syncWithServer();
            },
            0, {pfFlush, bootOut}, true},
        {"a second confirmation, or one after an accepted unpair", 0, true,
            [](MacGuardDaemon& daemon, double&, const TempDir&) { daemon.revocationCleanup(); }, 4, {}, false},
        {"the third answer in a guard that is not root", 501, false,
            [](MacGuardDaemon& daemon, double& uptime, const TempDir&) {
                for (int pass = 0; pass < 3; ++pass, uptime += 25)
                    daemon.syncWithServer();
            },
            5, {}, false},
        {"failed provisioning not as root: unloaded, nothing removed", 501, false,
            [](MacGuardDaemon&, double&, const TempDir& root) {
                // Expected to run only the bootout and to leave every file in place.
                failedProvisioningCleanup(platform::RootPath(root.path()), false);
            },
            0, {bootOut}, false},
    };
    FakeService service;
    service.on("GET", "/api/v1/device/policy", FakeReply::deviceRevoked());
    initializeHTTPTransport();
    for (const auto& c : cases) {
        TempDir root;
        StandInTools tools{root.path()};
        tools.add("/sbin/pfctl");
        tools.add("/bin/launchctl");
        // The files a root removal must delete; whether they still exist afterwards is compared
        // with removed.
        root.write("/Library/Application Support/Gorvan/policy-cache.json", "{}");
        root.write("/Applications/Gorvan.app/Contents/Info.plist", "<plist/>");

        const int status = inChildProcess([&] {
            SerialQueue queue("pl.velocode.gorvan.system");
            double uptime = 100;
            auto settings = rootGuardSettings(root, service.origin(), queue);
            settings.uptime = [&uptime] { return uptime; };
            settings.effectiveUserId = [user = c.user] { return user; };
            // No signal handlers here, so the process ends either through the guard's own clean-up
            // or through the _exit below.
            settings.handleStopSignals = false;
            const auto daemon = MacGuardDaemon::create(testCredentials(), settings);
            if (c.alreadyStopping) {
                // System lock first, then the state lock, as stopping is set under both.
                std::lock_guard system(daemon->systemLock);
                std::lock_guard state(daemon->lock);
                daemon->stopping = true;
            }
            c.confirm(*daemon, uptime, root);
            std::lock_guard state(daemon->lock);
            ::_exit(daemon->stopping ? 4 : 5);
        });

        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(tools.calls(), c.calls) << c.what;
        // EXPECT_NE against removed: a removing case expects the paths gone, and every other case
        // expects them still there.
        EXPECT_NE(std::filesystem::exists(root.file("/Library/Application Support/Gorvan")), c.removed) << c.what;
        EXPECT_NE(std::filesystem::exists(root.file("/Applications/Gorvan.app")), c.removed)
            << c.what << ": a revoked device loses the app too";
    }
}

} // namespace
