#pragma once

// The host match rule shared by every domain list of the filter: an entry,
// with spaces and tabs around it removed, matches a host when it is not empty
// and equals the host or the host ends with "." followed by it. The host is
// compared as given (callers normalise it); no case folding.
//
// DomainIndex answers the same question for a whole list without scanning
// it: a hash set of the trimmed entries, probed with the host and with every
// suffix that follows a "." and is no longer than the longest entry. That is
// exactly the rule above, at a cost that depends on the entry lengths only,
// never on the number of entries or the length of the host.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace gorvan {

namespace DNSRuleEngine {

// The entry with surrounding spaces and tabs (not line breaks) removed.
std::string_view trimDomainEntry(std::string_view entry);

bool matches(std::string_view host, std::string_view domain);

// True at the first entry that matches; false for an empty list.
template <class List>
bool matchesAny(const List& domains, std::string_view host)
{
    for (const auto& domain : domains)
        if (matches(host, domain))
            return true;
    return false;
}

} // namespace DNSRuleEngine

struct TransparentStringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// A hash set of texts that can be probed with string_views.
using TextSet = std::unordered_set<std::string, TransparentStringHash, std::equal_to<>>;

class DomainIndex {
public:
    DomainIndex() = default;

    template <class List>
    explicit DomainIndex(const List& domains)
    {
        std::size_t count = 0;
        for (const auto& domain : domains) {
            (void)domain;
            ++count;
        }
        entries_.reserve(count);
        for (const auto& domain : domains)
            add(domain);
    }

    void add(std::string_view domain);

    // The host match rule over every entry added.
    bool matches(std::string_view host) const;
    // Membership of the host itself, untrimmed and without suffixes.
    bool containsExactly(std::string_view host) const;
    // The longest entry that equals host or follows a "." in it, if any.
    std::string_view longestMatch(std::string_view host) const;

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    std::size_t longestEntry() const { return longest_; }

private:
    TextSet entries_;
    std::size_t longest_ = 0;
};

// Up to 64 domain lists in one hash index: each entry carries the set of
// lists that hold it, so a host is probed once per suffix for all of them
// together instead of once per suffix and list.
class DomainListSet {
public:
    static constexpr unsigned capacity = 64;

    // Adds the entry (trimmed as the host match rule trims) to list number
    // `list` (< capacity); empty entries are ignored.
    void add(std::string_view domain, unsigned list);

    // Bit i is set when the host match rule holds for an entry of list i;
    // lists in `exactLists` count only an entry equal to the whole host.
    std::uint64_t matches(std::string_view host, std::uint64_t exactLists = 0) const;

    bool empty() const { return entries_.empty(); }

private:
    std::unordered_map<std::string, std::uint64_t, TransparentStringHash, std::equal_to<>> entries_;
    std::size_t longest_ = 0;
};

} // namespace gorvan
