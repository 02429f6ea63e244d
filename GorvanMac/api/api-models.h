#pragma once

// The records the app and the guard exchange with the family service, keep for
// the child's device and pass to each other. Each record's JSON form is one
// object whose keys are the field names; a required key that is missing, null
// or mistyped fails the whole record, an optional one is absent when missing or
// null (and left out when written). Unknown keys are ignored.
//
// Reading and writing go through JsonCoding<T> (model/policy-coding.h):
//     PolicyCoding::decoder().decode<MacChild>(text)   // throws DecodeError
//     PolicyCoding::encoder().encode(pause)
// Dates travel as exact 20-byte UTC texts ("2026-03-01T10:00:00Z").
//
// Texts of compared records are equal when canonically equivalent: a name typed
// with a composed "ą" equals the same name sent with "a" and a combining ogonek.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "model/calendar.h"
#include "model/enum-names.h"
#include "model/policy-coding.h"
#include "model/policy.h"
#include "model/timestamp.h"

namespace gorvan {

// True when both texts have the same NFC form. Invalid UTF-8 is compared by bytes.
bool canonicallyEqual(std::string_view a, std::string_view b);

namespace fieldEquality {

bool same(const std::string& a, const std::string& b);
template <class T>
bool same(const T& a, const T& b);
template <class T>
bool same(const std::optional<T>& a, const std::optional<T>& b);
template <class T>
bool same(const std::vector<T>& a, const std::vector<T>& b);

inline bool same(const std::string& a, const std::string& b) { return canonicallyEqual(a, b); }

template <class T>
bool same(const T& a, const T& b)
{
    return a == b;
}

template <class T>
bool same(const std::optional<T>& a, const std::optional<T>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || same(*a, *b);
}

template <class T>
bool same(const std::vector<T>& a, const std::vector<T>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i]))
            return false;
    return true;
}

// Compares two tuples of references member by member, in order.
template <class... A>
bool sameFields(const std::tuple<const A&...>& a, const std::tuple<const A&...>& b)
{
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return (same(std::get<I>(a), std::get<I>(b)) && ...);
    }(std::index_sequence_for<A...>{});
}

} // namespace fieldEquality

#define GORVAN_COMPARED_BY_FIELDS(Type, ...)                                      \
    auto fields() const { return std::tie(__VA_ARGS__); }                      \
    bool operator==(const Type& other) const                                   \
    {                                                                          \
        return fieldEquality::sameFields(fields(), other.fields());             \
    }

// The protection pause of a device, as the service reports it.
struct MacProtectionPause {
    bool active = false;
    std::optional<Timestamp> since;
    std::optional<Timestamp> until;
    std::optional<std::string> by; // any text the service sends

    // The pause that is not in force: the start value wherever none is known.
    static const MacProtectionPause inactive;

    GORVAN_COMPARED_BY_FIELDS(MacProtectionPause, active, since, until, by)
};
inline const MacProtectionPause MacProtectionPause::inactive{};

// The pairing result plus the parent PIN record of one child device.
// deviceToken is a secret: never log it.
struct MacChildCredentials {
    std::string deviceId;
    std::string deviceToken;
    std::string childLabel;
    std::optional<std::string> pinSaltHex;
    std::optional<std::string> pinHashHex;
    std::optional<std::string> pinKdf;

    GORVAN_COMPARED_BY_FIELDS(MacChildCredentials, deviceId, deviceToken, childLabel, pinSaltHex, pinHashHex, pinKdf)
};

// What the unprivileged app keeps about the pairing.
struct MacChildPublicInfo {
    std::string deviceId;
    std::string childLabel;
    std::optional<bool> migratedFromLegacy;

    GORVAN_COMPARED_BY_FIELDS(MacChildPublicInfo, deviceId, childLabel, migratedFromLegacy)
};

struct MacGuardian {
    std::string id;
    std::string email;

    GORVAN_COMPARED_BY_FIELDS(MacGuardian, id, email)
};

// The answer of log-in, registration and the account call.
struct MacMeResponse {
    MacGuardian guardian;
    std::string familyId;
};

