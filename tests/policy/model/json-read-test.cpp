/*
 * Checks the JSON helpers. requireInt accepts only integer JSON numbers and throws DecodeError for
 * anything else. The optional readers tell an absent or null key apart from a key of the wrong
 * type, and parse reports bad text through its result instead of throwing.
 */
#include <gtest/gtest.h>

#include "model/json-read.h"

using namespace gorvan;

TEST(JsonRead, IntegersAreReadStrictly)
{
    const Json doc = Json::parse(R"({"i": 12, "f": 12.7, "whole": 12.0, "b": true, "s": "12",
        "big": 18446744073709551615, "neg": -5, "n": null})");
    EXPECT_EQ(json::requireInt(doc, "i"), 12);
    EXPECT_EQ(json::requireInt(doc, "neg"), -5);
    // A whole-valued float such as 12.0 still fails, so the check is on the JSON type rather than
    // the value; the unsigned maximum in "big" fails as well.
    for (const char* key : {"f", "whole", "b", "s", "big"})
        EXPECT_THROW(json::requireInt(doc, key), DecodeError) << key;
    EXPECT_THROW(json::requireInt(doc, "n"), DecodeError);
    EXPECT_THROW(json::requireInt(doc, "missing"), DecodeError);
}

TEST(JsonRead, OptionalReadersTellMissingNullAndWrongTypeApart)
{
    const Json doc = Json::parse(R"({"n": null, "t": "x", "i": 3})");
    EXPECT_EQ(json::optionalString(doc, "missing"), std::nullopt);
    EXPECT_EQ(json::optionalString(doc, "n"), std::nullopt);
    EXPECT_EQ(json::optionalString(doc, "t"), "x");
    EXPECT_THROW(json::optionalString(doc, "i"), DecodeError);
    // Unlike optionalString above, stringMember returns empty for a wrong type instead of
    // throwing.
    EXPECT_EQ(json::stringMember(doc, "i"), std::nullopt); // lenient
    EXPECT_EQ(json::intMember(doc, "i"), 3);
}

TEST(JsonRead, ParseNeverThrows)
{
    EXPECT_FALSE(json::parse("{"));
    EXPECT_FALSE(json::parse(""));
    EXPECT_FALSE(json::parse("{} trailing"));
    // The explicit length keeps the NUL inside the view, so everything after it counts as trailing
    // text.
    EXPECT_FALSE(json::parse(std::string_view("{}\0trailing", 11))) << "a NUL byte is no end of the text";
    EXPECT_FALSE(json::parse(std::string_view("[1]\0", 4)));
    EXPECT_FALSE(json::parse(std::string_view("[\"a\0b\"]", 7)));
    EXPECT_TRUE(json::parse(" [1] "));
    // dump replaces the byte that is not valid UTF-8 instead of failing.
    EXPECT_EQ(json::dump(Json(std::string("a\xff"))), "\"a\xEF\xBF\xBD\"");
}
