#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "filtering/obfuscation-detector.h"

using namespace gorvan;

namespace {

struct Case {
    std::string host;
    std::string category; // empty: nothing found
};

std::string detect(const std::string& host, const DynamicRules* rules = nullptr)
{
    return ObfuscationDetector::detectCategory(host, rules).value_or("");
}

void expectAll(const std::vector<Case>& cases, const DynamicRules* rules = nullptr)
{
    for (const auto& [host, category] : cases)
        EXPECT_EQ(detect(host, rules), category) << host;
}

} // namespace

TEST(ObfuscationDetector, FindsDisguisedKeywordsAndLeavesHarmlessNames)
{
    expectAll({
        // spelled letters
        {"p-o-r-n-o.com", "adult"},
        {"xx-p-o-r-n-o.com", "adult"},
        {"s-a-m-o-b-o-j-s-t-w-o.pl", "selfharm"},
        {"k-u-r-w-a.pl", "hate"},
        // digits and symbols for letters
        {"p0rnhub.com", "adult"},
        {"pr0nhub.com", ""},
        {"kur3wa.pl", "hate"},
        {"kurwa.pl", "hate"},
        {"1337.com", ""},
        {"pierdo1.pl", "hate"}, // "1" read as "l"
        // look-alike letters and Punycode
        {"\u0440\u043Ern\u043E.com", "adult"},
        {"xn--rn-emccg.com", "adult"},
        // dropped vowels
        {"p-rno.com", "adult"},
        {"prno.com", "adult"},
        {"krew.pl", ""},
        {"prnhubxx.com", "adult"},
        // stems with companions
        {"ometv.com", "strangers"},
        {"ometvchat.com", "strangers"},
        {"hometv.com", ""},
        {"xometv.com", ""},
        {"keydrop.com", "gambling"},
        {"mykeydrop.com", ""},
        // safe words
        {"sussex.ac.uk", ""},
        {"middlesex.com", ""},
        {"scunthorpe.co.uk", ""},
        {"classroom.com", ""},
        {"analiz.pl", ""},
        {"sexed.org", ""},
        {"essextv.com", ""},
        {"zbiornik.pl", "adult"},
        {"zbiornikwody.pl", ""},
        {"zbiornik-na-deszczowke.pl", ""},
        {"betonowyzbiornik.pl", "adult"},
        {"zbiorniki-2024.pl", "adult"}, // a digit after the word keeps it
        // a follower word keeps a safe word unmasked, so the stem inside it shows
        {"hyperrealistv.pl", "drugs"},
        {"hyperrealishd.pl", "drugs"},
        {"hyperrealisvip.pl", "drugs"},
        {"hyperrealispl.pl", "drugs"},
        {"hyperrealislive.pl", "drugs"},
        {"hyperrealiscam.pl", "drugs"},
        {"hyperrealis-cams.pl", "drugs"},
        {"hyperrealisxxx.pl", "drugs"},
        {"hyperrealistvx.pl", ""},     // the whole run of letters counts
        {"hyperrealisart.pl", ""},
        // tokens
        {"sex24.pl", "adult"},
        {"sexpl.com", "adult"},
        {"porn69.com", "adult"},
        {"sex18.com", "adult"},
        {"sex365.com", "adult"},
        {"sextv.com", "adult"},
        {"sexhd.com", "adult"},
        {"sexvip.com", "adult"},
        {"sex2424.com", ""},           // one suffix at most
        {"sex1.com", ""},
        {"seks.com.pl", "adult"},
        {"ch-j.pl", "hate"},
        {"f-ck.com", "hate"},
        {"r34.com", "adult"},
        {"nissan-r34.com", ""},
        {"r34-skyline.com", ""},
        // prevention campaigns
        {"zapobieganie-samobojstwom.pl", ""},
        {"stop-samobojstwom.pl", ""},
        {"samobojstwo.pl", "selfharm"},
        // which labels are examined
        {"porno", "adult"},
        {"example.porno", ""},
        {"porn.co.uk", "adult"},
        {"x.co.porno", ""},
        {"example.porno.com", "adult"},
        {"www.porno", "adult"},
        {"www.www.porno", ""},
        {"vrchat.porno.com", "strangers"},
        // nothing to examine
        {"", ""},
        {"...", ""},
        {"www.", ""},
        {"google.com", ""},
        {"a\xFF\xFEporno.com", "adult"},
        {"porn.\u0301com", "adult"},   // a combining mark does not glue two labels
    });
}

