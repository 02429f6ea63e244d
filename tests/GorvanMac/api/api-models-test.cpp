/*
 * Checks the API record types against JSON text. It covers which documents the decoders accept or
 * refuse, that decoded fields carry their values, and that encoded records read back equal while
 * leaving absent optional keys out. It also checks that record equality treats Unicode-equivalent
 * texts as the same. It then covers the pause-duration raw names and their end dates in a named
 * calendar, and how prideProgress turns an optional pride record into a title, minutes, threshold,
 * progress fraction and top-level flag. Decoding goes through the decode and decodes helpers, and
 * encoding goes through PolicyCoding::encoder().
 */
#include <gtest/gtest.h>

#include "api/api-models.h"
#include "support/coding.h"

using namespace gorvan;
using gorvan::testing::decode;
using gorvan::testing::decodes;
using gorvan::testing::encode;

namespace {

// Dereferences the parse result with no check, so each call here passes a timestamp text the
// parser accepts.
Timestamp at(const char* text) { return *parseISOTimestamp(text); }

// A device summary with every field set, including both dates, plus an unknown extra key. The
// table accepts it, which shows unknown keys are skipped. Later tests reuse it for field values
// and for nested round trips.
const char* const device = R"({"id":"d1","childId":"c1","name":"Mac Ani","lastSeenAt":"2026-03-01T10:00:00Z",
  "policyVersion":7,"appliedVersion":6,"appliedAt":"2026-03-01T09:00:00Z","authorizationStatus":"approved",
  "syncState":"behind","extra":[1,2]})";

} // namespace

