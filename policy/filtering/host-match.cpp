#include "filtering/host-match.h"

namespace gorvan {

namespace DNSRuleEngine {

std::string_view trimDomainEntry(std::string_view entry)
{
    const auto first = entry.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = entry.find_last_not_of(" \t");
    return entry.substr(first, last - first + 1);
}

bool matches(std::string_view host, std::string_view domain)
{
    const std::string_view entry = trimDomainEntry(domain);
    if (entry.empty())
        return false;
    if (host == entry)
        return true;
    return host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.';
}

} // namespace DNSRuleEngine

void DomainIndex::add(std::string_view domain)
{
    const std::string_view entry = DNSRuleEngine::trimDomainEntry(domain);
    if (entry.empty())
        return;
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
    if (entries_.empty())
        return {};
    if (host.size() <= longest_ && containsExactly(host))
        return *entries_.find(host);
    // Only a "." at index p with host.size() - p - 1 <= longest_ can start a
    // suffix short enough to be an entry; the dots before it are never read.
    const std::size_t start = host.size() > longest_ + 1 ? host.size() - longest_ - 1 : 0;
    for (std::size_t p = start; p < host.size(); ++p) {
        if (host[p] != '.')
            continue;
        const auto found = entries_.find(host.substr(p + 1));
        if (found != entries_.end())
            return *found;
    }
    return {};
}

bool DomainIndex::matches(std::string_view host) const
{
    return !longestMatch(host).empty();
}

} // namespace gorvan
