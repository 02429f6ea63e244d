#pragma once

// The guard's marked block in the hosts file, which the system's resolver
// reads before asking any DNS server: it sends the private-relay service's
// hosts to 0.0.0.0 while bypass blocking is on, and pins the search engines
// and the video site to their safe-search addresses. The text routines are
// pure; the file routine changes nothing outside the block.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filtering/dynamic-rules.h"
#include "model/policy.h"

namespace gorvan {

inline constexpr std::string_view hostsFilePath = "/etc/hosts";
inline constexpr std::string_view hostsBlockBeginMarker = "# BEGIN GORVAN GUARD";
inline constexpr std::string_view hostsBlockEndMarker = "# END GORVAN GUARD";

// The host names of each line of the block, in their order (GorvanMacSettings.h).
struct HostsBlockNames {
    std::vector<std::string> privateRelay; // ingress, HTTP/2 ingress, API host
    std::vector<std::string> googleSearch;
    std::vector<std::string> bing;
    std::vector<std::string> duckDuckGo;
    std::vector<std::string> braveSearch;
    std::vector<std::string> pixabay;
    std::vector<std::string> video;

    // The names of this build's settings.
    static const HostsBlockNames& defaults();

    bool operator==(const HostsBlockNames&) const = default;
};

// The block for the policy and the rule set (either may be absent), lines
// joined with "\n" and no line feed after the end marker; empty text when no
// line would stand between the markers. A rule-set address is used only when
// it reads as an IPv4 address, and then in dotted form; otherwise the rule
// engine's built-in address stands, exactly as in the DNS answers.
std::string composeHostsBlock(const Policy* policy, const DynamicRules* rules,
                              const HostsBlockNames& names = HostsBlockNames::defaults());

// The text without the guard's block: the first end marker after a begin
// marker closes the block that the nearest begin marker before it opens, so
// an orphaned begin marker (a hand edit) never takes the lines after it
// along. The line feed after the end marker, and one line feed of an empty
// line before the block, go with it; everything else stays byte for byte.
std::string stripHostsBlock(std::string_view text);

// The text with the block at its end after an empty line (the block removed
// when empty); nothing when that is the text already.
std::optional<std::string> replaceHostsBlock(std::string_view text, std::string_view block);

namespace MacSystemHardening {

// Brings the hosts file at `path` (a file-system path, already under any
// root prefix) in line with `block`; an empty block strips the guard's block,
// as the clean-ups need. A missing, unreadable or non-UTF-8 file is left
// alone: the guard never creates it. A changed text replaces the file in one
// step (temporary file, flushed to disk, renamed) with the old file's mode
// and owner, so that it stays readable by everybody whatever the umask.
// True when the file was rewritten.
bool updateHostsFile(const std::string& path, std::string_view block);

} // namespace MacSystemHardening

} // namespace gorvan
