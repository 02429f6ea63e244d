#pragma once

// The day's screen-time counter and the date rules it is kept by. The day is
// the calendar day in "Europe/Warsaw" whatever zone the machine is set to, and
// Saturday and Sunday may have a limit of their own. Active seconds come from
// the machine's uptime, so time asleep never counts; the service may report
// minutes counted elsewhere for the same child, and the larger of the two
// sources is what the child has used.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api-models.h"
#include "model/policy-coding.h"
#include "model/timestamp.h"

namespace gorvan {

struct MacScreenTime {
    static constexpr double maxSeconds = 86400;
    static constexpr std::int64_t maxMinutes = 1440;
    // The longest gap between two ticks that still counts as active time: a
    // tick that came later than this (the process was stopped, the machine
    // hung) adds nothing rather than guessing.
    static constexpr double maxTickSeconds = 120;

    std::string day;               // dayKey of the day counted
    double seconds = 0;            // active seconds counted on this machine today
    std::int64_t serverMinutes = 0; // largest plausible count the service reported today
    MacScreenLimits limits;        // the limits of the last policy fetch
    std::optional<double> lastUptime; // uptime at the previous tick; never stored

    // A fresh counter for the day of `date`, without limits.
    static MacScreenTime startingAt(Timestamp date);

    // When `day` is before the day of `now`: move to that day with both counts
    // at 0 (the limits stay until the next policy fetch).
    void rollOver(Timestamp now);

    // One tick of the screen-time task at the trusted date `now`: counts the
    // uptime since the previous tick when a user is active and the gap is
    // plausible, then remembers `uptime` either way.
    void recordTick(Timestamp now, bool active, double uptime);

    // Takes the service's minutes for today when plausible: not negative and
    // not more than an hour beyond the minutes since Warsaw midnight.
    void mergeServerMinutes(std::int64_t minutes, Timestamp now);

    // Takes a status answer: with the service's date present the day follows
    // the trusted date (already anchored to that date) in either direction,
    // keeping the counts when it goes back and clearing them when it goes
    // forward; then the minutes, when present.
    void mergeStatusAnswer(std::optional<Timestamp> serviceDate, Timestamp now, std::optional<std::int64_t> minutes);

    // min(max(whole minutes counted here, service minutes), 1440): the two
    // sources are never added.
    std::int64_t usedMinutes() const;

    // Whether a counter read from a file holds only values a counter can
    // have: a real date written as dayKey writes it, 0 to 86400 seconds and 0
    // to 1440 service minutes. Anything else would freeze the day ("x" sorts
    // after every date) or the count.
    bool isWithinBounds() const;

    bool operator==(const MacScreenTime&) const = default;
};

// "YYYY-MM-DD" of the date in Warsaw (a component that cannot be read counts as 0).
std::string dayKey(Timestamp date);
// Whether `text` is a day key of a real date: four, two and two digits
// joined by "-", a month of the year and a day of that month.
bool isDayKey(std::string_view text);
// Hour * 60 + minute of the date in Warsaw.
int minutesSinceMidnight(Timestamp date);

// The limit of the date's day: the weekend limit on Saturday and Sunday in
// Warsaw when there is one, else the daily limit (possibly absent).
std::optional<std::int64_t> limitMinutes(Timestamp date, const MacScreenTime& counter);
// Whether the used minutes reached the day's limit; never without a limit,
// at once for a limit of 0.
bool isLimitReached(Timestamp date, const MacScreenTime& counter);

// Reading and writing "screen-time.json" (keys "day", "limits", "seconds",
// "serverMinutes", all required; the uptime is never written).
namespace ScreenTimeFile {

inline constexpr std::string_view path = "/Library/Application Support/Gorvan/screen-time.json";

// Absent when the file is missing, unreadable or not a counter.
std::optional<MacScreenTime> read(const std::string& filePath);
// Root-only and atomic; true when written.
bool write(const MacScreenTime& counter, const std::string& filePath);

} // namespace ScreenTimeFile

GORVAN_DECLARE_CODING(MacScreenTime)

} // namespace gorvan
