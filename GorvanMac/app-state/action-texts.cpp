/*
 * Builds the parent home's device line and trims typed text by walking UTF-8 code points with ICU
 * from both ends.
 */
#include "app-state/action-texts.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace gorvan {

namespace {

bool isSpaceOrTab(UChar32 c)
{
    // Tab plus the Unicode space-separator category; line breaks are not in that category, so they
    // stay.
    return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

} // namespace

std::string deviceSummaryText(const std::vector<MacDeviceSummary>& devices)
{
    if (devices.empty())
        return "Brak urządzeń";
    // For example, three devices with one "pending" give "Urządzenia: 3, czeka na ustawienia: 1".
    const auto waiting = std::count_if(
        devices.begin(), devices.end(), [](const MacDeviceSummary& device) { return device.syncState != "applied"; });
    std::string text = "Urządzenia: " + std::to_string(devices.size());
    if (waiting > 0)
        return text + ", czeka na ustawienia: " + std::to_string(waiting);
    return text + ", ochrona działa";
}

std::string_view trimSpacesAndTabs(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // A malformed byte sequence gives a negative code point and stops trimming there, so
        // invalid UTF-8 is never cut into.
        if (c < 0 || !isSpaceOrTab(c))
            break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        // Steps back one whole code point, never before start, so the two ends cannot cross.
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !isSpaceOrTab(c))
            break;
        end = previous;
    }
    return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

} // namespace gorvan
