/*
 * Builds the screen-time line, the pause-end phrase and the lock-ended message from values the
 * caller passes in. Times are written as zero-padded two-digit fields. pauseUntilText reads both
 * timestamps through the given calendar to choose between a time-only and a day-and-time form.
 * lockEndedMessage asks PolicyEngine whether a schedule that targets everything is active now.
 */
#include "app-state/app-texts.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "model/policy-engine.h"

namespace gorvan {

namespace {

// Digits of the "pl_PL" date patterns used here ("HH:mm", "d.MM, HH:mm"):
// Western digits, hours on the 24-hour clock.
std::string twoDigits(int value)
{
    // Pads to at least two digits: 7 gives "07", 18 stays "18".
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

} // namespace

std::optional<std::string> screenTimeText(std::optional<std::int64_t> minutesLeft, bool limitReached)
{
    // A used-up limit wins over any minutes left, so (5, true) still gives the limit sentence.
    if (limitReached)
        return "Limit dzienny wykorzystany. Nowy limit od północy.";
    // No limit applies, so the screen shows no line.
    if (!minutesLeft)
        return std::nullopt;
    return "Dziś zostało " + std::to_string(*minutesLeft) + " min przed ekranem.";
}

std::string pauseUntilText(std::optional<Timestamp> until, Timestamp now, const Calendar& calendar)
{
    if (!until)
        return "do czasu, aż rodzic włączy ją w Panelu Rodzica";
    // A zone that cannot tell its offset is read as UTC rather than not at all.
    const auto end = calendar.components(*until).value_or(Calendar::utc().components(*until).value_or(Calendar::Components{}));
    const auto today = calendar.components(now);
    // Without today's components the end counts as another day and gets the longer form. With now
    // on 3 June, an end on 3 June at 18:30 gives "do 18:30", and an end on 4 June gives "do 4.06,
    // 18:30".
    const bool sameDay = today && today->year == end.year && today->month == end.month && today->day == end.day;
    const std::string time = twoDigits(end.hour) + ":" + twoDigits(end.minute);
    if (sameDay)
        return "do " + time;
    return "do " + std::to_string(end.day) + "." + twoDigits(end.month) + ", " + time;
}

std::string lockEndedMessage(const Policy& policy, Timestamp now, const Calendar& calendar)
{
    std::vector<std::string> sentences{"Blokada zakończona."};
    // Only a schedule aimed at everything that is active at `now` counts, and the first such one
    // in list order is named.
    const auto breakInForce = std::find_if(policy.schedules.begin(), policy.schedules.end(), [&](const auto& schedule) {
        return schedule.target.kind == Policy::Target::Kind::all && PolicyEngine::isActive(schedule, now, calendar);
    });
    if (breakInForce != policy.schedules.end())
        sentences.push_back("Teraz trwa przerwa „" + breakInForce->name
            + "”, więc urządzenie będzie zablokowane do jej końca.");
    else if (std::any_of(policy.schedules.begin(), policy.schedules.end(), [](const auto& s) { return s.enabled; }))
        sentences.push_back("Zaplanowane przerwy działają dalej.");
    if (policy.protection.closedMode)
        sentences.push_back("Nadal działają tylko strony z Twojej listy.");
    if (policy.web.filter == Policy::Web::Filter::autoFilter)
        sentences.push_back("Szkodliwe strony są nadal blokowane.");

    // Sentences are joined by single spaces, with none leading.
    std::string text;
    for (const auto& sentence : sentences) {
        if (!text.empty())
            text.push_back(' ');
        text += sentence;
    }
    return text;
}

} // namespace gorvan
