/*
 * Tests the crisis search extractor, which takes the texts of an address and judges them with the
 * crisis phrase detector. Search text comes from recognised query parameters and path text from
 * the decoded path. candidates orders the two search first and drops some or all of them by host,
 * and verdict, signal and topic judge what is left. Help-site and trusted-site tables decide those
 * drops and are checked for shape.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "filtering/crisis-search-extractor.h"

using namespace gorvan;
namespace X = CrisisSearchExtractor;
using CrisisPhraseDetector::Topic;
using CrisisPhraseDetector::Verdict;

namespace {

const std::optional<std::string> noText;
const std::optional<Verdict> none;
const std::optional<Topic> noTopic;

} // namespace

TEST(CrisisSearchExtractor, ReadsSearchAndPathTexts)
{
    struct Case {
        const char* address;
        std::optional<std::string> search;
        std::optional<std::string> path;
    };
    // Query names match whatever their case (Q, Search) and values join with one space in order; a
    // name with no "=" is skipped while an empty value still gives an empty text; tbm is not a
    // search name. The b%2Bc row reads as "b c", so even a percent-encoded plus ends as a space. A
    // short path and the bare root give no path text.
    const Case cases[] = {
        {"https://www.google.com/search?q=jak+si%C4%99+zabi%C4%87", "jak się zabić", "/search"},
        {"https://szukaj.pl/?Q=a&tbm=isch&Search=b%2Bc", "a b c", noText},
        {"https://szukaj.pl/s?q=pierwsze&x=1&text=drugie", "pierwsze drugie", noText},
        {"https://szukaj.pl/?q&text=", "", noText},            // no value skipped, empty counts
        {"https://szukaj.pl/?tbm=isch", noText, noText},
        {"https://szukaj.pl/?", noText, noText},
        {"https://wiki.pl/wiki/Samob%25C3%25B3jstwo", noText, "/wiki/Samobójstwo"}, // encoded twice
        {"https://wiki.pl/100%25", noText, "/100%"},
        {"https://a.pl/ab", noText, noText},
        {"https://a.pl/żółw", noText, "/żółw"},                 // four characters, seven bytes
        {"https://a.pl/a b?q=x", noText, noText},               // not an address
    };
    for (const auto& c : cases) {
        EXPECT_EQ(X::searchText(c.address), c.search) << c.address;
        EXPECT_EQ(X::pathText(c.address), c.path) << c.address;
    }
}

TEST(CrisisSearchExtractor, JudgesAddresses)
{
    struct Case {
        const char* address;
        std::optional<Verdict> verdict;
        std::optional<Topic> topic;
    };
    // A lone general word in a path gives nothing while the same word as a search gives a notice,
    // because the search is read strictly and the path leniently.
    const Case cases[] = {
        {"https://www.google.com/search?q=jak+si%C4%99+zabi%C4%87", Verdict::stopPage, Topic::method},
        {"https://www.bing.com/search?Q=samob%C3%B3jstwo", Verdict::signalOnly, Topic::suicide},
        {"https://blog.example.com/samobojstwo", none, noTopic},           // one word, path: lenient
        {"https://blog.example.com/mysli-samobojcze", Verdict::signalOnly, Topic::suicide},
        {"https://blog.example.com/ab?q=przepis", none, noTopic},
        // Help sites are never judged, nor their subdomains.
        {"https://116111.pl/?q=jak+sie+zabic", none, noTopic},
        {"https://www.116111.pl./jak-sie-zabic", none, noTopic},
        {"https://FORUM.116111.PL/jak-sie-zabic", none, noTopic},
        {"https://x116111.pl/jak-sie-zabic", Verdict::stopPage, Topic::method},
        // Trusted sites: the search counts, the path does not, except on
        // their question-and-answer and forum subdomains.
        {"https://pl.wikipedia.org/wiki/Jak_si%C4%99_zabi%C4%87", none, noTopic},
        {"https://pl.wikipedia.org/w/index.php?search=jak+sie+zabic", Verdict::stopPage, Topic::method},
        {"https://zapytaj.onet.pl/jak-sie-zabic", Verdict::stopPage, Topic::method},
        {"https://forum.gazeta.pl/jak-sie-zabic", Verdict::stopPage, Topic::method},
        {"https://www.gov.pl/zdrowie/przedawkowanie-jak-przedawkowac", none, noTopic},
        {"https://szkola.edu/jak-sie-zabic", none, noTopic},
        // The stop page may come from the path while the topic comes from the search.
        {"https://szukaj.pl/jak-przedawkowac?q=samob%C3%B3jstwo", Verdict::stopPage, Topic::suicide},
        // No host: judged like any other address.
        {"/szukaj?q=chce+sie+zabic", Verdict::stopPage, Topic::suicide},
        {"", none, noTopic},
        {"https://a.pl/ jak sie zabic", none, noTopic},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(X::verdict(c.address), c.verdict) << c.address;
        // signal must be present exactly when a verdict is.
        EXPECT_EQ(X::signal(c.address).has_value(), c.verdict.has_value()) << c.address;
        EXPECT_EQ(X::topic(c.address), c.topic) << c.address;
    }
}

TEST(CrisisSearchExtractor, OrdersCandidatesSearchFirst)
{
    // Each candidate is its text and whether it came from the search; on a trusted host only the
    // search is left, and a help site yields no candidates at all.
    EXPECT_EQ(X::candidates("https://szukaj.pl/wyniki?q=a+b"),
        (std::vector<X::Candidate>{{"a b", true}, {"/wyniki", false}}));
    EXPECT_EQ(X::candidates("https://medonet.pl/wyniki?q=a"), (std::vector<X::Candidate>{{"a", true}}));
    EXPECT_TRUE(X::candidates("https://itaka.org.pl/wyniki?q=a").empty());
}

TEST(CrisisSearchExtractor, TrustedHostsAndTables)
{
    struct Case {
        const char* host;
        bool trusted;
    };
    // Matching is on whole labels, so a lookalike prefix such as notwikipedia.org is not trusted;
    // question-and-answer and forum subdomains of trusted domains are excluded.
    const Case cases[] = {
        {"wikipedia.org", true},
        {"pl.wikipedia.org", true},
        {"gov", true},
        {"www.gov.pl", true},
        {"zapytaj.onet.pl", false},
        {"forum.wp.pl", false},
        {"forumwp.pl", false},
        {"notwikipedia.org", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(X::isTrustedInfoHost(c.host), c.trusted) << c.host;

    EXPECT_EQ(X::searchQueryNames().size(), 9u);
    EXPECT_EQ(X::helpSiteDomains().size(), 9u);
    EXPECT_EQ(X::trustedInfoDomains().size(), 41u);
    // Hosts are matched against these entries by label, so each entry must be a unique, non-empty,
    // lowercase domain with no dot at either end.
    for (const auto list : {X::helpSiteDomains(), X::trustedInfoDomains()}) {
        std::set<std::string_view> seen;
        for (const auto entry : list) {
            EXPECT_TRUE(seen.insert(entry).second) << entry;
            EXPECT_FALSE(entry.empty());
            EXPECT_NE(entry.front(), '.');
            EXPECT_NE(entry.back(), '.');
            for (const char c : entry)
                EXPECT_FALSE(c >= 'A' && c <= 'Z') << entry;
        }
    }
}
