#include "guard-network/packet-filter.h"

#include <filesystem>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "guard-network/system-tools.h"
#include "GorvanMac/guard-network/pfctl-stand-in.h"
#include "support/temp-dir.h"

using namespace gorvan;
using namespace gorvan::testing;
using MacSystemHardening::PacketFilterResult;
namespace fs = std::filesystem;

namespace {

// Copied into a std::string so it can sit inside the argument vectors that are compared with the
// recorded calls.
const std::string anchor(packetFilterAnchor);

// Every pass starts with these three probes in this order: pf status, then the main ruleset (for
// the system hook and foreign rules), then the guard's own anchor.
const std::vector<std::string> probeInfo{"-s", "info"};
const std::vector<std::string> probeRules{"-s", "rules"};
const std::vector<std::string> probeOwn{"-a", anchor, "-s", "rules"};

TEST(PacketFilterRules, AreTheSixLinesByteForByte)
{
    // Compared as one string, so any change to the comment line, the table's order or spacing, or
    // the order of the four rules fails the test.
    const std::string expected
        = "# Gorvan - blokada obchodzenia filtra DNS (zdejmowana przy odinstalowaniu)\n"
          "table <gorvan_doh> const { 1.1.1.1, 1.0.0.1, 1.1.1.2, 1.0.0.2, 1.1.1.3, 1.0.0.3, 2606:4700:4700::1111, "
          "2606:4700:4700::1001, 2606:4700:4700::1112, 2606:4700:4700::1002, 2606:4700:4700::1113, "
          "2606:4700:4700::1003, 8.8.8.8, 8.8.4.4, 2001:4860:4860::8888, 2001:4860:4860::8844, 9.9.9.9, "
          "149.112.112.112, 9.9.9.10, 149.112.112.10, 9.9.9.11, 149.112.112.11, 2620:fe::fe, 2620:fe::9, "
          "2620:fe::10, 2620:fe::11, 208.67.222.222, 208.67.220.220, 208.67.222.123, 208.67.220.123, "
          "2620:119:35::35, 2620:119:53::53, 94.140.14.14, 94.140.15.15, 94.140.14.15, 94.140.15.16, "
          "94.140.14.140, 94.140.14.141, 2a10:50c0::ad1:ff, 2a10:50c0::ad2:ff, 185.228.168.168, 185.228.169.168, "
          "185.228.168.9, 185.228.169.9, 185.228.168.10, 185.228.169.11, 45.90.28.0, 45.90.30.0, 194.242.2.2, "
          "194.242.2.3, 194.242.2.4, 194.242.2.5, 194.242.2.9, 76.76.2.0, 76.76.10.0, 185.222.222.222, "
          "45.11.45.11, 223.5.5.5, 223.6.6.6, 116.202.176.26, 130.59.31.248, 185.43.135.1, 146.112.41.4 }\n"
          "pass out quick on lo0 all\n"
          "pass out quick proto { tcp, udp } from any to any port { 53, 853 } user 0\n"
          "block drop out quick proto { tcp, udp } from any to any port { 53, 853 }\n"
          "block drop out quick proto { tcp, udp } from any to <gorvan_doh> port 443\n";
    EXPECT_EQ(packetFilterRules(dohResolverAddresses()), expected);

    // inet_pton returns 1 only for a complete, valid address in the given family. An entry that
    // parses as neither family is reported, so a typo fails even if the expected text above was
    // edited to match it.
    int ipv4 = 0, ipv6 = 0;
    for (std::string_view address : dohResolverAddresses()) {
        unsigned char bytes[16];
        const std::string text(address);
        if (inet_pton(AF_INET, text.c_str(), bytes) == 1)
            ++ipv4;
        else if (inet_pton(AF_INET6, text.c_str(), bytes) == 1)
            ++ipv6;
        else
            ADD_FAILURE() << "not an address: " << text;
    }
    // 47 + 16 = 63 entries; both counts must follow any change to the list.
    EXPECT_EQ(ipv4, 47);
    EXPECT_EQ(ipv6, 16);
}

TEST(PacketFilterRules, ForeignRulesAreRuleLinesOutsideTheSystemAnchors)
{
    // From these rows: empty output and the com.apple scrub-anchor and anchor lines are not
    // foreign. Any other rule line is foreign, even with leading whitespace, CRLF endings or a
    // differently named anchor. nat-anchor and rdr-anchor lines and pfctl's ALTQ notices are not
    // foreign. "passing" is not read as the keyword "pass".
    const std::pair<const char*, bool> cases[] = {
        {"", false},
        {"scrub-anchor \"com.apple/*\" all fragment reassemble\nanchor \"com.apple/*\" all\n", false},
        {"pass in all\n", true},
        {"  \tblock drop in quick on en0 proto tcp\n", true},
        {"anchor \"com.apple/*\" all\r\nmatch out on en0 scrub (random-id)\r\n", true},
        {"anchor \"vpn.client\" all\n", true},
        {"nat-anchor \"vendor/*\" all\nrdr-anchor \"vendor/*\" all\n", false},
        {"No ALTQ support in kernel\nALTQ related functions disabled\n", false},
        {"antispoof for lo0\n", true},
        {"passing the time\n", false},
    };
    for (const auto& [rules, foreign] : cases)
        EXPECT_EQ(hasForeignPFRules(rules), foreign) << rules;
}

TEST(PacketFilterDecision, FollowsTheTable)
{
    using R = PacketFilterResult;
    using A = PacketFilterAction;
    const std::optional<R> absent;
    // enabled, hook, foreign, own
    const PacketFilterProbe noHook{true, false, false, true};
    const PacketFilterProbe running{true, true, false, true};
    const PacketFilterProbe flushed{true, true, true, false};
    const PacketFilterProbe off{false, true, false, false};
    const PacketFilterProbe offWithForeign{false, true, true, false};
    struct Case {
        std::optional<R> previous;
        PacketFilterProbe probe;
        A expected;
    };
    // With no hook the result is always noAnchor. With pf enabled, a previous applied keeps the
    // rules or reloads only the own anchor, and any other previous result gets a full apply. With
    // pf off, a previous applied or disabledByOther means someone else switched pf off. Otherwise
    // a full apply follows unless foreign rules are loaded.
    const Case cases[] = {
        {R::applied, noHook, A::noAnchor},
        {absent, noHook, A::noAnchor},
        {R::applied, running, A::keep},
        {R::applied, flushed, A::reloadOwnAnchor},
        {absent, running, A::fullApply},
        {R::noAnchor, running, A::fullApply},
        {R::disabledByOther, flushed, A::fullApply},
        {R::failed, running, A::fullApply},
        {R::applied, off, A::disabledByOther},
        {R::disabledByOther, off, A::disabledByOther},
        {absent, off, A::fullApply},
        {R::noAnchor, off, A::fullApply},
        {R::failed, off, A::fullApply},
        {absent, offWithForeign, A::disabledByOther},
        {R::noAnchor, offWithForeign, A::disabledByOther},
        {R::failed, offWithForeign, A::disabledByOther},
    };
    // The failure message prints the previous result and the probe fields, so a failing row can be
    // identified.
    for (const Case& c : cases)
        EXPECT_EQ(decidePacketFilterAction(c.previous, c.probe), c.expected)
            << (c.previous ? toString(*c.previous) : "absent") << " enabled=" << c.probe.enabled
            << " foreign=" << c.probe.foreignRules << " own=" << c.probe.ownRulesLoaded;
}

TEST(PacketFilterTokens, AreReadFromPfctlAndFromTheTokenFile)
{
    // The token is taken from a "Token" line anywhere in the output, with any spaces or tabs
    // around the colon and with or without a trailing newline. Only an all-digit value is
    // accepted. Lower case "token" and an empty value give nothing.
    const std::pair<const char*, std::optional<std::string>> printed[] = {
        {"No ALTQ support in kernel\npf enabled\nToken : 1234567\n", "1234567"},
        {"Token:42", "42"},
        {"Token \t: 42 \n", "42"},
        {"Token : 12a4\n", std::nullopt},
        {"Token : \n", std::nullopt},
        {"Token :\n", std::nullopt},
        {"token : 42\n", std::nullopt},
        {"pf enabled\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, token] : printed)
        EXPECT_EQ(parsePFToken(text), token) << text;

    const std::optional<std::string> boot = "1750000000";
    struct Case {
        std::optional<std::string> text;
        std::optional<std::string> bootId;
        std::optional<std::string> expected;
    };
    // The file holds "<token> <boot id>". The token is returned only when a boot id is given and
    // equals the stored one, so "0" and a different boot give nothing. A missing boot field or a
    // token with non-digits also gives nothing. Whitespace, newlines included, may surround and
    // separate the two fields.
    const Case stored[] = {
        {"42 1750000000\n", boot, "42"},
        {"42 1740000000\n", boot, std::nullopt}, // an earlier boot
        {"42 0\n", boot, std::nullopt},
        {"42 1750000000\n", std::nullopt, std::nullopt},
        {std::nullopt, boot, std::nullopt},
        {"42\n", boot, std::nullopt},
        {"4x2 1750000000\n", boot, std::nullopt},
        {"\n 42\n1750000000", boot, "42"},
    };
    for (const Case& c : stored)
        EXPECT_EQ(storedPFToken(c.text, c.bootId), c.expected) << c.text.value_or("(none)");
}

class PacketFilterTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so dir exists before root and pfctl use it. Both
    // file paths are resolved under the sandbox root.
    PacketFilterTest()
        : root(dir.path())
        , pfctl(dir)
        , rulesPath(root.resolve(packetFilterRulesPath))
        , tokenPath(root.resolve(packetFilterTokenPath))
    {
    }

    // One maintenance pass from the stored outcome, as the guard runs it.
    std::optional<PacketFilterResult> pass()
    {
        // A nullopt outcome means nothing was done. state then keeps the last real result, which
        // the decision table needs to tell keep from a full apply.
        const auto outcome = packetFilterPass(root, state, [this](std::string_view line) { log.emplace_back(line); });
        if (outcome)
            state = outcome;
        return outcome;
    }

    std::vector<std::string> takeLog() { return std::exchange(log, {}); }

    TempDir dir;
    platform::RootPath root;
    PfctlStandIn pfctl;
    std::string rulesPath;
    std::string tokenPath;
    std::optional<PacketFilterResult> state;
    std::vector<std::string> log;
};

// Compared byte for byte, including the trailing newline.
const std::string appliedLine = "Gorvan guard: reguły pf załadowane do kotwicy com.apple/250.GorvanGuard.\n";
const std::string reloadLine = "Gorvan guard: reguły pf zniknęły z kotwicy - ładuję ponownie tylko własną kotwicę.\n";
const std::string disabledLine
    = "Gorvan guard: pf wyłączony przez inny program albo z cudzymi regułami - nie włączam go na siłę.\n";
const std::string noAnchorLine
    = "Gorvan guard: w pf brak kotwicy com.apple/* (zmieniony /etc/pf.conf) - pomijam pf, cudzych reguł nie ruszam.\n";
const std::string failedLine = "Gorvan guard: nie udało się załadować reguł pf.\n";

TEST_F(PacketFilterTest, FollowsPfAcrossPasses)
{
    // The running machine's boot id, which a freshly written token file must carry.
    const std::string boot = *MacSystemHardening::bootTimeId();
    const std::vector<std::string> load{"-a", anchor, "-f", rulesPath};

    // From the start with pf off and no foreign rules: a full apply.
    EXPECT_EQ(pass(), PacketFilterResult::applied);
    EXPECT_EQ(pfctl.takeCalls(), (Calls{probeInfo, probeRules, probeOwn, probeRules, load, {"-E"}}));
    EXPECT_EQ(takeLog(), std::vector{appliedLine});
    EXPECT_EQ(dir.read("Library/Application Support/Gorvan/pf-token"), "1 " + boot + "\n");
    EXPECT_EQ(dir.read("Library/Application Support/Gorvan/pf.rules"), packetFilterRules(dohResolverAddresses()));
    // The rules file is readable and writable by its owner only.
    EXPECT_EQ(fs::status(rulesPath).permissions(), fs::perms(0600));
    EXPECT_TRUE(pfctl.get("enabled"));
    EXPECT_TRUE(pfctl.get("loaded"));

    // Nothing to do: only the probe runs, nothing is stored or logged.
    EXPECT_EQ(pass(), std::nullopt);
    EXPECT_EQ(pfctl.takeCalls(), (Calls{probeInfo, probeRules, probeOwn}));
    EXPECT_TRUE(takeLog().empty());

    // Somebody flushed the anchor: reload only the guard's rules.
    pfctl.set("loaded", false);
    // The reload only loads the anchor again: no -E, so no new token and no token file change.
    EXPECT_EQ(pass(), PacketFilterResult::applied);
    EXPECT_EQ(pfctl.takeCalls(), (Calls{probeInfo, probeRules, probeOwn, load}));
    EXPECT_EQ(takeLog(), std::vector{reloadLine});

    // Somebody switched pf off: the guard reports it once and leaves pf off.
    pfctl.set("enabled", false);
    EXPECT_EQ(pass(), PacketFilterResult::disabledByOther);
    EXPECT_EQ(takeLog(), std::vector{disabledLine});
    EXPECT_EQ(pass(), PacketFilterResult::disabledByOther);
    EXPECT_TRUE(takeLog().empty());
    // Both disabledByOther passes only probe: pf is left off and the line is logged just once.
    EXPECT_EQ(pfctl.takeCalls(), (Calls{probeInfo, probeRules, probeOwn, probeInfo, probeRules, probeOwn}));
    EXPECT_FALSE(pfctl.get("enabled"));

    // pf is back on: a full apply releases the guard's earlier token first.
    pfctl.set("enabled", true);
    pfctl.set("others", true);
    EXPECT_EQ(pass(), PacketFilterResult::applied);
    EXPECT_EQ(pfctl.takeCalls(), (Calls{probeInfo, probeRules, probeOwn, probeRules, load, {"-X", "1"}, {"-E"}}));
    EXPECT_EQ(takeLog(), std::vector{appliedLine});
    EXPECT_EQ(dir.read("Library/Application Support/Gorvan/pf-token"), "2 " + boot + "\n");

    // The hook is gone from the main ruleset: pf is skipped, logged once.
    pfctl.set("hook", false);
    EXPECT_EQ(pass(), PacketFilterResult::noAnchor);
    EXPECT_EQ(pass(), PacketFilterResult::noAnchor);
    // Two noAnchor passes in a row give only one line.
    EXPECT_EQ(takeLog(), std::vector{noAnchorLine});

    // Back with a load that fails, then one that works.
    pfctl.set("hook", true);
    pfctl.set("failLoad", true);
    EXPECT_EQ(pass(), PacketFilterResult::failed);
    EXPECT_EQ(takeLog(), std::vector{failedLine});
    pfctl.set("failLoad", false);
    EXPECT_EQ(pass(), PacketFilterResult::applied);
    EXPECT_EQ(takeLog(), std::vector{appliedLine});
}

TEST_F(PacketFilterTest, AFailedReloadLogsBothLines)
{
    // Previous applied, pf on, anchor not loaded: this is the flushed probe, so the reload line is
    // logged first and then the failed line when the load fails.
    state = PacketFilterResult::applied;
    pfctl.set("enabled", true);
    pfctl.set("failLoad", true);
    EXPECT_EQ(pass(), PacketFilterResult::failed);
    EXPECT_EQ(takeLog(), (std::vector{reloadLine, failedLine}));
}

TEST_F(PacketFilterTest, LeavesPfOffWhenForeignRulesAreLoaded)
{
    pfctl.set("foreign", true);
    EXPECT_EQ(pass(), PacketFilterResult::disabledByOther);
    EXPECT_EQ(pfctl.takeCalls(), (Calls{probeInfo, probeRules, probeOwn}));
    EXPECT_EQ(takeLog(), std::vector{disabledLine});
    EXPECT_FALSE(fs::exists(rulesPath));
}

TEST_F(PacketFilterTest, WithoutPfctlTheHookCountsAsMissing)
{
    // Without the tool the probe is a default-constructed one, which counts as having no hook.
    fs::remove(dir.file("sbin/pfctl"));
    EXPECT_EQ(probePacketFilter(root), PacketFilterProbe{});
    EXPECT_EQ(pass(), PacketFilterResult::noAnchor);
    EXPECT_EQ(takeLog(), std::vector{noAnchorLine});
}

TEST_F(PacketFilterTest, ATokenOfAnEarlierBootIsNeitherReleasedNorKept)
{
    // The stored token belongs to a different boot, so -X 7 is never sent. enablePacketFilter runs
    // its own ruleset probe, loads and enables, and then stores the new token 1.
    dir.write("Library/Application Support/Gorvan/pf-token", "7 1740000000\n");
    EXPECT_EQ(enablePacketFilter(root, rulesPath, tokenPath, "1750000000"), PacketFilterResult::applied);
    EXPECT_EQ(pfctl.takeCalls(), (Calls{probeRules, {"-a", anchor, "-f", rulesPath}, {"-E"}}));
    EXPECT_EQ(dir.read("Library/Application Support/Gorvan/pf-token"), "1 1750000000\n");

    // Without a boot identifier the token is stored with "0", which no boot matches.
    EXPECT_EQ(enablePacketFilter(root, rulesPath, tokenPath, std::nullopt), PacketFilterResult::applied);
    EXPECT_EQ(dir.read("Library/Application Support/Gorvan/pf-token"), "2 0\n");
}

TEST_F(PacketFilterTest, RemovalFlushesReleasesAndDeletes)
{
    dir.write("Library/Application Support/Gorvan/pf-token", "5 1750000000\n");
    dir.write("Library/Application Support/Gorvan/pf.rules", "rules");
    // The anchor is flushed with -F all, the stored token 5 is released because its boot matches,
    // and both files are deleted.
    MacSystemHardening::removePacketFilter(root, tokenPath, rulesPath, "1750000000");
    EXPECT_EQ(pfctl.takeCalls(), (Calls{{"-a", anchor, "-F", "all"}, {"-X", "5"}}));
    EXPECT_FALSE(fs::exists(tokenPath));
    EXPECT_FALSE(fs::exists(rulesPath));

    // No token file: the anchor is still flushed and the rules file deleted.
    dir.write("Library/Application Support/Gorvan/pf.rules", "rules");
    MacSystemHardening::removePacketFilter(root, tokenPath, rulesPath, "1750000000");
    EXPECT_EQ(pfctl.takeCalls(), (Calls{{"-a", anchor, "-F", "all"}}));
    EXPECT_FALSE(fs::exists(rulesPath));
}

} // namespace
