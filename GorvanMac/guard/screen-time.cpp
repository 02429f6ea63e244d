/*
 * Implements the counter declared in the header. Date keys and minutes come from the Warsaw
 * calendar, ticks add uptime differences, service reports are merged by taking the larger value,
 * and the limit check compares used minutes with the day's limit. The counter goes to disk as JSON
 * through the policy coder and the root-only file writer, and a file that does not decode reads as
 * absent.
 */
#include "guard/screen-time.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "guard-network/system-hardening.h"
#include "model/calendar.h"

namespace gorvan {

namespace {

// The screen-time day is Warsaw's, whatever the machine's own zone.
const Calendar& warsaw()
{
    // Falls back to UTC when the zone cannot be loaded; being static, the lookup runs once.
    static const Calendar calendar = Calendar::named("Europe/Warsaw").value_or(Calendar::utc());
    return calendar;
}

Calendar::Components warsawComponents(Timestamp date)
{
    Calendar::Components none;
    // Weekday 0 is neither Sunday (1) nor Saturday (7), so a date whose components cannot be read
    // never picks the weekend limit.
    none.weekday = 0;
    return warsaw().components(date).value_or(none);
}

// Whole minutes of a second count, cut towards zero and kept within a day, so
// that a damaged file cannot push the conversion out of range.
std::int64_t wholeMinutes(double seconds)
{
    const double minutes = std::trunc(seconds / 60);
    // Written as a negated test so that NaN also gives 0, along with negative counts: 150 seconds
    // gives trunc(2.5) = 2, and 1e20 seconds gives 1440.
    if (!(minutes > 0))
        return 0;
    return minutes >= MacScreenTime::maxMinutes ? MacScreenTime::maxMinutes : static_cast<std::int64_t>(minutes);
}

} // namespace

std::string dayKey(Timestamp date)
{
    const auto c = warsawComponents(date);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", c.year, c.month, c.day);
    return text;
}

bool isDayKey(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    const auto number = [text](std::size_t at, std::size_t length) {
        int value = 0;
        for (char c : text.substr(at, length)) {
            if (c < '0' || c > '9')
                return -1;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    const int year = number(0, 4);
    const int month = number(5, 2);
    const int day = number(8, 2);
    if (year < 0 || month < 1 || day < 1)
        return false;
    // ok() checks the month is 1 to 12 and the day exists in that month, leap years included, so a
    // 30th day in February fails.
    return std::chrono::year_month_day(std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                       std::chrono::day(static_cast<unsigned>(day)))
        .ok();
}

int minutesSinceMidnight(Timestamp date)
{
    const auto c = warsawComponents(date);
    return c.hour * 60 + c.minute;
}

MacScreenTime MacScreenTime::startingAt(Timestamp date)
{
    MacScreenTime counter;
    counter.day = dayKey(date);
    return counter;
}

void MacScreenTime::rollOver(Timestamp now)
{
    const std::string today = dayKey(now);
    // Plain string comparison works as date order because keys are fixed-width and zero-padded; a
    // stored day later than today is kept with its counts.
    if (day < today) {
        day = today;
        seconds = 0;
        serverMinutes = 0;
    }
}

void MacScreenTime::recordTick(Timestamp now, bool active, double uptime)
{
    rollOver(now);
    // The first tick after a start or a file load has no lastUptime, so it only records the
    // reading: uptime 1000 then 1030 adds 30 seconds, while a gap of 200 or an uptime that went
    // back adds nothing.
    if (active && lastUptime) {
        const double delta = uptime - *lastUptime;
        if (delta > 0 && delta <= maxTickSeconds)
            seconds = std::min(seconds + delta, maxSeconds);
    }
    lastUptime = uptime;
}

void MacScreenTime::mergeServerMinutes(std::int64_t minutes, Timestamp now)
{
    rollOver(now);
    // At 08:30 in Warsaw (510 minutes) reports up to 570 are taken; taking the maximum means a
    // lower later report never lowers the count.
    if (minutes < 0 || minutes > minutesSinceMidnight(now) + 60)
        return;
    serverMinutes = std::max(serverMinutes, std::min(minutes, maxMinutes));
}

void MacScreenTime::mergeStatusAnswer(std::optional<Timestamp> serviceDate, Timestamp now,
                                      std::optional<std::int64_t> minutes)
{
    if (serviceDate) {
        const std::string today = dayKey(now);
        // Only a service date lets the day move backwards; without one the day is left as it is.
        if (today < day)
            day = today; // the service's clock is behind ours: the same counts, its day
        else
            rollOver(now);
    }
    if (minutes)
        mergeServerMinutes(*minutes, now);
}

std::int64_t MacScreenTime::usedMinutes() const
{
    // Example: 600 local seconds give 10 minutes, 25 service minutes give 25, so 25 is used.
    return std::min(std::max(wholeMinutes(seconds), serverMinutes), maxMinutes);
}

bool MacScreenTime::isWithinBounds() const
{
    return isDayKey(day) && seconds >= 0 && seconds <= maxSeconds && serverMinutes >= 0 && serverMinutes <= maxMinutes;
}

std::optional<std::int64_t> limitMinutes(Timestamp date, const MacScreenTime& counter)
{
    const int weekday = warsawComponents(date).weekday; // 1 = Sunday, 7 = Saturday
    if ((weekday == 1 || weekday == 7) && counter.limits.weekendMinutes)
        return counter.limits.weekendMinutes;
    return counter.limits.dailyMinutes;
}

bool isLimitReached(Timestamp date, const MacScreenTime& counter)
{
    const auto limit = limitMinutes(date, counter);
    // Without a limit this is false; a limit of 0 is reached at once, since used minutes are never
    // below 0.
    return limit && counter.usedMinutes() >= *limit;
}

MacScreenTime JsonCoding<MacScreenTime>::read(const Json& v)
{
    json::requireObject(v, "screen time");
    // lastUptime is not read, so a loaded counter starts without a previous uptime.
    return {
        .day = json::requireString(v, "day"),
        .seconds = json::requireDouble(v, "seconds"),
        .serverMinutes = json::requireInt(v, "serverMinutes"),
        .limits = PolicyCoding::requireRecord<MacScreenLimits>(v, "limits"),
    };
}

Json JsonCoding<MacScreenTime>::write(const MacScreenTime& counter)
{
    return Json{
        {"day", counter.day},
        {"seconds", counter.seconds},
        {"serverMinutes", counter.serverMinutes},
        {"limits", JsonCoding<MacScreenLimits>::write(counter.limits)},
    };
}

namespace ScreenTimeFile {

std::optional<MacScreenTime> read(const std::string& filePath)
{
    const auto bytes = MacSystemHardening::readFileBytes(filePath, MacSystemHardening::maxStateFileBytes);
    if (!bytes)
        return std::nullopt;
    try {
        // Only decode errors are turned into an absent counter here.
        return PolicyCoding::decoder().decode<MacScreenTime>(std::string_view(*bytes));
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

bool write(const MacScreenTime& counter, const std::string& filePath)
{
    return MacSystemHardening::writeRootOnlyFile(PolicyCoding::encoder().encode(counter), filePath);
}

} // namespace ScreenTimeFile

} // namespace gorvan