TEST(ApiModels, AcceptedAndRefusedDocuments)
{
    // Each row pairs a decode check with a document and whether it must be accepted. The name
    // labels a failing row in the test output.
    struct Case {
        const char* name;
        bool (*decodes)(std::string_view);
        const char* json;
        bool ok;
    };
    // The rows show the decoders' rules. A missing required key fails. So does a wrong JSON type,
    // such as a number for text, text for a number, or 1.5 for an integer. An explicit null is
    // accepted for optional fields but refused for the required devices array. Timestamps must be
    // whole seconds in UTC with Z, so fractions, offsets and bare dates fail. A bad nested record
    // fails the whole answer, and a non-object top level fails.
    const Case cases[] = {
        {"device in full", decodes<MacDeviceSummary>, device, true},
        {"device without dates", decodes<MacDeviceSummary>,
            R"({"id":"d","childId":"c","name":"n","appliedAt":null,"policyVersion":1,"appliedVersion":1,
               "authorizationStatus":"a","syncState":"s"})", true},
        {"device without policyVersion", decodes<MacDeviceSummary>,
            R"({"id":"d","childId":"c","name":"n","appliedVersion":1,"authorizationStatus":"a","syncState":"s"})", false},
        {"device with a fractional version", decodes<MacDeviceSummary>,
            R"({"id":"d","childId":"c","name":"n","policyVersion":1.5,"appliedVersion":1,"authorizationStatus":"a","syncState":"s"})", false},
        {"device with a fractional second", decodes<MacDeviceSummary>,
            R"({"id":"d","childId":"c","name":"n","lastSeenAt":"2026-03-01T10:00:00.5Z","policyVersion":1,"appliedVersion":1,"authorizationStatus":"a","syncState":"s"})", false},
        {"device with an offset", decodes<MacDeviceSummary>,
            R"({"id":"d","childId":"c","name":"n","appliedAt":"2026-03-01T10:00:00+01:00","policyVersion":1,"appliedVersion":1,"authorizationStatus":"a","syncState":"s"})", false},
        {"device with a numeric name", decodes<MacDeviceSummary>,
            R"({"id":"d","childId":"c","name":5,"policyVersion":1,"appliedVersion":1,"authorizationStatus":"a","syncState":"s"})", false},
        {"children list with a bad device", decodes<MacAPIAnswers::ChildrenRes>,
            R"({"children":[{"id":"c","label":"Ania","devices":[{"id":"d"}]}]})", false},
        {"empty children list", decodes<MacAPIAnswers::ChildrenRes>, R"({"children":[]})", true},
        {"children answer without children", decodes<MacAPIAnswers::ChildrenRes>, R"({"child":[]})", false},
        {"child with devices null", decodes<MacChild>, R"({"id":"c","label":"Ania","devices":null})", false},
        {"pause with only active", decodes<MacProtectionPause>, R"({"active":true})", true},
        {"pause with a numeric author", decodes<MacProtectionPause>, R"({"active":true,"by":3})", false},
        {"pause without active", decodes<MacProtectionPause>, R"({"until":"2026-03-01T10:00:00Z"})", false},
        {"pause that is an array", decodes<MacProtectionPause>, R"([{"active":true}])", false},
        {"credentials without PIN", decodes<MacChildCredentials>, R"({"deviceId":"d","deviceToken":"t","childLabel":"A"})", true},
        {"credentials without token", decodes<MacChildCredentials>, R"({"deviceId":"d","childLabel":"A"})", false},
        {"public info with a text flag", decodes<MacChildPublicInfo>, R"({"deviceId":"d","childLabel":"A","migratedFromLegacy":"yes"})", false},
        {"account", decodes<MacMeResponse>, R"({"guardian":{"id":"g","email":"a@b.pl"},"familyId":"f"})", true},
        {"account without family", decodes<MacMeResponse>, R"({"guardian":{"id":"g","email":"a@b.pl"}})", false},
        {"pairing code", decodes<MacPairingCode>, R"({"code":"123456","expiresAt":"2026-03-01T10:00:00Z"})", true},
        {"pairing code with a date only", decodes<MacPairingCode>, R"({"code":"123456","expiresAt":"2026-03-01"})", false},
        {"claim", decodes<MacClaimResponse>, R"({"deviceId":"d","deviceToken":"t","childLabel":"A"})", true},
        {"age profile", decodes<MacAgeProfile>, R"({"ageYears":9,"bracketId":"7-9","updatedAt":"2026-03-01T10:00:00Z"})", true},
        {"age profile with age as text", decodes<MacAgeProfile>, R"({"ageYears":"9","bracketId":"7-9","updatedAt":"2026-03-01T10:00:00Z"})", false},
        {"alerts", decodes<MacAPIAnswers::AlertsRes>,
            R"({"alerts":[{"id":"a","childLabel":"A","deviceName":"Mac","kind":"blocked","severity":"high","title":"T","message":"M","createdAt":"2026-03-01T10:00:00Z","readAt":null}]})", true},
        {"alert without createdAt", decodes<MacAlert>,
            R"({"id":"a","childLabel":"A","deviceName":"Mac","kind":"k","severity":"s","title":"T","message":"M"})", false},
        {"pride", decodes<MacOfflinePride>,
            R"({"totalMinutes":5,"missionsCount":1,"level":{"id":"l","title":"Start"},"praises":[{"id":"p","message":"Brawo","createdAt":"2026-03-01T10:00:00Z"}]})", true},
        {"pride without praises", decodes<MacOfflinePride>, R"({"totalMinutes":5,"missionsCount":1,"level":{"id":"l","title":"Start"}})", false},
        {"notification", decodes<MacTolvexNotification>, R"({"id":"n","title":"T","body":"B","url":null})", true},
        {"notification with a numeric url", decodes<MacTolvexNotification>, R"({"id":"n","title":"T","body":"B","url":1})", false},
        {"limits empty", decodes<MacScreenLimits>, R"({})", true},
        {"limits with text minutes", decodes<MacScreenLimits>, R"({"dailyMinutes":"60"})", false},
        {"policy answer without limits", decodes<MacAPIAnswers::Wrap>, R"({"policy":{}})", true},
        {"policy answer with bad limits", decodes<MacAPIAnswers::Wrap>, R"({"limits":{"weekendMinutes":1.5}})", false},
        {"empty error envelope", decodes<MacAPIAnswers::ErrEnv>, R"({})", true},
        {"error envelope with a text code only", decodes<MacAPIAnswers::ErrEnv>, R"({"error":{"code":"invalid"}})", true},
        {"error envelope with a numeric code", decodes<MacAPIAnswers::ErrEnv>, R"({"error":{"message":"x","code":401}})", false},
        {"not JSON", decodes<MacGuardian>, R"({"id":"g",)", false},
        {"a bare text", decodes<MacGuardian>, R"("g")", false},
    };
    // Only acceptance is compared here; the decoded values are checked in the next test.
    for (const Case& c : cases)
        EXPECT_EQ(c.decodes(c.json), c.ok) << c.name;
}

