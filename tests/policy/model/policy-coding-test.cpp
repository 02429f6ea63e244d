/*
 * Exercises PolicyCoding's decoder and encoder around one full sample document. withMember parses
 * that sample afresh and replaces or removes a single member by JSON pointer, so each case differs
 * from a known-good policy in exactly one place. The tests pin down which members are required and
 * strictly typed, which fall back to defaults, how the pause is read leniently, the exact
 * timestamp form, and that encoding gives compact sorted text that decodes back to an equal
 * Policy. The last tests cover pause timing, field-by-field equality and the enum text
 * conversions.
 */
#include <gtest/gtest.h>

#include "model/policy-coding.h"

using namespace gorvan;

namespace {

// The sample carries an unknown "extra" member that decoding ignores. It leaves out safeSearch and
// blockedCategories so their defaults apply, and it gives lockNow no since.
const char* const fullPolicy = R"({
  "schemaVersion": 1, "version": 7, "updatedAt": "2026-03-01T10:00:00Z", "extra": {"ignored": true},
  "groups": [{"id": "g1", "name": "Gry", "blocked": false}],
  "schedules": [{"id": "s1", "name": "Noc", "enabled": true, "days": [1, 7], "start": "22:00", "end": "07:00",
                 "target": {"kind": "all", "groupIds": []}}],
  "web": {"filter": "auto", "blockedDomains": ["b.example"], "allowedDomains": ["a.example", "c.example"]},
  "lockNow": {"active": false},
  "baseline": {"requireAutomaticDateAndTime": true, "lockAccounts": false, "lockPasscode": true, "denyAppRemoval": false},
  "protection": {"youtubeMode": "strict", "maxAppRating": 12, "paused": {"active": true, "by": "parent",
                 "since": "2026-03-01T09:00:00Z", "until": "2026-03-01T11:00:00Z"}}
})";

// The full policy with one member (a JSON pointer) replaced, or removed when value is absent.
Json withMember(const std::string& pointer, std::optional<Json> value)
{
    // Parsing on every call keeps edits made for one case out of the next.
    Json doc = Json::parse(fullPolicy);
    const Json::json_pointer at(pointer);
    // Assigning through the pointer adds the member if it is missing. Removing goes through the
    // parent pointer and the last token, so "/protection" is erased from the root object.
    if (value)
        doc[at] = *value;
    else
        doc[at.parent_pointer()].erase(at.back());
    return doc;
}

Policy decode(const Json& doc) { return PolicyCoding::decoder().decode<Policy>(doc); }

} // namespace

TEST(PolicyCoding, ReadsEveryField)
{
    // Reads from text rather than from an already parsed Json, the other entry point of decode.
    const Policy p = PolicyCoding::decoder().decode<Policy>(std::string_view(fullPolicy));
    EXPECT_EQ(p.version, 7);
    EXPECT_EQ(p.updatedAt, parseStrictTimestamp("2026-03-01T10:00:00Z"));
    ASSERT_EQ(p.schedules.size(), 1u);
    EXPECT_EQ(p.schedules[0].days, (std::vector<std::int64_t>{1, 7}));
    EXPECT_EQ(p.schedules[0].target.kind, Policy::Target::Kind::all);
    EXPECT_EQ(p.web.filter, Policy::Web::Filter::autoFilter);
    EXPECT_TRUE(p.baseline.lockPasscode);
    EXPECT_EQ(p.protection.youtubeMode, Policy::Protection::YouTubeMode::strict);
    EXPECT_EQ(p.protection.maxAppRating, 12);
    // Neither member appears in the sample, so both values come from the defaults.
    EXPECT_TRUE(p.protection.safeSearch);
    EXPECT_EQ(p.protection.blockedCategories, Policy::Protection::defaultBlockedCategories());
    EXPECT_EQ(p.protection.paused.by, Policy::Paused::By::parent);
    // The sample's lockNow has no since, which decodes to an empty value rather than failing.
    EXPECT_FALSE(p.lockNow.since);
}