// One paired device as the parent sees it; identified by id.
struct MacDeviceSummary {
    std::string id;
    std::string childId;
    std::string name;
    std::optional<Timestamp> lastSeenAt;
    std::int64_t policyVersion = 0;
    std::int64_t appliedVersion = 0;
    std::optional<Timestamp> appliedAt;
    std::string authorizationStatus;
    std::string syncState;

    GORVAN_COMPARED_BY_FIELDS(MacDeviceSummary, id, childId, name, lastSeenAt, policyVersion, appliedVersion,
        appliedAt, authorizationStatus, syncState)
};

// One child of the family; identified by id.
struct MacChild {
    std::string id;
    std::string label;
    std::vector<MacDeviceSummary> devices;

    GORVAN_COMPARED_BY_FIELDS(MacChild, id, label, devices)
};

struct MacPairingCode {
    std::string code;
    Timestamp expiresAt;

    GORVAN_COMPARED_BY_FIELDS(MacPairingCode, code, expiresAt)
};

// The answer of the pairing claim. deviceToken is a secret: never log it.
struct MacClaimResponse {
    std::string deviceId;
    std::string deviceToken;
    std::string childLabel;
};

struct MacAgeProfile {
    std::int64_t ageYears = 0;
    std::string bracketId;
    Timestamp updatedAt;

    GORVAN_COMPARED_BY_FIELDS(MacAgeProfile, ageYears, bracketId, updatedAt)
};

// One alert for the parent; identified by id. readAt is absent while unread.
struct MacAlert {
    std::string id;
    std::string childLabel;
    std::string deviceName;
    std::string kind;
    std::string severity;
    std::string title;
    std::string message;
    Timestamp createdAt;
    std::optional<Timestamp> readAt;

    GORVAN_COMPARED_BY_FIELDS(MacAlert, id, childLabel, deviceName, kind, severity, title, message, createdAt, readAt)
};

// A level of the offline-missions ladder; nextAtMinutes is absent at the top.
struct MacOfflineLevel {
    std::string id;
    std::string title;
    std::optional<std::int64_t> nextAtMinutes;

    GORVAN_COMPARED_BY_FIELDS(MacOfflineLevel, id, title, nextAtMinutes)
};

// A praise the parent sent for offline time; identified by id.
struct MacOfflinePraise {
    std::string id;
    std::string message;
    std::optional<std::string> ritualIdea;
    Timestamp createdAt;
    std::optional<Timestamp> seenAt;

    GORVAN_COMPARED_BY_FIELDS(MacOfflinePraise, id, message, ritualIdea, createdAt, seenAt)
};

// The child's offline-time tally.
struct MacOfflinePride {
    std::int64_t totalMinutes = 0;
    std::int64_t missionsCount = 0;
    MacOfflineLevel level;
    std::vector<MacOfflinePraise> praises;

    GORVAN_COMPARED_BY_FIELDS(MacOfflinePride, totalMinutes, missionsCount, level, praises)
};

// An announcement of the legacy notification service.
struct MacTolvexNotification {
    std::string id;
    std::string title;
    std::string body;
    std::optional<std::string> url;

    GORVAN_COMPARED_BY_FIELDS(MacTolvexNotification, id, title, body, url)
};

// Screen-time limits; an absent weekend limit means the daily one applies.
struct MacScreenLimits {
    std::optional<std::int64_t> dailyMinutes;
    std::optional<std::int64_t> weekendMinutes;

    GORVAN_COMPARED_BY_FIELDS(MacScreenLimits, dailyMinutes, weekendMinutes)
};

// The pause lengths offered when the parent pauses protection with the PIN,
// in the order they are offered.
enum class MacPauseDuration { oneHour, endOfDay, indefinite };

template <>
struct EnumNames<MacPauseDuration> {
    static constexpr std::array<std::pair<MacPauseDuration, std::string_view>, 3> values{{
        {MacPauseDuration::oneHour, "oneHour"},
        {MacPauseDuration::endOfDay, "endOfDay"},
        {MacPauseDuration::indefinite, "indefinite"},
    }};
};

