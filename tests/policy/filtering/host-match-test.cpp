/*
 * Checks DNSRuleEngine::matches, matchesAny and DomainIndex against one rule table and against
 * each other: an entry matches the host itself or a subdomain at a label boundary, with the entry
 * trimmed of spaces and tabs but the host taken as is and compared case-sensitively. A random test
 * pits the index against matchesAny, and a long-name test checks that only short suffixes decide.
 */
#include <gtest/gtest.h>

#include <random>

#include "filtering/host-match.h"

using namespace gorvan;

TEST(HostMatch, RuleTable)
{
    struct Case {
        const char* host;
        const char* domain;
        bool matches;
    };
    // Trimming removes spaces and tabs but not a newline; an all-blank or empty entry matches
    // nothing, and an entry with a leading dot still matches past an empty label.
    const Case cases[] = {
        {"example.com", "example.com", true},
        {"www.example.com", "example.com", true},
        {"a.b.example.com", "example.com", true},
        {"badexample.com", "example.com", false},
        {"example.com.evil", "example.com", false},
        {"example.com", "www.example.com", false},
        {"www.example.com", "  example.com\t", true},
        {"example.com", "\texample.com ", true},
        {"example.com", "example.com\n", false},
        {"example.com", "   ", false},
        {"example.com", "", false},
        {"", "", false},
        {".com", "com", true},
        {"EXAMPLE.com", "example.com", false},
        {"example.com ", "example.com", false},
        {"a..example.com", ".example.com", true},
        {"com", "com", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DNSRuleEngine::matches(c.host, c.domain), c.matches) << c.host << " / '" << c.domain << "'";
        // Each case's entry is placed second, so matchesAny and DomainIndex must find it past an
        // unrelated entry.
        const std::vector<std::string> list{"unrelated.org", c.domain};
        EXPECT_EQ(DNSRuleEngine::matchesAny(list, c.host), c.matches) << c.host;
        EXPECT_EQ(DomainIndex(list).matches(c.host), c.matches) << c.host << " / '" << c.domain << "'";
    }
    EXPECT_FALSE(DNSRuleEngine::matchesAny(std::vector<std::string>{}, "example.com"));
    EXPECT_FALSE(DomainIndex().matches("example.com"));
}

// The index must give exactly the rule's answer for any list and host, the
// odd ones (dots at the ends, empty labels, blanks) included.
TEST(HostMatch, IndexAgreesWithTheRuleOnRandomNames)
{
    // With a fixed seed, names drawn from a, b, dot, space and tab produce blanks, empty labels
    // and edge dots in both entries and hosts.
    std::mt19937 random(20261216);
    const std::string alphabet = "ab. \t";
    auto name = [&](std::size_t maxLength) {
        std::string out(random() % (maxLength + 1), ' ');
        for (char& c : out)
            c = alphabet[random() % alphabet.size()];
        return out;
    };
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> list(random() % 4);
        for (std::string& entry : list)
            entry = name(5);
        const DomainIndex index(list);
        for (int probe = 0; probe < 10; ++probe) {
            const std::string host = name(9);
            ASSERT_EQ(index.matches(host), DNSRuleEngine::matchesAny(list, host))
                << "host '" << host << "' list size " << list.size();
        }
    }
}

TEST(HostMatch, LongNamesAreMatchedByTheirShortSuffixesOnly)
{
    std::string host;
    for (int i = 0; i < 30000; ++i)
        host += "a.";
    // longestMatch gives the matching entry itself, so thirty thousand a labels reduce to the
    // entry a.a.
    const DomainIndex index(std::vector<std::string>{"evil.example", "a.a"});
    EXPECT_FALSE(index.matches(host + "com"));
    EXPECT_TRUE(index.matches(host + "evil.example"));
    EXPECT_EQ(index.longestMatch(host + "a"), "a.a");
}