TEST(PolicyCoding, ProtectionDefaultsAndStrictness)
{
    const auto defaults = Policy::Protection::defaultValue();
    // A missing member, a JSON null and an empty object all decode to the same defaults.
    EXPECT_EQ(decode(withMember("/protection", std::nullopt)).protection, defaults);
    EXPECT_EQ(decode(withMember("/protection", nullptr)).protection, defaults);
    EXPECT_EQ(decode(withMember("/protection", Json::object())).protection, defaults);
    EXPECT_EQ(defaults.blockedCategories.size(), 8u);
    EXPECT_EQ(defaults.blockedCategories.front(), "adult");
    EXPECT_EQ(defaults.blockedCategories.back(), "weapons");

    // An explicit empty array is kept empty, while null on the next line falls back to the eight
    // default categories.
    EXPECT_TRUE(decode(withMember("/protection/blockedCategories", Json::array())).protection.blockedCategories.empty());
    EXPECT_EQ(decode(withMember("/protection/blockedCategories", nullptr)).protection.blockedCategories,
        defaults.blockedCategories);
    // A null rating leaves maxAppRating empty instead of using a default.
    EXPECT_FALSE(decode(withMember("/protection/maxAppRating", nullptr)).protection.maxAppRating);

    // A present key of the wrong type fails the whole document.
    const std::pair<const char*, Json> failing[] = {
        {"/protection/youtubeMode", "loose"},
        {"/protection/safeSearch", "true"},
        {"/protection/maxAppRating", "12"},
        {"/protection/maxAppRating", 12.5},
        {"/protection/blockedServices", Json::array({1})},
        {"/protection", "on"},
    };
    // Wrong types, an unknown enum text, a float rating and a string in place of the protection
    // object each throw rather than being skipped.
    for (const auto& [pointer, value] : failing)
        EXPECT_THROW(decode(withMember(pointer, value)), DecodeError) << pointer << " = " << value;
}

