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
{
}

PreparedPolicy::PreparedPolicy(Policy policy)
    : PreparedPolicy(std::make_shared<const Policy>(std::move(policy)))
{
}

PreparedRules::PreparedRules(std::shared_ptr<const DynamicRules> rules)
    : m_rules(std::move(rules))
    , m_trusted(m_rules->trustedDomains)
    , m_untrusted(m_rules->untrustedDomains)
    , m_explicitGallery(m_rules->explicitGalleryDomains)
    , m_imageSearch(m_rules->imageSearchDomains)
    , m_bypass(m_rules->bypassDomains)
{
    for (const auto& [category, domains] : m_rules->blockedByCategory)
        m_byCategory.emplace(category, DomainIndex(domains));
    if (m_rules->obfuscationShieldEnabled)
        m_keywords = ObfuscationDetector::prepareKeywords(m_rules.get());
}

PreparedRules::PreparedRules(DynamicRules rules)
    : PreparedRules(std::make_shared<const DynamicRules>(std::move(rules)))
{
}

bool PreparedRules::blockedIn(std::string_view category, std::string_view host) const
{
    const auto it = m_byCategory.find(category);
    return it != m_byCategory.end() && it->second.matches(host);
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

constexpr std::array<std::string_view, 4> adultTopLevelSuffixes{".xxx", ".porn", ".sex", ".adult"};

// Trims dots and spaces at both ends, then lower-cases.
std::string normalise(std::string_view raw)
{
    const auto trimmed = [](char c) { return c == '.' || c == ' '; };
    while (!raw.empty() && trimmed(raw.front()))
        raw.remove_prefix(1);
    while (!raw.empty() && trimmed(raw.back()))
        raw.remove_suffix(1);
    return unicode::toLower(raw);
}

std::string_view channelCategory(std::string_view serviceId)
{
    if (serviceId == "gamechat")
        return "strangers";
    if (serviceId == "vpn" || serviceId == "tor" || serviceId == "aloha")
        return "bypass";
    return "safesearch";
}

bool isGoogleImageHost(std::string_view host)
{
    return (host.starts_with("images.google.") || host.starts_with("lens.google.")) && isGoogleSearch(host);
}

bool lockInForce(const Policy& policy, bool lockAllEnforcedBySystem, Timestamp now, const Calendar& calendar)
{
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

DNSDecision decide(std::string_view rawHost, const Policy* policy, const DynamicRules* dynamicRules,
    bool closedModeEnforcedBySystem, bool lockAllEnforcedBySystem, Timestamp now, const Calendar& calendar)
{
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
    const std::string host = normalise(rawHost);
    if (host.empty())
        return DNSDecision::allow(false, "web");

    if (matchesBuiltin(List::privateRelayHosts, host)
        && (!prepared || prepared->policy().protection.blockBypass))
        return DNSDecision::block("bypass");

    if (matchesBuiltin(List::alwaysAllowedDomains, host))
        return DNSDecision::allow(false, "web");

    const DynamicRules* dynamicRules = rules ? &rules->rules() : nullptr;
    const bool noise = isNoise(host, dynamicRules);
    const bool upstreamFilter = dynamicRules ? dynamicRules->upstreamAdultFilterEnabled : true;

    if (!prepared)
        return DNSDecision::upstream(upstreamFilter, !noise);

    const Policy& policy = prepared->policy();
    const Policy::Protection& protection = policy.protection;
    const ManagedService* matched = ServiceCatalog::matchingService(host, dynamicRules);
    const std::optional<std::string> service = matched ? std::optional(matched->id) : std::nullopt;
    KeywordCheck keywords(host, rules);
    const auto allowed = [&] { return DNSDecision::allow(!noise, "web", service); };

    if (matchesBuiltin(List::ipLoggerDoxxingDomains, host))
        return DNSDecision::block("bypass", service);
    if (rules && rules->blockedIn("security", host))
        return DNSDecision::block("bypass", service);

    // The parent's allowed list comes before the lock and every block below.
    if (prepared->allowedDomains().matches(host)) {
        if (auto rewrite = safeSearchRewrite(host, policy, dynamicRules))
            return *std::move(rewrite);
        return allowed();
    }

    const bool helpline = matches(host, helplineDomain);
    if (lockInForce(policy, lockAllEnforcedBySystem, now, calendar) && !helpline)
        return DNSDecision::block("custom", service);

    if (protection.closedMode && !closedModeEnforcedBySystem && !helpline) {
        if (matchesBuiltin(List::selfharmDomains, host) || (rules && rules->blockedIn("selfharm", host))
            || keywords.category() == "selfharm")
            return DNSDecision::block("selfharm", service);
        return DNSDecision::block("custom", service);
    }

    if (prepared->blockedDomains().matches(host))
        return DNSDecision::block("custom", service);

    if (service && enforceableChannelServiceIds().contains(*service) && prepared->blocksService(*service))
        return DNSDecision::block(std::string(channelCategory(*service)), service);

    if (prepared->blocksService("searchengines") && isBlockedSearchHost(host, protection.safeSearch))
        return DNSDecision::block("safesearch", "searchengines");

    if (protection.blockBypass
        && (matchesBuiltin(List::builtinBypassDomains, host) || (rules && rules->bypassDomains().matches(host))))
        return DNSDecision::block("bypass", service);

    if (protection.blockImageSearch
        && (matchesBuiltin(List::imageThumbnailHosts, host)
            || (rules && (rules->imageSearchDomains().matches(host) || rules->explicitGalleryDomains().matches(host)))
            || isGoogleImageHost(host)))
        return DNSDecision::block("imagesearch");

    if (rules && rules->trustedDomains().matches(host) && dynamicRules->bypassAdultFilterForTrusted)
        return allowed();

    const bool adultFilter = policy.web.filter == Policy::Web::Filter::autoFilter || protection.closedMode;
    if (adultFilter
        && (matchesBuiltin(List::explicitContentSubdomains, host) || (rules && rules->blockedIn("adult", host))))
        return DNSDecision::block("adult");

    const bool untrusted = rules && rules->untrustedDomains().matches(host);
    if (!untrusted && isEducational(host))
        return allowed();

    if (adultFilter) {
        bool adult = matchesBuiltin(List::adultDomains, host) || (rules && rules->blockedIn("adult", host));
        for (std::string_view suffix : adultTopLevelSuffixes)
            adult = adult || host.ends_with(suffix);
        if (adult)
            return DNSDecision::block("adult");
    }
    for (const auto& [category, list] : categoryLists)
        if (prepared->blocksCategory(category)
            && (matchesBuiltin(list, host) || (rules && rules->blockedIn(category, host))))
            return DNSDecision::block(std::string(category));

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
    if (!untrusted && matchesBuiltin(List::shoppingDomains, host))
        return allowed();

    if (auto rewrite = safeSearchRewrite(host, policy, dynamicRules))
        return *std::move(rewrite);

    if (protection.safeSearch && matchesBuiltin(List::uncensoredSearchEngines, host))
        return DNSDecision::block("bypass");

    return DNSDecision::upstream(adultFilter && upstreamFilter, !noise, service);
}

} // namespace DNSRuleEngine
} // namespace gorvan
