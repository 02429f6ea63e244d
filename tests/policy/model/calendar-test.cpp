/*
 * Tests Calendar, which turns a Timestamp into wall-clock components in a named time zone.
 * components gives year, month, day, hour, minute, second and weekday, counting Sunday as 1
 * through Saturday as 7. named refuses unknown zones and a first weekday outside 1 to 7. The last
 * test checks the results against an ICU calendar for the same zone.
 */
#include <gtest/gtest.h>

#include <memory>

#include <unicode/calendar.h>

#include "model/calendar.h"

using namespace gorvan;

namespace {

// Assumes the text parses as a strict timestamp.
Timestamp at(const char* text) { return *parseStrictTimestamp(text); }

} // namespace

TEST(Calendar, WeekdaysCountFromSundayWhateverTheFirstWeekday)
{
    // 2026-03-01 is a Sunday, 2026-03-02 a Monday, 2026-03-07 a Saturday.
    for (int first : {1, 2}) {
        // The first weekday is stored and reported but never shifts the weekday numbers.
        const auto utc = Calendar::named("UTC", first);
        ASSERT_TRUE(utc);
        EXPECT_EQ(utc->firstWeekday(), first);
        EXPECT_EQ(utc->components(at("2026-03-01T12:00:00Z"))->weekday, 1);
        EXPECT_EQ(utc->components(at("2026-03-02T00:00:00Z"))->weekday, 2);
        EXPECT_EQ(utc->components(at("2026-03-07T23:59:59Z"))->weekday, 7);
    }
    // ISO numbering: Sunday 7, Monday 1, Saturday 6.
    EXPECT_EQ(Calendar::isoWeekday(1), 7);
    EXPECT_EQ(Calendar::isoWeekday(2), 1);
    EXPECT_EQ(Calendar::isoWeekday(7), 6);
}

TEST(Calendar, ReadsWallClockInItsZone)
{
    const auto warsaw = Calendar::named("Europe/Warsaw");
    ASSERT_TRUE(warsaw);
    EXPECT_EQ(warsaw->timeZoneId(), "Europe/Warsaw");
    // Winter +1, summer +2; late Saturday UTC is already Sunday in Warsaw.
    EXPECT_EQ(warsaw->components(at("2026-01-10T23:30:15Z")),
        (Calendar::Components{2026, 1, 11, 0, 30, 15, 1}));
    EXPECT_EQ(warsaw->components(at("2026-07-01T22:05:00Z")),
        (Calendar::Components{2026, 7, 2, 0, 5, 0, 5}));
    // Before the epoch the day still starts at local midnight.
    EXPECT_EQ(Calendar::utc().components(Timestamp{} - std::chrono::milliseconds(1)),
        (Calendar::Components{1969, 12, 31, 23, 59, 59, 4}));

    // The zone name must be known; a fixed-offset name is also accepted.
    EXPECT_FALSE(Calendar::named("Mars/Olympus"));
    EXPECT_FALSE(Calendar::named("UTC", 0));
    EXPECT_FALSE(Calendar::named("UTC", 8));
    EXPECT_TRUE(Calendar::named("GMT+01:00"));
}

TEST(Calendar, AgreesWithIcuAcrossTransitions)
{
    const auto warsaw = *Calendar::named("Europe/Warsaw");
    const auto icu = warsaw.icuCalendar();
    ASSERT_TRUE(icu);
    // Every 37 minutes across both 2026 transitions and a year boundary.
    for (const char* startText : {"2026-03-28T12:00:00Z", "2026-10-24T12:00:00Z", "2025-12-31T12:00:00Z"}) {
        // A step of 37 minutes shares no factor with 60, so the minute value changes at every step
        // and an offset error on either side of a change would show.
        for (auto t = at(startText); t < at(startText) + std::chrono::hours(30); t += std::chrono::minutes(37)) {
            UErrorCode status = U_ZERO_ERROR;
            // ICU takes epoch milliseconds as a double. Its status is shared by every read, so the
            // single success check covers all of them.
            icu->setTime(static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count()), status);
            const auto parts = *warsaw.components(t);
            EXPECT_EQ(parts.hour, icu->get(UCAL_HOUR_OF_DAY, status));
            EXPECT_EQ(parts.minute, icu->get(UCAL_MINUTE, status));
            EXPECT_EQ(parts.day, icu->get(UCAL_DATE, status));
            EXPECT_EQ(parts.weekday, icu->get(UCAL_DAY_OF_WEEK, status));
            EXPECT_TRUE(U_SUCCESS(status));
        }
    }
}
