/*
 * Tests the DNS rule engine's decide function, which turns a host name, an optional policy, an
 * optional dynamic rule set, two system flags, a time and a calendar into a DNSDecision. In the
 * table-driven test, each case starts from basePolicy, applies an optional edit and may build a
 * DynamicRules. decideCase then calls decide at a fixed Monday noon in UTC, so schedule checks
 * give the same result on every run. The other tests check that the prepared forms decide like
 * plain values, that huge or byte-odd names fall through to upstream, and that a rule set with
 * many categories still matches the lists the engine consults.
 */
#include <gtest/gtest.h>

#include <functional>

#include "filtering/dns-rule-engine.h"
#include "filtering/safe-search.h"

using namespace gorvan;
using namespace gorvan::DNSRuleEngine;

namespace {

// Monday 2026-03-02 12:00 UTC.
const Timestamp noon = timestampFromUnix(1772452800);

// Shared starting policy with the auto filter on. Its allowed list holds a search host and an
// IP-logger host so rows can show which steps outrank the allowed list, and the blocked list also
// catches subdomains such as sub.blocked.example.
Policy basePolicy()
{
    Policy p;
    p.web.filter = Policy::Web::Filter::autoFilter;
    p.web.allowedDomains = {"allowed.example", "www.google.com", "grabify.link"};
    p.web.blockedDomains = {"blocked.example"};
    return p;
}

// Builds a schedule enabled on all seven days from 00:00 to 23:59, so it always covers the fixed
// noon; only the target kind varies, and the rows expect kind all to lock while kind groups does
// not.
Policy::Schedule wholeDay(Policy::Target::Kind kind)
{
    return {.id = "s", .name = "s", .enabled = true, .days = {1, 2, 3, 4, 5, 6, 7}, .start = "00:00",
        .end = "23:59", .target = {.kind = kind, .groupIds = {"g"}}};
}

using Edit = std::function<void(Policy&)>;
using RulesEdit = std::function<void(DynamicRules&)>;

// One table row, filled by aggregate initialisation, so field order matters: a trailing true after
// expected sets noPolicy, "false, true" sets closedModeBySystem and "false, false, true" sets
// lockAllBySystem.
struct Case {
    const char* name;
    const char* host;
    Edit policy;            // null: the base policy; see noPolicy
    RulesEdit rules;        // null: no rule set
    DNSDecision expected;
    // When true, decide receives a null policy and the policy edit is ignored.
    bool noPolicy = false;
    bool closedModeBySystem = false;
    bool lockAllBySystem = false;
};

// Reusable edits; each flips one field of the base policy and leaves the rest as built.
const Edit lockNow = [](Policy& p) { p.lockNow.active = true; };
const Edit closedMode = [](Policy& p) { p.protection.closedMode = true; };
const Edit filterOff = [](Policy& p) { p.web.filter = Policy::Web::Filter::off; };
const Edit safeSearchOff = [](Policy& p) { p.protection.safeSearch = false; };

// Replaces the whole blocked-service list rather than appending, so only the given ids are
// blocked.
Edit blockServices(std::vector<std::string> ids)
{
    return [ids](Policy& p) { p.protection.blockedServices = ids; };
}

// Maps one category name to a single-domain list, overwriting any earlier list under that name.
RulesEdit category(std::string name, std::string domain)
{
    return [=](DynamicRules& r) { r.blockedByCategory[name] = {domain}; };
}

// Builds the inputs in optionals local to this call, so the pointers handed to decide stay valid
// for the whole call; an absent input becomes nullptr.
DNSDecision decideCase(const Case& c)
{
    std::optional<Policy> policy;
    if (!c.noPolicy) {
        policy = basePolicy();
        if (c.policy)
            c.policy(*policy);
    }
    std::optional<DynamicRules> rules;
    // A rule set exists only when the row gives an edit; an empty edit list still means no rule
    // set at all.
    if (c.rules) {
        rules.emplace();
        c.rules(*rules);
    }
    return decide(c.host, policy ? &*policy : nullptr, rules ? &*rules : nullptr, c.closedModeBySystem,
        c.lockAllBySystem, noon, Calendar::utc());
}

// Expected rewrite for Google search hosts: safe-search addresses, reason "safesearch" and no
// service id, unlike the YouTube rewrite, which carries "youtube".
const auto google = DNSDecision::rewrite(googleSafeIPv4(), googleSafeIPv6(), "safesearch");

} // namespace

