/*
 * Indexes a parent's policy and a dynamic rule set once, then decides for each queried host
 * whether to allow it, block it under a category, rewrite it for safe search, or pass it upstream.
 * PreparedPolicy turns the parent's domain lists into DomainIndex lookups and keeps a bitmask of
 * blocked built-in category lists. PreparedRules packs the rule set's lists into one
 * DomainListSet, so one match per host yields a bit for every list, which Matches then reads.
 * decide runs an ordered chain in which the first check that applies returns, so reordering checks
 * changes which rule wins.
 */
#include "filtering/dns-rule-engine.h"

#include <array>

#include "filtering/domain-tables.h"
#include "filtering/safe-search.h"
#include "filtering/service-catalog.h"
#include "filtering/unicode-text.h"
#include "model/policy-engine.h"

namespace gorvan {

namespace {

// Borrows a caller's value for the duration of one call without copying it.
template <class T>
std::shared_ptr<const T> borrowed(const T& value)
{
    // Aliasing constructor with an empty owner: it points at value but owns and frees nothing.
    // value must outlive every copy, which holds only while the caller's call is running.
    return std::shared_ptr<const T>(std::shared_ptr<const T>(), &value);
}

} // namespace

PreparedPolicy::PreparedPolicy(std::shared_ptr<const Policy> policy)
    : m_policy(std::move(policy))
    , m_allowed(m_policy->web.allowedDomains)
    , m_blocked(m_policy->web.blockedDomains)
    , m_blockedServices(m_policy->protection.blockedServices.begin(), m_policy->protection.blockedServices.end())
    , m_blockedCategories(
          m_policy->protection.blockedCategories.begin(), m_policy->protection.blockedCategories.end())
    , m_blocksSearchEngines(m_blockedServices.contains("searchengines"))
{
    // A category with a built-in list sets that list's bit; "gambling", for example, sets the bit
    // of gamblingDomains. Categories without a list are still kept by name in m_blockedCategories.
    for (const std::string& category : m_policy->protection.blockedCategories)
        if (const auto list = DNSRuleEngine::categoryList(category))
            m_blockedCategoryLists |= std::uint64_t{1} << static_cast<unsigned>(*list);
}

PreparedPolicy::PreparedPolicy(Policy policy)
    : PreparedPolicy(std::make_shared<const Policy>(std::move(policy)))
{
}

PreparedRules::PreparedRules(std::shared_ptr<const DynamicRules> rules)
    : m_rules(std::move(rules))
{
    // The same domain may be added under several bits, so one host can match several lists at
    // once.
    const auto addAll = [this](const std::vector<std::string>& domains, unsigned list) {
        for (const std::string& domain : domains)
            m_lists.add(domain, list);
    };
    addAll(m_rules->trustedDomains, static_cast<unsigned>(List::trusted));
    addAll(m_rules->untrustedDomains, static_cast<unsigned>(List::untrusted));
    addAll(m_rules->explicitGalleryDomains, static_cast<unsigned>(List::explicitGallery));
    addAll(m_rules->imageSearchDomains, static_cast<unsigned>(List::imageSearch));
    addAll(m_rules->bypassDomains, static_cast<unsigned>(List::bypass));
    addAll(m_rules->noiseSuffixes, static_cast<unsigned>(List::noise));
    // Categories take the bits after the fixed lists, in map order. Once the set's capacity is
    // used up, each remaining category gets its own DomainIndex, which inCategory queries
    // separately.
    unsigned next = static_cast<unsigned>(List::firstCategory);
    for (const auto& [category, domains] : m_rules->blockedByCategory) {
        if (next < DomainListSet::capacity) {
            m_categoryBits.emplace(category, next);
            addAll(domains, next++);
        } else {
            m_overflowCategories.emplace(category, DomainIndex(domains));
        }
    }
    // Without the shield, m_keywords stays null and KeywordCheck skips detection.
    if (m_rules->obfuscationShieldEnabled)
        m_keywords = ObfuscationDetector::prepareKeywords(m_rules.get());
}

PreparedRules::PreparedRules(DynamicRules rules)
    : PreparedRules(std::make_shared<const DynamicRules>(std::move(rules)))
{
}

// m_bits is computed once here. The referenced rules and the viewed host must outlive this
// Matches.
PreparedRules::Matches::Matches(const PreparedRules& rules, std::string_view host)
    : m_rules(rules)
    , m_host(host)
    , m_bits(rules.m_lists.matches(host))
{
}

bool PreparedRules::Matches::inCategory(std::string_view category) const
{
    // Categories that got a bit are answered from m_bits. Overflow categories run their own lookup
    // on each call, and unknown ones give false.
    if (const auto bit = m_rules.m_categoryBits.find(category); bit != m_rules.m_categoryBits.end())
        return (m_bits >> bit->second) & 1;
    const auto overflow = m_rules.m_overflowCategories.find(category);
    return overflow != m_rules.m_overflowCategories.end() && overflow->second.matches(m_host);
}

namespace DNSRuleEngine {

namespace {

using List = BuiltinList;

// Categories whose lists the parent can block, in the order they are checked.
constexpr std::array<std::pair<std::string_view, List>, 8> categoryLists{{
    {"violence", List::violenceDomains},
    {"hate", List::hateDomains},
    {"drugs", List::drugsDomains},
    {"selfharm", List::selfharmDomains},
    {"strangers", List::strangersDomains},
    {"gambling", List::gamblingDomains},
    {"weapons", List::weaponsDomains},
    {"shopping", List::shoppingDomains},
}};

// With the leading dot, "site.xxx" matches through ends_with but a bare "xxx" does not.
constexpr std::array<std::string_view, 4> adultTopLevelSuffixes{".xxx", ".porn", ".sex", ".adult"};

std::string_view channelCategory(std::string_view serviceId)
{
    // Turns a blocked channel service into the category reported with the block. Every id not
    // named here is reported as "safesearch".
    if (serviceId == "gamechat")
        return "strangers";
    if (serviceId == "vpn" || serviceId == "tor" || serviceId == "aloha")
        return "bypass";
    return "safesearch";
}

bool isGoogleImageHost(std::string_view host)
{
    // The prefix alone is not enough; isGoogleSearch must also accept the host.
    return (host.starts_with("images.google.") || host.starts_with("lens.google.")) && isGoogleSearch(host);
}

bool lockInForce(const Policy& policy, bool lockAllEnforcedBySystem, Timestamp now, const Calendar& calendar)
{
    // A system-enforced lock-all makes this false whatever the policy says. Otherwise an active
    // lock-now, or any active schedule targeting everything, puts the lock in force.
    if (lockAllEnforcedBySystem)
        return false;
    if (policy.lockNow.active)
        return true;
    for (const Policy::Schedule& schedule : policy.schedules)
        if (schedule.target.kind == Policy::Target::Kind::all && PolicyEngine::isActive(schedule, now, calendar))
            return true;
    return false;
}

// The obfuscated-keyword verdict, worked out at most once per decision.
class KeywordCheck {
public:
    KeywordCheck(std::string_view host, const PreparedRules* rules)
        : m_host(host)
        , m_rules(rules)
    {
    }