namespace PauseDurations {

// Every duration in the order offered.
const std::vector<MacPauseDuration>& all();

// The raw value is the case name; matching is exact and case-sensitive.
inline std::string_view rawValue(MacPauseDuration d) { return toString(d); }
inline std::optional<MacPauseDuration> fromRawValue(std::string_view text) { return fromString<MacPauseDuration>(text); }

// When a pause of this length started at `at` ends: oneHour is the moment cut
// to the whole second plus 3600 s; endOfDay is the calendar's next midnight
// after the day holding `at`; indefinite has no end. Absent also when the
// calendar cannot compute the midnight.
std::optional<Timestamp> endDate(Timestamp at, const Calendar& calendar, MacPauseDuration duration);

} // namespace PauseDurations

// What the child's offline-pride card shows.
struct PrideProgress {
    std::string title;
    std::int64_t minutes = 0;
    std::optional<std::int64_t> nextThreshold;
    double progress = 0; // 0 to 1
    bool topLevel = false;

    bool operator==(const PrideProgress&) const = default;
};

PrideProgress prideProgress(const std::optional<MacOfflinePride>& pride);

// Answer wrappers of the service client: read only, never written. Each is
// private to the one call that uses it.
namespace MacAPIAnswers {

// The body of an answer whose status is not 2xx.
struct ErrEnv {
    struct Inner {
        std::optional<std::string> message;
        std::optional<std::string> code;
    };
    std::optional<Inner> error;
};

struct ChildrenRes {
    std::vector<MacChild> children;
};
struct ChildRes {
    MacChild child;
};
struct PolicyRes {
    Policy policy;
};
struct AgeProfileRes {
    MacAgeProfile ageProfile;
};
struct AlertsRes {
    std::vector<MacAlert> alerts;
};
// The limits that accompany the device policy.
struct Wrap {
    std::optional<MacScreenLimits> limits;
};

} // namespace MacAPIAnswers

#undef GORVAN_COMPARED_BY_FIELDS

GORVAN_DECLARE_CODING(MacProtectionPause)
GORVAN_DECLARE_CODING(MacChildCredentials)
GORVAN_DECLARE_CODING(MacChildPublicInfo)
GORVAN_DECLARE_CODING(MacGuardian)
GORVAN_DECLARE_CODING(MacMeResponse)
GORVAN_DECLARE_CODING(MacDeviceSummary)
GORVAN_DECLARE_CODING(MacChild)
GORVAN_DECLARE_CODING(MacPairingCode)
GORVAN_DECLARE_CODING(MacClaimResponse)
GORVAN_DECLARE_CODING(MacAgeProfile)
GORVAN_DECLARE_CODING(MacAlert)
GORVAN_DECLARE_CODING(MacOfflineLevel)
GORVAN_DECLARE_CODING(MacOfflinePraise)
GORVAN_DECLARE_CODING(MacOfflinePride)
GORVAN_DECLARE_CODING(MacTolvexNotification)
GORVAN_DECLARE_CODING(MacScreenLimits)

// The wrappers are only read.
#define GORVAN_DECLARE_READING(Type)          \
    template <>                               \
    struct JsonCoding<Type> {                 \
        static Type read(const Json& value);  \
    };

GORVAN_DECLARE_READING(MacAPIAnswers::ErrEnv)
GORVAN_DECLARE_READING(MacAPIAnswers::ErrEnv::Inner)
GORVAN_DECLARE_READING(MacAPIAnswers::ChildrenRes)
GORVAN_DECLARE_READING(MacAPIAnswers::ChildRes)
GORVAN_DECLARE_READING(MacAPIAnswers::PolicyRes)
GORVAN_DECLARE_READING(MacAPIAnswers::AgeProfileRes)
GORVAN_DECLARE_READING(MacAPIAnswers::AlertsRes)
GORVAN_DECLARE_READING(MacAPIAnswers::Wrap)

#undef GORVAN_DECLARE_READING

} // namespace gorvan

template <>
struct std::hash<gorvan::MacPauseDuration> {
    size_t operator()(gorvan::MacPauseDuration d) const noexcept
    {
        return std::hash<std::string_view>{}(gorvan::PauseDurations::rawValue(d));
    }
};