// Each row isolates one step. Where two steps could match, the expected value shows which one
// wins: grabify.link is on the allowed list but expects block("bypass"), so the IP-logger check
// runs first. Per the rows, upstream's first flag is false whenever adult filtering is off, and
// its second flag is false for a noise host.
TEST(DNSRuleEngine, EachStepFiresInItsOrder)
{
    const Case cases[] = {
        {"empty after trimming", " .. . ", {}, {}, DNSDecision::allow(false, "web")},
        {"trimmed and lower-cased", "WWW.Example.COM.", {}, {}, DNSDecision::upstream(true, true)},
        {"private relay without policy", "mask.icloud.com", {}, {}, DNSDecision::block("bypass"), true},
        {"private relay, bypass allowed: always-allowed", "mask.icloud.com",
            [](Policy& p) { p.protection.blockBypass = false; }, {}, DNSDecision::allow(false, "web")},
        {"always allowed beats the lock", "push.apple.com", lockNow, {}, DNSDecision::allow(false, "web")},
        {"no policy: even adult goes upstream", "pornhub.com", {}, {}, DNSDecision::upstream(true, true), true},
        {"no policy: noise and upstream flag", "t.telemetry.example", {},
            [](DynamicRules& r) {
                // Noise suffixes match by suffix, so t.telemetry.example counts; with the upstream
                // filter disabled as well, both upstream flags are false.
                r.noiseSuffixes = {"telemetry.example"};
                r.upstreamAdultFilterEnabled = false;
            },
            DNSDecision::upstream(false, false), true},
        {"ip logger beats the allowed list", "grabify.link", {}, {}, DNSDecision::block("bypass")},
        {"rule set security list", "evil.example", {}, category("security", "evil.example"),
            DNSDecision::block("bypass")},
        {"allowed list beats the lock", "allowed.example", lockNow, {}, DNSDecision::allow(true, "web")},
        {"allowed search host is still rewritten", "www.google.com", lockNow, {}, google},
        {"lock now blocks with the service", "facebook.com", lockNow, {},
            DNSDecision::block("custom", "facebook")},
        {"all-device schedule locks", "example.com", [](Policy& p) { p.schedules = {wholeDay(Policy::Target::Kind::all)}; },
            {}, DNSDecision::block("custom")},
        {"group schedule does not lock", "example.com",
            [](Policy& p) { p.schedules = {wholeDay(Policy::Target::Kind::groups)}; }, {},
            DNSDecision::upstream(true, true)},
        {"helpline passes the lock", "116111.pl", lockNow, {}, DNSDecision::upstream(true, true)},
        {"lock enforced by the system", "example.com", lockNow, {}, DNSDecision::upstream(true, true), false, false,
            true},
        {"schedule lock enforced by the system", "example.com",
            [](Policy& p) { p.schedules = {wholeDay(Policy::Target::Kind::all)}; }, {},
            DNSDecision::upstream(true, true), false, false, true},
        {"closed mode: self-harm", "sanctioned-suicide.net", closedMode, {}, DNSDecision::block("selfharm")},
        {"closed mode: self-harm keyword", "samobojstwo-forum.example", closedMode, {},
            DNSDecision::block("selfharm")},
        {"closed mode: educational too", "wikipedia.org", closedMode, {}, DNSDecision::block("custom")},
        {"closed mode by the system: adult filter on", "pornhub.com",
            [](Policy& p) {
                // The system enables closed mode while the policy turns the filter off; the row
                // still expects an adult block, so system closed mode brings adult filtering back.
                p.protection.closedMode = true;
                p.web.filter = Policy::Web::Filter::off;
            },
            {}, DNSDecision::block("adult"), false, true},
        {"parent's blocked list", "sub.blocked.example", {}, {}, DNSDecision::block("custom")},
        {"channel service gamechat", "voice.roblox.com", blockServices({"gamechat"}), {},
            DNSDecision::block("strangers", "gamechat")},
        {"channel service searchengines", "duckduckgo.com", blockServices({"searchengines"}), {},
            DNSDecision::block("safesearch", "searchengines")},
        {"other blocked service only carries its id", "facebook.com", blockServices({"facebook"}), {},
            DNSDecision::upstream(true, true, "facebook")},
        {"google blocked with search engines while safe search is off", "www.google.pl",
            [](Policy& p) {
                // With safe search off there is no rewrite for Google, so the search-engines
                // service block applies; the next row keeps safe search on and gets the rewrite
                // instead.
                p.protection.blockedServices = {"searchengines"};
                p.protection.safeSearch = false;
            },
            {}, DNSDecision::block("safesearch", "searchengines")},
        {"google with search engines blocked and safe search on", "www.google.pl", blockServices({"searchengines"}),
            {}, google},
        {"bypass list", "dns.google", {}, {}, DNSDecision::block("bypass")},
        {"rule set bypass list", "proxy.example", {}, [](DynamicRules& r) { r.bypassDomains = {"proxy.example"}; },
            DNSDecision::block("bypass")},
        {"image search: google images before the rewrite", "images.google.com",
            [](Policy& p) { p.protection.blockImageSearch = true; }, {}, DNSDecision::block("imagesearch")},
        {"image search: thumbnails", "encrypted-tbn0.gstatic.com",
            [](Policy& p) { p.protection.blockImageSearch = true; }, {}, DNSDecision::block("imagesearch")},
        {"image search: explicit gallery of the rule set", "pics.gallery.example",
            [](Policy& p) { p.protection.blockImageSearch = true; },
            [](DynamicRules& r) { r.explicitGalleryDomains = {"gallery.example"}; }, DNSDecision::block("imagesearch")},
        {"trusted by the rule set", "pornhub.com", {}, [](DynamicRules& r) { r.trustedDomains = {"pornhub.com"}; },
            DNSDecision::allow(true, "web")},
        {"trusted, but the rule set keeps the filter", "pornhub.com", {},
            [](DynamicRules& r) {
                // Turning off bypassAdultFilterForTrusted lets the adult list win over the trusted
                // list.
                r.trustedDomains = {"pornhub.com"};
                r.bypassAdultFilterForTrusted = false;
            },
            DNSDecision::block("adult")},
        {"explicit subdomain", "nsfw.reddit.com", {}, {}, DNSDecision::block("adult")},
        {"educational", "physics.example.edu", {}, {}, DNSDecision::allow(true, "web")},
        {"untrusted educational goes on", "physics.example.edu", {},
            [](DynamicRules& r) { r.untrustedDomains = {"example.edu"}; }, DNSDecision::upstream(true, true)},
        {"adult list", "pornhub.com", {}, {}, DNSDecision::block("adult")},
        {"adult top-level domain", "anything.xxx", {}, {}, DNSDecision::block("adult")},
        {"adult list not consulted with the filter off", "pornhub.com", filterOff, {},
            DNSDecision::upstream(false, true)},
        {"violence blocked by default", "bestgore.fun", {}, {}, DNSDecision::block("violence")},
        {"violence not blocked when not chosen", "bestgore.fun",
            [](Policy& p) { p.protection.blockedCategories = {"hate"}; }, {}, DNSDecision::upstream(true, true)},
        {"rule set category list", "casino.example", {}, category("gambling", "casino.example"),
            DNSDecision::block("gambling")},
        {"keyword: security", "my-grabify-link.example", {}, {}, DNSDecision::block("bypass")},
        {"keyword: adult needs the filter", "free-porno-tube.example", filterOff, {},
            DNSDecision::upstream(false, true)},
        {"keyword: blocked category", "vulkanvegas-bonus.example", {}, {}, DNSDecision::block("gambling")},
        {"pharmacy allowed", "doz.pl", {}, {}, DNSDecision::allow(true, "web")},
        {"pharmacy blocked as shopping", "doz.pl", [](Policy& p) { p.protection.blockedCategories = {"shopping"}; },
            {}, DNSDecision::block("shopping")},
        {"untrusted pharmacy is not allowed outright", "doz.pl", {},
            [](DynamicRules& r) { r.untrustedDomains = {"doz.pl"}; }, DNSDecision::upstream(true, true)},
        {"safe-search rewrite", "www.google.com", [](Policy& p) { p.web.allowedDomains.clear(); }, {}, google},
        {"youtube rewrite carries its id", "www.youtube.com", {}, {},
            DNSDecision::rewrite(youtubeModerateIPv4(), youtubeModerateIPv6(), "safesearch", "youtube")},
        {"uncensored search engine", "searx.be", {}, {}, DNSDecision::block("bypass")},
        {"uncensored search engine, safe search off", "searx.be", safeSearchOff, {},
            DNSDecision::upstream(true, true)},
        {"final upstream, filter off", "example.com", filterOff, {}, DNSDecision::upstream(false, true)},
        {"final upstream, rule set turns the upstream filter off", "example.com", {},
            [](DynamicRules& r) { r.upstreamAdultFilterEnabled = false; }, DNSDecision::upstream(false, true)},
        {"noise host on the allowed list is not logged", "d1.cloudfront.net",
            [](Policy& p) { p.web.allowedDomains = {"cloudfront.net"}; }, {}, DNSDecision::allow(false, "web")},

        // Which steps name the host's managed service and which do not.
        {"no policy: no service", "facebook.com", {}, {}, DNSDecision::upstream(true, true), true},
        {"allowed list with the service", "facebook.com",
            [](Policy& p) {
                // The lock is active, yet the allowed list wins and the decision still names the
                // facebook service.
                p.web.allowedDomains = {"facebook.com"};
                p.lockNow.active = true;
            },
            {}, DNSDecision::allow(true, "web", "facebook")},
        {"closed mode with the service", "facebook.com", closedMode, {}, DNSDecision::block("custom", "facebook")},
        {"parent's blocked list with the service", "tiktok.com",
            [](Policy& p) { p.web.blockedDomains = {"tiktok.com"}; }, {}, DNSDecision::block("custom", "tiktok")},
        {"channel service vpn", "nordvpn.com", blockServices({"vpn"}), {}, DNSDecision::block("bypass", "vpn")},
        {"channel service tor", "www.torproject.org",
            [](Policy& p) {
                // blockBypass is off, but tor is still blocked because it is on the
                // blocked-service list.
                p.protection.blockedServices = {"tor"};
                p.protection.blockBypass = false;
            },
            {}, DNSDecision::block("bypass", "tor")},
        {"channel service aloha", "alohabrowser.com", blockServices({"aloha"}), {},
            DNSDecision::block("bypass", "aloha")},
        {"security keyword with the service", "grabify.facebook.com", {}, {},
            DNSDecision::block("bypass", "facebook")},
        {"bypass list with the service", "nordvpn.com", {}, {}, DNSDecision::block("bypass", "vpn")},
        {"image search without the service", "external-content.duckduckgo.com",
            [](Policy& p) { p.protection.blockImageSearch = true; }, {}, DNSDecision::block("imagesearch")},
        {"trusted with the service", "facebook.com", {}, [](DynamicRules& r) { r.trustedDomains = {"facebook.com"}; },
            DNSDecision::allow(true, "web", "facebook")},
        {"adult list without the service", "tinder.com", {}, {}, DNSDecision::block("adult")},
        {"blog host with www is educational, with the service", "www.tumblr.com", {}, {},
            DNSDecision::allow(true, "web", "tumblr")},
        {"a user's blog is not educational", "someone.tumblr.com", {}, {},
            DNSDecision::upstream(true, true, "tumblr")},
    };
    // EXPECT rather than ASSERT, so every row runs and each failure reports its name and host.
    for (const auto& c : cases)
        EXPECT_EQ(decideCase(c), c.expected) << c.name << " (" << c.host << ")";
}