    const std::optional<std::string>& category()
    {
        // The check runs only on first use, and later calls return the stored result. With no rule
        // set, detection runs without keywords. With rules whose shield is off, the category stays
        // absent.
        if (!m_done) {
            m_done = true;
            if (!m_rules)
                m_category = ObfuscationDetector::detectCategory(m_host, nullptr);
            else if (const auto* keywords = m_rules->keywords())
                m_category = ObfuscationDetector::detectCategory(m_host, *keywords);
        }
        return m_category;
    }

private:
    std::string_view m_host;
    const PreparedRules* m_rules;
    bool m_done = false;
    std::optional<std::string> m_category;
};

} // namespace

std::string normalizeHost(std::string_view rawHost)
{
    // " Example.COM. " becomes "example.com". A name made only of dots and spaces becomes empty.
    const auto first = rawHost.find_first_not_of(". ");
    if (first == std::string_view::npos)
        return {};
    const auto last = rawHost.find_last_not_of(". ");
    return unicode::toLower(rawHost.substr(first, last - first + 1));
}

DNSDecision decide(std::string_view rawHost, const Policy* policy, const DynamicRules* dynamicRules,
    bool closedModeEnforcedBySystem, bool lockAllEnforcedBySystem, Timestamp now, const Calendar& calendar)
{
    // Prepares indices for this one call, so every call pays the indexing cost. Callers that
    // decide repeatedly should hold PreparedPolicy and PreparedRules instead.
    const std::optional<PreparedPolicy> preparedPolicy
        = policy ? std::optional<PreparedPolicy>(borrowed(*policy)) : std::nullopt;
    const std::optional<PreparedRules> preparedRules
        = dynamicRules ? std::optional<PreparedRules>(borrowed(*dynamicRules)) : std::nullopt;
    return decide(rawHost, preparedPolicy ? &*preparedPolicy : nullptr, preparedRules ? &*preparedRules : nullptr,
        closedModeEnforcedBySystem, lockAllEnforcedBySystem, now, calendar);
}

DNSDecision decide(std::string_view rawHost, const PreparedPolicy* prepared, const PreparedRules* rules,
    bool closedModeEnforcedBySystem, bool lockAllEnforcedBySystem, Timestamp now, const Calendar& calendar)
{
    using RuleList = PreparedRules::List;

    const std::string host = normalizeHost(rawHost);
    // An empty or all-dot name is allowed before any list is consulted.
    if (host.empty())
        return DNSDecision::allow(false, "web");

    // Every list is asked about this one host: probe all of them at once.
    const BuiltinMatches builtin(host);
    const std::optional<PreparedRules::Matches> ruleMatches
        = rules ? std::optional(rules->matches(host)) : std::nullopt;
    const auto inRules = [&](RuleList list) { return ruleMatches && ruleMatches->has(list); };
    const auto inRuleCategory = [&](std::string_view category) {
        return ruleMatches && ruleMatches->inCategory(category);
    };

    // A private relay host is blocked unless a policy turns blockBypass off; with no policy, it is
    // always blocked.
    if (builtin.has(List::privateRelayHosts) && (!prepared || prepared->policy().protection.blockBypass))
        return DNSDecision::block("bypass");

    // This comes before the lock, closed mode and every block below.
    if (builtin.has(List::alwaysAllowedDomains))
        return DNSDecision::allow(false, "web");

    const DynamicRules* dynamicRules = rules ? &rules->rules() : nullptr;
    const bool noise = builtin.has(List::builtinNoiseSuffixes) || inRules(RuleList::noise);
    // Without a rule set, the upstream adult filter defaults to on.
    const bool upstreamFilter = dynamicRules ? dynamicRules->upstreamAdultFilterEnabled : true;

    if (!prepared)
        return DNSDecision::upstream(upstreamFilter, !noise);

    const Policy& policy = prepared->policy();
    const Policy::Protection& protection = policy.protection;
    const ManagedService* matched = ServiceCatalog::matchingService(host, dynamicRules);
    const std::optional<std::string> service = matched ? std::optional(matched->id) : std::nullopt;
    KeywordCheck keywords(host, rules);
    const auto allowed = [&] { return DNSDecision::allow(!noise, "web", service); };

    // IP loggers and "security" hosts are blocked even when they are on the parent's allowed list.
    if (builtin.has(List::ipLoggerDoxxingDomains) || inRuleCategory("security"))
        return DNSDecision::block("bypass", service);

    // The parent's allowed list comes before the lock and every block below.
    if (prepared->allowedDomains().matches(host)) {
        // Allowed hosts still receive the safe-search rewrite when one applies.
        if (auto rewrite = safeSearchRewrite(host, policy, dynamicRules))
            return *std::move(rewrite);
        return allowed();
    }

    // The helpline passes the lock and closed mode, but the parent's blocked list and later checks
    // still apply to it.
    const bool helpline = matches(host, helplineDomain);
    if (lockInForce(policy, lockAllEnforcedBySystem, now, calendar) && !helpline)
        return DNSDecision::block("custom", service);

    // When closed mode is not enforced by the system, everything not allowed above is blocked.
    // Self-harm hosts are labelled "selfharm" and the rest "custom".
    if (protection.closedMode && !closedModeEnforcedBySystem && !helpline) {
        if (builtin.has(List::selfharmDomains) || inRuleCategory("selfharm") || keywords.category() == "selfharm")
            return DNSDecision::block("selfharm", service);
        return DNSDecision::block("custom", service);
    }

    if (prepared->blockedDomains().matches(host))
        return DNSDecision::block("custom", service);

    // A channel service is blocked only when it is both enforceable and blocked by the parent.
    if (service && enforceableChannelServiceIds().contains(*service) && prepared->blocksService(*service))
        return DNSDecision::block(std::string(channelCategory(*service)), service);

    // Active only when the parent blocked the "searchengines" service.
    if (prepared->blocksSearchEngines() && isBlockedSearchHost(host, protection.safeSearch))
        return DNSDecision::block("safesearch", "searchengines");

    if (protection.blockBypass && (builtin.has(List::builtinBypassDomains) || inRules(RuleList::bypass)))
        return DNSDecision::block("bypass", service);

    if (protection.blockImageSearch
        && (builtin.has(List::imageThumbnailHosts) || inRules(RuleList::imageSearch)
            || inRules(RuleList::explicitGallery) || isGoogleImageHost(host)))
        return DNSDecision::block("imagesearch");

    // inRules is true only when rules exist, so dynamicRules is non-null here.
    if (inRules(RuleList::trusted) && dynamicRules->bypassAdultFilterForTrusted)
        return allowed();

    // Inside this chain, closed mode can only be set here when the system enforces it or the host
    // is the helpline.
    const bool adultFilter = policy.web.filter == Policy::Web::Filter::autoFilter || protection.closedMode;
    // Explicit subdomains are blocked before the educational exemption below, and the general
    // adult list after it.
    if (adultFilter && (builtin.has(List::explicitContentSubdomains) || inRuleCategory("adult")))
        return DNSDecision::block("adult");

    const bool untrusted = inRules(RuleList::untrusted);
    // Hosts on the untrusted list lose the educational exemption.
    if (!untrusted && isEducational(host))
        return allowed();

    if (adultFilter) {
        bool adult = builtin.has(List::adultDomains) || inRuleCategory("adult");
        for (std::string_view suffix : adultTopLevelSuffixes)
            adult = adult || host.ends_with(suffix);
        if (adult)
            return DNSDecision::block("adult");
    }
    // When several categories match, the order of categoryLists decides which label the block
    // carries.
    for (const auto& [category, list] : categoryLists)
        if (prepared->blocksCategoryList(list) && (builtin.has(list) || inRuleCategory(category)))
            return DNSDecision::block(std::string(category));

    // A "security" keyword always blocks. "adult" blocks only under the adult filter, and any
    // other category blocks only if the parent blocked it by name.
    if (const std::optional<std::string>& category = keywords.category()) {
        if (*category == "security")
            return DNSDecision::block("bypass", service);
        if (*category == "adult") {
            if (adultFilter)
                return DNSDecision::block("adult");
        } else if (prepared->blocksCategory(*category)) {
            return DNSDecision::block(*category);
        }
    }

    // Pharmacies and knife shops that the parent has not blocked as shopping.
    if (!untrusted && builtin.has(List::shoppingDomains))
        return allowed();

    if (auto rewrite = safeSearchRewrite(host, policy, dynamicRules))
        return *std::move(rewrite);

    // Safe search on means uncensored search engines are treated as a bypass.
    if (protection.safeSearch && builtin.has(List::uncensoredSearchEngines))
        return DNSDecision::block("bypass");

    // The upstream adult filter is requested only when both the policy and the rule set call for
    // it.
    return DNSDecision::upstream(adultFilter && upstreamFilter, !noise, service);
}

} // namespace DNSRuleEngine
} // namespace gorvan