TEST(ApiModels, ReadsEveryDeviceField)
{
    // Both dates decode to Timestamps equal to the parsed literals, and the versions and status
    // texts are kept as given.
    const auto d = decode<MacDeviceSummary>(device);
    EXPECT_EQ(d.lastSeenAt, at("2026-03-01T10:00:00Z"));
    EXPECT_EQ(d.appliedAt, at("2026-03-01T09:00:00Z"));
    EXPECT_EQ(d.policyVersion, 7);
    EXPECT_EQ(d.appliedVersion, 6);
    EXPECT_EQ(d.authorizationStatus, "approved");
    EXPECT_EQ(d.syncState, "behind");

    // An error holding only a code decodes with the message left unset, and an empty object gives
    // no error at all.
    const auto env = decode<MacAPIAnswers::ErrEnv>(R"({"error":{"code":"invalid"}})");
    ASSERT_TRUE(env.error);
    EXPECT_EQ(env.error->code, "invalid");
    EXPECT_FALSE(env.error->message);
    EXPECT_FALSE(decode<MacAPIAnswers::ErrEnv>("{}").error);

    const auto pause = decode<MacProtectionPause>(R"({"active":true})");
    // Keys absent from the document take their defaults, so the record equals one built with only
    // active set.
    EXPECT_EQ(pause, (MacProtectionPause{.active = true}));
    // An inactive pause with no other keys equals the inactive constant.
    EXPECT_EQ(decode<MacProtectionPause>(R"({"active":false})"), MacProtectionPause::inactive);
}

TEST(ApiModels, WrittenRecordsReadBackEqualAndLeaveAbsentKeysOut)
{
    // until is left unset so the encoder must omit that key. since is written back in the same
    // whole-second Z form it was parsed from.
    const MacProtectionPause pause{.active = true, .since = at("2026-03-01T09:00:00Z"), .by = "parent_pin"};
    const Json pauseJson = PolicyCoding::encoder().encodeValue(pause);
    EXPECT_FALSE(pauseJson.contains("until"));
    EXPECT_EQ(pauseJson["since"], "2026-03-01T09:00:00Z");
    EXPECT_EQ(decode<MacProtectionPause>(json::dump(pauseJson)), pause);

    // The unset pinSaltHex must be absent rather than written as null, and the record must still
    // decode equal.
    const MacChildCredentials creds{.deviceId = "d", .deviceToken = "t", .childLabel = "Ania", .pinKdf = "pbkdf2"};
    const Json credsJson = PolicyCoding::encoder().encodeValue(creds);
    EXPECT_FALSE(credsJson.contains("pinSaltHex"));
    EXPECT_EQ(decode<MacChildCredentials>(json::dump(credsJson)), creds);

    const MacChildPublicInfo info{.deviceId = "d", .childLabel = "Ania"};
    // The exact text is compared: childLabel comes before deviceId even though deviceId is set
    // first, and no absent optional key appears.
    EXPECT_EQ(PolicyCoding::encoder().encode(info), R"({"childLabel":"Ania","deviceId":"d"})");

    // Nested level and praise records, with an optional nextAtMinutes and seenAt, must survive
    // encode followed by decode.
    const MacOfflinePride pride{.totalMinutes = 3,
        .missionsCount = 1,
        .level = {.id = "l", .title = "Start", .nextAtMinutes = 180},
        .praises = {{.id = "p", .message = "Brawo", .createdAt = at("2026-03-01T10:00:00Z"), .seenAt = at("2026-03-02T10:00:00Z")}}};
    EXPECT_EQ(decode<MacOfflinePride>(PolicyCoding::encoder().encode(pride)), pride);

    // A child holds the full device record, so this round trip also covers every device field
    // inside a list.
    const MacChild child{.id = "c", .label = "Ania", .devices = {decode<MacDeviceSummary>(device)}};
    EXPECT_EQ(decode<MacChild>(PolicyCoding::encoder().encode(child)), child);
}