// Prepared and plain overloads must agree on hosts that hit a rule-set category, the trusted list,
// a pharmacy with shopping blocked, a rewrite, the allowed list, plain upstream and the adult
// list.
TEST(DNSRuleEngine, PreparedFormsDecideLikePlainValues)
{
    Policy policy = basePolicy();
    // Appends to the existing categories, so the default ones stay chosen and doz.pl becomes a
    // shopping block.
    policy.protection.blockedCategories.push_back("shopping");
    DynamicRules rules;
    rules.blockedByCategory["hate"] = {"hate.example"};
    rules.trustedDomains = {"trusted.example"};
    const PreparedPolicy preparedPolicy(policy);
    const PreparedRules preparedRules(rules);
    for (const char* host : {"hate.example", "trusted.example", "doz.pl", "www.google.com", "allowed.example",
             "example.com", "pornhub.com"})
        EXPECT_EQ(decide(host, &preparedPolicy, &preparedRules, false, false, noon, Calendar::utc()),
            decide(host, &policy, &rules, false, false, noon, Calendar::utc()))
            << host;
}

// Each host must fall through to an Upstream decision rather than crash or match a list: 32000
// "a." labels make a 64000-character name, and the last host is a single label of 70000
// characters.
TEST(DNSRuleEngine, SurvivesHugeAndOddNames)
{
    const Policy policy = basePolicy();
    std::string labels;
    for (int i = 0; i < 32000; ++i)
        labels += "a.";
    // The length is given explicitly so the NUL and high bytes stay in the string instead of
    // ending it at the first NUL.
    std::string bytes("a\0b.\xff\xfe.example", 15);
    for (const std::string& host : {labels, bytes, std::string(70000, 'x')})
        EXPECT_TRUE(decide(host, &policy, nullptr, false, false, noon, Calendar::utc()).as<DNSDecision::Upstream>());
}

