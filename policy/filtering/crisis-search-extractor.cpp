/*
 * Turns a web address a child opens into texts for the crisis-phrase detector and returns that
 * detector's judgement. `candidates` parses the address and yields nothing for help-site hosts.
 * Otherwise it takes the joined search-item values as a strict text and, unless the host is a
 * trusted info site, the decoded path as a lenient one. `verdict`, `signal` and `topic` each call
 * `candidates` again and scan its texts in order. No state is shared between calls except the name
 * set, which is built once.
 */
#include "filtering/crisis-search-extractor.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "filtering/domain-data.h"
#include "filtering/host-match.h"
#include "filtering/unicode-text.h"
#include "filtering/url-query.h"

namespace gorvan {

namespace CrisisSearchExtractor {

namespace {

using CrisisPhraseDetector::Verdict;

constexpr std::array<std::string_view, 9> queryNames = {
    "q", "query", "search_query", "p", "text", "wd", "k", "search", "keywords",
};

const std::unordered_set<std::string_view>& queryNameSet()
{
    // A function-local static is built once, on the first call, and C++ makes that initialisation
    // thread-safe.
    static const std::unordered_set<std::string_view> set(queryNames.begin(), queryNames.end());
    return set;
}

constexpr std::size_t minimumPathLength = 4;

// For example, "..example.com." gives "example.com", and a host made only of dots gives "".
std::string trimDots(std::string text)
{
    const auto first = text.find_first_not_of('.');
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of('.');
    return text.substr(first, last - first + 1);
}

std::optional<std::string> pathTextOf(const WebAddress& address)
{
    // Paths are often encoded twice by the pages that build them.
    auto path = percentDecodeOrKeep(address.path);
    // The length is counted in characters after decoding, not in bytes, so a 3-character path
    // yields nothing.
    if (unicode::characterCount(path) < minimumPathLength)
        return std::nullopt;
    return path;
}

std::optional<std::string> searchTextOf(const WebAddress& address)
{
    const auto items = address.queryItems();
    if (!items || items->empty())
        return std::nullopt;
    // This stays absent when no item matches, while a matching item with an empty value gives "".
    std::optional<std::string> joined;
    for (const auto& item : *items) {
        // Item names are lowered before lookup, so "Q" matches "q"; items without a value are
        // skipped.
        if (!item.value || !queryNameSet().count(unicode::toLower(item.name)))
            continue;
        auto value = *item.value;
        std::replace(value.begin(), value.end(), '+', ' ');
        if (joined)
            *joined += ' ';
        else
            joined.emplace();
        *joined += value;
    }
    return joined;
}

} // namespace

std::span<const std::string_view> searchQueryNames() { return queryNames; }
std::span<const std::string_view> helpSiteDomains() { return DomainData::helpSiteDomains; }
std::span<const std::string_view> trustedInfoDomains() { return DomainData::trustedInfoDomains; }

std::optional<std::string> searchText(std::string_view address)
{
    const auto parsed = WebAddress::parse(address);
    return parsed ? searchTextOf(*parsed) : std::nullopt;
}

std::optional<std::string> pathText(std::string_view address)
{
    const auto parsed = WebAddress::parse(address);
    return parsed ? pathTextOf(*parsed) : std::nullopt;
}

bool isTrustedInfoHost(std::string_view host)
{
    if (!DNSRuleEngine::matchesAny(trustedInfoDomains(), host))
        return false;
    // Question-and-answer and forum sections carry what people write, not
    // what editors checked.
    return !host.starts_with("zapytaj.") && !host.starts_with("forum.");
}

std::vector<Candidate> candidates(std::string_view address)
{
    const auto parsed = WebAddress::parse(address);
    if (!parsed)
        return {};
    // A missing host becomes "". Lowering and trimming here meet the input rule of
    // isTrustedInfoHost.
    const auto host = trimDots(unicode::toLower(parsed->host.value_or("")));
    if (DNSRuleEngine::matchesAny(helpSiteDomains(), host))
        return {};

    std::vector<Candidate> found;
    if (auto search = searchTextOf(*parsed))
        found.push_back({std::move(*search), true});
    // On trusted hosts the search text is still judged; only the path is dropped.
    if (isTrustedInfoHost(host))
        return found;
    if (auto path = pathTextOf(*parsed))
        found.push_back({std::move(*path), false});
    return found;
}

std::optional<Verdict> verdict(std::string_view address)
{
    // The result is stopPage if any text gives it, else signalOnly if any does, else nothing,
    // because an absent `first` is overwritten by later judgements.
    std::optional<Verdict> first;
    for (const auto& candidate : candidates(address)) {
        const auto judged = CrisisPhraseDetector::verdict(candidate.text, candidate.strict);
        if (judged == Verdict::stopPage)
            return Verdict::stopPage;
        if (!first)
            first = judged;
    }
    return first;
}

std::optional<CrisisPhraseDetector::Signal> signal(std::string_view address)
{
    // Any verdict, signalOnly included, counts as a self-harm signal.
    if (verdict(address))
        return CrisisPhraseDetector::Signal::selfharm;
    return std::nullopt;
}

std::optional<CrisisPhraseDetector::Topic> topic(std::string_view address)
{
    for (const auto& candidate : candidates(address))
        if (auto found = CrisisPhraseDetector::topic(candidate.text, candidate.strict))
            return found;
    return std::nullopt;
}

} // namespace CrisisSearchExtractor

} // namespace gorvan