TEST(ApiModels, TextsCompareByCanonicalEquivalence)
{
    const std::string composed = "Zo\xC5\x9B" "ka";        // "Zośka" with a precomposed ś
    const std::string decomposed = "Zos\xCC\x81" "ka";     // s followed by a combining acute
    // Each pair differs only in how the accented letter is encoded, yet equality holds for plain
    // and optional text fields alike.
    EXPECT_EQ((MacGuardian{.id = "g", .email = composed}), (MacGuardian{.id = "g", .email = decomposed}));
    EXPECT_EQ((MacOfflineLevel{.id = "l", .title = composed}), (MacOfflineLevel{.id = "l", .title = decomposed}));
    EXPECT_EQ((MacProtectionPause{.active = true, .by = composed}), (MacProtectionPause{.active = true, .by = decomposed}));

    // Dropping the accent gives a different text, not an equivalent one.
    EXPECT_NE((MacGuardian{.id = "g", .email = "Zoska"}), (MacGuardian{.id = "g", .email = composed}));
    // A set optional text is never equal to an unset one.
    EXPECT_NE((MacProtectionPause{.active = true, .by = composed}), (MacProtectionPause{.active = true}));
    // The same number in different fields does not compare equal, so fields are matched one by
    // one.
    EXPECT_NE((MacScreenLimits{.dailyMinutes = 60}), (MacScreenLimits{.weekendMinutes = 60}));
    EXPECT_FALSE(canonicallyEqual("\xFF", "\xFE")); // broken UTF-8 compares by bytes only
    // Identical invalid bytes still compare equal.
    EXPECT_TRUE(canonicallyEqual("\xFF", "\xFF"));

    MacChild a{.id = "c", .label = "A", .devices = {decode<MacDeviceSummary>(device)}};
    MacChild b = a;
    // A trailing space in a nested device name makes the children differ, so comparison reaches
    // into the device list and does not trim text.
    b.devices[0].name = "Mac Ani ";
    EXPECT_NE(a, b);
    // An empty device list against a one-item list also differs.
    b.devices.clear();
    EXPECT_NE(a, b);
}

TEST(ApiModels, PauseDurationRawValues)
{
    EXPECT_EQ(PauseDurations::fromRawValue("endOfDay"), MacPauseDuration::endOfDay);
    // Other capitalisation, snake case, the empty string and a trailing space are all refused, so
    // matching is exact.
    for (const char* text : {"EndOfDay", "end_of_day", "", "oneHour "})
        EXPECT_FALSE(PauseDurations::fromRawValue(text)) << text;
    // Exactly three durations exist, and each raw name maps back to the same case.
    ASSERT_EQ(PauseDurations::all().size(), 3u);
    for (MacPauseDuration d : PauseDurations::all())
        EXPECT_EQ(PauseDurations::fromRawValue(PauseDurations::rawValue(d)), d);
    // Hashing a duration gives the same value as hashing its raw name.
    EXPECT_EQ(std::hash<MacPauseDuration>{}(MacPauseDuration::oneHour), std::hash<std::string_view>{}("oneHour"));
}

