#pragma once

// The obfuscated-keyword detector: catches host names that spell a blocked
// keyword in disguise (letters split by dashes, digits and symbols for
// letters, doubled letters, a dropped vowel, look-alike letters of other
// scripts, Punycode, a keyword split over several dash-separated pieces). It
// looks at the host name alone and gives the category of the first keyword it
// finds.
//
// Keywords come in three kinds, each a built-in table widened by the rule set:
// stems (found anywhere in a label, in many disguises), tokens (whole
// dash-separated pieces only) and safe words (harmless words holding a stem or
// token, masked out before any matching).

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "filtering/dynamic-rules.h"
#include "filtering/host-folding.h"

namespace gorvan::ObfuscationDetector {

struct BuiltinKeyword {
    std::string_view keyword;
    std::string_view category;

    bool operator==(const BuiltinKeyword&) const = default;
};

extern const std::array<BuiltinKeyword, 52> builtinStems;
extern const std::array<BuiltinKeyword, 22> builtinTokens;
extern const std::array<std::string_view, 61> builtinSafeWords;

// The working keyword lists of one rule set (built-in entries first) with
// everything about them that does not depend on the host worked out once:
// stem variants, lengths, companions. Immutable, shared by all threads.
struct PreparedKeywords;

// The prepared lists for a rule set (absent: the built-in lists alone). The
// last rule set's lists are kept, so calling this on every query prepares a
// rule set once, not once per query. A caller holding a rule set for long may
// as well keep the result beside it.
std::shared_ptr<const PreparedKeywords> prepareKeywords(const DynamicRules* dynamicRules);

// The category of the first keyword found in the host, or absent. A rule set
// whose obfuscation shield is off turns the detector off; without a rule set
// it runs on the built-in lists. Never fails.
std::optional<std::string> detectCategory(std::string_view host, const DynamicRules* dynamicRules);

// The same search with lists prepared before (the shield switch is the
// caller's business here).
std::optional<std::string> detectCategory(std::string_view host, const PreparedKeywords& keywords);

} // namespace gorvan::ObfuscationDetector
