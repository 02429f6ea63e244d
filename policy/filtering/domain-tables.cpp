/*
 * Builds and queries the built-in tables. Each BuiltinList value maps through dataOf to its data
 * span, and indexes() turns every span into one DomainIndex, stored at the enumerator's number.
 * matchesBuiltin asks one index per call: by equality for the three exact tables, by the host
 * match rule for the rest. BuiltinMatches instead loads every entry of every list into one
 * DomainListSet tagged with its list number, so one call yields a bitmask of all matching lists.
 * The remaining predicates first normalise dots with joinedLabels or split labels by hand, then
 * test suffixes against the small word tables.
 */
#include "filtering/domain-tables.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>

#include "filtering/domain-data.h"
#include "filtering/unicode-text.h"

namespace gorvan::DNSRuleEngine {

namespace {

// This assumes the enumerators run from 0 without gaps and that youtubeRewriteHosts is the last
// one, giving 20. A list added after it would be missing from indexes() and BuiltinMatches until
// this is changed.
constexpr std::size_t listCount = static_cast<std::size_t>(BuiltinList::youtubeRewriteHosts) + 1;

// The switch names every enumerator. The empty span at the end is reached only for a value outside
// the enum.
std::span<const std::string_view> dataOf(BuiltinList list)
{
    switch (list) {
    case BuiltinList::alwaysAllowedDomains: return DomainData::alwaysAllowedDomains;
    case BuiltinList::privateRelayHosts: return DomainData::privateRelayHosts;
    case BuiltinList::builtinNoiseSuffixes: return DomainData::builtinNoiseSuffixes;
    case BuiltinList::ipLoggerDoxxingDomains: return DomainData::ipLoggerDoxxingDomains;
    case BuiltinList::builtinBypassDomains: return DomainData::builtinBypassDomains;
    case BuiltinList::imageThumbnailHosts: return DomainData::imageThumbnailHosts;
    case BuiltinList::explicitContentSubdomains: return DomainData::explicitContentSubdomains;
    case BuiltinList::educationalDomains: return DomainData::educationalDomains;
    case BuiltinList::blogHostingDomains: return DomainData::blogHostingDomains;
    case BuiltinList::adultDomains: return DomainData::adultDomains;
    case BuiltinList::violenceDomains: return DomainData::violenceDomains;
    case BuiltinList::hateDomains: return DomainData::hateDomains;
    case BuiltinList::drugsDomains: return DomainData::drugsDomains;
    case BuiltinList::selfharmDomains: return DomainData::selfharmDomains;
    case BuiltinList::strangersDomains: return DomainData::strangersDomains;
    case BuiltinList::gamblingDomains: return DomainData::gamblingDomains;
    case BuiltinList::weaponsDomains: return DomainData::weaponsDomains;
    case BuiltinList::shoppingDomains: return DomainData::shoppingDomains;
    case BuiltinList::uncensoredSearchEngines: return DomainData::uncensoredSearchEngines;
    case BuiltinList::youtubeRewriteHosts: return DomainData::youtubeRewriteHosts;
    }
    return {};
}

// This is the single source for which lists use equality. matchesBuiltin uses it directly, and
// BuiltinMatches turns it into a bitmask, so both paths agree.
bool isExactTable(BuiltinList list)
{
    return list == BuiltinList::privateRelayHosts || list == BuiltinList::blogHostingDomains
        || list == BuiltinList::youtubeRewriteHosts;
}

const std::array<DomainIndex, listCount>& indexes()
{
    // Slot i holds the index for enumerator i, which is why builtinIndex can look a list up by
    // casting it to size_t.
    static const std::array<DomainIndex, listCount> built = [] {
        std::array<DomainIndex, listCount> out;
        for (std::size_t i = 0; i < listCount; ++i)
            out[i] = DomainIndex(dataOf(static_cast<BuiltinList>(i)));
        return out;
    }();
    return built;
}

// Reserves for every word up front. A duplicate word is simply not inserted a second time by
// emplace.
TextSet textSet(std::initializer_list<std::string_view> words)
{
    TextSet out;
    out.reserve(words.size());
    for (std::string_view word : words)
        out.emplace(word);
    return out;
}

constexpr std::array<std::string_view, 3> googleServiceLabelList{"scholar", "news", "books"};
constexpr std::array<std::string_view, 3> googleCountrySecondLabelList{"co", "com", "org"};
// Compared only with the last label in isEducational, as the fallback when no listed suffix
// decides.
constexpr std::array<std::string_view, 4> educationalTopLevelDomainList{"edu", "gov", "int", "mil"};
// Final label pairs under which rootDisplayDomain keeps three labels instead of two.
constexpr std::array<std::string_view, 8> displaySecondLevelSuffixList{
    "co.uk", "com.pl", "net.pl", "org.pl", "edu.pl", "gov.pl", "com.au", "co.jp"};

template <class List>
bool contains(const List& list, std::string_view text)
{
    for (std::string_view entry : list)
        if (entry == text)
            return true;
    return false;
}

// The host's labels joined with "." after dropping empty ones (a leading,
// trailing or doubled dot). Borrows the host when it has none, the usual case.
std::string_view joinedLabels(std::string_view host, std::string& storage)
{
    // The fast path returns the host itself, and storage stays untouched.
    if (!host.empty() && host.front() != '.' && host.back() != '.' && host.find("..") == std::string_view::npos)
        return host;
    storage.clear();
    std::size_t p = 0;
    while (p < host.size()) {
        // Mapping npos to the end lets the last label be copied like the others. Example: "..a.b."
        // is stored as "a.b".
        const std::size_t dot = std::min(host.find('.', p), host.size());
        if (dot > p) {
            if (!storage.empty())
                storage += '.';
            storage.append(host.substr(p, dot - p));
        }
        // After the last label p goes past the end by one, which ends the loop.
        p = dot + 1;
    }
    return storage;
}

} // namespace

std::span<const std::string_view> builtinList(BuiltinList list) { return dataOf(list); }

const DomainIndex& builtinIndex(BuiltinList list) { return indexes()[static_cast<std::size_t>(list)]; }

bool matchesBuiltin(BuiltinList list, std::string_view host)
{
    const DomainIndex& index = builtinIndex(list);
    // An index built from a list answers both questions. Only the choice of lookup differs.
    return isExactTable(list) ? index.containsExactly(host) : index.matches(host);
}

BuiltinMatches::BuiltinMatches(std::string_view host)
{
    // Bit i is set for each exact table. With the current enum that is bits 1, 8 and 19.
    static const std::uint64_t exactLists = [] {
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < listCount; ++i)
            if (isExactTable(static_cast<BuiltinList>(i)))
                bits |= std::uint64_t{1} << i;
        return bits;
    }();
    // An entry that appears in several lists is added once per list, so one suffix can set several
    // bits.
    static const DomainListSet all = [] {
        static_assert(listCount <= DomainListSet::capacity);
        DomainListSet set;
        for (std::size_t i = 0; i < listCount; ++i)
            for (std::string_view entry : dataOf(static_cast<BuiltinList>(i)))
                set.add(entry, static_cast<unsigned>(i));
        return set;
    }();
    // The mask names the same exact tables that matchesBuiltin tests by equality. Each set bit of
    // the result is a list number, which has() reads back.
    bits_ = all.matches(host, exactLists);
}

