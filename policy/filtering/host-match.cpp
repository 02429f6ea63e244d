/*
 * Implements the host match rule and two hash indexes that apply it. The free functions trim an
 * entry and test one host against it. DomainIndex and DomainListSet store trimmed entries and the
 * length of the longest one. forEachCandidateSuffix then limits each lookup to the whole host and
 * the dot-suffixes short enough to equal a stored entry. Entries must be added before queries;
 * longest_ only grows, so an index built in several rounds stays exact.
 */
#include "filtering/host-match.h"

namespace gorvan {

namespace {

// The start of every suffix of host that could equal an entry no longer than
// `longest`: the whole host, then each position after a "." whose suffix is
// short enough; the dots before those are never read.
template <class Visit>
bool forEachCandidateSuffix(std::string_view host, std::size_t longest, Visit&& visit)
{
    // The whole host is the only candidate with no dot before it; `true` tells the visitor it is
    // the whole host.
    if (host.size() <= longest && visit(host, true))
        return true;
    // A dot at p leaves a suffix of size - p - 1 bytes, so only p >= size - longest - 1 can
    // qualify. Example: "a.b.example" (11 bytes) with longest 7 starts at 3, whose dot yields
    // "example".
    const std::size_t start = host.size() > longest + 1 ? host.size() - longest - 1 : 0;
    // Left to right means longer suffixes come first, so the first hit of a visitor that stops is
    // the longest.
    for (std::size_t p = start; p < host.size(); ++p)
        if (host[p] == '.' && visit(host.substr(p + 1), false))
            return true;
    return false;
}

} // namespace

namespace DNSRuleEngine {

std::string_view trimDomainEntry(std::string_view entry)
{
    const auto first = entry.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = entry.find_last_not_of(" \t");
    // Both bounds come from non-blank characters, so last >= first and the length is at least one.
    return entry.substr(first, last - first + 1);
}

bool matches(std::string_view host, std::string_view domain)
{
    const std::string_view entry = trimDomainEntry(domain);
    if (entry.empty())
        return false;
    if (host == entry)
        return true;
    // The size test keeps the index in range and rejects an equal-length mismatch. Example:
    // "ads.example.com" against "example.com" checks host[3], a dot, and matches; "badexample.com"
    // fails on 'd'.
    return host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.';
}

} // namespace DNSRuleEngine

void DomainIndex::add(std::string_view domain)
{
    const std::string_view entry = DNSRuleEngine::trimDomainEntry(domain);
    if (entry.empty())
        return;
    // The set stores its own copy; adding a duplicate leaves one entry but may still update
    // longest_.
    entries_.emplace(entry);
    if (entry.size() > longest_)
        longest_ = entry.size();
}

bool DomainIndex::containsExactly(std::string_view host) const
{
    return entries_.find(host) != entries_.end();
}

std::string_view DomainIndex::longestMatch(std::string_view host) const
{
    std::string_view match;
    if (entries_.empty())
        return match;
    // Returning true on the first hit stops the walk, which by the visiting order is the longest
    // matching entry.
    forEachCandidateSuffix(host, longest_, [&](std::string_view suffix, bool) {
        const auto found = entries_.find(suffix);
        if (found == entries_.end())
            return false;
        match = *found;
        return true;
    });
    return match;
}

bool DomainIndex::matches(std::string_view host) const
{
    return !longestMatch(host).empty();
}

void DomainListSet::add(std::string_view domain, unsigned list)
{
    const std::string_view entry = DNSRuleEngine::trimDomainEntry(domain);
    if (entry.empty() || list >= capacity)
        return;
    // One map item per text: the same entry in several lists shares the item and gains one bit per
    // list.
    auto found = entries_.find(entry);
    if (found == entries_.end())
        found = entries_.emplace(std::string(entry), 0).first;
    found->second |= std::uint64_t{1} << list;
    if (entry.size() > longest_)
        longest_ = entry.size();
}

std::uint64_t DomainListSet::matches(std::string_view host, std::uint64_t exactLists) const
{
    std::uint64_t bits = 0;
    if (entries_.empty())
        return bits;
    // The visitor always returns false, so every candidate suffix is probed and all lists' bits
    // accumulate. Example: an entry in lists 0 and 1 (0b11) with exactLists 0b10 contributes 0b01
    // for "ads.example.com", and 0b11 only when the host equals the entry.
    forEachCandidateSuffix(host, longest_, [&](std::string_view suffix, bool whole) {
        const auto found = entries_.find(suffix);
        if (found != entries_.end())
            bits |= whole ? found->second : found->second & ~exactLists;
        return false;
    });
    return bits;
}

} // namespace gorvan
