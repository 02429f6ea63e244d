/*
 * Reads and writes the enforcement records as JSON objects through the json helpers. A required
 * member that is missing, null or of the wrong type makes the read throw DecodeError. Each writer
 * emits the keys its reader requires and leaves optional members out when they are absent. Lists
 * of nested records go through requireList and writeList with the JsonCoding of the element type.
 * The trigger is stored as its EnumNames case name.
 */
#include "model/enforcement-coding.h"

namespace gorvan {

using PolicyCoding::requireList;
using PolicyCoding::writeList;

ActivitySpec JsonCoding<ActivitySpec>::read(const Json& value)
{
    json::requireObject(value, "activity");
    // optionalInt treats a missing warningMinutes as absent, so a window written without one reads
    // back without it rather than as 0.
    return {
        .name = json::requireString(value, "name"),
        .startHour = json::requireInt(value, "startHour"),
        .startMinute = json::requireInt(value, "startMinute"),
        .endHour = json::requireInt(value, "endHour"),
        .endMinute = json::requireInt(value, "endMinute"),
        .warningMinutes = json::optionalInt(value, "warningMinutes"),
    };
}

Json JsonCoding<ActivitySpec>::write(const ActivitySpec& value)
{
    Json out{
        {"name", value.name},
        {"startHour", value.startHour},
        {"startMinute", value.startMinute},
        {"endHour", value.endHour},
        {"endMinute", value.endMinute},
    };
    if (value.warningMinutes)
        out["warningMinutes"] = *value.warningMinutes;
    return out;
}

WebPlan JsonCoding<WebPlan>::read(const Json& value)
{
    json::requireObject(value, "web plan");
    // Counts which of the three case keys are present; no other key is looked at, so {"none": {},
    // "note": 1} still reads as none.
    const char* const cases[] = {"none", "specific", "auto"};
    const char* found = nullptr;
    int count = 0;
    for (const char* name : cases) {
        if (json::find(value, name)) {
            found = name;
            ++count;
        }
    }
    // Zero case keys and two or more both fail, e.g. an object holding both "specific" and "auto".
    if (count != 1)
        throw DecodeError(std::string(webPlanKeyCountErrorText));

    // The chosen key must hold an object even for "none", whose members are then ignored.
    const Json& payload = json::requireObject(*json::find(value, found), found);
    const std::string_view name = found;
    if (name == "specific")
        return WebPlan::specific(json::requireStringList(payload, "blocked"));
    if (name == "auto")
        return WebPlan::automatic(json::requireStringList(payload, "blocked"), json::requireStringList(payload, "allowed"));
    // Only "none" can remain here, since exactly one key was found.
    return WebPlan::none();
}

Json JsonCoding<WebPlan>::write(const WebPlan& value)
{
    struct Writer {
        // Each case writes a single-key object under its own case name, the shape read expects.
        Json operator()(const WebPlan::Specific& plan) const { return {{"specific", {{"blocked", plan.blocked}}}}; }
        Json operator()(const WebPlan::Auto& plan) const
        {
            return {{"auto", {{"blocked", plan.blocked}, {"allowed", plan.allowed}}}};
        }
        Json operator()(const WebPlan::None&) const { return {{"none", Json::object()}}; }
    };
    return std::visit(Writer{}, value.value);
}

EnforcementIssue JsonCoding<EnforcementIssue>::read(const Json& value)
{
    json::requireObject(value, "issue");
    return {
        .code = json::requireString(value, "code"),
        .groupId = json::optionalString(value, "groupId"),
        .scheduleId = json::optionalString(value, "scheduleId"),
        .detail = json::optionalString(value, "detail"),
    };
}

Json JsonCoding<EnforcementIssue>::write(const EnforcementIssue& value)
{
    // The code is always written; the three optional members are handed to putOptional.
    Json out{{"code", value.code}};
    PolicyCoding::putOptional(out, "groupId", value.groupId);
    PolicyCoding::putOptional(out, "scheduleId", value.scheduleId);
    PolicyCoding::putOptional(out, "detail", value.detail);
    return out;
}

Trigger JsonCoding<Trigger>::read(const Json& value)
{
    const auto text = json::asString(value);
    if (!text)
        throw DecodeError("expected a text for a trigger");
    // Matches the EnumNames names exactly, so "Push" or " push" is unknown and throws.
    const auto trigger = fromString<Trigger>(*text);
    if (!trigger)
        throw DecodeError("unknown trigger \"" + *text + "\"");
    return *trigger;
}

Json JsonCoding<Trigger>::write(const Trigger& value)
{
    return toString(value);
}

EnforcementState JsonCoding<EnforcementState>::read(const Json& value)
{
    json::requireObject(value, "enforcement state");
    // The trigger is a text member: required rejects a missing or null one, and
    // JsonCoding<Trigger>::read then rejects a non-text or an unknown name. The list members are
    // read element by element with the JsonCoding of their type.
    return {
        .appliedVersion = json::requireInt(value, "appliedVersion"),
        .appliedAt = PolicyCoding::requireTimestamp(value, "appliedAt"),
        .trigger = JsonCoding<Trigger>::read(json::required(value, "trigger")),
        .lockAll = json::requireBool(value, "lockAll"),
        .blockedGroupIds = json::requireStringList(value, "blockedGroupIds"),
        .activeScheduleIds = json::requireStringList(value, "activeScheduleIds"),
        .managedStores = json::requireStringList(value, "managedStores"),
        .registeredActivities = requireList<ActivitySpec>(value, "registeredActivities"),
        .issues = requireList<EnforcementIssue>(value, "issues"),
    };
}

Json JsonCoding<EnforcementState>::write(const EnforcementState& value)
{
    return {
        {"appliedVersion", value.appliedVersion},
        {"appliedAt", PolicyCoding::writeTimestamp(value.appliedAt)},
        {"trigger", JsonCoding<Trigger>::write(value.trigger)},
        {"lockAll", value.lockAll},
        {"blockedGroupIds", value.blockedGroupIds},
        {"activeScheduleIds", value.activeScheduleIds},
        {"managedStores", value.managedStores},
        {"registeredActivities", writeList(value.registeredActivities)},
        {"issues", writeList(value.issues)},
    };
}

} // namespace gorvan
