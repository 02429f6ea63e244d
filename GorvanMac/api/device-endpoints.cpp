/*
 * Parses the date and pause forms the service sends and carries out the guard-side device calls of
 * MacAPIClient. parseISODate accepts a "Z" text or a ±HH:MM offset and converts it to UTC,
 * parseHTTPDate reads the Date header of status answers, and readServerPause turns a "paused"
 * value into a MacProtectionPause. dnsQuery and removeDevice send nothing unless isGuardToken
 * accepts the token, and they turn exceptions into an unavailable or false result. reportPause,
 * reportTamper and sendActivity also swallow exceptions, while fetchPolicy, fetchRules and
 * reportStatus let errors from call() and from decoding reach the caller.
 */
#include "api/device-endpoints.h"

#include <algorithm>
#include <array>


#include "GorvanMacVersion.h"
#include "api/api-client.h"
#include "filtering/unicode-text.h"
#include "model/policy-coding.h"
#include "platform/machine-identity.h"

namespace gorvan {

namespace DeviceEndpoints {

bool isGuardToken(std::string_view token)
{
    // An empty token or the relay marker never counts as the guard's own token.
    return !token.empty() && token != MacAPIClient::relayMarker;
}

namespace {

std::optional<Timestamp> dateMember(const Json& object, std::string_view key)
{
    // Absent when stringMember finds no text or when the text fails parseISODate.
    const auto text = json::stringMember(object, key);
    return text ? parseISODate(*text) : std::nullopt;
}

bool isTwoDigits(std::string_view text, int max)
{
    // Both characters must be ASCII digits with a value of at most max: "23" passes with max 23,
    // "24" does not.
    return text.size() == 2 && text[0] >= '0' && text[0] <= '9' && text[1] >= '0' && text[1] <= '9'
        && (text[0] - '0') * 10 + (text[1] - '0') <= max;
}

// Reads exactly `width` decimal digits.
std::optional<int> digits(std::string_view text, size_t at, size_t width)
{
    // A span that runs past the end gives absent instead of reading out of bounds.
    if (at + width > text.size())
        return std::nullopt;
    int value = 0;
    for (size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

template <size_t N>
std::optional<int> indexOf(const std::array<std::string_view, N>& names, std::string_view name)
{
    // Gives the zero-based position of an exact, case-sensitive match; months therefore come out
    // as 0 to 11.
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end())
        return std::nullopt;
    return static_cast<int>(found - names.begin());
}

} // namespace

std::optional<Timestamp> parseISODate(std::string_view text)
{
    // A text ending in Z goes straight to parseISOTimestamp; any other text must end in a
    // six-character offset.
    if (text.ends_with('Z'))
        return parseISOTimestamp(text);
    // A numeric offset: "+HH:MM" or "-HH:MM" in place of the "Z".
    if (text.size() < 25)
        return std::nullopt;
    const std::string_view offset = text.substr(text.size() - 6);
    if ((offset[0] != '+' && offset[0] != '-') || offset[3] != ':' || !isTwoDigits(offset.substr(1, 2), 23)
        || !isTwoDigits(offset.substr(4, 2), 59))
        return std::nullopt;
    // The local part gets a Z appended and must pass the same strict parser as a Z text.
    const auto local = parseISOTimestamp(std::string(text.substr(0, text.size() - 6)) + "Z");
    if (!local)
        return std::nullopt;
    const auto shift = std::chrono::hours((offset[1] - '0') * 10 + (offset[2] - '0'))
        + std::chrono::minutes((offset[4] - '0') * 10 + (offset[5] - '0'));
    // A positive offset means local time is ahead of UTC, so it is subtracted: 12:00:00+02:00
    // gives 10:00:00Z, and 12:00:00-05:30 gives 17:30:00Z.
    return offset[0] == '+' ? *local - shift : *local + shift;
}

MacProtectionPause readServerPause(const Json& value)
{
    // Anything other than an object whose active member is true reads as the inactive pause, so
    // since, until and by are dropped whenever the pause is off.
    if (!value.is_object() || json::boolMember(value, "active") != true)
        return MacProtectionPause::inactive;
    MacProtectionPause pause;
    pause.active = true;
    // A missing or unparseable since or until is simply absent and does not fail the pause.
    pause.since = dateMember(value, "since");
    pause.until = dateMember(value, "until");
    pause.by = json::stringMember(value, "by");
    return pause;
}

std::optional<Timestamp> parseHTTPDate(std::string_view text)
{
    // "EEE, dd MMM yyyy HH:mm:ss zzz"
    static constexpr std::array<std::string_view, 7> days{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The layout is fixed at 29 characters: day digits at 5, month name at 8, year at 12, the time
    // at 17, 20 and 23, and the zone at 26.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' '
        || text[19] != ':' || text[22] != ':' || text[25] != ' ')
        return std::nullopt;
    const auto zone = text.substr(26);
    // The weekday must be one of the seven names but is never checked against the date; the zone
    // must be GMT or UTC.
    if (!indexOf(days, text.substr(0, 3)) || (zone != "GMT" && zone != "UTC"))
        return std::nullopt;
    const auto day = digits(text, 5, 2);
    const auto month = indexOf(months, text.substr(8, 3));
    const auto year = digits(text, 12, 4);
    const auto hour = digits(text, 17, 2);
    const auto minute = digits(text, 20, 2);
    const auto second = digits(text, 23, 2);
    if (!day || !month || !year || !hour || !minute || !second)
        return std::nullopt;
    // February allows 29 here, and the leap test then refuses day 29 in common years: 1900 is
    // refused (divisible by 100, not by 400), while 2000 is accepted.
    static constexpr int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
    if (*day < 1 || *day > monthDays[*month] || (*month == 1 && *day == 29 && !leap) || *hour > 23 || *minute > 59
        || *second > 60)
        return std::nullopt;
    // Civil arithmetic: a leap second 60 runs on into the next minute.
    using namespace std::chrono;
    // For example, 23:59:60 becomes 00:00:00 of the following day.
    const year_month_day date{
        std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month + 1)},
        std::chrono::day{static_cast<unsigned>(*day)}};
    return Timestamp{sys_days{date} + hours{*hour} + minutes{*minute} + seconds{*second}};
}

std::string platformVersion(std::string_view operatingSystemVersion)
{
    static constexpr std::size_t limit = 32;
    std::string version = "macOS ";
    version += operatingSystemVersion;
    // size() counts bytes, so short texts return unchanged.
    if (version.size() <= limit)
        return version;
    // The boundary list decides the cut: with more than 33 entries, the text is resized to the
    // offset at index 32, so a character is never split.
    const auto bounds = unicode::characterBoundaries(version);
    if (bounds.size() > limit + 1)
        version.resize(bounds[limit]);
    return version;
}

std::string platformVersion()
{
    return platformVersion(platform::operatingSystemVersion());
}

} // namespace DeviceEndpoints

