/*
 * Tests the JSON coding of the enforcement model through the encode and decode helpers. WebPlan is
 * an object with one case key. ActivitySpec and EnforcementIssue have optional keys that are left
 * out when absent, Trigger is written as text, and EnforcementState requires every key. Encoded
 * objects list their keys in sorted order. The last test checks that EnforcementPlan equality sees
 * nested protection fields and the web plan.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "model/enforcement-coding.h"
#include "support/coding.h"

using namespace gorvan;
using gorvan::testing::decode;
using gorvan::testing::encode;

namespace {

// A fully filled state that serves as the base document; each failure case below changes one key
// in a fresh copy.
const char* const fullState = R"({
  "appliedVersion": 4, "appliedAt": "2026-03-01T10:00:00Z", "trigger": "monitor", "lockAll": true,
  "blockedGroupIds": ["a", "b"], "activeScheduleIds": ["s1"], "managedStores": ["store"],
  "registeredActivities": [{"name": "hb0", "startHour": 0, "startMinute": 0, "endHour": 5, "endMinute": 59,
                            "warningMinutes": 180}],
  "issues": [{"code": "group_missing_selection", "groupId": "c"}]
})";

} // namespace

TEST(WebPlan, ReadsTheOneCaseKey)
{
    struct Case {
        const char* text;
        WebPlan expected;
    };
    // Only known case keys are counted, so an unknown key beside one is ignored, as are unknown
    // keys inside the none payload.
    const Case cases[] = {
        {R"({"none": {}})", WebPlan::none()},
        {R"({"none": {"blocked": 5}, "other": 1})", WebPlan::none()},
        {R"({"specific": {"blocked": ["x.pl"]}})", WebPlan::specific({"x.pl"})},
        {R"({"auto": {"blocked": [], "allowed": ["a.pl", "b.pl"]}})", WebPlan::automatic({}, {"a.pl", "b.pl"})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode<WebPlan>(c.text), c.expected) << c.text;
}

TEST(WebPlan, RefusesWrongShapes)
{
    // Zero or two known case keys give this fixed message, even when their values are null.
    for (const char* text : {"{}", R"({"other": {}})", R"({"none": {}, "auto": {"blocked": [], "allowed": []}})",
             R"({"none": null, "specific": null})"}) {
        try {
            decode<WebPlan>(text);
            ADD_FAILURE() << text << " was accepted";
        } catch (const DecodeError& e) {
            EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.") << text;
        }
    }
    // A wrong payload, null or number in place of the case object, a missing list, a non-text
    // entry, or a document that is not an object also throws DecodeError, whatever its message.
    for (const char* text : {R"({"specific": {}})", R"({"none": 3})", R"({"none": null})",
             R"({"auto": {"blocked": []}})", R"({"specific": {"blocked": [1]}})", "[]", R"("none")"})
        EXPECT_THROW(decode<WebPlan>(text), DecodeError) << text;
}

TEST(WebPlan, WritesOneKeyFormsAndClosedModeList)
{
    EXPECT_EQ(encode(WebPlan::none()), R"({"none":{}})");
    EXPECT_EQ(encode(WebPlan::specific({"x.pl"})), R"({"specific":{"blocked":["x.pl"]}})");
    EXPECT_EQ(encode(WebPlan::automatic({"b.pl"}, {"a.pl"})), R"({"auto":{"allowed":["a.pl"],"blocked":["b.pl"]}})");

    // Only the automatic case gives a closed-mode list: its allowed domains, in the order given.
    // Its blocked list plays no part.
    EXPECT_TRUE(WebPlan::specific({"x.pl"}).allowedDomainsForClosedMode().empty());
    EXPECT_TRUE(WebPlan::none().allowedDomainsForClosedMode().empty());
    EXPECT_TRUE(WebPlan::automatic({"x.pl"}, {}).allowedDomainsForClosedMode().empty());
    EXPECT_EQ(WebPlan::automatic({}, {"b.pl", "a.pl"}).allowedDomainsForClosedMode(),
        (std::vector<std::string>{"b.pl", "a.pl"}));
    // Same lists under another case are another plan.
    EXPECT_NE(WebPlan::specific({"x.pl"}), WebPlan::automatic({"x.pl"}, {}));
}

TEST(ActivitySpec, WarningMinutesIsOptionalButPartOfIdentity)
{
    // With five fields, warningMinutes is absent. A missing key and an explicit null decode alike,
    // and encoding leaves the key out.
    const ActivitySpec plain{"s.x.a", 22, 0, 23, 59};
    for (const char* text : {R"({"name":"s.x.a","startHour":22,"startMinute":0,"endHour":23,"endMinute":59})",
             R"({"name":"s.x.a","startHour":22,"startMinute":0,"endHour":23,"endMinute":59,"warningMinutes":null})"})
        EXPECT_EQ(decode<ActivitySpec>(text), plain);
    EXPECT_EQ(encode(plain), R"({"endHour":23,"endMinute":59,"name":"s.x.a","startHour":22,"startMinute":0})");

    // Zero minutes is a value, not absence. It differs from plain in equality and hash, so a set
    // holding plain, zero and plain again keeps 2 entries.
    const ActivitySpec zero{"s.x.a", 22, 0, 23, 59, 0};
    EXPECT_NE(plain, zero);
    const std::unordered_set<ActivitySpec> set{plain, zero, plain};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(std::hash<ActivitySpec>{}(zero), std::hash<ActivitySpec>{}(ActivitySpec{"s.x.a", 22, 0, 23, 59, 0}));

    // A warning given as text, or a missing end minute, fails.
    EXPECT_THROW(decode<ActivitySpec>(R"({"name":"a","startHour":1,"startMinute":0,"endHour":2,"endMinute":0,"warningMinutes":"5"})"),
        DecodeError);
    EXPECT_THROW(decode<ActivitySpec>(R"({"name":"a","startHour":1,"startMinute":0,"endHour":2})"), DecodeError);
}

TEST(EnforcementIssue, OptionalKeysAreLeftOut)
{
    // A null optional reads as absent and is then left out on output. An issue with all four
    // fields round-trips, while a non-text groupId or a missing code fails.
    const auto issue = decode<EnforcementIssue>(R"({"code":"validation_failed","detail":null})");
    EXPECT_EQ(issue, EnforcementIssue{.code = "validation_failed"});
    EXPECT_EQ(encode(issue), R"({"code":"validation_failed"})");
    const EnforcementIssue full{"c", "g", "s", "d"};
    EXPECT_EQ(decode<EnforcementIssue>(encode(full)), full);
    EXPECT_THROW(decode<EnforcementIssue>(R"({"code":"c","groupId":7})"), DecodeError);
    EXPECT_THROW(decode<EnforcementIssue>(R"({"groupId":"g"})"), DecodeError);
}

TEST(Trigger, TextsBothWays)
{
    const std::pair<Trigger, const char*> names[] = {{Trigger::foreground, "foreground"}, {Trigger::push, "push"},
        {Trigger::background, "background"}, {Trigger::monitor, "monitor"}, {Trigger::manual, "manual"}};
    for (const auto& [trigger, name] : names) {
        EXPECT_EQ(toString(trigger), name);
        EXPECT_EQ(fromString<Trigger>(name), trigger);
    }
    // Names match case-sensitively.
    EXPECT_FALSE(fromString<Trigger>("Manual"));
}

TEST(EnforcementState, EveryKeyRequiredAndRoundTrips)
{
    const auto state = decode<EnforcementState>(fullState);
    EXPECT_EQ(state.trigger, Trigger::monitor);
    EXPECT_EQ(state.appliedAt, parseStrictTimestamp("2026-03-01T10:00:00Z"));
    ASSERT_EQ(state.registeredActivities.size(), 1u);
    EXPECT_EQ(state.registeredActivities[0].warningMinutes, 180);
    EXPECT_EQ(decode<EnforcementState>(encode(state)), state);

    // A state built with only appliedAt shows each default written out: empty lists, version zero,
    // lock off and the manual trigger. Every key appears in the output.
    EnforcementState empty{.appliedAt = timestampFromUnix(0)};
    EXPECT_EQ(encode(empty),
        R"({"activeScheduleIds":[],"appliedAt":"1970-01-01T00:00:00Z","appliedVersion":0,"blockedGroupIds":[],)"
        R"("issues":[],"lockAll":false,"managedStores":[],"registeredActivities":[],"trigger":"manual"})");

    // Each entry pairs a JSON pointer with a replacement; no replacement means the key is deleted.
    // A removed list, a null list, an unknown trigger, a timestamp with fractional seconds and a
    // number written as text must each fail.
    const std::pair<const char*, std::optional<Json>> failing[] = {
        {"/issues", std::nullopt},
        {"/managedStores", nullptr},
        {"/trigger", "timer"},
        {"/appliedAt", "2026-03-01T10:00:00.000Z"},
        {"/registeredActivities/0/endMinute", "59"},
    };
    for (const auto& [pointer, value] : failing) {
        // The document is parsed again for each case, so every case breaks exactly one key. erase
        // takes the pointer's last token, which removes a top-level key such as the one deleted
        // here.
        Json doc = Json::parse(fullState);
        const Json::json_pointer at(pointer);
        if (value)
            doc[at] = *value;
        else
            doc.erase(at.back());
        // Decodes a Json value rather than text, through the policy decoder directly.
        EXPECT_THROW(PolicyCoding::decoder().decode<EnforcementState>(doc), DecodeError) << pointer;
    }
}

TEST(EnforcementPlan, EqualityCoversTheWholeProtection)
{
    // Changing a nested protection timestamp, or replacing the web plan, makes two otherwise equal
    // plans differ.
    EnforcementPlan a;
    EnforcementPlan b = a;
    b.protection.paused.since = timestampFromUnix(1);
    EXPECT_NE(a, b);
    b = a;
    b.web = WebPlan::specific({});
    EXPECT_NE(a, b);
}
