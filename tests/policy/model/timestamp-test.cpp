/*
 * Checks the timestamp model through its public functions. The strict parser must take only the
 * 20-byte "YYYY-MM-DDTHH:MM:SSZ" form with real calendar values over years 0000 to 9999, and
 * formatting must give that text back while dropping sub-second parts. The clock reading must fall
 * between two system clock reads. The ISO parser must also take a fraction after the seconds.
 */
#include <gtest/gtest.h>

#include "model/timestamp.h"

using namespace gorvan;

TEST(StrictTimestamp, AcceptsOnlyTheTwentyByteUtcForm)
{
    struct Case {
        const char* text;
        bool accepted;
    };
    // Dates past 2262 and before 1677 lie outside a signed 64-bit nanosecond count, so acceptance
    // of 9999 and 0000 shows the parser is not bound to that range.
    const Case cases[] = {
        {"2026-03-29T01:30:00Z", true},
        {"2024-02-29T23:59:59Z", true},
        {"1970-01-01T00:00:00Z", true},
        {"2026-03-29T01:30:00.000Z", false}, // milliseconds
        {"2026-03-29T01:30:00+01:00", false}, // offset
        {"2026-03-29T01:30:00z", false},      // lower-case z
        {"2026-03-29T01:30:0Z", false},       // 19 bytes
        {"2026-03-29T01:30:000Z", false},     // 21 bytes
        {"2026-13-01T00:00:00Z", false},      // month 13
        {"2026-01-01T24:00:00Z", false},      // hour 24
        {"2023-02-29T00:00:00Z", false},      // not a leap year
        {"2026-01-01 00:00:00Z", false},      // separator
        {"2026-01-01T00:00:60Z", false},
        {"+026-01-01T00:00:00Z", false},
        {"2262-04-11T23:47:16Z", true},       // past the end of a nanosecond clock
        {"1677-09-21T00:12:43Z", true},
        {"9999-12-31T23:59:59Z", true},
        {"0000-01-01T00:00:00Z", true},
        {"0000-02-29T00:00:00Z", true},       // year 0 is a leap year
        {"1900-02-29T00:00:00Z", false},
        {"9999-12-32T00:00:00Z", false},
        {"0000-00-01T00:00:00Z", false},
        {"1700000000", false},
        {"", false},
    };
    // Only whether a value comes back is compared here; the streamed text names the failing case
    // in the test output.
    for (const auto& c : cases)
        EXPECT_EQ(parseStrictTimestamp(c.text).has_value(), c.accepted) << c.text;
}

TEST(StrictTimestamp, RoundTripsAndCutsFractions)
{
    const auto at = parseStrictTimestamp("2026-03-29T01:30:07Z");
    ASSERT_TRUE(at);
    // 1774747807 seconds after the Unix epoch is the same instant as the text, so parsing and the
    // seconds-based constructor must agree.
    EXPECT_EQ(*at, timestampFromUnix(1774747807));
    EXPECT_EQ(formatTimestamp(*at), "2026-03-29T01:30:07Z");
    // Adding 999 ms still prints second 07: formatting cuts the fraction instead of rounding it
    // up.
    EXPECT_EQ(formatTimestamp(*at + std::chrono::milliseconds(999)), "2026-03-29T01:30:07Z");
    // One second before the epoch prints as the previous day, so negative counts must be split
    // into date and time by flooring, not by cutting toward zero.
    EXPECT_EQ(formatTimestamp(timestampFromUnix(-1)), "1969-12-31T23:59:59Z");

    // Year 0, year 1, century years with and without a leap day, and the last representable second
    // must each read back unchanged.
    for (const char* text : {"0000-01-01T00:00:00Z", "0001-01-01T00:00:00Z", "1600-01-01T00:00:00Z",
             "2300-01-01T00:00:00Z", "9999-12-31T23:59:59Z"}) {
        const auto read = parseStrictTimestamp(text);
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(formatTimestamp(*read), text);
    }
    // Order must hold across the year 0 to year 1 boundary and at the very end of the range.
    EXPECT_LT(parseStrictTimestamp("0000-12-31T23:59:59Z"), parseStrictTimestamp("0001-01-01T00:00:00Z"));
    EXPECT_LT(parseStrictTimestamp("9999-12-31T23:59:58Z"), parseStrictTimestamp("9999-12-31T23:59:59Z"));
}

TEST(Timestamp, NowIsWholeMicroseconds)
{
    const auto before = std::chrono::system_clock::now();
    const Timestamp now = nowTimestamp();
    EXPECT_LE(now, std::chrono::system_clock::now());
    // The extra microsecond allows the reading to be cut down to whole microseconds and so sit
    // just below `before`.
    EXPECT_GT(now + std::chrono::microseconds(1), before);
}

TEST(ISOTimestamp, ReadsWithAndWithoutFraction)
{
    EXPECT_EQ(parseISOTimestamp("2026-03-29T01:30:07Z"), timestampFromUnix(1774747807));
    EXPECT_EQ(parseISOTimestamp("2026-03-29T01:30:07.250Z"),
        timestampFromUnix(1774747807) + std::chrono::milliseconds(250));
    // A dot with no digits, a stray character after the digits and a numeric offset are each
    // refused.
    EXPECT_FALSE(parseISOTimestamp("2026-03-29T01:30:07.Z"));
    EXPECT_FALSE(parseISOTimestamp("2026-03-29T01:30:07.25x"));
    EXPECT_FALSE(parseISOTimestamp("2026-03-29T01:30:07+00:00"));
    EXPECT_EQ(parseISOTimestamp("9999-12-31T23:59:59.999Z"),
        *parseStrictTimestamp("9999-12-31T23:59:59Z") + std::chrono::milliseconds(999));
    // Digits finer than a microsecond are cut.
    EXPECT_EQ(parseISOTimestamp("2026-03-29T01:30:07.123456789Z"),
        timestampFromUnix(1774747807) + std::chrono::microseconds(123456));
}