std::optional<BuiltinList> categoryList(std::string_view category)
{
    // The lookup is exact and case-sensitive, so "Adult" or any word not in this table yields
    // nullopt.
    static constexpr std::array<std::pair<std::string_view, BuiltinList>, 9> lists{{
        {"adult", BuiltinList::adultDomains},
        {"violence", BuiltinList::violenceDomains},
        {"hate", BuiltinList::hateDomains},
        {"drugs", BuiltinList::drugsDomains},
        {"selfharm", BuiltinList::selfharmDomains},
        {"strangers", BuiltinList::strangersDomains},
        {"gambling", BuiltinList::gamblingDomains},
        {"weapons", BuiltinList::weaponsDomains},
        {"shopping", BuiltinList::shoppingDomains},
    }};
    for (const auto& [name, list] : lists)
        if (name == category)
            return list;
    return std::nullopt;
}

// These return the raw entries in data order, not the index.
std::span<const std::string_view> explicitContentSubdomains() { return DomainData::explicitContentSubdomains; }
std::span<const std::string_view> educationalDomains() { return DomainData::educationalDomains; }
std::span<const std::string_view> adultDomains() { return DomainData::adultDomains; }
std::span<const std::string_view> violenceDomains() { return DomainData::violenceDomains; }
std::span<const std::string_view> hateDomains() { return DomainData::hateDomains; }
std::span<const std::string_view> drugsDomains() { return DomainData::drugsDomains; }
std::span<const std::string_view> selfharmDomains() { return DomainData::selfharmDomains; }
std::span<const std::string_view> strangersDomains() { return DomainData::strangersDomains; }
std::span<const std::string_view> gamblingDomains() { return DomainData::gamblingDomains; }
std::span<const std::string_view> weaponsDomains() { return DomainData::weaponsDomains; }
std::span<const std::string_view> shoppingDomains() { return DomainData::shoppingDomains; }

