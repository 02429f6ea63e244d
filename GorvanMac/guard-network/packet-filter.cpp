/*
 * Keeps the guard's own pf anchor in place by running pfctl under the root prefix.
 * packetFilterPass drives one maintenance pass: probePacketFilter collects pf's status, main
 * ruleset and anchor listing; decidePacketFilterAction turns that and the previous outcome into an
 * action; enablePacketFilter or reloadOwnAnchor carries it out; packetFilterOutcomeLine logs only
 * changes of outcome. The reference from "pfctl -E" is stored with the boot id in the token file,
 * so a later enable or removePacketFilter releases only a token taken in the same boot. The rules
 * are written to the rules file before pfctl loads them from it.
 */
#include "guard-network/packet-filter.h"

#include <algorithm>
#include <array>

#include <unistd.h>

#include "guard-network/system-hardening.h"
#include "guard-network/system-tools.h"

namespace gorvan {

using MacSystemHardening::PacketFilterResult;

namespace {

// These addresses fill the gorvan_doh table in this order. Adding one means raising the size as
// well: too many literals fail to compile, while too few leave empty views that packetFilterRules
// would join in as empty table entries.
constexpr std::array<std::string_view, 63> resolverAddresses{
    "1.1.1.1", "1.0.0.1", "1.1.1.2", "1.0.0.2", "1.1.1.3", "1.0.0.3",
    "2606:4700:4700::1111", "2606:4700:4700::1001", "2606:4700:4700::1112", "2606:4700:4700::1002",
    "2606:4700:4700::1113", "2606:4700:4700::1003",
    "8.8.8.8", "8.8.4.4", "2001:4860:4860::8888", "2001:4860:4860::8844",
    "9.9.9.9", "149.112.112.112", "9.9.9.10", "149.112.112.10", "9.9.9.11", "149.112.112.11",
    "2620:fe::fe", "2620:fe::9", "2620:fe::10", "2620:fe::11",
    "208.67.222.222", "208.67.220.220", "208.67.222.123", "208.67.220.123", "2620:119:35::35", "2620:119:53::53",
    "94.140.14.14", "94.140.15.15", "94.140.14.15", "94.140.15.16", "94.140.14.140", "94.140.14.141",
    "2a10:50c0::ad1:ff", "2a10:50c0::ad2:ff",
    "185.228.168.168", "185.228.169.168", "185.228.168.9", "185.228.169.9", "185.228.168.10", "185.228.169.11",
    "45.90.28.0", "45.90.30.0",
    "194.242.2.2", "194.242.2.3", "194.242.2.4", "194.242.2.5", "194.242.2.9",
    "76.76.2.0", "76.76.10.0", "185.222.222.222", "45.11.45.11", "223.5.5.5", "223.6.6.6",
    "116.202.176.26", "130.59.31.248", "185.43.135.1", "146.112.41.4",
};

// hasForeignPFRules matches the first word of a line against these exactly, so "scrub-anchor"
// needs its own entry and cannot be covered by "scrub".
constexpr std::array<std::string_view, 7> ruleKeywords{
    "pass", "block", "match", "anchor", "scrub", "scrub-anchor", "antispoof"};

// Found anywhere in the main ruleset, this shows that the system's hook exists. Both the probe and
// enablePacketFilter search for it, and the guard's anchor name sits under it.
constexpr std::string_view hook = "com.apple/*";

// Logged before every reload attempt, whatever the reload's result.
const std::string reloadLine = "Gorvan guard: reguły pf zniknęły z kotwicy - ładuję ponownie tylko własną kotwicę.\n";

// Splits on CR and on LF and drops empty pieces. For "a\r\nb" the CR gives "a", the LF then yields
// an empty piece that is skipped, and "b" ends the loop at npos.
std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        const std::string_view line = text.substr(0, end);
        if (!line.empty())
            out.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return out;
}

// Trims only spaces and tabs, not line ends. An all-blank input gives an empty view.
std::string_view trimBlanks(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// An empty text does not count as digits, so an empty token is rejected.
bool allDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Every pfctl call goes through here, so the binary is always the one under the root prefix.
MacSystemHardening::ToolResult pfctl(const platform::RootPath& root, const std::vector<std::string>& arguments)
{
    return MacSystemHardening::runTool(root.resolve(pfctlPath), arguments);
}

// Lets go of the reference that the guard took with "-E" earlier in this boot.
void releaseStoredToken(const platform::RootPath& root, const std::string& tokenPath,
                        const std::optional<std::string>& bootId)
{
    // Nothing runs when the file is unreadable, no boot id is known or the stored token is from
    // another boot. The result of "-X" is ignored.
    if (const auto token = storedPFToken(MacSystemHardening::readTextFile(tokenPath, MacSystemHardening::maxStateFileBytes), bootId))
        runProcess(root.resolve(pfctlPath), {"-X", *token});
}

// The rules are always built from the full built-in address list. A failed write skips pfctl
// because of the &&. Only pfctl exit status 0 counts as loaded.
bool writeAndLoadRules(const platform::RootPath& root, const std::string& rulesPath)
{
    return MacSystemHardening::writeRootOnlyFile(packetFilterRules(dohResolverAddresses()), rulesPath)
        && pfctl(root, {"-a", std::string(packetFilterAnchor), "-f", rulesPath}).status == 0;
}

} // namespace

// A view of the static array, valid for the whole program.
std::span<const std::string_view> dohResolverAddresses()
{
    return resolverAddresses;
}

// A pfctl run that fails leaves its flag false. ownRulesLoaded needs both a zero status and the
// table name in the anchor's listing, which the last rule's reference to <gorvan_doh> supplies.
PacketFilterProbe probePacketFilter(const platform::RootPath& root)
{
    const auto info = pfctl(root, {"-s", "info"});
    const auto rules = pfctl(root, {"-s", "rules"});
    const auto own = pfctl(root, {"-a", std::string(packetFilterAnchor), "-s", "rules"});
    return {
        .enabled = info.output.find("Status: Enabled") != std::string::npos,
        .hookPresent = rules.output.find(hook) != std::string::npos,
        .foreignRules = hasForeignPFRules(rules.output),
        .ownRulesLoaded = own.status == 0 && own.output.find(packetFilterTable) != std::string::npos,
    };
}

bool hasForeignPFRules(std::string_view rules)
{
    for (std::string_view line : lines(rules)) {
        const std::string_view trimmed = trimBlanks(line);
        const std::string_view first = trimmed.substr(0, trimmed.find(' '));
        if (first.empty() || std::find(ruleKeywords.begin(), ruleKeywords.end(), first) == ruleKeywords.end())
            continue;
        // A rule that refers to one of the system's own anchors.
        if (trimmed.find("\"com.apple") != std::string_view::npos)
            continue;
        return true;
    }
    return false;
}

// With the hook present and pf on, any previous outcome other than applied (none, failed,
// noAnchor, disabledByOther) triggers a full apply. Example: on a first run (no previous) with pf
// off and no foreign rules, the result is fullApply.
PacketFilterAction decidePacketFilterAction(std::optional<PacketFilterResult> previous, const PacketFilterProbe& probe)
{
    if (!probe.hookPresent)
        return PacketFilterAction::noAnchor;
    const bool wasApplied = previous == PacketFilterResult::applied;
    if (probe.enabled) {
        if (!wasApplied)
            return PacketFilterAction::fullApply;
        // After a successful apply, a pf that is still on is kept as it is when the anchor still
        // holds the table, and only the anchor is reloaded when it does not.
        return probe.ownRulesLoaded ? PacketFilterAction::keep : PacketFilterAction::reloadOwnAnchor;
    }
    // Somebody switched pf off after the guard had it on: leave it off.
    if (wasApplied || previous == PacketFilterResult::disabledByOther)
        return PacketFilterAction::disabledByOther;
    // With pf off and a previous failed or noAnchor, the guard retries a full apply unless foreign
    // rules are loaded.
    return probe.foreignRules ? PacketFilterAction::disabledByOther : PacketFilterAction::fullApply;
}

std::string packetFilterRules(std::span<const std::string_view> addresses)
{
    std::string table;
    for (std::string_view address : addresses) {
        if (!table.empty())
            table += ", ";
        table += address;
    }
    // Every rule is quick, so the first match wins and the order matters. Loopback passes first,
    // so the guard on lo0 stays reachable. Root's port 53 and 853 traffic passes before the
    // general DNS block. Port 443 to the table is dropped last.
    return "# Gorvan - blokada obchodzenia filtra DNS (zdejmowana przy odinstalowaniu)\n"
           "table <gorvan_doh> const { " + table + " }\n"
           "pass out quick on lo0 all\n"
           "pass out quick proto { tcp, udp } from any to any port { 53, 853 } user 0\n"
           "block drop out quick proto { tcp, udp } from any to any port { 53, 853 }\n"
           "block drop out quick proto { tcp, udp } from any to <gorvan_doh> port 443\n";
}

// The hook is checked before anything is written, and the rules are loaded before "-E". The stored
// token is released before a new one is taken. The new token is stored as "<digits> <boot id>\n",
// for example "1234 abc\n", and only when it parses. A failed store is ignored.
PacketFilterResult enablePacketFilter(const platform::RootPath& root, const std::string& rulesPath,
                                      const std::string& tokenPath, const std::optional<std::string>& bootId)
{
    if (pfctl(root, {"-s", "rules"}).output.find(hook) == std::string::npos)
        return PacketFilterResult::noAnchor;
    if (!writeAndLoadRules(root, rulesPath))
        return PacketFilterResult::failed;
    releaseStoredToken(root, tokenPath, bootId);
    if (const auto token = parsePFToken(pfctl(root, {"-E"}).output))
        MacSystemHardening::writeRootOnlyFile(*token + " " + bootId.value_or("0") + "\n", tokenPath);
    return PacketFilterResult::applied;
}

// There is no hook check here; this relies on the caller's probe having just seen the hook.
PacketFilterResult reloadOwnAnchor(const platform::RootPath& root, const std::string& rulesPath)
{
    return writeAndLoadRules(root, rulesPath) ? PacketFilterResult::applied : PacketFilterResult::failed;
}

// The line is split at its first colon, so "Token : 1234" gives name "Token" and value "1234". A
// line with the colon first or last is skipped, and the first matching line wins.
std::optional<std::string> parsePFToken(std::string_view output)
{
    for (std::string_view line : lines(output)) {
        const std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos || colon + 1 == line.size())
            continue; // fewer than two non-empty pieces
        const std::string_view name = trimBlanks(line.substr(0, colon));
        const std::string_view value = trimBlanks(line.substr(colon + 1));
        if (name == "Token" && allDigits(value))
            return std::string(value);
    }
    return std::nullopt;
}

