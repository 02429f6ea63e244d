#pragma once

// Applies the crisis-phrase detector to a web address a child opens: the
// search words of its query are judged strictly, the words of its path
// leniently. Crisis-help sites are never judged, and on trusted reference,
// health and news sites only the search words count. Pure and thread-safe.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "filtering/crisis-phrase-detector.h"

namespace gorvan::CrisisSearchExtractor {

// A text to judge: search words are strict, path words are not.
struct Candidate {
    std::string text;
    bool strict = false;

    bool operator==(const Candidate&) const = default;
};

// The search words of the address's query: the values of the search items
// ("q", "query", ...), "+" read as a space, joined with spaces.
std::optional<std::string> searchText(std::string_view address);
// The decoded path when it has at least 4 characters.
std::optional<std::string> pathText(std::string_view address);

std::optional<CrisisPhraseDetector::Verdict> verdict(std::string_view address);
std::optional<CrisisPhraseDetector::Signal> signal(std::string_view address);
std::optional<CrisisPhraseDetector::Topic> topic(std::string_view address);

// At most two, search text first.
std::vector<Candidate> candidates(std::string_view address);
// For a lower-case host without outer dots.
bool isTrustedInfoHost(std::string_view host);

// The query-item names that carry search words, lower case, in order.
std::span<const std::string_view> searchQueryNames();
std::span<const std::string_view> helpSiteDomains();
std::span<const std::string_view> trustedInfoDomains();

} // namespace gorvan::CrisisSearchExtractor
