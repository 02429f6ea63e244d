/*
 * Checks the built-in domain tables and the helpers built on them: builtinList gives a list's raw
 * entries, builtinIndex gives a DomainIndex over the same entries, and matchesBuiltin,
 * isEducational, isGoogleSearch, isBlockedSearchHost, rootDisplayDomain and the enforcement checks
 * answer host questions from them. Exact list sizes and entry spelling are pinned, so any edit to
 * a table shows up here. A plain restatement of the educational rule is compared with
 * isEducational on random hosts. Another test checks that concurrent first use of builtinIndex
 * yields one shared index.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <thread>

#include "filtering/domain-tables.h"

using namespace gorvan;
using namespace gorvan::DNSRuleEngine;

TEST(DomainTables, ListsHaveTheirSizesAndCleanEntries)
{
    // Expected entry count for each list; editing a table means editing its count here too.
    const std::pair<BuiltinList, std::size_t> sizes[] = {
        {BuiltinList::alwaysAllowedDomains, 11}, {BuiltinList::privateRelayHosts, 3},
        {BuiltinList::builtinNoiseSuffixes, 29}, {BuiltinList::ipLoggerDoxxingDomains, 30},
        {BuiltinList::builtinBypassDomains, 87}, {BuiltinList::imageThumbnailHosts, 11},
        {BuiltinList::explicitContentSubdomains, 2}, {BuiltinList::educationalDomains, 856},
        {BuiltinList::blogHostingDomains, 12}, {BuiltinList::adultDomains, 154},
        {BuiltinList::violenceDomains, 16}, {BuiltinList::hateDomains, 14},
        {BuiltinList::drugsDomains, 23}, {BuiltinList::selfharmDomains, 6},
        {BuiltinList::strangersDomains, 60}, {BuiltinList::gamblingDomains, 32},
        {BuiltinList::weaponsDomains, 9}, {BuiltinList::shoppingDomains, 21},
        {BuiltinList::uncensoredSearchEngines, 3}, {BuiltinList::youtubeRewriteHosts, 6},
    };
    for (const auto& [list, size] : sizes) {
        const auto entries = builtinList(list);
        EXPECT_EQ(entries.size(), size) << static_cast<int>(list);
        std::set<std::string_view> seen;
        // Every entry must be unique and non-empty, and may contain only lower-case ASCII letters,
        // digits, dots and hyphens, with no leading, trailing or doubled dot.
        for (std::string_view entry : entries) {
            EXPECT_TRUE(seen.insert(entry).second) << "duplicate " << entry;
            EXPECT_FALSE(entry.empty());
            EXPECT_NE(entry.front(), '.') << entry;
            EXPECT_NE(entry.back(), '.') << entry;
            EXPECT_EQ(entry.find(".."), std::string_view::npos) << entry;
            for (char c : entry)
                EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-') << entry;
        }
        // The index holds as many entries as the list, which together with the duplicate check
        // means indexing neither drops nor merges entries.
        EXPECT_EQ(builtinIndex(list).size(), size);
    }

    // The educational list begins with the four bare top-level labels that plainEducational also
    // accepts as a last-label fallback.
    const auto educational = educationalDomains();
    EXPECT_EQ(std::vector<std::string_view>(educational.begin(), educational.begin() + 4),
              (std::vector<std::string_view>{"edu", "gov", "int", "mil"}));
    // Every blog host is also an educational entry; the rule accepts the blog root itself but
    // rejects user subdomains, as the EducationalRule cases show.
    for (std::string_view blog : builtinList(BuiltinList::blogHostingDomains))
        EXPECT_TRUE(builtinIndex(BuiltinList::educationalDomains).containsExactly(blog)) << blog;
    EXPECT_EQ(shoppingDomains().size(), 21u);
    EXPECT_EQ(categoryBundleIds().at("strangers").size(), 6u);
    EXPECT_EQ(categoryBundleIds().at("strangers")[1], "com.ometv.app");
}

TEST(DomainTables, MatchingByRuleOrByEquality)
{
    struct Case {
        BuiltinList list;
        const char* host;
        bool matches;
    };
    // Adult entries match the domain and its subdomains but not a longer label that ends in the
    // same text; private relay and YouTube rewrite entries match only the exact host, so a
    // subdomain or sibling misses.
    const Case cases[] = {
        {BuiltinList::adultDomains, "pornhub.com", true},
        {BuiltinList::adultDomains, "de.pornhub.com", true},
        {BuiltinList::adultDomains, "notpornhub.com", false},
        {BuiltinList::privateRelayHosts, "mask.icloud.com", true},
        {BuiltinList::privateRelayHosts, "x.mask.icloud.com", false},
        {BuiltinList::youtubeRewriteHosts, "www.youtube.com", true},
        {BuiltinList::youtubeRewriteHosts, "music.youtube.com", false},
        {BuiltinList::builtinNoiseSuffixes, "1.0.0.127.in-addr.arpa", true},
        {BuiltinList::alwaysAllowedDomains, "gateway.push.apple.com", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchesBuiltin(c.list, c.host), c.matches) << c.host;
    EXPECT_TRUE(isYouTubeRewriteHost("m.youtube.com"));
    EXPECT_FALSE(isYouTubeRewriteHost("youtu.be"));
    // categoryList maps a category name to its built-in list and gives nullopt for a name that has
    // none.
    EXPECT_EQ(categoryList("gambling"), BuiltinList::gamblingDomains);
    EXPECT_EQ(categoryList("security"), std::nullopt);
}

TEST(DomainTables, TablesAreBuiltOnceAcrossThreads)
{
    // Eight threads race on first use of builtinIndex and isEducational; all must see the same
    // DomainIndex address, so the table is built once and shared.
    std::vector<std::thread> threads;
    std::vector<const DomainIndex*> seen(8);
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            seen[i] = &builtinIndex(BuiltinList::strangersDomains);
            EXPECT_TRUE(isEducational("www.wikipedia.org"));
        });
    for (auto& t : threads)
        t.join();
    for (const DomainIndex* index : seen)
        EXPECT_EQ(index, seen[0]);
}

TEST(DomainTables, Noise)
{
    DynamicRules rules;
    // The surrounding spaces show that rule suffixes are trimmed before matching; with a null rule
    // set, only the built-in noise suffixes apply.
    rules.noiseSuffixes = {" telemetry.example "};
    EXPECT_TRUE(isNoise("gsp-ssl.ls.apple.com", nullptr));
    EXPECT_FALSE(isNoise("a.telemetry.example", nullptr));
    EXPECT_TRUE(isNoise("a.telemetry.example", &rules));
    EXPECT_FALSE(isNoise("wikipedia.org", &rules));
}

TEST(DomainTables, EducationalRule)
{
    // An educational suffix matches at any depth, except for blog hosts, where only the bare
    // domain or its www name counts; a lone top-level label is not enough, and empty labels from
    // stray dots are skipped.
    const std::pair<const char*, bool> cases[] = {
        {"pl.wikipedia.org", true},
        {"wikipedia.org", true},
        {"a.b.c.wikipedia.org", true},
        {"notwikipedia.org", false},
        {"someone.blogspot.com", false},
        {"blogspot.com", true},
        {"www.blogspot.com", true},
        {"www.someone.blogspot.com", false},
        {"a.www.blogspot.com", false},
        {"mit.edu", true},
        {"x.y.state.gov", true},
        {"edu", false},
        {"gov", false},
        {"example.com", false},
        {"uni.example.ac.uk", true},
        {"pl..wikipedia.org.", true},
        {"..someone..blogspot.com", false},
        {"", false},
        {"....", false},
    };
    for (const auto& [host, educational] : cases)
        EXPECT_EQ(isEducational(host), educational) << host;

    // Thirty thousand labels, sixty thousand characters, in front of a short host must give the
    // same answer as the short host alone.
    std::string deep;
    for (int i = 0; i < 30000; ++i)
        deep += "a.";
    EXPECT_TRUE(isEducational(deep + "wikipedia.org"));
    EXPECT_FALSE(isEducational(deep + "someone.blogspot.com"));
    EXPECT_FALSE(isEducational(deep + "example"));
}

TEST(DomainTables, GoogleSearchHosts)
{
    // The top-level label is measured in user-perceived characters and must be 2 to 4 long: four
    // e-plus-accent pairs pass, one such pair fails, and two regional indicators forming one flag
    // fail. Only certain prefixes and suffix pairs are accepted, so news, mail, a doubled www or
    // net.pl are refused.
    const std::pair<const char*, bool> cases[] = {
        {"google.com", true},
        {"www.google.pl", true},
        {"images.google.info", true},
        {"lens.google.de", true},
        {"google.co.uk", true},
        {"www.google.com.au", true},
        {"encrypted.google.org.pl", true},
        {"google.museum", false},
        {"news.google.com", false},
        {"google.a.b.c", false},
        {"google.com.abc", false},
        {"google.net.pl", false},
        {"www.www.google.com", false},
        {"mail.google.com", false},
        {"google", false},
        {"google.", false},
        {"googleusercontent.com", false},
        // Label lengths count user-perceived characters, not code points.
        {"google.e\u0301e\u0301e\u0301e\u0301", true},
        {"google.co.e\u0301e\u0301", true},
        {"google.a\u0301", false},
        {"google.\U0001F1F5\U0001F1F1", false},
    };
    for (const auto& [host, search] : cases)
        EXPECT_EQ(isGoogleSearch(host), search) << host;

    struct Blocked {
        const char* host;
        bool safeSearchOn;
        bool safeSearchOff;
    };
    // The main search host is blocked only with safe search off, scholar, news and books are
    // blocked either way, maps never is, and the same labels on another domain are not affected.
    const Blocked blocked[] = {
        {"www.google.com", false, true},
        {"scholar.google.com", true, true},
        {"news.google.pl", true, true},
        {"books.google.co.uk", true, true},
        {"maps.google.com", false, false},
        {"scholar.example.com", false, false},
    };
    for (const Blocked& b : blocked) {
        EXPECT_EQ(isBlockedSearchHost(b.host, true), b.safeSearchOn) << b.host;
        EXPECT_EQ(isBlockedSearchHost(b.host, false), b.safeSearchOff) << b.host;
    }
}

TEST(DomainTables, RootDisplayDomain)
{
    // Keeps the last two labels, or three when the last two form a two-level suffix such as co.uk
    // or com.pl; empty labels are dropped, yet a host whose only oddity is a trailing dot comes
    // back unchanged, as do single labels and the empty host.
    const std::pair<const char*, const char*> cases[] = {
        {"a.b.example.co.uk", "example.co.uk"},
        {"mail.onet.com.pl", "onet.com.pl"},
        {"www.bbc.co.uk", "bbc.co.uk"},
        {"cdn.static.example.com", "example.com"},
        {"images.example.org", "example.org"},
        {"example.com", "example.com"},
        {"www.example.com", "example.com"},
        {"www.localhost", "localhost"},
        {"localhost", "localhost"},
        {"www", "www"},
        {"a..example.com.", "example.com"},
        {"example.com.", "example.com."},
        {"", ""},
    };
    for (const auto& [host, display] : cases)
        EXPECT_EQ(rootDisplayDomain(host), display) << host;
}

TEST(DomainTables, SystemEnforcementNeedsTheFlagAndApprovedStatus)
{
    // Enforcement needs the flag and a status exactly equal to the lower-case approved text; an
    // absent status, different case or any other value turns it off.
    const std::tuple<bool, std::optional<std::string>, bool> cases[] = {
        {true, "approved", true},
        {true, std::nullopt, false},
        {true, "Approved", false},
        {true, "denied", false},
        {false, "approved", false},
    };
    for (const auto& [flag, status, enforced] : cases) {
        EXPECT_EQ(lockAllEnforcedBySystem(flag, status), enforced);
        EXPECT_EQ(closedModeEnforcedBySystem(flag, status), enforced);
    }
    EXPECT_TRUE(enforceableChannelServiceIds().contains("aloha"));
    EXPECT_EQ(enforceableChannelServiceIds().size(), 5u);
}

namespace {

// The educational rule written plainly: every suffix joined afresh.
bool plainEducational(std::string_view host)
{
    // Split on dots and drop empty labels, so edge and doubled dots vanish; the loop runs up to p
    // equal to the size so the last label is taken, e.g. "a.b" gives a at dot 1, then b at dot 3.
    std::vector<std::string> labels;
    std::size_t p = 0;
    while (p <= host.size()) {
        const std::size_t dot = std::min(host.find('.', p), host.size());
        if (dot > p)
            labels.emplace_back(host.substr(p, dot - p));
        p = dot + 1;
    }
    // Fewer than two labels is never educational, which is why a bare edu or gov fails.
    if (labels.size() < 2)
        return false;
    const DomainIndex& educational = builtinIndex(BuiltinList::educationalDomains);
    const DomainIndex& blogs = builtinIndex(BuiltinList::blogHostingDomains);
    // Tries suffixes from longest to shortest and stops at the first educational entry; the last
    // label alone is never tried here because i + 1 must stay below the count.
    for (std::size_t i = 0; i + 1 < labels.size(); ++i) {
        std::string suffix = labels[i];
        for (std::size_t j = i + 1; j < labels.size(); ++j)
            suffix += "." + labels[j];
        if (!educational.containsExactly(suffix))
            continue;
        // A blog-host match counts only as the whole host or behind www; for x.y.blogspot.com the
        // match at i = 2 returns false without trying shorter suffixes.
        if (blogs.containsExactly(suffix))
            return i == 0 || (i == 1 && labels[0] == "www");
        return true;
    }
    // Fallback when no entry matched: the last label is edu, gov, int or mil, e.g. mit.edu.
    const std::string& last = labels.back();
    return last == "edu" || last == "gov" || last == "int" || last == "mil";
}

} // namespace

TEST(DomainTables, EducationalRuleAgreesWithThePlainForm)
{
    const std::vector<std::string> pieces = {"www", "pl", "wikipedia", "org", "blogspot", "com", "edu", "gov", "ac",
                                             "uk", "", "someone", "learnenglishkids", "britishcouncil",
                                             "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"};
    // The fixed seed makes failures repeatable; hosts have zero to five pieces, the empty piece
    // produces doubled and edge dots, and the long piece produces an unknown label.
    std::mt19937 random(856);
    for (int round = 0; round < 20000; ++round) {
        std::string host;
        const int count = static_cast<int>(random() % 6);
        for (int i = 0; i < count; ++i)
            host += (i ? "." : "") + pieces[random() % pieces.size()];
        ASSERT_EQ(isEducational(host), plainEducational(host)) << host;
    }
}