// The first two pieces are separated by spaces, CRs or LFs; tabs do not separate them, and
// anything after the second piece is ignored. "1234 abc\n" with boot id "abc" gives "1234". With
// boot id "xyz", or with no boot id at all, it gives nothing.
std::optional<std::string> storedPFToken(const std::optional<std::string>& text, const std::optional<std::string>& bootId)
{
    if (!text || !bootId)
        return std::nullopt;
    std::vector<std::string_view> pieces;
    std::string_view rest = *text;
    while (!rest.empty() && pieces.size() < 2) {
        const std::size_t start = rest.find_first_not_of(" \r\n");
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        const std::size_t end = rest.find_first_of(" \r\n");
        pieces.push_back(rest.substr(0, end));
        // When no separator follows, the whole remainder is the piece, so the loop ends.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    if (pieces.size() < 2 || !allDigits(pieces[0]) || pieces[1] != *bootId)
        return std::nullopt;
    return std::string(pieces[0]);
}

std::optional<std::string> packetFilterOutcomeLine(std::optional<PacketFilterResult> previous, PacketFilterResult outcome)
{
    // An outcome equal to the previous one logs nothing, so a repeated failure is reported once.
    if (previous == outcome)
        return std::nullopt;
    switch (outcome) {
    case PacketFilterResult::applied:
        return "Gorvan guard: reguły pf załadowane do kotwicy " + std::string(packetFilterAnchor) + ".\n";
    case PacketFilterResult::noAnchor:
        return "Gorvan guard: w pf brak kotwicy com.apple/* (zmieniony /etc/pf.conf) - pomijam pf, cudzych reguł nie "
               "ruszam.\n";
    case PacketFilterResult::disabledByOther:
        return "Gorvan guard: pf wyłączony przez inny program albo z cudzymi regułami - nie włączam go na siłę.\n";
    case PacketFilterResult::failed:
        return "Gorvan guard: nie udało się załadować reguł pf.\n";
    }
    // Reached only for a value outside the four enumerators.
    return std::nullopt;
}

// keep returns nothing, so the caller keeps its stored outcome. The boot id is fetched only for a
// full apply. The default branch folds any other action into disabledByOther without touching pf.
std::optional<PacketFilterResult> packetFilterPass(const platform::RootPath& root,
                                                   std::optional<PacketFilterResult> previous,
                                                   const std::function<void(std::string_view)>& log)
{
    const std::string rulesPath = root.resolve(packetFilterRulesPath);
    PacketFilterResult outcome;
    switch (decidePacketFilterAction(previous, probePacketFilter(root))) {
    case PacketFilterAction::keep:
        return std::nullopt;
    case PacketFilterAction::fullApply:
        outcome = enablePacketFilter(root, rulesPath, root.resolve(packetFilterTokenPath),
                                     MacSystemHardening::bootTimeId());
        break;
    case PacketFilterAction::reloadOwnAnchor:
        log(reloadLine);
        outcome = reloadOwnAnchor(root, rulesPath);
        break;
    case PacketFilterAction::noAnchor:
        outcome = PacketFilterResult::noAnchor;
        break;
    case PacketFilterAction::disabledByOther:
    default:
        outcome = PacketFilterResult::disabledByOther;
        break;
    }
    if (const auto line = packetFilterOutcomeLine(previous, outcome))
        log(*line);
    return outcome;
}

namespace MacSystemHardening {

// The anchor is flushed first, then a same-boot token is released. Both files are unlinked even
// when the token belonged to another boot, and unlink errors are ignored.
void removePacketFilter(const platform::RootPath& root, const std::string& tokenPath, const std::string& rulesPath,
                        const std::optional<std::string>& bootId)
{
    runProcess(root.resolve(pfctlPath), {"-a", std::string(packetFilterAnchor), "-F", "all"});
    releaseStoredToken(root, tokenPath, bootId);
    ::unlink(tokenPath.c_str());
    ::unlink(rulesPath.c_str());
}

} // namespace MacSystemHardening

} // namespace gorvan