TEST(ObfuscationDetector, CampaignAndCarNamesAreMaskedOnlyWithinTheirBounds)
{
    expectAll({
        {"zapobiegabcdefsamobojstw.pl", ""},             // six letters after the campaign word
        {"zapobiegabcdefgsamobojstw.pl", "selfharm"},    // seven are too many
        {"profilaktykaxsamobojstw.pl", ""},
        {"prewencjabcsamobojstw.pl", "selfharm"},
        {"stop__--samobojstwo.pl", ""},
        {"stop~samobojstwo.pl", "selfharm"},             // "~" is no joint
        {"samobojstwo-stop.pl", "selfharm"},
        {"zap0biegamy-samobojstwom.pl", "selfharm"},     // the label itself still holds the stem
        {"xxx-zapobiegaj-samobojstwom.pl", "adult"},
        {"gtr_-r34.pl", ""},
        {"r34--gtr.pl", ""},
        {"skyliner34.pl", ""},
        {"r34~nissan.pl", "adult"},
        {"porno-r34-gtr.pl", "adult"},
    });
}

TEST(ObfuscationDetector, ServerEntriesAreMatchedExactlyAsDelivered)
{
    DynamicRules rules;
    rules.keywordStems = {{"\u0440orno", "cyrillic"}, {"kotek", "pets"}};
    rules.keywordTokens = {{"\u0440or", "cyrillic"}, {"a-b", "dash"}};
    rules.safeWords = {"kot~", "ab~cd"};
    expectAll({
        {"\u0440orno.pl", "adult"}, // folded to ASCII before any list is read
        {"\u0440or.pl", ""},        // the host folds, the server token does not
        {"a-b.pl", "dash"},
        {"a_b.pl", "dash"},
        {"kot~ek.pl", ""},           // a safe word may hold "~"
        {"kotekab~cd.pl", "pets"},
    }, &rules);
}

TEST(ObfuscationDetector, RuleSetSwitchesAndWidensTheLists)
{
    DynamicRules off;
    off.obfuscationShieldEnabled = false;
    expectAll({{"porno.com", ""}, {"kurwa.pl", ""}}, &off);

    DynamicRules rules;
    rules.keywordStems = {{"porno", "custom"}, {"kotek", "pets"}, {"KOCUR", "pets"}, {"abc", "short"}};
    rules.keywordTokens = {{"xyz", "letters"}};
    // Server tokens equal to second-level labels: such a label is never examined.
    for (const char* label : {"co", "com", "org", "net", "edu", "gov", "ac", "mid"})
        rules.keywordTokens.push_back({label, "second-level"});
    rules.safeWords = {"kotekmruczek", "ab"};
    expectAll({
        {"porno.com", "adult"}, // built-in entries come first
        {"k0tek.pl", "pets"},
        {"kotekmruczek.pl", ""},
        {"kocur.pl", ""},    // server entries are not lower-cased
        {"abc.pl", ""},      // a stem under 4 characters is skipped
        {"xyz24.pl", "letters"},
        {"a.co.uk", ""},
        {"a.com.pl", ""},
        {"a.org.uk", ""},
        {"a.net.pl", ""},
        {"a.edu.pl", ""},
        {"a.gov.pl", ""},
        {"a.ac.uk", ""},
        {"a.mid.uk", "second-level"},
        {"co.uk", "second-level"},     // two labels: the first is kept
    }, &rules);

    // Preparing another rule set in between must not leak into this one.
    DynamicRules other;
    other.keywordStems = {{"kotek", "other"}};
    EXPECT_EQ(detect("kotek.pl", &other), "other");
    EXPECT_EQ(detect("kotek.pl", &rules), "pets");
    EXPECT_EQ(detect("kotek.pl"), "");
}

TEST(ObfuscationDetector, PreparedListsServeManyThreads)
{
    DynamicRules rules;
    rules.keywordStems = {{"kotek", "pets"}};
    const auto prepared = ObfuscationDetector::prepareKeywords(&rules);
    std::vector<std::thread> threads;
    std::vector<int> hits(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                hits[t] += ObfuscationDetector::detectCategory("k-o-t-e-k.pl", *prepared) == "pets"
                    && detect(i % 2 ? "kotek.pl" : "porno.pl", &rules) == (i % 2 ? "pets" : "adult");
        });
    for (auto& thread : threads)
        thread.join();
    for (const int count : hits)
        EXPECT_EQ(count, 200);
}
