/*
 * Wraps a shared, const ICU calendar so that a moment can be read as a local date, time and
 * weekday. named and current build the ICU calendar once. After that, readers only ask it for its
 * zone and first weekday, and components does the date arithmetic itself with std::chrono from the
 * zone's offset. A Calendar without an ICU calendar answers an empty zone id, first weekday 1 and
 * no components.
 */
#include "model/calendar.h"

#include <chrono>
#include <cstdint>

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

namespace gorvan {

namespace {

std::string utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Division rounding towards negative infinity. floorDiv(-1, 86'400'000) gives -1 where plain
// division gives 0, so a moment just before local midnight of 1 January 1970 falls on 31 December
// 1969.
std::int64_t floorDiv(std::int64_t value, std::int64_t divisor)
{
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

} // namespace

Calendar::Calendar(std::shared_ptr<const icu::Calendar> calendar)
    : calendar_(std::move(calendar))
{
}

std::optional<Calendar> Calendar::named(std::string_view timeZoneId, int firstWeekday)
{
    if (firstWeekday < 1 || firstWeekday > 7)
        return std::nullopt;
    const auto id = icu::UnicodeString::fromUTF8(icu::StringPiece(timeZoneId.data(), static_cast<int32_t>(timeZoneId.size())));
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
    // ICU answers an unknown id with the "unknown" zone (GMT) instead of failing.
    icu::UnicodeString gotId;
    if (!zone || zone->getID(gotId) == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID))
        return std::nullopt;

    UErrorCode status = U_ZERO_ERROR;
    // The calendar constructor adopts the zone pointer, hence release().
    auto calendar = std::make_shared<icu::GregorianCalendar>(zone.release(), status);
    if (U_FAILURE(status))
        return std::nullopt;
    calendar->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(firstWeekday));
    return Calendar(std::move(calendar));
}

Calendar Calendar::current()
{
    UErrorCode status = U_ZERO_ERROR;
    std::shared_ptr<const icu::Calendar> calendar(icu::Calendar::createInstance(status));
    // Falls back to UTC instead of failing, so current() always yields a Calendar.
    if (U_FAILURE(status) || !calendar)
        return utc();
    return Calendar(std::move(calendar));
}

Calendar Calendar::utc()
{
    // Built once, on the first call, with the default first weekday 2; the dereference assumes ICU
    // knows "UTC".
    static const Calendar value = *named("UTC");
    return value;
}

std::string Calendar::timeZoneId() const
{
    icu::UnicodeString id;
    return calendar_ ? utf8(calendar_->getTimeZone().getID(id)) : std::string();
}

int Calendar::firstWeekday() const
{
    if (!calendar_)
        return 1;
    UErrorCode status = U_ZERO_ERROR;
    const int day = calendar_->getFirstDayOfWeek(status);
    return U_FAILURE(status) ? 1 : day;
}

std::optional<Calendar::Components> Calendar::components(Timestamp at) const
{
    if (!calendar_)
        return std::nullopt;
    using namespace std::chrono;
    constexpr std::int64_t msPerDay = 86'400'000;

    // The zone's offset is all that a Gregorian reading needs from ICU; the
    // rest is civil arithmetic, which keeps this const and free of locks.
    const std::int64_t utcMs = floor<milliseconds>(at.time_since_epoch()).count();
    std::int32_t rawOffset = 0;
    std::int32_t dstOffset = 0;
    UErrorCode status = U_ZERO_ERROR;
    // false says the given time is UTC, not local wall time. The raw offset plus the daylight
    // offset is the zone's whole offset at that moment.
    calendar_->getTimeZone().getOffset(static_cast<UDate>(utcMs), false, rawOffset, dstOffset, status);
    if (U_FAILURE(status))
        return std::nullopt;

    // E.g. a summer moment in a zone with raw offset 3'600'000 and daylight offset 3'600'000 reads
    // two hours ahead of UTC.
    const std::int64_t localMs = utcMs + rawOffset + dstOffset;
    const std::int64_t dayNumber = floorDiv(localMs, msPerDay);
    // Always within 0 ... 86'399'999 because of floorDiv, so hour, minute and second stay in
    // range. A local time of -1 ms gives dayNumber -1 and msOfDay 86'399'999, read as 23:59:59.
    const std::int64_t msOfDay = localMs - dayNumber * msPerDay;
    const sys_days date{days{dayNumber}};
    const year_month_day ymd{date};
    const weekday wd{date};

    Components out;
    out.year = static_cast<int>(ymd.year());
    out.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    out.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    out.hour = static_cast<int>(msOfDay / 3'600'000);
    out.minute = static_cast<int>(msOfDay / 60'000 % 60);
    out.second = static_cast<int>(msOfDay / 1000 % 60);
    out.weekday = static_cast<int>(wd.c_encoding()) + 1; // c_encoding: 0 = Sunday
    return out;
}

std::unique_ptr<icu::Calendar> Calendar::icuCalendar() const
{
    // Each caller gets its own clone, so changes to it never reach the shared calendar. The result
    // is null when there is no ICU calendar.
    return std::unique_ptr<icu::Calendar>(calendar_ ? calendar_->clone() : nullptr);
}

bool Calendar::operator==(const Calendar& other) const
{
    // Two calendars are equal when zone id and first weekday agree, whether or not they share an
    // ICU object.
    return timeZoneId() == other.timeZoneId() && firstWeekday() == other.firstWeekday();
}

} // namespace gorvan
