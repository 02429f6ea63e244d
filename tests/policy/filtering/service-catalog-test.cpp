/*
 * Tests ServiceCatalog, the fixed list of managed services with their bundle ids and domains, and
 * how DynamicRules add or remove entries per service id. matchingService returns the first service
 * in catalog order whose effective domains contain the host or a parent of it, compared without
 * case. domains and bundleIds gather the effective entries for a list of ids in that order, giving
 * each entry once.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "filtering/service-catalog.h"

using namespace gorvan;

namespace {

struct Case {
    std::string host;
    std::string service; // empty: no service
};

// Turns a match into the service id, or empty text when nothing matches, so cases compare as
// strings.
std::string match(const std::string& host, const DynamicRules* rules)
{
    const ManagedService* service = ServiceCatalog::matchingService(host, rules);
    return service ? service->id : "";
}

void expectAll(const std::vector<Case>& cases, const DynamicRules* rules)
{
    for (const auto& [host, service] : cases)
        EXPECT_EQ(match(host, rules), service) << host;
}

} // namespace

// The counts of services, bundle ids and domains are pinned, so a table change must be mirrored
// here. byId must hold every service under its own id, equal to the listed entry.
TEST(ServiceCatalog, HoldsThirtyEightServicesWithUniqueIds)
{
    const auto& all = ServiceCatalog::all();
    ASSERT_EQ(all.size(), 38u);
    EXPECT_EQ(all.front().id, "gamechat");
    EXPECT_EQ(all.back().id, "metaai");
    std::set<std::string> ids;
    std::size_t bundles = 0;
    std::size_t domains = 0;
    for (const ManagedService& service : all) {
        ids.insert(service.id);
        bundles += service.bundleIds.size();
        domains += service.domains.size();
        EXPECT_EQ(ServiceCatalog::byId().at(service.id), service);
    }
    EXPECT_EQ(ids.size(), 38u);
    EXPECT_EQ(bundles, 53u);
    EXPECT_EQ(domains, 89u);
}

TEST(ServiceCatalog, MatchesHostsInCatalogOrder)
{
    // Matching is by whole labels: a host that only ends with a domain's text, or adds a label
    // after it, does not match. A listed subdomain matches itself but not its siblings.
    const std::vector<Case> cases = {
        {"www.youtube.com", "youtube"},
        {"WWW.YouTube.COM", "youtube"},
        {"youtube.com", "youtube"},
        {"i.ytimg.com", "youtube"},
        {"notyoutube.com", ""},
        {"youtube.com.example", ""},
        {"youtube.com.", ""}, // not trimmed
        {"search.brave.com", "brave"}, // under the browser's domain, which comes first
        {"www.bing.com", "searchengines"},
        {"voice.roblox.com", "gamechat"},
        {"www.roblox.com", ""},
        {"example.com", ""},
        {"", ""},
    };
    expectAll(cases, nullptr);
    const DynamicRules unrelated;
    // An empty DynamicRules must behave exactly like passing none.
    expectAll(cases, &unrelated);
}

TEST(ServiceCatalog, RuleSetAddsAndRemovesDomains)
{
    DynamicRules rules;
    // Removing a built-in domain from one service lets a host under it fall through to a later
    // service that lists it, as the brave case shows.
    rules.serviceDomainsRemove = {{"tiktok", {"tiktokv.com", "tiktok.example"}}, {"brave", {"brave.com"}}};
    rules.serviceDomainsAdd = {
        {"tiktok", {"tiktok.example", "newtok.app"}},
        {"x", {"youtube.com", "shared.example"}},
        {"reddit", {"shared.example"}},
        {"unknown", {"example.com"}},
    };
    expectAll({
        {"api.tiktokv.com", ""},            // removed
        {"tiktok.com", "tiktok"},
        {"tiktok.example", ""},              // added and removed: ignored
        {"cdn.newtok.app", "tiktok"},
        {"www.youtube.com", "x"},            // an earlier service's addition wins
        {"shared.example", "x"},
        {"search.brave.com", "searchengines"}, // no longer under the browser
        {"example.com", ""},                 // unknown service ids are ignored
    }, &rules);

    // Effective domains keep the built-in order with removals dropped and additions appended. For
    // several ids the lists follow the order of the ids, and a domain shared by two services
    // appears once, in its first place.
    EXPECT_EQ(ServiceCatalog::domains({"tiktok"}, &rules),
        (std::vector<std::string>{"tiktok.com", "tiktokcdn.com", "musical.ly", "byteoversea.com", "newtok.app"}));
    EXPECT_EQ(ServiceCatalog::domains({"x", "reddit"}, &rules),
        (std::vector<std::string>{"x.com", "twitter.com", "twimg.com", "t.co", "youtube.com", "shared.example",
            "reddit.com", "redd.it", "redditmedia.com", "redditstatic.com"}));
}

TEST(ServiceCatalog, EffectiveListsKeepOrderAndGiveSharedEntriesOnce)
{
    // Unknown ids contribute nothing, and a service may have no domains at all.
    EXPECT_EQ(ServiceCatalog::domains({"instagram", "nosuchservice", "messenger"}, nullptr),
        (std::vector<std::string>{"instagram.com", "cdninstagram.com", "messenger.com"}));
    EXPECT_TRUE(ServiceCatalog::domains({}, nullptr).empty());
    EXPECT_TRUE(ServiceCatalog::domains({"chrome"}, nullptr).empty());
    EXPECT_EQ(ServiceCatalog::bundleIds({"chrome", "searchengines"}, nullptr),
        (std::vector<std::string>{"com.google.chrome.ios", "com.google.GoogleMobile", "com.microsoft.bing",
            "com.duckduckgo.mobile.ios"}));

    DynamicRules rules;
    rules.serviceBundleIdsAdd = {{"kick", {"com.kick.other", "com.kick.mobile"}}};
    rules.serviceBundleIdsRemove = {{"twitch", {"tv.twitch"}}};
    // Once its only built-in id is removed, twitch contributes nothing. Kick's built-in id comes
    // first and is not repeated, even though the addition lists it second.
    EXPECT_EQ(ServiceCatalog::bundleIds({"twitch", "kick"}, &rules),
        (std::vector<std::string>{"com.kick.mobile", "com.kick.other"}));
}

TEST(ServiceCatalog, CategoryFromRawText)
{
    // Category text must match exactly, case included.
    EXPECT_EQ(fromString<ManagedService::Category>("social"), ManagedService::Category::social);
    EXPECT_EQ(fromString<ManagedService::Category>("ai"), ManagedService::Category::ai);
    EXPECT_EQ(fromString<ManagedService::Category>("Social"), std::nullopt);
    EXPECT_EQ(toString(ManagedService::Category::browsers), "browsers");
}
