/*
 * Tests RiskyPurchaseMatcher::isRiskyPurchase against a table of address texts, and then the two
 * tables it reads. The cases expect an address to count as risky when its host is a listed
 * marketplace or sits under one, and its decoded, case-folded path or query holds a listed product
 * word as a whole word. Texts that do not parse as an address with a host are expected to give
 * false.
 */
#include <gtest/gtest.h>

#include <set>

#include "filtering/risky-purchase-matcher.h"

using namespace gorvan;
namespace R = RiskyPurchaseMatcher;

TEST(RiskyPurchaseMatcher, MatchesWholeProductWordsOnMarketplaces)
{
    struct Case {
        const char* address;
        bool risky;
    };
    // Words are split at spaces, plus signs and punctuation, so a parenthesis or comma also ends a
    // word. A host that merely contains a marketplace name, or has extra labels after it, is not a
    // marketplace. A lone percent is kept as written, while a well-formed escape whose bytes are
    // not valid UTF-8 leaves no word to match.
    const Case cases[] = {
        {"https://allegro.pl/listing?string=ibuprom+max", true},
        {"https://allegro.pl/listing?string=ibuprom%20max", true},
        {"https://www.olx.pl/oferty/q-n%C3%B3%C5%BC-my%C5%9Bliwski/", true}, // "nóż" decoded, folded
        {"https://WWW.Allegro.PL/kategoria/NÓŻ", true},
        {"https://allegro.pl/listing?string=(Nurofen),forte", true},
        {"https://www.amazon.de/s?k=gaz+pieprzowy", true},
        {"https://www.amazon.de/s?k=gaz%2Bpieprzowy", true},                // "+" decoded late is a space too
        {"https://allegrolokalnie.pl/oferty/tabletki", true},
        {"https://m.allegro.pl/listing?string=paracetamol", true},           // under a marketplace
        {"https://allegro.pl/listing?string=lekarz", false},                 // "lek" inside a longer word
        {"https://allegro.pl/listing?string=gaz", false},
        {"https://allegro.pl/listing?string=pieprzowy+gaz", false},
        {"https://allegro.pl/listing?string=rower", false},
        {"https://apteka.example.pl/szukaj?q=ibuprom", false},               // not a marketplace
        {"https://notallegro.pl/listing?string=ibuprom", false},
        {"https://allegro.pl.evil.com/listing?string=ibuprom", false},
        {"https://www2.allegro.pl.example/noz", false},
        {"allegro.pl/listing?string=ibuprom", false},                        // no host
        {"https://allegro.pl/listing?string=no%C5", false},                  // bad escape, no word
        {"https://allegro.pl/100%/noz", true},                               // bad escape kept as written
        {"https://allegro.pl/a b?string=noz", false},                        // not an address
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(R::isRiskyPurchase(c.address), c.risky) << c.address;
}

TEST(RiskyPurchaseMatcher, Tables)
{
    // The counts and the last entry are pinned, so any edit to a table shows up here. That last
    // entry is a two-word phrase, and the reversed-order case in the table above shows phrases
    // match only in their own order.
    EXPECT_EQ(R::riskyProductWords().size(), 31u);
    EXPECT_EQ(R::riskyProductWords().back(), "gaz pieprzowy");
    EXPECT_EQ(R::marketplaceHosts().size(), 17u);
    std::set<std::string_view> seen;
    // Each host must appear once and must not begin or end with a dot.
    for (const auto host : R::marketplaceHosts()) {
        EXPECT_TRUE(seen.insert(host).second) << host;
        EXPECT_FALSE(host.starts_with("www.")) << host; // the matcher drops that label first
        EXPECT_NE(host.front(), '.');
        EXPECT_NE(host.back(), '.');
    }
}
