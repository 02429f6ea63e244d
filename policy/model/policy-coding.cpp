/*
 * Converts the policy document and each record nested in it between in-memory values and JSON,
 * with one JsonCoding read/write pair per record type; Policy's reader calls the nested readers in
 * turn. Most readers are strict: a missing, null or mistyped required key throws DecodeError
 * through the json:: helpers. Protection is softer: when missing or null it takes
 * Policy::Protection::defaultValue(), its own keys fall back to those defaults one by one, and its
 * pause is read leniently so that it never fails the document. Timestamps pass through
 * readTimestamp and writeTimestamp, and writers leave absent optionals out instead of writing
 * null.
 */
#include "model/policy-coding.h"

namespace gorvan {

namespace PolicyCoding {

// requireTimestamp and optionalTimestamp both end here, so any timestamp read strictly fails with
// one of the same two messages.
Timestamp readTimestamp(const Json& value)
{
    const auto text = json::asString(value);
    if (!text)
        throw DecodeError("expected a text for a timestamp");
    const auto at = parseStrictTimestamp(*text);
    if (!at)
        throw DecodeError(std::string(timestampErrorText));
    return *at;
}

Json writeTimestamp(Timestamp at)
{
    return formatTimestamp(at);
}

// A missing or null key throws from json::required before any check of the timestamp's shape.
Timestamp requireTimestamp(const Json& object, std::string_view key)
{
    return readTimestamp(json::required(object, key));
}

// A null member counts as missing. A present value that is not a timestamp still throws, unlike
// lenientTimestamp below.
std::optional<Timestamp> optionalTimestamp(const Json& object, std::string_view key)
{
    const Json* member = json::find(object, key);
    if (json::isMissingOrNull(member))
        return std::nullopt;
    return readTimestamp(*member);
}

} // namespace PolicyCoding

using PolicyCoding::requireList;
using PolicyCoding::writeList;

namespace {

// Lenient members of a pause: anything unusable is simply absent.
std::optional<Timestamp> lenientTimestamp(const Json& object, std::string_view key)
{
    // Never throws. A missing key, a null, a non-text value or a text that parseStrictTimestamp
    // rejects all give absent.
    const auto text = json::stringMember(object, key);
    return text ? parseStrictTimestamp(*text) : std::nullopt;
}

// Protection members: missing or null takes the default, a wrong type fails.
template <class T, class Read>
T orDefault(const Json& object, std::string_view key, const T& fallback, Read read)
{
    // Only the presence check is done here. read looks the key up again itself, so "safeSearch":
    // null yields the fallback while "safeSearch": "yes" throws DecodeError from
    // json::requireBool.
    const Json* member = json::find(object, key);
    if (json::isMissingOrNull(member))
        return fallback;
    return read(object, key);
}

} // namespace

// All three keys are required, and blocked must be a JSON boolean.
Policy::Group JsonCoding<Policy::Group>::read(const Json& value)
{
    return {
        .id = json::requireString(value, "id"),
        .name = json::requireString(value, "name"),
        .blocked = json::requireBool(value, "blocked"),
    };
}

Json JsonCoding<Policy::Group>::write(const Policy::Group& value)
{
    return {{"id", value.id}, {"name", value.name}, {"blocked", value.blocked}};
}

// groupIds is required even when kind is not groups. Whether the list should be empty is checked
// by PolicyEngine::validate, not here.
Policy::Target JsonCoding<Policy::Target>::read(const Json& value)
{
    return {
        .kind = requireEnum<Policy::Target::Kind>(value, "kind"),
        .groupIds = json::requireStringList(value, "groupIds"),
    };
}

Json JsonCoding<Policy::Target>::write(const Policy::Target& value)
{
    return {{"kind", toString(value.kind)}, {"groupIds", value.groupIds}};
}

// days is taken as plain integers, and start and end stay as texts. Their ranges, duplicates and
// "HH:MM" shape are checked later by PolicyEngine::validate, not while decoding. A null target
// throws, because json::required refuses null.
Policy::Schedule JsonCoding<Policy::Schedule>::read(const Json& value)
{
    return {
        .id = json::requireString(value, "id"),
        .name = json::requireString(value, "name"),
        .enabled = json::requireBool(value, "enabled"),
        .days = json::requireIntList(value, "days"),
        .start = json::requireString(value, "start"),
        .end = json::requireString(value, "end"),
        .target = JsonCoding<Policy::Target>::read(json::required(value, "target")),
    };
}

Json JsonCoding<Policy::Schedule>::write(const Policy::Schedule& value)
{
    return {
        {"id", value.id},
        {"name", value.name},
        {"enabled", value.enabled},
        {"days", value.days},
        {"start", value.start},
        {"end", value.end},
        {"target", JsonCoding<Policy::Target>::write(value.target)},
    };
}

Policy::Web JsonCoding<Policy::Web>::read(const Json& value)
{
    return {
        .filter = requireEnum<Policy::Web::Filter>(value, "filter"),
        .blockedDomains = json::requireStringList(value, "blockedDomains"),
        .allowedDomains = json::requireStringList(value, "allowedDomains"),
    };
}

Json JsonCoding<Policy::Web>::write(const Policy::Web& value)
{
    return {
        {"filter", toString(value.filter)},
        {"blockedDomains", value.blockedDomains},
        {"allowedDomains", value.allowedDomains},
    };
}

Policy::LockNow JsonCoding<Policy::LockNow>::read(const Json& value)
{
    return {
        .active = json::requireBool(value, "active"),
        .since = PolicyCoding::optionalTimestamp(value, "since"),
    };
}

// since is left out when absent, matching optionalTimestamp on the way back in.
Json JsonCoding<Policy::LockNow>::write(const Policy::LockNow& value)
{
    Json out{{"active", value.active}};
    if (value.since)
        out["since"] = PolicyCoding::writeTimestamp(*value.since);
    return out;
}

Policy::Baseline JsonCoding<Policy::Baseline>::read(const Json& value)
{
    return {
        .requireAutomaticDateAndTime = json::requireBool(value, "requireAutomaticDateAndTime"),
        .lockAccounts = json::requireBool(value, "lockAccounts"),
        .lockPasscode = json::requireBool(value, "lockPasscode"),
        .denyAppRemoval = json::requireBool(value, "denyAppRemoval"),
    };
}

Json JsonCoding<Policy::Baseline>::write(const Policy::Baseline& value)
{
    return {
        {"requireAutomaticDateAndTime", value.requireAutomaticDateAndTime},
        {"lockAccounts", value.lockAccounts},
        {"lockPasscode", value.lockPasscode},
        {"denyAppRemoval", value.denyAppRemoval},
    };
}

Policy::Paused JsonCoding<Policy::Paused>::read(const Json& value)
{
    // active is the only key that can make a pause unreadable. Missing, null or any non-boolean
    // value throws.
    const Json* active = json::find(value, "active");
    if (active == nullptr || !active->is_boolean())
        throw DecodeError("expected a boolean for 'active'");
    Policy::Paused out;
    out.active = active->get<bool>();
    // since and until go through lenientTimestamp, so a malformed time drops just that field.
    out.since = lenientTimestamp(value, "since");
    out.until = lenientTimestamp(value, "until");
    // by is read only when it is a text; a missing or non-text value leaves the field as
    // Policy::Paused default-constructs it.
    if (const auto by = json::stringMember(value, "by"))
        out.by = fromString<Policy::Paused::By>(*by);
    return out;
}

Json JsonCoding<Policy::Paused>::write(const Policy::Paused& value)
{
    Json out{{"active", value.active}};
    if (value.since)
        out["since"] = PolicyCoding::writeTimestamp(*value.since);
    if (value.until)
        out["until"] = PolicyCoding::writeTimestamp(*value.until);
    if (value.by)
        out["by"] = toString(*value.by);
    return out;
}

Policy::Protection JsonCoding<Policy::Protection>::read(const Json& value)
{
    // A non-object must fail here. json::find returns nullptr for a non-object, so without this
    // check every orDefault call would see "missing" and quietly return the defaults.
    json::requireObject(value, "protection");
    const auto& d = Policy::Protection::defaultValue();
    Policy::Protection out;
    out.safeSearch = orDefault(value, "safeSearch", d.safeSearch, json::requireBool);
    out.youtubeMode = orDefault(value, "youtubeMode", d.youtubeMode, requireEnum<Policy::Protection::YouTubeMode>);
    out.blockBypass = orDefault(value, "blockBypass", d.blockBypass, json::requireBool);
    out.denyExplicitMedia = orDefault(value, "denyExplicitMedia", d.denyExplicitMedia, json::requireBool);
    out.denyAppInstallation = orDefault(value, "denyAppInstallation", d.denyAppInstallation, json::requireBool);
    // maxAppRating has no default: missing or null gives absent, and a present non-integer throws.
    out.maxAppRating = json::optionalInt(value, "maxAppRating");
    out.blockImageSearch = orDefault(value, "blockImageSearch", d.blockImageSearch, json::requireBool);
    out.closedMode = orDefault(value, "closedMode", d.closedMode, json::requireBool);
    out.blockedCategories = orDefault(value, "blockedCategories", d.blockedCategories, json::requireStringList);
    out.blockedServices = orDefault(value, "blockedServices", d.blockedServices, json::requireStringList);

    // The pause never fails the document: an unreadable one is no pause.
    out.paused = Policy::Paused::none();
    // A missing pause, a non-object pause, or an object whose active is unusable all leave
    // Policy::Paused::none(). Only DecodeError is caught; any other exception still propagates.
    if (const Json* paused = json::find(value, "paused"); paused && paused->is_object()) {
        try {
            out.paused = JsonCoding<Policy::Paused>::read(*paused);
        } catch (const DecodeError&) {
        }
    }
    return out;
}

// paused is always written, even when it is none(). maxAppRating is written only when present.
Json JsonCoding<Policy::Protection>::write(const Policy::Protection& value)
{
    Json out{
        {"safeSearch", value.safeSearch},
        {"youtubeMode", toString(value.youtubeMode)},
        {"blockBypass", value.blockBypass},
        {"denyExplicitMedia", value.denyExplicitMedia},
        {"denyAppInstallation", value.denyAppInstallation},
        {"blockImageSearch", value.blockImageSearch},
        {"closedMode", value.closedMode},
        {"blockedCategories", value.blockedCategories},
        {"blockedServices", value.blockedServices},
        {"paused", JsonCoding<Policy::Paused>::write(value.paused)},
    };
    if (value.maxAppRating)
        out["maxAppRating"] = *value.maxAppRating;
    return out;
}

// Keys are read in this order, so the first bad key named in the DecodeError is the first one in
// this list that fails. schemaVersion and version are read as integers, and no value for either is
// checked here.
Policy JsonCoding<Policy>::read(const Json& value)
{
    json::requireObject(value, "policy");
    Policy out;
    out.schemaVersion = json::requireInt(value, "schemaVersion");
    out.version = json::requireInt(value, "version");
    out.updatedAt = PolicyCoding::requireTimestamp(value, "updatedAt");
    // Each element goes through the Group reader, and a single bad element fails the whole
    // document.
    out.groups = requireList<Policy::Group>(value, "groups");
    out.schedules = requireList<Policy::Schedule>(value, "schedules");
    out.web = JsonCoding<Policy::Web>::read(json::required(value, "web"));
    out.lockNow = JsonCoding<Policy::LockNow>::read(json::required(value, "lockNow"));
    out.baseline = JsonCoding<Policy::Baseline>::read(json::required(value, "baseline"));
    const Json* protection = json::find(value, "protection");
    // A protection that is present but not an object throws from requireObject inside the
    // Protection reader instead of taking the defaults.
    out.protection = json::isMissingOrNull(protection) ? Policy::Protection::defaultValue()
                                                       : JsonCoding<Policy::Protection>::read(*protection);
    return out;
}

// protection is always written. Reading and then writing a document that had no protection
// therefore gives an explicit object full of default values.
Json JsonCoding<Policy>::write(const Policy& value)
{
    return {
        {"schemaVersion", value.schemaVersion},
        {"version", value.version},
        {"updatedAt", PolicyCoding::writeTimestamp(value.updatedAt)},
        {"groups", writeList(value.groups)},
        {"schedules", writeList(value.schedules)},
        {"web", JsonCoding<Policy::Web>::write(value.web)},
        {"lockNow", JsonCoding<Policy::LockNow>::write(value.lockNow)},
        {"baseline", JsonCoding<Policy::Baseline>::write(value.baseline)},
        {"protection", JsonCoding<Policy::Protection>::write(value.protection)},
    };
}

} // namespace gorvan