TEST(DNSRuleEngine, RuleSetWithManyCategoriesStillMatchesEachList)
{
    // More categories than one shared index holds: the ones sorting last
    // ("security", "violence") get indexes of their own.
    Policy policy = basePolicy();
    DynamicRules rules;
    // Three-digit suffixes keep the names the same length, so c100 to c179 sort numerically and
    // all come before "security" and "violence".
    for (int i = 0; i < 80; ++i)
        rules.blockedByCategory["c" + std::to_string(100 + i)] = {"host" + std::to_string(i) + ".example"};
    rules.blockedByCategory["violence"] = {"v.example"};
    rules.blockedByCategory["security"] = {"evil.example"};
    const PreparedRules prepared(rules);
    // Built from the base policy, whose default categories include violence, so v.example's list
    // is consulted.
    const PreparedPolicy preparedPolicy(policy);
    // a.v.example shows that category lists match subdomains, and evil.example shows that the
    // security list is reported as a bypass block, as in the table test.
    const std::pair<const char*, DNSDecision> cases[] = {
        {"a.v.example", DNSDecision::block("violence")},
        {"evil.example", DNSDecision::block("bypass")},
        {"host0.example", DNSDecision::upstream(true, true)}, // a category the engine never consults
    };
    for (const auto& [host, expected] : cases)
        EXPECT_EQ(decide(host, &preparedPolicy, &prepared, false, false, noon, Calendar::utc()), expected) << host;
}
