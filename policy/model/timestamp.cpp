/*
 * Converts between fixed-layout UTC text and microsecond time points. Both parsers share
 * parseDateTime, which checks the separators at fixed offsets, reads the digit fields and lets
 * year_month_day reject impossible dates. Each caller decides what may follow the nineteenth byte.
 * formatTimestamp writes the whole-second form back.
 */
#include "model/timestamp.h"

#include <cstdio>

namespace gorvan {
namespace {

using namespace std::chrono;

// Reads `count` decimal digits starting at `from`; the first non-digit fails and leaves `out`
// unchanged.
bool digits(std::string_view text, size_t from, size_t count, int& out)
{
    int value = 0;
    for (size_t i = from; i < from + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

// Reads "YYYY-MM-DDTHH:MM:SS" from the start of text into a time point.
std::optional<Timestamp> parseDateTime(std::string_view text)
{
    if (text.size() < 19)
        return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    int y, mo, d, h, mi, s;
    if (!digits(text, 0, 4, y) || !digits(text, 5, 2, mo) || !digits(text, 8, 2, d)
        || !digits(text, 11, 2, h) || !digits(text, 14, 2, mi) || !digits(text, 17, 2, s))
        return std::nullopt;
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // date.ok() turns away days such as February 30, and a leap second of 60 is refused as well.
    if (!date.ok() || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    return Timestamp{sys_days{date} + hours{h} + minutes{mi} + seconds{s}};
}

} // namespace

std::optional<Timestamp> parseStrictTimestamp(std::string_view text)
{
    if (text.size() != 20 || text[19] != 'Z')
        return std::nullopt;
    return parseDateTime(text);
}

std::optional<Timestamp> parseISOTimestamp(std::string_view text)
{
    if (text.size() == 20)
        return parseStrictTimestamp(text);
    // With a fraction: "YYYY-MM-DDTHH:MM:SS.f+Z", at most microseconds kept.
    if (text.size() < 22 || text[19] != '.' || text.back() != 'Z')
        return std::nullopt;
    const auto whole = parseDateTime(text);
    if (!whole)
        return std::nullopt;
    // The digits between the '.' at index 19 and the final 'Z'.
    const std::string_view fraction = text.substr(20, text.size() - 21);
    if (fraction.empty())
        return std::nullopt;
    long long micros = 0;
    int places = 0;
    for (char c : fraction) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Digits past the sixth are still checked but dropped; ".5Z" pads to 500000 µs, and
        // ".1234567Z" keeps 123456.
        if (places < 6) {
            micros = micros * 10 + (c - '0');
            ++places;
        }
    }
    for (; places < 6; ++places)
        micros *= 10;
    return *whole + microseconds{micros};
}

std::string formatTimestamp(Timestamp at)
{
    // floor, not a cast, so a fraction is cut toward the earlier second even before the epoch.
    const auto secs = floor<seconds>(at);
    const auto day = floor<days>(secs);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{secs - day};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
        static_cast<int>(time.seconds().count()));
    return buffer;
}

} // namespace gorvan
