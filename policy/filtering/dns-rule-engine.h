#pragma once

// The heart of the filter: one queried host name in, one DNSDecision out,
// from the child's policy, the service's rule set, the moment and the
// calendar. Pure: the same inputs always give the same decision.
//
// The decision runs for every DNS query of the machine, so the lists it
// consults are indexed once, when a policy or a rule set is taken into use
// (PreparedPolicy, PreparedRules), never per query. The overload taking plain
// values indexes on the spot and suits callers that decide once.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "filtering/dns-decision.h"
#include "filtering/domain-tables.h"
#include "filtering/dynamic-rules.h"
#include "filtering/host-match.h"
#include "filtering/obfuscation-detector.h"
#include "model/calendar.h"
#include "model/policy.h"

namespace gorvan {

// A policy with its domain lists indexed and its service and category lists
// as sets.
class PreparedPolicy {
public:
    explicit PreparedPolicy(std::shared_ptr<const Policy> policy);
    explicit PreparedPolicy(Policy policy);

    const Policy& policy() const { return *m_policy; }
    const DomainIndex& allowedDomains() const { return m_allowed; }
    const DomainIndex& blockedDomains() const { return m_blocked; }
    bool blocksService(std::string_view id) const { return m_blockedServices.contains(id); }
    bool blocksCategory(std::string_view category) const { return m_blockedCategories.contains(category); }
    // Whether the parent blocked the category whose built-in list this is.
    bool blocksCategoryList(DNSRuleEngine::BuiltinList list) const
    {
        return (m_blockedCategoryLists >> static_cast<unsigned>(list)) & 1;
    }
    bool blocksSearchEngines() const { return m_blocksSearchEngines; }

private:
    std::shared_ptr<const Policy> m_policy;
    DomainIndex m_allowed;
    DomainIndex m_blocked;
    TextSet m_blockedServices;
    TextSet m_blockedCategories;
    std::uint64_t m_blockedCategoryLists = 0;
    bool m_blocksSearchEngines = false;
};

// A rule set with its domain lists in one index and its keywords prepared.
class PreparedRules {
public:
    enum class List : unsigned { trusted, untrusted, explicitGallery, imageSearch, bypass, noise, firstCategory };

    // The rule set's lists that one host matches, worked out once per host.
    class Matches {
    public:
        bool has(List list) const { return (m_bits >> static_cast<unsigned>(list)) & 1; }
        // The host match rule over blockedByCategory[category]; false when absent.
        bool inCategory(std::string_view category) const;

    private:
        friend class PreparedRules;
        Matches(const PreparedRules& rules, std::string_view host);
        const PreparedRules& m_rules;
        std::string_view m_host;
        std::uint64_t m_bits;
    };

    explicit PreparedRules(std::shared_ptr<const DynamicRules> rules);
    explicit PreparedRules(DynamicRules rules);

    const DynamicRules& rules() const { return *m_rules; }
    Matches matches(std::string_view host) const { return Matches(*this, host); }
    // Absent while the rule set turns the obfuscation shield off.
    const ObfuscationDetector::PreparedKeywords* keywords() const { return m_keywords.get(); }

private:
    std::shared_ptr<const DynamicRules> m_rules;
    DomainListSet m_lists;
    std::map<std::string, unsigned, std::less<>> m_categoryBits;
    // Categories beyond the index's capacity, each with an index of its own.
    std::map<std::string, DomainIndex, std::less<>> m_overflowCategories;
    std::shared_ptr<const ObfuscationDetector::PreparedKeywords> m_keywords;
};

namespace DNSRuleEngine {

// The national children's helpline: reachable through the lock and closed mode.
inline constexpr std::string_view helplineDomain = "116111.pl";

// A queried name as the engine reads it: without dots and spaces at either
// end, lower case.
std::string normalizeHost(std::string_view rawHost);

DNSDecision decide(std::string_view rawHost, const Policy* policy, const DynamicRules* dynamicRules,
    bool closedModeEnforcedBySystem, bool lockAllEnforcedBySystem, Timestamp now, const Calendar& calendar);

DNSDecision decide(std::string_view rawHost, const PreparedPolicy* policy, const PreparedRules* dynamicRules,
    bool closedModeEnforcedBySystem, bool lockAllEnforcedBySystem, Timestamp now, const Calendar& calendar);

} // namespace DNSRuleEngine
} // namespace gorvan
