/*
 * Builds, removes and installs the guard's marked block in the hosts file. composeHostsBlock
 * assembles lines from the policy's protection flags, the rule set's safe-search addresses (else
 * the rule engine's built-in ones) and the host-name lists. stripHostsBlock cuts out an existing
 * block, and replaceHostsBlock appends the new one after an empty line. updateHostsFile reads the
 * file, applies that text, and rewrites the file atomically only when the text changed.
 */
#include "guard-network/hosts-block.h"

#include <initializer_list>

#include <sys/stat.h>
#include <unistd.h>

#include "filtering/safe-search.h"
#include "filtering/unicode-text.h"
#include "guard-network/system-hardening.h"
#include "GorvanMacSettings.h"

namespace gorvan {

namespace {

using Field = std::optional<std::string> DynamicSafeSearchAddresses::*;

// Splits a setting on spaces, tabs and line breaks; each piece becomes one host name.
std::vector<std::string> namesOf(std::string_view setting)
{
    std::vector<std::string> names;
    for (std::string_view name : unicode::split(setting, " \t\r\n"))
        names.emplace_back(name);
    return names;
}

std::string dotted(const IPv4Bytes& address)
{
    std::string out;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (i > 0)
            out.push_back('.');
        out += std::to_string(address[i]);
    }
    return out;
}

// The first of the rule set's fields that reads as an IPv4 address, else the
// built-in address. Only the parsed bytes reach the file: a text with line
// breaks or anything else in it can never add a line of its own.
std::string addressOf(const DynamicSafeSearchIPs* overrides, std::initializer_list<Field> fields,
                      const IPv4Bytes& builtin)
{
    // Fields are tried in the order given. For the strict video line, a youtubeStrictIPv4 that
    // does not parse falls back to googleSafeIPv4, and only then to the built-in address.
    if (overrides)
        for (Field field : fields)
            if (const auto parsed = DynamicSafeSearchIPs::parseIPv4(overrides->*field))
                return dotted(*parsed);
    return dotted(builtin);
}

// An empty name list adds no line, so a setting with no names leaves that engine out of the block.
void addLine(std::vector<std::string>& lines, const std::string& address, const std::vector<std::string>& names)
{
    if (names.empty())
        return;
    std::string line = address;
    for (const std::string& name : names)
        line += " " + name;
    lines.push_back(std::move(line));
}

} // namespace

const HostsBlockNames& HostsBlockNames::defaults()
{
    // Built from the settings on first use and shared by every later call.
    static const HostsBlockNames names{
        .privateRelay = namesOf(settings::hostsPrivateRelay),
        .googleSearch = namesOf(settings::hostsGoogleSearch),
        .bing = namesOf(settings::hostsBing),
        .duckDuckGo = namesOf(settings::hostsDuckDuckGo),
        .braveSearch = namesOf(settings::hostsBraveSearch),
        .pixabay = namesOf(settings::hostsPixabay),
        .video = namesOf(settings::hostsVideo),
    };
    return names;
}

std::string composeHostsBlock(const Policy* policy, const DynamicRules* rules, const HostsBlockNames& names)
{
    using A = DynamicSafeSearchAddresses;
    // With no rule set, or one without safe-search addresses, every line takes the built-in
    // address.
    const DynamicSafeSearchIPs* ss = rules && rules->safeSearchIPs ? &*rules->safeSearchIPs : nullptr;

    std::vector<std::string> lines{std::string(hostsBlockBeginMarker)};
    if (!policy || policy->protection.blockBypass)
        for (const std::string& name : names.privateRelay)
            addLine(lines, "0.0.0.0", {name});
    // Safe search needs a policy; without one only the relay lines can appear.
    if (policy && policy->protection.safeSearch) {
        addLine(lines, addressOf(ss, {&A::googleSafeIPv4}, DNSRuleEngine::googleSafeIPv4()), names.googleSearch);
        addLine(lines, addressOf(ss, {&A::bingSafeIPv4}, DNSRuleEngine::bingSafeIPv4()), names.bing);
        addLine(lines, addressOf(ss, {&A::ddgSafeIPv4}, DNSRuleEngine::ddgSafeIPv4()), names.duckDuckGo);
        addLine(lines, addressOf(ss, {&A::braveSafeIPv4}, DNSRuleEngine::braveSafeIPv4()), names.braveSearch);
        addLine(lines, addressOf(ss, {&A::pixabaySafeIPv4}, DNSRuleEngine::pixabaySafeIPv4()), names.pixabay);
    }
    if (policy) {
        switch (policy->protection.youtubeMode) {
        case Policy::Protection::YouTubeMode::strict:
            // Strict mode shares Google's safe address when the rule set has no strict YouTube
            // address that parses.
            addLine(lines, addressOf(ss, {&A::youtubeStrictIPv4, &A::googleSafeIPv4}, DNSRuleEngine::googleSafeIPv4()),
                    names.video);
            break;
        case Policy::Protection::YouTubeMode::moderate:
            addLine(lines, addressOf(ss, {&A::youtubeModerateIPv4}, DNSRuleEngine::youtubeModerateIPv4()),
                    names.video);
            break;
        case Policy::Protection::YouTubeMode::off:
            break;
        }
    }
    // Only the begin marker stands, so nothing is written; the empty text makes replaceHostsBlock
    // strip any existing block.
    if (lines.size() == 1)
        return {};
    lines.emplace_back(hostsBlockEndMarker);

    std::string block;
    for (const std::string& line : lines) {
        // Lines are joined by line feeds with none after the last; replaceHostsBlock adds the
        // final one.
        if (!block.empty())
            block.push_back('\n');
        block += line;
    }
    return block;
}

