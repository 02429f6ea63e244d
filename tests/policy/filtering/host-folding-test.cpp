#include <gtest/gtest.h>

#include <string>

#include "filtering/host-folding.h"

using namespace gorvan;

namespace {

struct Case {
    std::string in;
    std::string out;
};

} // namespace

// The sample strings of RFC 3492 section 7.1, lower-cased before decoding, so
// their ASCII letters come back in lower case.
TEST(HostFolding, DecodesTheStandardPunycodeSamples)
{
    const Case cases[] = {
        {"xn--egbpdaj6bu4bxfgehfvwxn", "ليهمابتكلموشعربي؟"},
        {"xn--ihqwcrb4cv8a8dqg056pqjye", "他们为什么不说中文"},
        {"xn--ihqwctvzc91f659drss3x8bo0yb", "他們爲什麽不說中文"},
        {"xn--Proprostnemluvesky-uyb24dma41a", "pročprostěnemluvíčesky"},
        {"xn--4dbcagdahymbxekheh6e0a7fei0b", "למההםפשוטלאמדבריםעברית"},
        {"xn--i1baa7eci9glrd9b2ae1bj0hfcgg6iyaf8o0a1dig0cd", "यहलोगहिन्दीक्योंनहींबोलसकतेहैं"},
        {"xn--n8jok5ay5dzabd5bym9f0cm5685rrjetr6pdxa", "なぜみんな日本語を話してくれないのか"},
        {"xn--b1abfaaepdrnnbgefbaDotcwatmq2g4l", "почемужеонинеговорятпорусски"},
        {"xn--PorqunopuedensimplementehablarenEspaol-fmd56a", "porquénopuedensimplementehablarenespañol"},
        {"xn--TisaohkhngthchnitingVit-kjcr8268qyxafd2f1b9g", "tạisaohọkhôngthểchỉnóitiếngviệt"},
        {"xn--3B-ww4c5e180e575a65lsy2b", "3年b組金八先生"},
        {"xn---with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n", "安室奈美恵-with-super-monkeys"},
        {"xn--Hello-Another-Way--fc4qua05auwb3674vfr0b", "hello-another-way-それぞれの場所"},
        {"xn--2-u9tlzr9756bt3uc0v", "ひとつ屋根の下2"},
        {"xn--MajiKoi5-783gue6qz075azm5e", "majiでkoiする5秒前"},
        {"xn--de-jg4avhby1noc0d", "パフィーdeルンバ"},
        {"xn--d9juau41awczczp", "そのスピードで"},
        {"xn---> $1.00 <--", "-> $1.00 <-"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ObfuscationDetector::decodePunycodeLabel(in), out) << in;
}

TEST(HostFolding, DecodesLabelsAndRefusesBrokenOnes)
{
    const Case cases[] = {
        {"XN--MNCHEN-3YA", "münchen"},
        {"xn--w-uga1v8h", "żółw"},
        {"xn--pple-43d", "\u0430pple"},
        {"xn--dn32g", "\U0010FFFF"},
        {"Example", "example"},
        {"xn--", ""},
        {"xn--abc-", "abc"},
        {"", ""},
        // refused: the lower-cased label comes back unchanged
        {"xn---abc", "xn---abc"},           // delimiter at the first position
        {"XN--AB!C", "xn--ab!c"},           // a byte that is no digit
        {"xn--abc-d", "xn--abc-d"},         // input ends inside an integer
        {"xn--9999999999999", "xn--9999999999999"}, // beyond 32 bits
        {"xn--ib9b", "xn--ib9b"},           // decodes to a surrogate
        {"xn--a-rc4g", "xn--a-rc4g"},       // a surrogate after a basic part
        {"xn--a-j023p", "xn--a-j023p"},     // decodes past U+10FFFF
        {"xn--\xC3\xA9-abc", "xn--\xC3\xA9-abc"}, // a basic part that is not ASCII
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ObfuscationDetector::decodePunycodeLabel(in), out) << in;
}

TEST(HostFolding, FoldsHosts)
{
    const Case cases[] = {
        {"XN--MNCHEN-3YA.de", "munchen.de"},
        {"xn--w-uga1v8h.pl", "zolw.pl"},
        {"xn--pple-43d.com", "apple.com"},
        {"www.Example.COM", "www.example.com"},
        {".a..b.", "a.b"},
        {"..", ""},
        {"", ""},
        {"a.xn--.b", "a.b"},
        {"Straße.de", "strasse.de"},
        {"xn--strae-oqa", "strasse"},
        {"ŻÓŁW", "zolw"},                          // lower-cased before the table
        {"zo\u0301lw", "zolw"},                    // combining accent
        {"\u0440\u043Ern\u043E", "porno"},         // Cyrillic look-alikes
        {"\u03BA\u03B1\u03C1\u03C4", "kapt"},      // Greek look-alikes
        {"\u0410\u0412", "ab"},                    // Cyrillic capitals
        {"xn--mnchen-psa", "mÜnchen"},             // decoded capitals stay
        {"\u04CFol", "\u04CFol"},                  // palochka is not in the table
        {"ča", "ča"},                              // nor is every accented letter
        {"a\xFF.com", "a\uFFFD.com"},              // ill-formed bytes
        // A dot is a label's end even with a combining mark after it.
        {".\u0301", "\u0301"},
        {"\u0301.", "\u0301"},
        {"a..\u0301.", "a.\u0301"},
        {"PORN.\u0301com", "porn.\u0301com"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ObfuscationDetector::foldHost(in), out) << in;
}
