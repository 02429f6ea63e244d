/*
 * Tests WebAddress::parse, which splits a text into an optional scheme and host, a path and an
 * optional raw query. It drops user info, port and fragment, and percent-decodes host and path
 * when the escapes are valid UTF-8. The later tests cover queryItems and the strict decoders
 * percentDecode and percentDecodeOrKeep.
 */
#include <gtest/gtest.h>

#include "filtering/url-query.h"

using namespace gorvan;

namespace {

const std::optional<std::string> none;

} // namespace

TEST(WebAddress, SplitsIntoParts)
{
    struct Case {
        const char* text;
        std::optional<std::string> scheme;
        std::optional<std::string> host;
        std::string path;
        std::optional<std::string> query;
    };
    // A bare question mark gives an empty query, which differs from an absent one. Without a
    // double slash there is no host, and host-like text stays in the path. A fragment ends the
    // text before any later question mark. Punycode hosts stay encoded.
    const Case cases[] = {
        {"https://www.Google.com/search?q=a+b&tbm=isch#frag", "https", "www.Google.com", "/search", "q=a+b&tbm=isch"},
        {"http://user:pw@host.pl:8080/a%20b", "http", "host.pl", "/a b", none},
        {"https://[2001:db8::1]:443/x?", "https", "2001:db8::1", "/x", ""},
        {"https://host.pl", "https", "host.pl", "", none},
        {"https://host.pl?q=1", "https", "host.pl", "", "q=1"},
        {"https://host.pl#x?q=1", "https", "host.pl", "", none},
        {"//host.pl/p", none, "host.pl", "/p", none},
        {"host.pl/p?q=1", none, none, "host.pl/p", "q=1"},
        {"mailto:kto@example.com", "mailto", none, "kto@example.com", none},
        {"https://xn--d-uga.pl/%C5%BC%C3%B3%C5%82w", "https", "xn--d-uga.pl", "/żółw", none},
        {"https://host.pl/100%/%FF", "https", "host.pl", "/100%/%FF", none}, // kept as written
        {"https://ho%C5%BCst.pl/", "https", "hożst.pl", "/", none},
        {"https://żółw.pl/ścieżka", "https", "żółw.pl", "/ścieżka", none},
        {"", none, none, "", none},
    };
    for (const auto& c : cases) {
        const auto address = WebAddress::parse(c.text);
        ASSERT_TRUE(address) << c.text;
        EXPECT_EQ(address->scheme, c.scheme) << c.text;
        EXPECT_EQ(address->host, c.host) << c.text;
        EXPECT_EQ(address->path, c.path) << c.text;
        EXPECT_EQ(address->query, c.query) << c.text;
    }
}

TEST(WebAddress, RejectsTextsThatAreNoAddress)
{
    // A space or control character, a leading blank, a non-numeric port or a badly bracketed host
    // each reject the whole text.
    for (const char* text : {
             "https://host.pl/a b",
             "https://host.pl/\n",
             "https://host.pl:80x/",
             "https://[::1/",
             "https://[::1]x/",
             "\x01",
             " https://host.pl/",
         })
        EXPECT_FALSE(WebAddress::parse(text)) << text;
}

TEST(WebAddress, SplitsQueryItemsAtAmpersandThenFirstEquals)
{
    // Items split at each ampersand, then at the first equals, so later equals stay in the value.
    // Keys and values are percent-decoded but a plus is kept. A key without an equals sign has no
    // value, and a failed escape keeps its text.
    const auto items = [](const char* text) { return WebAddress::parse(text)->queryItems(); };
    EXPECT_FALSE(items("https://a.pl/"));
    EXPECT_EQ(items("https://a.pl/?"), std::vector<QueryItem>{});
    EXPECT_EQ(items("https://a.pl/?q=jak+si%C4%99=x&Q&&empty=&%71=%zz"),
        (std::vector<QueryItem>{
            {"q", "jak+się=x"},
            {"Q", none},
            {"", none},
            {"empty", ""},
            {"q", "%zz"},
        }));
}

TEST(PercentDecoding, AcceptsOnlyWholeEscapesOfWellFormedText)
{
    struct Case {
        const char* text;
        std::optional<std::string> decoded;
    };
    // Decoding fails unless every percent starts a two-digit hex escape and the bytes form valid
    // UTF-8 without surrogates. It runs once, so an escaped percent stays a literal escape.
    // percentDecodeOrKeep returns the input when decoding fails.
    const Case cases[] = {
        {"a%20b", "a b"},
        {"%C5%BC%c3%b3", "żó"},
        {"a+b", "a+b"},
        {"%2525", "%25"},
        {"100%", none},
        {"%2", none},
        {"%g0", none},
        {"%FF", none},      // not UTF-8
        {"%C5", none},      // cut sequence
        {"%ED%A0%80", none}, // a surrogate
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(percentDecode(c.text), c.decoded) << c.text;
    EXPECT_EQ(percentDecodeOrKeep("100%"), "100%");
}