std::string stripHostsBlock(std::string_view text)
{
    const std::size_t firstBegin = text.find(hostsBlockBeginMarker);
    if (firstBegin == std::string_view::npos)
        return std::string(text);
    // The search for the end marker starts after the first begin marker, so an end marker standing
    // before it is ignored.
    const std::size_t end = text.find(hostsBlockEndMarker, firstBegin + hostsBlockBeginMarker.size());
    if (end == std::string_view::npos)
        return std::string(text);
    // The begin marker nearest to the end marker opens the block: one left
    // over from a hand edit stays, and so do the lines after it.
    std::size_t begin = text.rfind(hostsBlockBeginMarker, end - hostsBlockBeginMarker.size());

    // The line feed ending the end-marker line leaves with the block.
    std::size_t cutEnd = end + hostsBlockEndMarker.size();
    if (cutEnd < text.size() && text[cutEnd] == '\n')
        ++cutEnd;
    // With an empty line before the block, one of its two line feeds leaves too: "a\n\n# BEGIN…"
    // keeps "a\n". This undoes the separator that replaceHostsBlock adds.
    if (begin >= 2 && text[begin - 1] == '\n' && text[begin - 2] == '\n')
        --begin;

    // The text before the block is joined directly to the text after it.
    std::string out(text.substr(0, begin));
    out.append(text.substr(cutEnd));
    return out;
}

std::optional<std::string> replaceHostsBlock(std::string_view text, std::string_view block)
{
    std::string updated = stripHostsBlock(text);
    if (!block.empty()) {
        // An empty file gets the block alone. A text ending in a line feed gets one more, a text
        // without gets two: "a\n" becomes "a\n\n", then the block and "\n".
        if (updated.empty())
            updated.assign(block);
        else
            updated.append(updated.back() == '\n' ? "\n" : "\n\n").append(block);
        updated.push_back('\n');
    }
    // When the same block already ends the file, the result equals the input and nothing is
    // returned, so the file is not rewritten.
    if (updated == text)
        return std::nullopt;
    return updated;
}

namespace MacSystemHardening {

bool updateHostsFile(const std::string& path, std::string_view block)
{
    // The file's metadata is read after its text; failing either step leaves the file untouched.
    const std::optional<std::string> text = readTextFile(path, maxSystemFileBytes, LinkAtPath::follow);
    struct stat info{};
    if (!text || ::stat(path.c_str(), &info) != 0)
        return false;

    const std::optional<std::string> updated = replaceHostsBlock(*text, block);
    if (!updated)
        return false;
    // The new file takes the old one's owner (only set when it differs from
    // the writer's own) and permission bits.
    std::optional<FileOwner> owner;
    // The owner is passed only when it differs from the effective user or group of this process.
    if (info.st_uid != ::geteuid() || info.st_gid != ::getegid())
        owner = FileOwner{info.st_uid, info.st_gid};
    // The mask 07777 keeps the permission bits together with the setuid, setgid and sticky bits,
    // and drops the file-type bits.
    return replaceFileAtomically(*updated, path, info.st_mode & 07777, owner);
}

} // namespace MacSystemHardening

} // namespace gorvan