const TextSet& enforceableChannelServiceIds()
{
    static const TextSet ids = textSet({"gamechat", "searchengines", "vpn", "tor", "aloha"});
    return ids;
}

const std::map<std::string, std::vector<std::string>>& categoryBundleIds()
{
    // Keyed by category word. Only three categories have bundle ids here, and any other key is
    // simply absent from the map.
    static const std::map<std::string, std::vector<std::string>> ids{
        {"strangers",
         {"tv.ome", "com.ometv.app", "co.monkey.ios", "com.hyperconnect.azar", "me.tellonym.Tellonym", "com.ngl.app"}},
        {"gambling",
         {"pl.sts.zakladybukmacherskie", "pl.efortuna.mobile", "ro.superbet.sport", "fr.betclic.sport", "pl.lvbet.app",
          "pl.totalizator.lotto"}},
        {"drugs", {"com.weedmaps.weedmaps", "com.leafly.leafly"}},
    };
    return ids;
}

const TextSet& googleHostPrefixLabels()
{
    static const TextSet labels = textSet({"www", "m", "images", "video", "videos", "encrypted", "lens"});
    return labels;
}

std::span<const std::string_view> googleServiceLabels() { return googleServiceLabelList; }
std::span<const std::string_view> googleCountrySecondLabels() { return googleCountrySecondLabelList; }
std::span<const std::string_view> educationalTopLevelDomains() { return educationalTopLevelDomainList; }
std::span<const std::string_view> displaySecondLevelSuffixes() { return displaySecondLevelSuffixList; }

bool isNoise(std::string_view host, const DynamicRules* dynamicRules)
{
    // The built-in suffixes are checked first. A null dynamicRules means only the built-in list
    // applies.
    if (matchesBuiltin(BuiltinList::builtinNoiseSuffixes, host))
        return true;
    return dynamicRules != nullptr && matchesAny(dynamicRules->noiseSuffixes, host);
}

bool isEducational(std::string_view host)
{
    // storage must outlive text, because text may point into it.
    std::string storage;
    const std::string_view text = joinedLabels(host, storage);
    const std::size_t firstDot = text.find('.');
    if (firstDot == std::string_view::npos)
        return false; // fewer than two labels
    const std::size_t lastDot = text.rfind('.');
    const DomainIndex& educational = builtinIndex(BuiltinList::educationalDomains);
    const DomainIndex& blogs = builtinIndex(BuiltinList::blogHostingDomains);

    // The first listed suffix of two or more labels, longest first, decides.
    // Absent: this suffix is not listed, try the next shorter one.
    auto decides = [&](std::size_t start) -> std::optional<bool> {
        const std::string_view suffix = text.substr(start);
        if (!educational.containsExactly(suffix))
            return std::nullopt;
        if (blogs.containsExactly(suffix))
            return start == 0 || (start == firstDot + 1 && text.substr(0, firstDot) == "www");
        return true;
    };
    // Suffixes longer than the longest entry cannot be listed: skipping them
    // keeps a name of thousands of labels linear without changing the answer.
    const std::size_t longest = educational.longestEntry();
    // The whole name is tried only when it is short enough to be an entry. The loop below only
    // looks at suffixes that follow a dot.
    if (text.size() <= longest)
        if (const auto decision = decides(0))
            return *decision;
    // Example: for a text of 30 bytes and a longest entry of 10, the scan starts at byte 19. The
    // first dot found there yields a suffix of at most 10 bytes.
    const std::size_t scanFrom = text.size() > longest + 1 ? text.size() - longest - 1 : 0;
    // Stopping before lastDot keeps every suffix tried at two or more labels.
    for (std::size_t dot = text.find('.', scanFrom); dot < lastDot; dot = text.find('.', dot + 1))
        if (const auto decision = decides(dot + 1))
            return *decision;
    // No listed suffix decided, so the final label alone settles it. Example: "x.edu" is true
    // here.
    return contains(educationalTopLevelDomainList, text.substr(lastDot + 1));
}