TEST(ApiModels, PauseEndDates)
{
    const auto warsaw = Calendar::named("Europe/Warsaw");
    ASSERT_TRUE(warsaw);

    // The start carries .9 of a second. One hour later the end is 11:15:42, so the fraction is
    // dropped rather than rounded.
    const auto oneHourFrom = at("2026-06-10T10:15:42.9Z");
    EXPECT_EQ(PauseDurations::endDate(oneHourFrom, *warsaw, MacPauseDuration::oneHour), at("2026-06-10T11:15:42Z"));
    // An indefinite pause has no end date.
    EXPECT_FALSE(PauseDurations::endDate(oneHourFrom, *warsaw, MacPauseDuration::indefinite));

    struct Case {
        const char* from;
        const char* end;
    };
    // The end of day is the next local midnight, given in UTC. In summer time local midnight is
    // 22:00Z, and in winter it is 23:00Z. On each change day the same rule picks the offset that
    // holds at midnight.
    const Case cases[] = {
        {"2026-06-10T21:59:59Z", "2026-06-10T22:00:00Z"}, // 23:59:59 in summer time
        {"2026-06-10T22:00:00Z", "2026-06-11T22:00:00Z"}, // exactly midnight starts a new day
        {"2026-03-29T12:00:00Z", "2026-03-29T22:00:00Z"}, // a 23-hour day
        {"2026-10-25T12:00:00Z", "2026-10-25T23:00:00Z"}, // a 25-hour day
        {"2026-12-31T22:59:59Z", "2026-12-31T23:00:00Z"}, // into the next year
    };
    for (const Case& c : cases)
        EXPECT_EQ(PauseDurations::endDate(at(c.from), *warsaw, MacPauseDuration::endOfDay), at(c.end)) << c.from;
}

TEST(ApiModels, PrideProgress)
{
    // Builds a pride record with only total minutes and the level's next threshold varying.
    const auto pride = [](std::int64_t total, std::optional<std::int64_t> next) {
        return MacOfflinePride{.totalMinutes = total, .level = {.id = "l", .title = "Odkrywca", .nextAtMinutes = next}};
    };
    struct Case {
        std::optional<MacOfflinePride> pride;
        PrideProgress expected;
    };
    // With no record, the starter title and a 180-minute threshold are used. 90 of 180 minutes
    // gives 0.5, 200 is held at 1, and a negative total counts as 0 minutes. A next threshold of 0
    // or none means top level, with no threshold and full progress.
    const Case cases[] = {
        {std::nullopt, {"Starter Poza Siecią", 0, 180, 0, false}},
        {pride(5, 180), {"Odkrywca", 5, 180, 0.06, false}},
        {pride(90, 180), {"Odkrywca", 90, 180, 0.5, false}},
        {pride(200, 180), {"Odkrywca", 200, 180, 1, false}},
        {pride(0, 180), {"Odkrywca", 0, 180, 0, false}},
        {pride(-3, 180), {"Odkrywca", 0, 180, 0, false}},
        {pride(50, 0), {"Odkrywca", 50, std::nullopt, 1, true}},
        {pride(50, std::nullopt), {"Odkrywca", 50, std::nullopt, 1, true}},
    };
    for (const Case& c : cases) {
        const PrideProgress p = prideProgress(c.pride);
        EXPECT_EQ(p.title, c.expected.title);
        EXPECT_EQ(p.minutes, c.expected.minutes);
        EXPECT_EQ(p.nextThreshold, c.expected.nextThreshold);
        // Progress is compared within a few units in the last place, not bit for bit.
        EXPECT_DOUBLE_EQ(p.progress, c.expected.progress);
        EXPECT_EQ(p.topLevel, c.expected.topLevel);
    }
}