TEST(PolicyCoding, PauseIsReadLenientlyAndNeverFailsTheDocument)
{
    struct Case {
        Json paused;
        Policy::Paused expected;
    };
    const auto nine = parseStrictTimestamp("2026-03-01T09:00:00Z");
    // Each pause member is judged on its own. A non-object, or a missing or non-boolean active,
    // gives none(). An until with milliseconds, a since that is not text and an unknown "by" are
    // each dropped while the rest is kept, and an end in 9999 stays.
    const Case cases[] = {
        {"yes", Policy::Paused::none()},
        {Json::object(), Policy::Paused::none()},
        {{{"since", "2026-03-01T09:00:00Z"}}, Policy::Paused::none()},
        {{{"active", "true"}}, Policy::Paused::none()},
        {{{"active", true}, {"until", "2026-03-01T11:00:00.000Z"}}, {.active = true}},
        {{{"active", true}, {"until", "9999-12-31T23:59:59Z"}},
            {.active = true, .until = parseStrictTimestamp("9999-12-31T23:59:59Z")}},
        {{{"active", true}, {"since", "2026-03-01T09:00:00Z"}, {"by", "teacher"}}, {.active = true, .since = nine}},
        {{{"active", true}, {"since", 5}, {"by", "device"}}, {.active = true, .by = Policy::Paused::By::device}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode(withMember("/protection/paused", c.paused)).protection.paused, c.expected) << c.paused;

    // Read on its own, a pause needs its "active".
    EXPECT_THROW(PolicyCoding::decoder().decode<Policy::Paused>(Json::object()), DecodeError);
}

TEST(PolicyCoding, TimestampsAreStrictOutsideThePause)
{
    // A null since is allowed and reads as empty.
    EXPECT_FALSE(decode(withMember("/lockNow/since", nullptr)).lockNow.since);
    EXPECT_EQ(decode(withMember("/lockNow/since", "2026-03-01T08:00:00Z")).lockNow.since,
        parseStrictTimestamp("2026-03-01T08:00:00Z"));

    // Milliseconds, an offset, a bare date, month 13 and hour 24 are all rejected outside the
    // pause.
    const std::pair<const char*, Json> failing[] = {
        {"/lockNow/since", "2026-03-01T08:00:00.000Z"},
        {"/updatedAt", "2026-03-01T10:00:00.123Z"},
        {"/updatedAt", "2026-03-01T10:00:00+01:00"},
        {"/updatedAt", "2026-03-01"},
        {"/updatedAt", "2026-13-01T10:00:00Z"},
        {"/lockNow/since", "2026-03-01T24:00:00Z"},
    };
    for (const auto& [pointer, value] : failing) {
        try {
            decode(withMember(pointer, value));
            ADD_FAILURE() << pointer << " = " << value << " was accepted";
        } catch (const DecodeError& e) {
            // Every rejected form gives the same message, so the test compares it exactly.
            EXPECT_STREQ(e.what(), "Oczekiwano daty ISO 8601 UTC bez milisekund");
        }
    }
    // A number where timestamp text is expected fails as well.
    EXPECT_THROW(decode(withMember("/updatedAt", 1772359200)), DecodeError);
}

TEST(PolicyCoding, EveryYearOfTheTextFormReadsAndRoundTrips)
{
    struct Case {
        const char* pointer;
        const char* text;
    };
    // Years from 0000 up to 9999 must all decode, both in plain timestamp members and inside the
    // pause.
    const Case cases[] = {
        {"/updatedAt", "2300-01-01T00:00:00Z"},
        {"/updatedAt", "1600-01-01T00:00:00Z"},
        {"/updatedAt", "0000-01-01T00:00:00Z"},
        {"/lockNow/since", "2999-01-01T00:00:00Z"},
        {"/protection/paused/since", "0001-01-01T00:00:00Z"},
        {"/protection/paused/until", "9999-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) {
        const Json doc = withMember(c.pointer, c.text);
        // Encoding, decoding and encoding again must give identical text, and the edited member
        // must come back exactly as written.
        const std::string text = PolicyCoding::encoder().encode(decode(doc));
        EXPECT_EQ(text, PolicyCoding::encoder().encode(decode(Json::parse(text)))) << c.pointer;
        EXPECT_EQ(Json::parse(text)[Json::json_pointer(c.pointer)], c.text) << text;
    }

    // A "zero date" end is long past; an end in 9999 is still ahead.
    const auto now = timestampFromUnix(1'800'000'000);
    EXPECT_FALSE(decode(withMember("/protection/paused/until", "0001-01-01T00:00:00Z")).isPaused(now));
    EXPECT_TRUE(decode(withMember("/protection/paused/until", "9999-12-31T23:59:59Z")).isPaused(now));
}

TEST(PolicyCoding, RequiredKeysAndTypes)
{
    const std::pair<const char*, std::optional<Json>> failing[] = {
        {"/version", std::nullopt},
        {"/version", nullptr},
        {"/version", 7.5},
        {"/groups/0/blocked", std::nullopt},
        {"/schedules/0/target/kind", "some"},
        {"/schedules/0/days", Json::array({"1"})},
        {"/web/filter", "strict"},
        {"/lockNow/active", std::nullopt},
        {"/baseline/denyAppRemoval", 0},
    };
    for (const auto& [pointer, value] : failing)
        EXPECT_THROW(decode(withMember(pointer, value)), DecodeError) << pointer;

    for (int schema : {0, 2, 99})
        EXPECT_EQ(decode(withMember("/schemaVersion", schema)).schemaVersion, schema);
    EXPECT_THROW(PolicyCoding::decoder().decode<Policy>(std::string_view("{\"version\":")), DecodeError);
    EXPECT_THROW(PolicyCoding::decoder().decode<Policy>(std::string_view("[]")), DecodeError);
}

TEST(PolicyCoding, WritesSortedCompactOutputWithoutNullsAndRoundTrips)
{
    // The null rating leaves the rating empty, and the pause is reset, so neither contributes
    // optional members.
    Policy p = decode(withMember("/protection/maxAppRating", nullptr));
    p.protection.paused = Policy::Paused::none();
    const std::string text = PolicyCoding::encoder().encode(p);
    // The text is one line, holds no null and omits the empty rating. Members without a value are
    // left out, so lockNow and paused carry only active.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find("null"), std::string::npos);
    EXPECT_EQ(text.find("maxAppRating"), std::string::npos);
    EXPECT_NE(text.find(R"("lockNow":{"active":false})"), std::string::npos);
    EXPECT_NE(text.find(R"("paused":{"active":false})"), std::string::npos);
    // Keys are sorted at every level: the output starts with baseline, the first key
    // alphabetically, and inside it denyAppRemoval comes before lockAccounts.
    EXPECT_EQ(text.rfind(R"({"baseline":{"denyAppRemoval":false,"lockAccounts":false,)", 0), 0u) << text;
    EXPECT_EQ(PolicyCoding::decoder().decode<Policy>(std::string_view(text)), p);

    const Policy full = decode(Json::parse(fullPolicy));
    // The full sample, with its pause times and optional members, also survives encoding and then
    // decoding.
    EXPECT_EQ(PolicyCoding::decoder().decode<Policy>(std::string_view(PolicyCoding::encoder().encode(full))), full);
}

TEST(Policy, PauseActivity)
{
    const auto until = timestampFromUnix(1'800'000'000);
    const Policy::Paused pause{.active = true, .until = until};
    // until is exclusive: the pause ends exactly at it, and one second earlier it is still on.
    EXPECT_FALSE(pause.isActive(until));
    EXPECT_TRUE(pause.isActive(until - std::chrono::seconds(1)));
    // Without until an active pause never ends; an inactive one is off whatever until says.
    EXPECT_TRUE((Policy::Paused{.active = true}).isActive(until + std::chrono::hours(1000)));
    EXPECT_FALSE((Policy::Paused{.active = false, .until = until}).isActive(until - std::chrono::hours(1)));

    Policy p;
    p.protection.paused = pause;
    // For a default-built Policy, isPaused follows the protection's pause.
    EXPECT_TRUE(p.isPaused(until - std::chrono::seconds(1)));
    EXPECT_FALSE(p.isPaused(until));
}

TEST(Policy, EqualitySeesEveryField)
{
    const Policy base = decode(Json::parse(fullPolicy));
    // Each change alters exactly one field. Reordering days or allowed domains, or shifting until
    // by one microsecond, must still break equality, so order and sub-second precision both count.
    std::vector<std::function<void(Policy&)>> changes = {
        [](Policy& p) { p.schemaVersion++; },
        [](Policy& p) { p.version++; },
        [](Policy& p) { p.updatedAt += std::chrono::seconds(1); },
        [](Policy& p) { p.groups[0].name = "Inne"; },
        [](Policy& p) { p.schedules[0].days = {7, 1}; },
        [](Policy& p) { p.schedules[0].target.groupIds.push_back("g1"); },
        [](Policy& p) { std::swap(p.web.allowedDomains[0], p.web.allowedDomains[1]); },
        [](Policy& p) { p.lockNow.since = p.updatedAt; },
        [](Policy& p) { p.baseline.denyAppRemoval = true; },
        [](Policy& p) { p.protection.maxAppRating.reset(); },
        [](Policy& p) { p.protection.blockedServices.push_back("tiktok"); },
        [](Policy& p) { p.protection.paused.by.reset(); },
        [](Policy& p) { *p.protection.paused.until += std::chrono::microseconds(1); },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        Policy changed = base;
        changes[i](changed);
        EXPECT_NE(changed, base) << "change " << i;
    }
    // A copy compares equal, so each inequality above comes from its change alone.
    EXPECT_EQ(Policy(base), base);
}

TEST(PolicyEnums, ConvertFromAndToText)
{
    EXPECT_EQ(toString(Policy::Web::Filter::autoFilter), "auto");
    EXPECT_EQ(fromString<Policy::Web::Filter>("auto"), Policy::Web::Filter::autoFilter);
    // Text matching is case-sensitive: "Strict" is not a YouTubeMode.
    EXPECT_EQ(fromString<Policy::Protection::YouTubeMode>("Strict"), std::nullopt);
    EXPECT_EQ(fromString<Policy::Target::Kind>("groups"), Policy::Target::Kind::groups);
    EXPECT_EQ(toString(Policy::Paused::By::device), "device");
}
