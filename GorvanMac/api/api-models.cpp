/*
 * Reads and writes the JSON shape of each record the family service exchanges, and adds the
 * calculations the app draws from those records. Each reader first checks that it was given an
 * object, then reads required members with the require helpers and optional ones with the optional
 * helpers, so one bad member fails the whole record. Nested records and lists go through
 * requireRecord and requireList, which use the same readers. Writers build the object in the
 * reader's member names, so a written record reads back. The files also hold the pause lengths
 * with their end dates, and the pride progress shown for offline missions.
 */
#include "api/api-models.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include <unicode/calendar.h>

#include "filtering/unicode-text.h"

namespace gorvan {

namespace {

// Members of the records --------------------------------------------------

using PolicyCoding::optionalRecord;
using PolicyCoding::optionalTimestamp;
using PolicyCoding::putOptional;
using PolicyCoding::putOptionalTimestamp;
using PolicyCoding::requireList;
using PolicyCoding::requireRecord;
using PolicyCoding::requireTimestamp;
using PolicyCoding::writeList;
using PolicyCoding::writeTimestamp;

} // namespace

// Two texts count as equal when their bytes match, or when both are well-formed Unicode with the
// same NFC form. For example, "é" as one precomposed code point equals "e" followed by a combining
// acute accent.
bool canonicallyEqual(std::string_view a, std::string_view b)
{
    // The byte comparison runs first, so two identical texts are equal even when they are not
    // well-formed.
    if (a == b)
        return true;
    // Broken texts compare by their bytes: two different ones are never equal.
    if (!unicode::isWellFormed(a) || !unicode::isWellFormed(b))
        return false;
    return unicode::nfc(a) == unicode::nfc(b);
}

// MacProtectionPause ----------------------------------------------------------

MacProtectionPause JsonCoding<MacProtectionPause>::read(const Json& v)
{
    // The object check comes before any member is read, so an answer of another type fails here
    // with the "pause" label.
    json::requireObject(v, "pause");
    return {
        .active = json::requireBool(v, "active"),
        .since = optionalTimestamp(v, "since"),
        .until = optionalTimestamp(v, "until"),
        .by = json::optionalString(v, "by"),
    };
}

Json JsonCoding<MacProtectionPause>::write(const MacProtectionPause& p)
{
    // Only "active" is always written. The other three go through the same optional helpers whose
    // counterparts read them, so a pause without a start, end or author round-trips.
    Json out{{"active", p.active}};
    putOptionalTimestamp(out, "since", p.since);
    putOptionalTimestamp(out, "until", p.until);
    putOptional(out, "by", p.by);
    return out;
}

// MacChildCredentials ---------------------------------------------------------

MacChildCredentials JsonCoding<MacChildCredentials>::read(const Json& v)
{
    // The three identity strings are required. The PIN salt, hash and derivation name are each
    // optional, so credentials without a PIN still read.
    json::requireObject(v, "credentials");
    return {
        .deviceId = json::requireString(v, "deviceId"),
        .deviceToken = json::requireString(v, "deviceToken"),
        .childLabel = json::requireString(v, "childLabel"),
        .pinSaltHex = json::optionalString(v, "pinSaltHex"),
        .pinHashHex = json::optionalString(v, "pinHashHex"),
        .pinKdf = json::optionalString(v, "pinKdf"),
    };
}

Json JsonCoding<MacChildCredentials>::write(const MacChildCredentials& c)
{
    // The written object carries the device token in plain form, so whatever keeps this output
    // holds the device's secret.
    Json out{{"deviceId", c.deviceId}, {"deviceToken", c.deviceToken}, {"childLabel", c.childLabel}};
    putOptional(out, "pinSaltHex", c.pinSaltHex);
    putOptional(out, "pinHashHex", c.pinHashHex);
    putOptional(out, "pinKdf", c.pinKdf);
    return out;
}

// MacChildPublicInfo ----------------------------------------------------------

MacChildPublicInfo JsonCoding<MacChildPublicInfo>::read(const Json& v)
{
    json::requireObject(v, "public info");
    return {
        .deviceId = json::requireString(v, "deviceId"),
        .childLabel = json::requireString(v, "childLabel"),
        .migratedFromLegacy = json::optionalBool(v, "migratedFromLegacy"),
    };
}

Json JsonCoding<MacChildPublicInfo>::write(const MacChildPublicInfo& i)
{
    Json out{{"deviceId", i.deviceId}, {"childLabel", i.childLabel}};
    putOptional(out, "migratedFromLegacy", i.migratedFromLegacy);
    return out;
}

// Parent account ----------------------------------------------------------------

MacGuardian JsonCoding<MacGuardian>::read(const Json& v)
{
    json::requireObject(v, "guardian");
    return {.id = json::requireString(v, "id"), .email = json::requireString(v, "email")};
}

Json JsonCoding<MacGuardian>::write(const MacGuardian& g)
{
    return Json{{"id", g.id}, {"email", g.email}};
}

MacMeResponse JsonCoding<MacMeResponse>::read(const Json& v)
{
    json::requireObject(v, "account");
    // The guardian is read as a nested record. A fault inside it fails the whole account read,
    // just as a missing familyId does.
    return {.guardian = requireRecord<MacGuardian>(v, "guardian"), .familyId = json::requireString(v, "familyId")};
}

Json JsonCoding<MacMeResponse>::write(const MacMeResponse& m)
{
    return Json{{"guardian", JsonCoding<MacGuardian>::write(m.guardian)}, {"familyId", m.familyId}};
}

// Children and devices -----------------------------------------------------------

MacDeviceSummary JsonCoding<MacDeviceSummary>::read(const Json& v)
{
    json::requireObject(v, "device");
    // Both version numbers must be present as integers. The two dates may be absent, and they are
    // only written back when present.
    return {
        .id = json::requireString(v, "id"),
        .childId = json::requireString(v, "childId"),
        .name = json::requireString(v, "name"),
        .lastSeenAt = optionalTimestamp(v, "lastSeenAt"),
        .policyVersion = json::requireInt(v, "policyVersion"),
        .appliedVersion = json::requireInt(v, "appliedVersion"),
        .appliedAt = optionalTimestamp(v, "appliedAt"),
        .authorizationStatus = json::requireString(v, "authorizationStatus"),
        .syncState = json::requireString(v, "syncState"),
    };
}

Json JsonCoding<MacDeviceSummary>::write(const MacDeviceSummary& d)
{
    Json out{
        {"id", d.id},
        {"childId", d.childId},
        {"name", d.name},
        {"policyVersion", d.policyVersion},
        {"appliedVersion", d.appliedVersion},
        {"authorizationStatus", d.authorizationStatus},
        {"syncState", d.syncState},
    };
    putOptionalTimestamp(out, "lastSeenAt", d.lastSeenAt);
    putOptionalTimestamp(out, "appliedAt", d.appliedAt);
    return out;
}

MacChild JsonCoding<MacChild>::read(const Json& v)
{
    json::requireObject(v, "child");
    // The devices member must be present and must read as a list of device summaries. One bad
    // summary fails the child.
    return {
        .id = json::requireString(v, "id"),
        .label = json::requireString(v, "label"),
        .devices = requireList<MacDeviceSummary>(v, "devices"),
    };
}

Json JsonCoding<MacChild>::write(const MacChild& c)
{
    return Json{{"id", c.id}, {"label", c.label}, {"devices", writeList(c.devices)}};
}

// Pairing --------------------------------------------------------------------------

MacPairingCode JsonCoding<MacPairingCode>::read(const Json& v)
{
    json::requireObject(v, "pairing code");
    // Unlike most dates in these records, the expiry is required. A code without one does not
    // read.
    return {.code = json::requireString(v, "code"), .expiresAt = requireTimestamp(v, "expiresAt")};
}

Json JsonCoding<MacPairingCode>::write(const MacPairingCode& p)
{
    return Json{{"code", p.code}, {"expiresAt", writeTimestamp(p.expiresAt)}};
}

MacClaimResponse JsonCoding<MacClaimResponse>::read(const Json& v)
{
    json::requireObject(v, "claim");
    return {
        .deviceId = json::requireString(v, "deviceId"),
        .deviceToken = json::requireString(v, "deviceToken"),
        .childLabel = json::requireString(v, "childLabel"),
    };
}

Json JsonCoding<MacClaimResponse>::write(const MacClaimResponse& c)
{
    return Json{{"deviceId", c.deviceId}, {"deviceToken", c.deviceToken}, {"childLabel", c.childLabel}};
}

// Age profile and alerts ----------------------------------------------------------

MacAgeProfile JsonCoding<MacAgeProfile>::read(const Json& v)
{
    json::requireObject(v, "age profile");
    return {
        .ageYears = json::requireInt(v, "ageYears"),
        .bracketId = json::requireString(v, "bracketId"),
        .updatedAt = requireTimestamp(v, "updatedAt"),
    };
}

Json JsonCoding<MacAgeProfile>::write(const MacAgeProfile& a)
{
    return Json{{"ageYears", a.ageYears}, {"bracketId", a.bracketId}, {"updatedAt", writeTimestamp(a.updatedAt)}};
}

MacAlert JsonCoding<MacAlert>::read(const Json& v)
{
    json::requireObject(v, "alert");
    return {
        .id = json::requireString(v, "id"),
        .childLabel = json::requireString(v, "childLabel"),
        .deviceName = json::requireString(v, "deviceName"),
        .kind = json::requireString(v, "kind"),
        .severity = json::requireString(v, "severity"),
        .title = json::requireString(v, "title"),
        .message = json::requireString(v, "message"),
        .createdAt = requireTimestamp(v, "createdAt"),
        .readAt = optionalTimestamp(v, "readAt"),
    };
}

Json JsonCoding<MacAlert>::write(const MacAlert& a)
{
    Json out{
        {"id", a.id},
        {"childLabel", a.childLabel},
        {"deviceName", a.deviceName},
        {"kind", a.kind},
        {"severity", a.severity},
        {"title", a.title},
        {"message", a.message},
        {"createdAt", writeTimestamp(a.createdAt)},
    };
    putOptionalTimestamp(out, "readAt", a.readAt);
    return out;
}

// Offline missions -------------------------------------------------------------------

MacOfflineLevel JsonCoding<MacOfflineLevel>::read(const Json& v)
{
    json::requireObject(v, "level");
    return {
        .id = json::requireString(v, "id"),
        .title = json::requireString(v, "title"),
        .nextAtMinutes = json::optionalInt(v, "nextAtMinutes"),
    };
}

Json JsonCoding<MacOfflineLevel>::write(const MacOfflineLevel& l)
{
    Json out{{"id", l.id}, {"title", l.title}};
    putOptional(out, "nextAtMinutes", l.nextAtMinutes);
    return out;
}

MacOfflinePraise JsonCoding<MacOfflinePraise>::read(const Json& v)
{
    json::requireObject(v, "praise");
    return {
        .id = json::requireString(v, "id"),
        .message = json::requireString(v, "message"),
        .ritualIdea = json::optionalString(v, "ritualIdea"),
        .createdAt = requireTimestamp(v, "createdAt"),
        .seenAt = optionalTimestamp(v, "seenAt"),
    };
}

Json JsonCoding<MacOfflinePraise>::write(const MacOfflinePraise& p)
{
    Json out{{"id", p.id}, {"message", p.message}, {"createdAt", writeTimestamp(p.createdAt)}};
    putOptional(out, "ritualIdea", p.ritualIdea);
    putOptionalTimestamp(out, "seenAt", p.seenAt);
    return out;
}

MacOfflinePride JsonCoding<MacOfflinePride>::read(const Json& v)
{
    json::requireObject(v, "offline pride");
    return {
        .totalMinutes = json::requireInt(v, "totalMinutes"),
        .missionsCount = json::requireInt(v, "missionsCount"),
        .level = requireRecord<MacOfflineLevel>(v, "level"),
        .praises = requireList<MacOfflinePraise>(v, "praises"),
    };
}

Json JsonCoding<MacOfflinePride>::write(const MacOfflinePride& p)
{
    return Json{
        {"totalMinutes", p.totalMinutes},
        {"missionsCount", p.missionsCount},
        {"level", JsonCoding<MacOfflineLevel>::write(p.level)},
        {"praises", writeList(p.praises)},
    };
}

// Legacy notification and screen limits ---------------------------------------------

MacTolvexNotification JsonCoding<MacTolvexNotification>::read(const Json& v)
{
    json::requireObject(v, "notification");
    return {
        .id = json::requireString(v, "id"),
        .title = json::requireString(v, "title"),
        .body = json::requireString(v, "body"),
        .url = json::optionalString(v, "url"),
    };
}

Json JsonCoding<MacTolvexNotification>::write(const MacTolvexNotification& n)
{
    Json out{{"id", n.id}, {"title", n.title}, {"body", n.body}};
    putOptional(out, "url", n.url);
    return out;
}

MacScreenLimits JsonCoding<MacScreenLimits>::read(const Json& v)
{
    json::requireObject(v, "limits");
    return {
        .dailyMinutes = json::optionalInt(v, "dailyMinutes"),
        .weekendMinutes = json::optionalInt(v, "weekendMinutes"),
    };
}

Json JsonCoding<MacScreenLimits>::write(const MacScreenLimits& l)
{
    // The writer starts from an explicit empty object, so limits with neither member are written
    // as {} rather than as a JSON null. The other writers start from at least one pair and are
    // objects already.
    Json out = Json::object();
    putOptional(out, "dailyMinutes", l.dailyMinutes);
    putOptional(out, "weekendMinutes", l.weekendMinutes);
    return out;
}

// Answer wrappers -------------------------------------------------------------------

using namespace MacAPIAnswers;

// Both members are optional. An error object with neither still reads, and serverError then falls
// back to its generic status message.
ErrEnv::Inner JsonCoding<ErrEnv::Inner>::read(const Json& v)
{
    json::requireObject(v, "error");
    return {.message = json::optionalString(v, "message"), .code = json::optionalString(v, "code")};
}

ErrEnv JsonCoding<ErrEnv>::read(const Json& v)
{
    // The error member itself is optional. An envelope without one reads with no inner record, and
    // serverError uses its default message.
    json::requireObject(v, "error envelope");
    return {.error = optionalRecord<ErrEnv::Inner>(v, "error")};
}

// Each answer wrapper lifts one required member out of the service's answer. The shape check of
// the answer is left to requireList and requireRecord.
ChildrenRes JsonCoding<ChildrenRes>::read(const Json& v)
{
    return {.children = requireList<MacChild>(v, "children")};
}

ChildRes JsonCoding<ChildRes>::read(const Json& v)
{
    return {.child = requireRecord<MacChild>(v, "child")};
}

PolicyRes JsonCoding<PolicyRes>::read(const Json& v)
{
    return {.policy = requireRecord<Policy>(v, "policy")};
}

AgeProfileRes JsonCoding<AgeProfileRes>::read(const Json& v)
{
    return {.ageProfile = requireRecord<MacAgeProfile>(v, "ageProfile")};
}

AlertsRes JsonCoding<AlertsRes>::read(const Json& v)
{
    return {.alerts = requireList<MacAlert>(v, "alerts")};
}

// Only the limits are taken from the policy answer. When the answer has no limits member, the
// result holds none, which fetchPolicy turns into both limits absent.
Wrap JsonCoding<Wrap>::read(const Json& v)
{
    json::requireObject(v, "policy answer");
    return {.limits = optionalRecord<MacScreenLimits>(v, "limits")};
}

// Pause lengths ---------------------------------------------------------------------

namespace PauseDurations {

// The list of pause lengths is built once on first use, and C++ makes that static initialisation
// safe across threads. Its order is one hour, end of day, indefinite.
const std::vector<MacPauseDuration>& all()
{
    static const std::vector<MacPauseDuration> durations{
        MacPauseDuration::oneHour, MacPauseDuration::endOfDay, MacPauseDuration::indefinite};
    return durations;
}

std::optional<Timestamp> endDate(Timestamp at, const Calendar& calendar, MacPauseDuration duration)
{
    using namespace std::chrono;
    switch (duration) {
    case MacPauseDuration::oneHour:
        // The start time is cut to whole seconds before the hour is added. For example, 10:15:30.7
        // gives an end of 11:15:30.
        return Timestamp(floor<seconds>(at) + seconds(3600));
    case MacPauseDuration::endOfDay: {
        // Without a calendar the end of the day cannot be found, and the result is absent, just as
        // for an indefinite pause.
        const std::unique_ptr<icu::Calendar> cal = calendar.icuCalendar();
        if (!cal)
            return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        // ICU keeps time as a double count of milliseconds since the epoch. The start is floored
        // to whole milliseconds first.
        const auto ms = floor<milliseconds>(at).time_since_epoch().count();
        cal->setTime(static_cast<UDate>(ms), status);
        // The day's start: keep the date fields, clear the time of day.
        const int32_t era = cal->get(UCAL_ERA, status);
        const int32_t year = cal->get(UCAL_YEAR, status);
        const int32_t month = cal->get(UCAL_MONTH, status);
        const int32_t day = cal->get(UCAL_DATE, status);
        if (U_FAILURE(status))
            return std::nullopt;
        // Clearing drops every field, the time of day included, so the set below gives midnight of
        // that date in the calendar's own time zone.
        cal->clear();
        cal->set(UCAL_ERA, era);
        cal->set(year, month, day, 0, 0, 0);
        // A calendar day is added rather than 24 hours, so a day that has 23 or 25 hours around a
        // clock change still ends at the next midnight. For example, a pause at 14:20 ends at
        // 00:00 of the following day.
        cal->add(UCAL_DATE, 1, status);
        const UDate end = cal->getTime(status);
        if (U_FAILURE(status))
            return std::nullopt;
        // The ICU millisecond value is turned back into a Timestamp, and any fraction of a
        // millisecond is dropped.
        return Timestamp(milliseconds(static_cast<long long>(end)));
    }
    case MacPauseDuration::indefinite:
        return std::nullopt;
    }
    // This return is reached only by a value outside the three enumerators, and such a value gets
    // no end date.
    return std::nullopt;
}

} // namespace PauseDurations

// Offline pride --------------------------------------------------------------------

PrideProgress prideProgress(const std::optional<MacOfflinePride>& pride)
{
    // With no pride record, the starter level is shown: 0 minutes, a next threshold of 180 and no
    // progress.
    if (!pride)
        return {.title = "Starter Poza Siecią", .minutes = 0, .nextThreshold = 180, .progress = 0, .topLevel = false};
    // The level title is copied as given. A negative total is shown as 0 minutes.
    PrideProgress out{.title = pride->level.title, .minutes = std::max<std::int64_t>(pride->totalMinutes, 0)};
    const auto next = pride->level.nextAtMinutes;
    // When there is no next threshold, or it is below 1, the child is at the top level and
    // progress is full.
    if (!next || *next < 1) {
        out.progress = 1;
        out.topLevel = true;
        return out;
    }
    out.nextThreshold = *next;
    // With no minutes yet, the next threshold is set but progress keeps its default value.
    if (pride->totalMinutes < 1)
        return out;
    // Progress is minutes divided by the threshold, raised to at least 0.06 and capped at 1. For
    // example, 30 of 180 gives about 0.17, 5 of 180 gives 0.03 raised to 0.06, and 400 of 180
    // gives 1.
    const double fraction = static_cast<double>(out.minutes) / static_cast<double>(*next);
    out.progress = std::min(std::max(fraction, 0.06), 1.0);
    return out;
}

} // namespace gorvan
