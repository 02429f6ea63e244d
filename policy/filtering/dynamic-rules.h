#pragma once

// The rule set that the service delivers at run time. It widens the built-in
// tables (more domains per category, catalog changes, more keywords) and may
// replace the safe-search addresses; it never replaces a built-in table.
//
// Reading is lenient key by key: a missing, null or mistyped key takes its
// default and never spoils another key. Only a document that is not a JSON
// object is refused. The nested safe-search overrides are read strictly
// inside: one non-text address drops the whole object.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/policy-coding.h"

namespace gorvan {

// One stem of the obfuscated-keyword detector with its category.
struct DynamicKeywordStem {
    std::string stem;
    std::string category;

    bool operator==(const DynamicKeywordStem&) const = default;
};

// One whole-word token of the obfuscated-keyword detector with its category.
struct DynamicKeywordToken {
    std::string token;
    std::string category;

    bool operator==(const DynamicKeywordToken&) const = default;
};

// The twelve address texts exactly as the service may send them.
struct DynamicSafeSearchAddresses {
    std::optional<std::string> googleSafeIPv4;
    std::optional<std::string> googleSafeIPv6;
    std::optional<std::string> youtubeStrictIPv4;
    std::optional<std::string> youtubeStrictIPv6;
    std::optional<std::string> youtubeModerateIPv4;
    std::optional<std::string> youtubeModerateIPv6;
    std::optional<std::string> bingSafeIPv4;
    std::optional<std::string> bingSafeIPv6;
    std::optional<std::string> ddgSafeIPv4;
    std::optional<std::string> braveSafeIPv4;
    std::optional<std::string> yandexSafeIPv4;
    std::optional<std::string> pixabaySafeIPv4;

    bool operator==(const DynamicSafeSearchAddresses&) const = default;
};

// Replacement safe-search addresses. Texts are kept as received; only
// parseIPv4 / parseIPv6 give them meaning. Creating a value (from fields or
// from JSON) swaps three addresses that older service versions still send for
// their current ones.
struct DynamicSafeSearchIPs : DynamicSafeSearchAddresses {
    DynamicSafeSearchIPs() = default;
    explicit DynamicSafeSearchIPs(DynamicSafeSearchAddresses fields);

    bool operator==(const DynamicSafeSearchIPs&) const = default;

    // Absent for absent, blank or unparsable text; white space and line
    // breaks around the address are ignored; the family must match.
    static std::optional<std::array<std::uint8_t, 4>> parseIPv4(const std::optional<std::string>& text);
    static std::optional<std::array<std::uint8_t, 16>> parseIPv6(const std::optional<std::string>& text);
};

struct DynamicRules {
    std::int64_t version = 1;
    bool upstreamAdultFilterEnabled = true;
    bool bypassAdultFilterForTrusted = true;
    bool obfuscationShieldEnabled = true;
    std::vector<std::string> trustedDomains;
    std::vector<std::string> untrustedDomains;
    std::map<std::string, std::vector<std::string>> blockedByCategory;
    std::vector<std::string> explicitGalleryDomains;
    std::vector<std::string> imageSearchDomains;
    std::vector<std::string> bypassDomains;
    std::vector<std::string> noiseSuffixes;
    std::map<std::string, std::vector<std::string>> serviceDomainsAdd;
    std::map<std::string, std::vector<std::string>> serviceDomainsRemove;
    std::map<std::string, std::vector<std::string>> serviceBundleIdsAdd;
    std::map<std::string, std::vector<std::string>> serviceBundleIdsRemove;
    std::vector<DynamicKeywordStem> keywordStems;
    std::vector<DynamicKeywordToken> keywordTokens;
    std::vector<std::string> safeWords;
    std::optional<DynamicSafeSearchIPs> safeSearchIPs;

    bool operator==(const DynamicRules&) const = default;

    // The list of one category of blockedByCategory, or an empty list.
    const std::vector<std::string>& blockedList(const std::string& category) const;
};

// Strict readers: a record with a missing or mistyped key throws DecodeError.
GORVAN_DECLARE_CODING(DynamicKeywordStem)
GORVAN_DECLARE_CODING(DynamicKeywordToken)
// Throws DecodeError for a non-object or for a key holding a non-text value.
GORVAN_DECLARE_CODING(DynamicSafeSearchIPs)
// Throws DecodeError only when the value is not a JSON object.
GORVAN_DECLARE_CODING(DynamicRules)

} // namespace gorvan