namespace {

std::string isoDate(Timestamp at)
{
    return formatTimestamp(at);
}

} // namespace

MacDoHResult MacAPIClient::dnsQuery(std::span<const std::uint8_t> query, const std::string& token) const
{
    // With no address or no guard token, no request is built.
    const auto address = addressFor("/api/v1/device/dns-query");
    if (!address || !DeviceEndpoints::isGuardToken(token))
        return MacDoHResult::unavailable();
    // The DNS query bytes are sent raw as an application/dns-message body, with no request timeout
    // set here.
    RawRequest request{"POST", *address, {}, std::string(query.begin(), query.end()), std::nullopt};
    request.headers = {
        {"Authorization", "Bearer " + token},
        {"Content-Type", "application/dns-message"},
        {"Accept", "application/dns-message"},
    };
    try {
        // Non-2xx statuses are left to dohRelayResult, and only thrown errors become unavailable
        // here.
        const APIAnswer answer = exchange(SessionKind::doh, request);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(answer.body.data());
        return dohRelayResult(answer.response.statusCode, std::span<const std::uint8_t>(bytes, answer.body.size()));
    } catch (const std::exception&) {
        return MacDoHResult::unavailable();
    }
}

bool MacAPIClient::removeDevice(const std::string& token) const
{
    const auto address = addressFor("/api/v1/device");
    if (!address || !DeviceEndpoints::isGuardToken(token))
        return false;
    // Uses the configured removal timeout and Origin; any 2xx status counts as success, and
    // anything thrown reads as false.
    RawRequest request{"DELETE", *address, {}, std::nullopt, m_settings.removalTimeout};
    request.headers = {
        {"Authorization", "Bearer " + token},
        {"Origin", m_settings.origin},
    };
    try {
        const int status = exchange(SessionKind::general, request).response.statusCode;
        return status >= 200 && status <= 299;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<MacProtectionPause> MacAPIClient::reportPause(const std::optional<Timestamp>& until,
                                                           const std::string& token) const
{
    // An absent until is sent as JSON null; a present one is sent as the UTC timestamp text.
    const Json body = {{"until", until ? Json(isoDate(*until)) : Json(nullptr)}};
    try {
        const APIAnswer answer = call("POST", "/api/v1/device/pause", json::dump(body), token);
        const auto reply = json::parse(answer.body);
        if (!reply || !reply->is_object())
            return std::nullopt;
        const Json* paused = json::find(*reply, "paused");
        // A reply with no paused member or with an inactive pause gives absent, as do an
        // unparseable reply and any exception.
        MacProtectionPause pause = paused ? DeviceEndpoints::readServerPause(*paused) : MacProtectionPause::inactive;
        if (!pause.active)
            return std::nullopt;
        return pause;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void MacAPIClient::reportTamper(std::string_view kind, const std::string& token) const
{
    try {
        // Best effort: the answer is discarded and any exception is swallowed.
        request("POST", "/api/v1/device/tamper", json::dump(Json{{"kind", std::string(kind)}}), token);
    } catch (const std::exception&) {
    }
}

MacAPIClient::StatusReply MacAPIClient::reportStatus(std::int64_t appliedVersion, bool dnsActive,
                                                     std::int64_t screenMinutesToday,
                                                     std::optional<bool> limitReached,
                                                     const std::string& token) const
{
    Json body = {
        {"appliedVersion", appliedVersion},
        {"appliedAt", isoDate(nowTimestamp())},
        {"trigger", "background"},
        {"authorizationStatus", "approved"},
        {"backgroundRefreshStatus", "available"},
        {"appVersion", appVersion},
        {"platformVersion", DeviceEndpoints::platformVersion()},
        {"apnsToken", nullptr},
        {"apnsEnvironment", "production"},
        {"allowlistCount", 0},
        {"dnsActive", dnsActive},
        {"errors", Json::array()},
    };
    // Screen minutes are sent only when limitReached is known, clamped to 0 to 1440 (one day):
    // 1500 is sent as 1440, and -3 as 0.
    if (limitReached) {
        body["screenMinutesToday"] = std::clamp<std::int64_t>(screenMinutesToday, 0, 1440);
        body["limitReached"] = *limitReached;
    }
    const APIAnswer answer = call("POST", "/api/v1/device/status", json::dump(body), token);

    StatusReply reply;
    // serverDate stays absent when the Date header is missing or not in the exact HTTP form; the
    // minutes stay unset when the body is not an object.
    if (const auto date = answer.response.header("Date"))
        reply.serverDate = DeviceEndpoints::parseHTTPDate(*date);
    if (const auto document = json::parse(answer.body); document && document->is_object())
        reply.serverScreenMinutesToday = json::intMember(*document, "serverScreenMinutesToday");
    return reply;
}

MacAPIClient::DevicePolicy MacAPIClient::fetchPolicy(const std::string& token) const
{
    const APIAnswer answer = call("GET", "/api/v1/device/policy", std::nullopt, token);
    // A failed policy decode throws and fails the whole fetch; limits and pause are read
    // separately from the same body, starting from empty limits and the inactive pause.
    DevicePolicy result{PolicyCoding::decoder().decode<Policy>(std::string_view(answer.body)), {}, MacProtectionPause::inactive};
    try {
        // If limits fails to decode, the empty limits are kept instead of failing the fetch.
        result.limits = PolicyCoding::decoder().decode<MacAPIAnswers::Wrap>(std::string_view(answer.body)).limits.value_or(MacScreenLimits{});
    } catch (const DecodeError&) {
    }
    if (const auto document = json::parse(answer.body); document && document->is_object()) {
        const Json* protection = json::find(*document, "protection");
        if (protection && protection->is_object()) {
            // The pause is read only from protection.paused; if either member is missing, the
            // inactive default stays.
            if (const Json* paused = json::find(*protection, "paused"))
                result.pause = DeviceEndpoints::readServerPause(*paused);
        }
    }
    return result;
}

DynamicRules MacAPIClient::fetchRules(const std::string& token) const
{
    const APIAnswer answer = call("GET", "/api/v1/device/rules", std::nullopt, token);
    // Both transport and decoding errors reach the caller.
    return PolicyCoding::decoder().decode<DynamicRules>(std::string_view(answer.body));
}

void MacAPIClient::sendActivity(const std::vector<Json>& events, const std::string& token) const
{
    // An empty batch sends nothing; otherwise sending is best effort, with exceptions swallowed.
    if (events.empty())
        return;
    try {
        request("POST", "/api/v1/device/activity", json::dump(Json{{"events", events}}), token);
    } catch (const std::exception&) {
    }
}

} // namespace gorvan
