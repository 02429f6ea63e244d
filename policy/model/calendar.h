#pragma once

// The calendar in which local times of day and weekdays are read: a time zone
// and a first weekday, passed explicitly wherever a moment has to be read as
// a wall-clock time. Copies are cheap and share one immutable ICU calendar;
// reading a moment never mutates it, so one value may serve many threads.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/timestamp.h"

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Calendar;
U_NAMESPACE_END

namespace gorvan {

class Calendar {
public:
    // Weekdays count as the platform calendar counts them: 1 = Sunday,
    // 2 = Monday ... 7 = Saturday (whatever the first weekday).
    struct Components {
        int year = 0;
        int month = 0; // 1 ... 12
        int day = 0;   // 1 ... 31
        int hour = 0;
        int minute = 0;
        int second = 0;
        int weekday = 1;

        bool operator==(const Components&) const = default;
    };

    // A Gregorian calendar in the named time zone ("Europe/Warsaw", "UTC",
    // "GMT+01:00"). Absent for a zone that ICU does not know, or a first
    // weekday outside 1 ... 7.
    static std::optional<Calendar> named(std::string_view timeZoneId, int firstWeekday = 2);

    // The machine's current calendar: its time zone and its locale's first weekday.
    static Calendar current();

    static Calendar utc();

    std::string timeZoneId() const;
    int firstWeekday() const;

    // The wall-clock reading of a moment in this calendar's zone; absent when
    // the zone cannot tell its offset for that moment.
    std::optional<Components> components(Timestamp at) const;

    // A private, mutable ICU calendar with this zone and first weekday, for
    // callers that need more than components().
    std::unique_ptr<icu::Calendar> icuCalendar() const;

    // Platform weekday (1 = Sunday) to ISO weekday (1 = Monday ... 7 = Sunday).
    static constexpr int isoWeekday(int weekday) { return ((weekday + 5) % 7) + 1; }

    bool operator==(const Calendar& other) const;

private:
    explicit Calendar(std::shared_ptr<const icu::Calendar> calendar);

    std::shared_ptr<const icu::Calendar> calendar_;
};

} // namespace gorvan
