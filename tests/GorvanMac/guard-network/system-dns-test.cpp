/*
 * Checks how the guard points macOS system DNS at itself through networksetup. The first layer is
 * pure helpers that parse the tool's service and server listings, build -setdnsservers commands
 * for takeover and restore, and read /etc/resolv.conf. The second is a GuardHarness daemon driven
 * against a NetworkSetupStandIn, covering the backup file, the watchdog's logging and tamper
 * reports, pause and withdrawal, stopping, and running without root. Tool calls are recorded as
 * argument vectors under the sandbox root and compared as such.
 */
#include "guard-network/system-dns.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "GorvanMac/guard/guard-harness.h"
#include "support/network-setup-stand-in.h"
#include "support/stand-in-tools.h"

using namespace gorvan;
using namespace gorvan::testing;

namespace {

using Commands = std::vector<DNSCommand>;
using Servers = std::vector<std::string>;

// Resolved under the sandbox root through guard.root.
const std::string backupPath = "/Library/Application Support/Gorvan/dns-backup.json";
// The only pfctl call that withdrawal and pause are expected to make in these tests.
const std::vector<std::string> pfFlush = {"-a", "com.apple/250.GorvanGuard", "-F", "all"};

// Keeps the recorded calls whose first element is the given tool path and drops that element, so
// each entry is that tool's argument list.
std::vector<std::vector<std::string>> callsOf(const TempDir& root, const std::string& tool)
{
    std::vector<std::vector<std::string>> calls;
    for (const auto& call : toolCalls(root))
        if (!call.empty() && call.front() == tool)
            calls.emplace_back(call.begin() + 1, call.end());
    return calls;
}

// Only -setdnsservers calls count, so listing and reading calls don't change the number of writes
// the tests compare.
std::vector<std::vector<std::string>> setCommandsRun(const TempDir& root)
{
    std::vector<std::vector<std::string>> commands;
    for (const auto& call : callsOf(root, "/usr/sbin/networksetup"))
        if (!call.empty() && call.front() == "-setdnsservers")
            commands.push_back(call);
    return commands;
}

TEST(SystemDNSTools, ServicesAndServersAreReadFromTheToolsAnswers)
{
    TempDir root;
    const platform::RootPath rootPath(root.path());
    // With no tool, or a listing with no services, networkServices falls back to Wi-Fi and
    // Ethernet.
    EXPECT_EQ(networkServices(rootPath), (Servers{"Wi-Fi", "Ethernet"})) << "no tool";

    NetworkSetupStandIn networksetup(root);
    EXPECT_EQ(networkServices(rootPath), (Servers{"Wi-Fi", "Ethernet"})) << "no service listed";
    // Names are trimmed, blank lines are dropped, and a name starting with '*' is skipped.
    networksetup.setServices({"  USB 10 LAN (2)\t", "", "*Bluetooth PAN", "Wi-Fi"});
    EXPECT_EQ(networkServices(rootPath), (Servers{"USB 10 LAN (2)", "Wi-Fi"}));

    // Entries are trimmed and kept only when they parse as an IPv4 or IPv6 address; "1.2.3" and
    // text are dropped.
    networksetup.setServers("Wi-Fi", {" 192.168.1.1 ", "fe80::1", "not an address", "1.2.3", "2001:db8::53"});
    EXPECT_EQ(currentDNSServers(rootPath, "Wi-Fi"), (Servers{"192.168.1.1", "fe80::1", "2001:db8::53"}));
    EXPECT_EQ(currentDNSServers(rootPath, "USB 10 LAN (2)"), Servers{}) << "the tool's sentence for none";
}

TEST(SystemDNSTools, TakeOverSetsEveryServiceNotExactlyOnTheGuard)
{
    const Servers services = {"A", "B", "C", "D", "E"};
    const DNSServerMap current = {
        {"A", {"127.0.0.1", "::1"}},
        {"B", {"127.0.0.1"}},
        {"C", {"::1", "127.0.0.1"}},
        {"D", {"127.0.0.1", "::1", "8.8.8.8"}},
    };
    EXPECT_EQ(takeOverCommands(services, true, current),
        (Commands{{"-setdnsservers", "B", "127.0.0.1", "::1"}, {"-setdnsservers", "C", "127.0.0.1", "::1"},
            {"-setdnsservers", "D", "127.0.0.1", "::1"}, {"-setdnsservers", "E", "127.0.0.1", "::1"}}));
    EXPECT_EQ(takeOverCommands(services, false, current),
        (Commands{{"-setdnsservers", "A", "127.0.0.1"}, {"-setdnsservers", "C", "127.0.0.1"},
            {"-setdnsservers", "D", "127.0.0.1"}, {"-setdnsservers", "E", "127.0.0.1"}}));
    // Both guard addresses are removed. When nothing is left the result is "Empty", the word
    // networksetup takes to clear a service.
    EXPECT_EQ(withoutGuardServers({"::1", "10.0.0.1", "127.0.0.1", "10.0.0.2"}), (Servers{"10.0.0.1", "10.0.0.2"}));
    EXPECT_EQ(withoutGuardServers({"::1", "127.0.0.1"}), Servers{"Empty"});
}

TEST(SystemDNSTools, RestoreGivesEveryServiceAndBackedUpNameOneCommand)
{
    struct Case {
        const char* what;
        Servers services;
        std::optional<std::string> backup;
        Commands expected;
    };
    const Case cases[] = {
        {"backed-up servers, Empty, guard-only and missing entries", {"Wi-Fi", "Ethernet", "USB", "New"},
            R"({"Wi-Fi":["192.168.1.1","::1","8.8.8.8"],"Ethernet":["Empty"],"USB":["127.0.0.1",""]})",
            {{"-setdnsservers", "Ethernet", "Empty"}, {"-setdnsservers", "New", "Empty"},
                {"-setdnsservers", "USB", "Empty"}, {"-setdnsservers", "Wi-Fi", "192.168.1.1", "8.8.8.8"}}},
        {"a service no longer listed, upper case first", {"b"}, R"({"Z":["1.1.1.1"]})",
            {{"-setdnsservers", "Z", "1.1.1.1"}, {"-setdnsservers", "b", "Empty"}}},
        {"bytes that do not decode", {"Wi-Fi", "Ethernet"}, R"({"Wi-Fi":"192.168.1.1"})",
            {{"-setdnsservers", "Ethernet", "Empty"}, {"-setdnsservers", "Wi-Fi", "Empty"}}},
        {"no bytes", {"Wi-Fi"}, std::nullopt, {{"-setdnsservers", "Wi-Fi", "Empty"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dnsRestoreCommands(c.services, c.backup), c.expected) << c.what;
}

TEST(SystemDNSTools, RestoreWithoutBackupClearsOnlyServicesLeftOnTheGuardAlone)
{
    TempDir root;
    NetworkSetupStandIn networksetup(root);
    networksetup.setServices({"Mixed", "Guard", "None", "Own"});
    networksetup.setServers("Mixed", {"127.0.0.1", "8.8.8.8"});
    networksetup.setServers("Guard", {"127.0.0.1", "::1"});
    networksetup.setServers("Own", {"192.168.1.1"});
    // Without a backup only services left on guard addresses alone, or with no servers, are
    // cleared. Mixed keeps its list because it has a foreign server, and Own is never on the
    // guard.
    EXPECT_EQ(restoreWithoutBackupCommands(platform::RootPath(root.path()), {"Mixed", "Guard", "None", "Own"}),
        (Commands{{"-setdnsservers", "Guard", "Empty"}, {"-setdnsservers", "None", "Empty"}}));
}

TEST(SystemDNSTools, EffectiveServersPointAtTheGuardOnlyWhenAllAreLoopbackOrUnknown)
{
    GuardHarness guard;
    struct Case {
        std::optional<std::string> resolvConf;
        std::optional<Servers> servers;
        bool pointsToGuard;
    };
    // Only whole "nameserver" lines count: commented lines and trailing "#" comments are ignored,
    // a tab may separate the address, and "nameservers" does not match. A file with no servers
    // points at the guard; a missing file gives nullopt and also counts as pointing at the guard.
    const Case cases[] = {
        {"nameserver 127.0.0.1\nnameserver ::1\n", Servers{"127.0.0.1", "::1"}, true},
        {"# nameserver 9.9.9.9\nnameserver\t127.0.0.1 # here\nnameservers 1.1.1.1\nnameserver 192.168.1.1\n",
            Servers{"127.0.0.1", "192.168.1.1"}, false},
        {"search lan\n", Servers{}, true},
        {std::nullopt, std::nullopt, true},
    };
    for (const Case& c : cases) {
        // Removed first so the nullopt row really runs without the file.
        std::filesystem::remove(guard.root.file("/etc/resolv.conf"));
        if (c.resolvConf)
            guard.root.write("/etc/resolv.conf", *c.resolvConf);
        EXPECT_EQ(globalDNSServers(platform::RootPath(guard.root.path())), c.servers) << c.resolvConf.value_or("-");
        EXPECT_EQ(guard.daemon->systemDNSPointsToGuard(), c.pointsToGuard) << c.resolvConf.value_or("-");
    }
}

class SystemDNS : public ::testing::Test {
protected:
    SystemDNS()
    {
        // Root is required; with any other euid the daemon touches nothing (see the last test).
        guard.euid = 0;
        // Withdrawal and pause flush the pf anchor, so the tool must exist to record that call.
        installStandInTool(guard.root, "/sbin/pfctl");
        networksetup.setServices({"Wi-Fi", "Ethernet"});
        networksetup.setServers("Wi-Fi", {"192.168.1.1", "8.8.4.4"});
        // Reports are collected under guard.mutex and read back through eventually(), because a
        // report can arrive after the pass returns.
        guard.daemon->tamperReport = [this](const std::string& token, const std::string& kind) {
            std::lock_guard hold(guard.mutex);
            reports.push_back(token + " " + kind);
        };
    }

    void pass(bool includeIPv6 = true) { guard.daemon->applySystemDNSState(includeIPv6); }
    std::vector<std::string> reportsSent()
    {
        std::lock_guard hold(guard.mutex);
        return reports;
    }
    void pause(bool active)
    {
        MacProtectionPause pause;
        pause.active = active;
        guard.daemon->setPause(pause);
    }

    GuardHarness guard;
    NetworkSetupStandIn networksetup{guard.root};
    std::vector<std::string> reports;
};

TEST_F(SystemDNS, TakeOverBacksUpThenTheWithdrawalGivesBackTheExactServers)
{
    pass();
    // The first pass backs up the lists found before takeover, with Ethernet's none stored as
    // "Empty", and writes the file owner read/write only.
    EXPECT_EQ(decodeDNSBackup(guard.root.read(backupPath)),
        (DNSServerMap{{"Wi-Fi", {"192.168.1.1", "8.8.4.4"}}, {"Ethernet", {"Empty"}}}));
    EXPECT_EQ(std::filesystem::status(guard.root.file(backupPath)).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(networksetup.servers("Wi-Fi"), (Servers{"127.0.0.1", "::1"}));
    EXPECT_EQ(networksetup.servers("Ethernet"), (Servers{"127.0.0.1", "::1"}));
    EXPECT_TRUE(guard.log().empty());

    // A later pass finds everything in place: the backup keeps what was there
    // before the guard, and nothing is set.
    const auto setsBefore = setCommandsRun(guard.root).size();
    pass();
    EXPECT_EQ(setCommandsRun(guard.root).size(), setsBefore);
    EXPECT_EQ(decodeDNSBackup(guard.root.read(backupPath)),
        (DNSServerMap{{"Wi-Fi", {"192.168.1.1", "8.8.4.4"}}, {"Ethernet", {"Empty"}}}));

    // Withdrawal restores each service exactly, clears Ethernet, flushes the pf anchor once and
    // forgets the services it had taken over.
    guard.daemon->withdrawNetworkEnforcement();
    EXPECT_EQ(networksetup.servers("Wi-Fi"), (Servers{"192.168.1.1", "8.8.4.4"}));
    EXPECT_EQ(networksetup.servers("Ethernet"), Servers{});
    EXPECT_EQ(callsOf(guard.root, "/sbin/pfctl"), (std::vector<std::vector<std::string>>{pfFlush}));
    EXPECT_TRUE(guard.daemon->guardDNSServices.empty());
    EXPECT_EQ(guard.systemFlushes, 0);
}

TEST_F(SystemDNS, WithoutTheIPv6ListenerOnlyTheIPv4AddressIsSet)
{
    networksetup.setServers("Ethernet", {"127.0.0.1", "::1"});
    pass(false);
    EXPECT_EQ(networksetup.servers("Wi-Fi"), Servers{"127.0.0.1"});
    EXPECT_EQ(networksetup.servers("Ethernet"), Servers{"127.0.0.1"});
    EXPECT_TRUE(guard.log().empty());
}

TEST_F(SystemDNS, AForeignChangeIsUndoneLoggedAndReportedWhenItCannotBeUndone)
{
    pass();
    // The watchdog only counts a change on a service an earlier pass saw on the guard, so a second
    // pass arms both services.
    pass(); // now sees both services on the guard
    networksetup.setServers("Wi-Fi", {"8.8.8.8"});
    pass();
    EXPECT_EQ(networksetup.servers("Wi-Fi"), (Servers{"127.0.0.1", "::1"}));
    EXPECT_EQ(guard.log(), (Servers{"Gorvan guard: ktoś zmienił DNS poza Gorvan (Wi-Fi) - przywracam.\n"}));
    pass();
    EXPECT_EQ(guard.log().size(), 1u) << "a repair that worked is no report";

    // Now the change sticks: logged when found, reported at the next pass,
    // then only set again without a word.
    guard.advance(100);
    networksetup.refuseSetting("Ethernet");
    networksetup.setServers("Ethernet", {"9.9.9.9"});
    pass();
    guard.advance(25);
    pass();
    guard.advance(25);
    pass();
    EXPECT_EQ(guard.log(), (Servers{"Gorvan guard: ktoś zmienił DNS poza Gorvan (Wi-Fi) - przywracam.\n",
                               "Gorvan guard: ktoś zmienił DNS poza Gorvan (Ethernet) - przywracam.\n",
                               "Gorvan guard: nie udało się przywrócić DNS (Ethernet) - zgłaszam rodzicowi.\n"}));
    EXPECT_TRUE(eventually([&] { return reportsSent() == Servers{"device-token-7f3a dns_disabled"}; }));
    EXPECT_EQ(setCommandsRun(guard.root).back(), (DNSCommand{"-setdnsservers", "Ethernet", "127.0.0.1", "::1"}));
}

TEST_F(SystemDNS, ThreePassesWithLossesWithinTenMinutesAreReportedAtMostEveryTenMinutes)
{
    // The watchdog alone, at chosen uptimes: each pass finds Wi-Fi taken away
    // after the one before found it on the guard.
    const DNSServerMap onGuard = {{"Wi-Fi", {"127.0.0.1", "::1"}}};
    // Calls the watchdog directly under systemLock with chosen uptimes and no tools.
    auto watch = [&](const DNSServerMap& current, double now) {
        std::lock_guard system(guard.daemon->systemLock);
        return guard.daemon->watchSystemDNS({"Wi-Fi"}, current, true, now);
    };
    const std::string changed = "Gorvan guard: ktoś zmienił DNS poza Gorvan (Wi-Fi) - przywracam.\n";
    const std::string repeated = "Gorvan guard: zmiana DNS powtarza się - zgłaszam rodzicowi.\n";

    struct Loss {
        double at;
        Servers servers; // what Wi-Fi was found with
        bool reported;
        const char* why;
    };
    // Worked window: a loss counts while it is less than 600 s old, and a report needs three
    // counted losses and at least 600 s since the last report. At 610 the loss at 10 is exactly
    // 600 s old and drops out. At 1214 the window (614, 1214] holds 615, 815 and 1214, but the
    // last report is only 599 s old. At 1215 it holds 815, 1214 and 1215, and 600 s have passed.
    const Loss losses[] = {
        {10, {"8.8.8.8"}, false, "the first loss"},
        {20, {"::1"}, false, "::1 alone is not the guard's"},
        {610, {"192.168.1.1"}, false, "the loss at 10 has just left the window: two in it"},
        {615, {"8.8.8.8"}, true, "20, 610 and 615: three in the window"},
        {815, {"8.8.8.8"}, false, "three in the window, but a report went out 200 s ago"},
        {1214, {"8.8.8.8"}, false, "the last report 599 s ago"},
        {1215, {"8.8.8.8"}, true, "the last report just 600 s ago; 815, 1214 and 1215 in the window"},
    };
    // Seeing Wi-Fi on the guard first makes the loss at 10 count.
    watch(onGuard, 0);
    std::size_t reports = 0;
    for (const Loss& loss : losses) {
        const auto logged = guard.log().size();
        // Every loss, reported or not, is answered with the same repair command.
        EXPECT_EQ(watch({{"Wi-Fi", loss.servers}}, loss.at),
            (Commands{{"-setdnsservers", "Wi-Fi", "127.0.0.1", "::1"}}))
            << loss.why;
        std::vector<std::string> expected{changed};
        if (loss.reported)
            expected.push_back(repeated);
        const auto log = guard.log();
        // Only the lines added by this loss are compared; std::min guards the slice if the log was
        // shorter.
        EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(std::min(logged, log.size())),
                      log.end()),
            expected)
            << loss.at << ": " << loss.why;
        // Back on the guard a second later: no line, no report.
        watch(onGuard, loss.at + 1);
        EXPECT_EQ(guard.log().size(), log.size()) << loss.at + 1;
        reports += loss.reported;
        // Reports are counted cumulatively and awaited, since they arrive asynchronously.
        EXPECT_TRUE(eventually([&] { return reportsSent().size() == reports; })) << loss.at << ": " << loss.why;
    }
}

TEST_F(SystemDNS, AMaintenancePassSetsTheServersBackBeforeAndAfterItsSync)
{
    // Wi-Fi is changed before a pass or while the service's policy answer is
    // pending: it is on the guard again when the policy is asked for and when
    // the pass ends, and the watchdog counts the change once.
    const Servers onGuard = {"127.0.0.1", "::1"};
    const std::string changed = "Gorvan guard: ktoś zmienił DNS poza Gorvan (Wi-Fi) - przywracam.\n";
    const struct {
        const char* what;
        std::optional<Servers> before;
        std::optional<Servers> whilePending;
    } rows[] = {
        {"nothing changed", std::nullopt, std::nullopt},
        {"changed before the pass", Servers{"8.8.8.8"}, std::nullopt},
        {"changed while the policy answer is pending", std::nullopt, Servers{"8.8.8.8"}},
    };
    guard.service.on("GET", "/api/v1/device/rules", FakeReply::json({{"version", 4}}));
    guard.service.on("GET", "/api/v1/device/policy", FakeReply::json(policyDocument(12)));
    // A first full pass with the default policy reply sets up the state the rows start from.
    guard.daemon->maintenancePass(true);

    for (const auto& row : rows) {
        pass(); // the pass before finds both services on the guard
        // Shared so the handler copy kept by the fake service writes where the test reads after
        // the pass.
        auto seen = std::make_shared<std::optional<Servers>>();
        guard.service.on("GET", "/api/v1/device/policy",
            [this, seen, whilePending = row.whilePending](const RecordedRequest&) {
                *seen = networksetup.servers("Wi-Fi");
                if (whilePending)
                    networksetup.setServers("Wi-Fi", *whilePending);
                return FakeReply::json(policyDocument(12));
            });
        if (row.before)
            networksetup.setServers("Wi-Fi", *row.before);
        // Each row's changes in a tamper window of their own.
        guard.advance(700);
        const auto logged = guard.log().size();

        guard.daemon->maintenancePass(true);

        EXPECT_EQ(*seen, onGuard) << row.what << ": when the policy is asked for";
        EXPECT_EQ(networksetup.servers("Wi-Fi"), onGuard) << row.what << ": when the pass ends";
        const std::size_t changes = row.before.has_value() + row.whilePending.has_value();
        const auto log = guard.log();
        EXPECT_EQ(Servers(log.begin() + static_cast<std::ptrdiff_t>(logged), log.end()), Servers(changes, changed))
            << row.what;
        std::lock_guard system(guard.daemon->systemLock);
        // dnsTamperTimes is read under systemLock, the lock the watchdog runs under.
        EXPECT_EQ(guard.daemon->dnsTamperTimes.size(), changes) << row.what;
    }
}

TEST_F(SystemDNS, APauseWithdrawsOncePerPauseAndTheEndTakesOverAgain)
{
    pass();
    pause(true);
    // The first paused pass restores the backup, flushes pf, logs once, sets pausedSystemApplied
    // and clears pfState.
    pass();
    EXPECT_EQ(networksetup.servers("Wi-Fi"), (Servers{"192.168.1.1", "8.8.4.4"}));
    EXPECT_EQ(networksetup.servers("Ethernet"), Servers{});
    EXPECT_EQ(guard.systemFlushes, 1);
    EXPECT_EQ(guard.log(), (Servers{"Gorvan guard: ochrona wstrzymana - przywracam DNS sprzed instalacji, zdejmuję "
                                    "pf i wpisy hosts.\n"}));
    EXPECT_EQ(callsOf(guard.root, "/sbin/pfctl").size(), 1u);
    {
        std::lock_guard state(guard.daemon->lock);
        EXPECT_TRUE(guard.daemon->pausedSystemApplied);
        EXPECT_FALSE(guard.daemon->pfState);
    }

    const auto callsDuringPause = toolCalls(guard.root).size();
    // Later paused passes run no tool at all, and systemFlushes stays at 1.
    pass();
    pass();
    EXPECT_EQ(toolCalls(guard.root).size(), callsDuringPause);
    EXPECT_EQ(guard.systemFlushes, 1);

    pause(false);
    // Ending the pause takes over again and clears the flag.
    pass();
    EXPECT_EQ(networksetup.servers("Wi-Fi"), (Servers{"127.0.0.1", "::1"}));
    std::lock_guard state(guard.daemon->lock);
    EXPECT_FALSE(guard.daemon->pausedSystemApplied);
}

TEST_F(SystemDNS, AFailedBackupWriteLeavesTheServicesAsTheyAreUntilAPassSavesIt)
{
    // The state directory cannot be created: a file stands in its way.
    guard.root.write("/Library/Application Support/Gorvan", "");
    pass();
    EXPECT_EQ(setCommandsRun(guard.root), (std::vector<std::vector<std::string>>{}));
    EXPECT_EQ(networksetup.servers("Wi-Fi"), (Servers{"192.168.1.1", "8.8.4.4"}));
    EXPECT_EQ(guard.log(), (Servers{"Gorvan guard: nie udało się zapisać kopii DNS (Wi-Fi, Ethernet) - nie zmieniam "
                                    "ich DNS, ponowię przy następnym przebiegu.\n"}));

    // Once the file is gone the next pass saves the backup and takes over, and withdrawal can
    // restore the original servers.
    std::filesystem::remove(guard.root.file("/Library/Application Support/Gorvan"));
    pass();
    EXPECT_EQ(networksetup.servers("Wi-Fi"), (Servers{"127.0.0.1", "::1"}));
    guard.daemon->withdrawNetworkEnforcement();
    EXPECT_EQ(networksetup.servers("Wi-Fi"), (Servers{"192.168.1.1", "8.8.4.4"}));
}

TEST_F(SystemDNS, ABackupThatCannotBeReadIsNeverOverwritten)
{
    namespace fs = std::filesystem;
    const std::string path = guard.root.file(backupPath);
    const struct {
        const char* what;
        std::function<void()> place;
        std::function<bool()> stillThere;
    } cases[] = {
        {"a directory", [&] { fs::create_directories(path); }, [&] { return fs::is_directory(path); }},
        {"a link that points at itself",
            [&] {
                fs::create_directories(fs::path(path).parent_path());
                fs::create_symlink(path, path);
            },
            [&] { return fs::is_symlink(path) && fs::read_symlink(path) == path; }},
    };
    for (const auto& c : cases) {
        // Clears the whole state directory so each case starts without a backup.
        fs::remove_all(guard.root.file("/Library/Application Support/Gorvan"));
        c.place();
        pass();
        EXPECT_EQ(setCommandsRun(guard.root), (std::vector<std::vector<std::string>>{})) << c.what;
        EXPECT_TRUE(c.stillThere()) << c.what;
    }
}

TEST_F(SystemDNS, ABackupThatDoesNotDecodeIsRebuiltAndRestoresAsEmpty)
{
    guard.root.write(backupPath, "not json");
    networksetup.setServers("Ethernet", {"127.0.0.1"});
    pass();
    EXPECT_EQ(decodeDNSBackup(guard.root.read(backupPath)),
        (DNSServerMap{{"Wi-Fi", {"192.168.1.1", "8.8.4.4"}}, {"Ethernet", {"Empty"}}}));

    // A backup that does not decode at withdrawal makes every service restore as "Empty".
    guard.root.write(backupPath, "[]");
    guard.daemon->withdrawNetworkEnforcement();
    EXPECT_EQ(networksetup.servers("Wi-Fi"), Servers{});
    EXPECT_EQ(networksetup.servers("Ethernet"), Servers{});
}

TEST_F(SystemDNS, StoppingSkipsTheTakeOverAndThePauseButNotTheWithdrawal)
{
    pass();
    networksetup.setServers("Ethernet", {"9.9.9.9"});
    {
        // stopping is set under both locks, taken systemLock first and then lock.
        std::lock_guard system(guard.daemon->systemLock);
        std::lock_guard state(guard.daemon->lock);
        guard.daemon->stopping = true;
    }
    const auto callsBefore = toolCalls(guard.root).size();
    pass();
    // While stopping, the DNS pass, system enforcement and the pause make no tool call, so
    // Ethernet's foreign value stays.
    guard.daemon->applySystemEnforcement(true);
    EXPECT_EQ(networksetup.servers("Ethernet"), Servers{"9.9.9.9"});
    pause(true);
    pass();
    EXPECT_EQ(toolCalls(guard.root).size(), callsBefore);
    EXPECT_EQ(guard.systemFlushes, 0);

    // Withdrawal still runs while stopping and restores the backup, clearing Ethernet, which had
    // no servers before takeover.
    guard.daemon->withdrawNetworkEnforcement();
    EXPECT_EQ(networksetup.servers("Wi-Fi"), (Servers{"192.168.1.1", "8.8.4.4"}));
    EXPECT_EQ(networksetup.servers("Ethernet"), Servers{});
}

TEST_F(SystemDNS, NothingIsChangedWhenNotRoot)
{
    // Not root: no pass, enforcement, withdrawal or pause runs a tool or writes the backup.
    guard.euid = 1000;
    pass();
    guard.daemon->applySystemEnforcement(true);
    guard.daemon->withdrawNetworkEnforcement();
    pause(true);
    pass();
    EXPECT_EQ(toolCalls(guard.root), (std::vector<std::vector<std::string>>{}));
    EXPECT_FALSE(std::filesystem::exists(guard.root.file(backupPath)));
}

} // namespace
