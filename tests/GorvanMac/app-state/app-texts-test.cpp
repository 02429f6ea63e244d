/*
 * Checks the Polish texts the app shows for remaining screen time, for the end of a pause and for
 * the end of a lock. Every instant is given in UTC and read in the Warsaw calendar, so the
 * expected clock times and dates follow that zone's offset, summer time included. Lock messages
 * are built from a policy with the web filter off, plus schedules that run every day from 18:00 to
 * 19:00.
 */
#include <gtest/gtest.h>

#include "app-state/app-texts.h"

using namespace gorvan;

namespace {

Calendar warsaw()
{
    // Calendar::named yields an optional, and these tests take the zone as known.
    return *Calendar::named("Europe/Warsaw");
}

Timestamp utc(const char* text)
{
    return *parseStrictTimestamp(text);
}

Policy::Schedule schedule(const char* name, bool enabled, Policy::Target::Kind kind)
{
    Policy::Schedule s;
    s.name = name;
    s.enabled = enabled;
    // All seven days, so the 18:00–19:00 window is open on whatever date a test picks.
    s.days = {1, 2, 3, 4, 5, 6, 7};
    s.start = "18:00";
    s.end = "19:00";
    s.target.kind = kind;
    return s;
}

} // namespace

TEST(AppTexts, ScreenTime)
{
    // Once the limit is used up, any minute count is ignored. Without a count and with the limit
    // not used up there is no text, but zero minutes still gives one.
    EXPECT_EQ(screenTimeText(15, true), "Limit dzienny wykorzystany. Nowy limit od północy.");
    EXPECT_EQ(screenTimeText(std::nullopt, true), "Limit dzienny wykorzystany. Nowy limit od północy.");
    EXPECT_EQ(screenTimeText(std::nullopt, false), std::nullopt);
    EXPECT_EQ(screenTimeText(0, false), "Dziś zostało 0 min przed ekranem.");
    EXPECT_EQ(screenTimeText(125, false), "Dziś zostało 125 min przed ekranem.");
}

TEST(AppTexts, PauseEndReadInTheCalendarsZone)
{
    const struct {
        const char* until;
        const char* now;
        const char* text;
    } cases[] = {
        {"2026-01-01T17:30:00Z", "2026-01-01T10:00:00Z", "do 18:30"},
        {"2026-01-02T08:05:00Z", "2026-01-01T10:00:00Z", "do 2.01, 09:05"},
        // Already the 2nd in Warsaw, though still the 1st in UTC.
        {"2026-01-02T10:00:00Z", "2026-01-01T23:30:00Z", "do 11:00"},
        // Summer time.
        {"2026-07-15T16:00:00Z", "2026-01-01T10:00:00Z", "do 15.07, 18:00"},
        {"2026-12-24T23:00:00Z", "2026-12-24T12:00:00Z", "do 25.12, 00:00"},
    };
    // In the first case, 17:30 UTC is 18:30 in Warsaw in winter (UTC+1), on the same day as now,
    // so only the time shows. In the fourth case, July is UTC+2, so 16:00 becomes 18:00 on another
    // day and the date is added.
    for (const auto& c : cases)
        EXPECT_EQ(pauseUntilText(utc(c.until), utc(c.now), warsaw()), c.text) << c.until;
    // A pause with no end gets the open-ended text.
    EXPECT_EQ(pauseUntilText(std::nullopt, utc("2026-01-01T10:00:00Z"), warsaw()),
        "do czasu, aż rodzic włączy ją w Panelu Rodzica");
}

TEST(AppTexts, LockEnded)
{
    const Timestamp evening = utc("2026-01-01T17:30:00Z"); // 18:30 in Warsaw
    Policy plain;
    plain.web.filter = Policy::Web::Filter::off;
    EXPECT_EQ(lockEndedMessage(plain, evening, warsaw()), "Blokada zakończona.");

    Policy planned = plain;
    planned.schedules = {schedule("Odrabianie", true, Policy::Target::Kind::groups)};
    // At 10:00 UTC (11:00 in Warsaw) no window is open, so only the note that schedules keep
    // working is added.
    EXPECT_EQ(lockEndedMessage(planned, utc("2026-01-01T10:00:00Z"), warsaw()),
        "Blokada zakończona. Zaplanowane przerwy działają dalej.");
    planned.schedules[0].enabled = false;
    // A disabled schedule adds nothing, even at 18:30 inside its window.
    EXPECT_EQ(lockEndedMessage(planned, evening, warsaw()), "Blokada zakończona.");

    Policy full;
    full.protection.closedMode = true;
    full.schedules = {schedule("Gry", true, Policy::Target::Kind::groups), schedule("Kolacja", true, Policy::Target::Kind::all),
        schedule("Wieczór", true, Policy::Target::Kind::all)};
    // At 18:30 all three windows are open. The first one that targets everything, "Kolacja", is
    // named, and the groups-only "Gry" is skipped. closedMode adds the allow-list sentence, and
    // the fresh Policy's web filter, unlike plain's, adds the last sentence.
    EXPECT_EQ(lockEndedMessage(full, evening, warsaw()),
        "Blokada zakończona. Teraz trwa przerwa „Kolacja”, więc urządzenie będzie zablokowane do jej końca. "
        "Nadal działają tylko strony z Twojej listy. Szkodliwe strony są nadal blokowane.");
}
