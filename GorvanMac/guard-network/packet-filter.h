#pragma once

// The guard's packet-filter anchor. Pointing the system DNS at the guard
// does not stop a program from asking another resolver itself, so the guard
// loads rules into its own anchor under the system's "com.apple/*" hook:
// loopback passes, DNS and DNS-over-TLS leave only from root's processes, and
// HTTPS to well-known DNS-over-HTTPS resolvers is dropped. It enables pf with
// a reference token of its own and never fights another pf user: pf switched
// off by somebody else, or off with foreign rules loaded, stays off.
//
// Every pfctl run goes to "/sbin/pfctl" under the given root prefix; the
// rules and token paths are file-system paths, already under that prefix.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/enum-names.h"
#include "platform/root-path.h"

namespace gorvan {

namespace MacSystemHardening {

enum class PacketFilterResult {
    applied,         // the guard's rules are loaded and it enabled pf
    noAnchor,        // the main ruleset has no "com.apple/*" hook: pf is skipped
    disabledByOther, // pf is off and must not be switched on by the guard
    failed,          // the rules could not be written or loaded
};

// Flushes the guard's anchor, releases the guard's enable token when it was
// taken in this boot, and deletes the token and rules files. Every failure
// is ignored: the anchor may be empty, the token released, the files gone.
void removePacketFilter(const platform::RootPath& root, const std::string& tokenPath, const std::string& rulesPath,
                        const std::optional<std::string>& bootId);

} // namespace MacSystemHardening

inline constexpr std::string_view pfctlPath = "/sbin/pfctl";
inline constexpr std::string_view packetFilterAnchor = "com.apple/250.GorvanGuard";
inline constexpr std::string_view packetFilterTable = "gorvan_doh";
inline constexpr std::string_view packetFilterRulesPath = "/Library/Application Support/Gorvan/pf.rules";
inline constexpr std::string_view packetFilterTokenPath = "/Library/Application Support/Gorvan/pf-token";

// Public DNS resolvers whose DNS-over-HTTPS service the rules block (47 IPv4
// and 16 IPv6 addresses). The guard's own clean fallback resolvers are among
// them: the guard reaches those on port 53 as root, never over HTTPS.
std::span<const std::string_view> dohResolverAddresses();

struct PacketFilterProbe {
    bool enabled = false;
    bool hookPresent = false;
    bool foreignRules = false;
    bool ownRulesLoaded = false;

    bool operator==(const PacketFilterProbe&) const = default;
};

// What a maintenance pass does: nothing, reload only the guard's anchor, a
// full apply, or settle on an outcome without touching pf.
enum class PacketFilterAction { keep, reloadOwnAnchor, fullApply, noAnchor, disabledByOther };

// pf's state, from "-s info", "-s rules" and the guard's anchor's rules.
PacketFilterProbe probePacketFilter(const platform::RootPath& root);

// Whether the main ruleset printed by "pfctl -s rules" holds a rule line that
// does not belong to one of the system's own "com.apple" anchors.
bool hasForeignPFRules(std::string_view rules);

PacketFilterAction decidePacketFilterAction(std::optional<MacSystemHardening::PacketFilterResult> previous,
                                            const PacketFilterProbe& probe);

// The anchor's rules: six lines, each ended by a line feed.
std::string packetFilterRules(std::span<const std::string_view> addresses);

// Checks the hook, writes and loads the rules, releases the token that the
// guard took earlier in this boot and enables pf with a new one, stored with
// the boot identifier ("0" without one). A failing enable still gives
// `applied`: the rules are loaded whether or not pf runs.
MacSystemHardening::PacketFilterResult enablePacketFilter(const platform::RootPath& root, const std::string& rulesPath,
                                                          const std::string& tokenPath,
                                                          const std::optional<std::string>& bootId);

// Writes and loads the rules again; the enable token is not touched.
MacSystemHardening::PacketFilterResult reloadOwnAnchor(const platform::RootPath& root, const std::string& rulesPath);

// The reference number in the output of "pfctl -E" (a line "Token : <digits>").
std::optional<std::string> parsePFToken(std::string_view output);

// The token in the token file's text when it was stored in this boot.
std::optional<std::string> storedPFToken(const std::optional<std::string>& text,
                                         const std::optional<std::string>& bootId);

// The guard's log line when the outcome differs from the previous one.
std::optional<std::string> packetFilterOutcomeLine(std::optional<MacSystemHardening::PacketFilterResult> previous,
                                                   MacSystemHardening::PacketFilterResult outcome);

// One maintenance pass from the previous outcome: probe, decide, act, and
// log through `log` (one line per change of outcome, and the reload line).
// Gives the outcome to store, or nothing when the anchor is in place. Uses
// the guard's rules and token files under the root and this boot's id.
std::optional<MacSystemHardening::PacketFilterResult> packetFilterPass(
    const platform::RootPath& root, std::optional<MacSystemHardening::PacketFilterResult> previous,
    const std::function<void(std::string_view)>& log);

template <>
struct EnumNames<MacSystemHardening::PacketFilterResult> {
    using R = MacSystemHardening::PacketFilterResult;
    static constexpr std::array values{
        std::pair{R::applied, std::string_view{"applied"}},
        std::pair{R::noAnchor, std::string_view{"noAnchor"}},
        std::pair{R::disabledByOther, std::string_view{"disabledByOther"}},
        std::pair{R::failed, std::string_view{"failed"}},
    };
};

} // namespace gorvan