bool isGoogleSearch(std::string_view host)
{
    if (const auto dot = host.find('.'); dot != std::string_view::npos) {
        if (googleHostPrefixLabels().contains(host.substr(0, dot)))
            host.remove_prefix(dot + 1);
    }
    constexpr std::string_view google = "google.";
    if (!host.starts_with(google))
        return false;
    host.remove_prefix(google.size());

    std::array<std::string_view, 2> pieces;
    std::size_t count = 0;
    std::size_t p = 0;
    // Empty labels are skipped. A third non-empty label rejects the host at once, so
    // "google.com.br.x" is false.
    while (p < host.size()) {
        const std::size_t dot = std::min(host.find('.', p), host.size());
        if (dot > p) {
            if (count == pieces.size())
                return false;
            pieces[count++] = host.substr(p, dot - p);
        }
        p = dot + 1;
    }
    // Label length is counted with unicode::characterCount rather than in bytes. "com" counts 3
    // and passes. With no labels at all, for example "google.", the count is 0 and the host is
    // rejected.
    if (count == 1) {
        const std::size_t n = unicode::characterCount(pieces[0]);
        return n >= 2 && n <= 4;
    }
    return count == 2 && contains(googleCountrySecondLabelList, pieces[0]) && unicode::characterCount(pieces[1]) == 2;
}

bool isBlockedSearchHost(std::string_view host, bool safeSearch)
{
    if (!safeSearch && isGoogleSearch(host))
        return true;
    const auto dot = host.find('.');
    // Example: "scholar.google.com" fails isGoogleSearch, because "scholar" is not a prefix label.
    // Its remainder "google.com" passes, so it is blocked even with safeSearch on.
    return dot != std::string_view::npos && contains(googleServiceLabelList, host.substr(0, dot))
        && isGoogleSearch(host.substr(dot + 1));
}

bool isYouTubeRewriteHost(std::string_view host)
{
    return matchesBuiltin(BuiltinList::youtubeRewriteHosts, host);
}

std::string rootDisplayDomain(std::string_view host)
{
    if (host.starts_with("www."))
        host.remove_prefix(4);
    std::string storage;
    const std::string_view text = joinedLabels(host, storage);
    // The last two and three labels, when there are more than two.
    const std::size_t last = text.rfind('.');
    const std::size_t second = last == std::string_view::npos || last == 0 ? std::string_view::npos : text.rfind('.', last - 1);
    if (second == std::string_view::npos)
        return std::string(host);
    const std::string_view pair = text.substr(second + 1);
    // Example: "a.b.example.com" gives "example.com".
    if (!contains(displaySecondLevelSuffixList, pair))
        return std::string(pair);
    const std::size_t third = second == 0 ? std::string_view::npos : text.rfind('.', second - 1);
    // Example: "shop.example.co.uk" ends in the listed "co.uk", so the result is "example.co.uk".
    // With only three labels in total, third is npos and the whole text is kept.
    return std::string(third == std::string_view::npos ? text : text.substr(third + 1));
}

bool lockAllEnforcedBySystem(bool lockAllAppsAllowed, const std::optional<std::string>& authorizationStatus)
{
    // An absent status compares unequal to "approved", so the result is false.
    return lockAllAppsAllowed && authorizationStatus == "approved";
}

bool closedModeEnforcedBySystem(bool closedModeActive, const std::optional<std::string>& authorizationStatus)
{
    return closedModeActive && authorizationStatus == "approved";
}

} // namespace gorvan::DNSRuleEngine
