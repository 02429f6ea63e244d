/*
 * Tests PolicyEngine through its public results. Time texts are checked through the first window
 * that activities builds for a schedule. isActive is checked against weekdays, overnight spans and
 * the daylight-saving days of Europe/Warsaw. activities must list the four fixed windows first and
 * then each schedule's windows sorted by name, and plan combines groups, schedules, local
 * selections, web settings, lock and pause into one EnforcementPlan.
 */
#include <gtest/gtest.h>

#include "model/policy-engine.h"

using namespace gorvan;

namespace {

// Dereferences without a check; every text passed in is a valid timestamp.
Timestamp at(const char* text) { return *parseStrictTimestamp(text); }

// Builds a schedule with a fixed display name; the tests vary only id, days, times, target and
// whether it is enabled.
Policy::Schedule schedule(std::string id, std::vector<std::int64_t> days, std::string start, std::string end,
    Policy::Target target = {}, bool enabled = true)
{
    return {.id = std::move(id), .name = "n", .enabled = enabled, .days = std::move(days), .start = std::move(start),
        .end = std::move(end), .target = std::move(target)};
}

Policy::Target groups(std::vector<std::string> ids) { return {Policy::Target::Kind::groups, std::move(ids)}; }

std::vector<std::string> names(const std::vector<ActivitySpec>& windows)
{
    std::vector<std::string> out;
    for (const auto& w : windows)
        out.push_back(w.name);
    return out;
}

const Calendar utc = Calendar::utc();

} // namespace

TEST(PolicyEngineTimes, ReadsExactlyFiveByteHourMinuteTexts)
{
    // The start time of a schedule shows up unchanged in its first window.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"07:30", 450}, {"23:59", 1439}, {"00:00", 0}, {"+7:30", 450}, {"07:+5", 425}, {"-0:30", 30},
        {"7:30", std::nullopt}, {"07:30 ", std::nullopt}, {" 7:30", std::nullopt}, {"7 :30", std::nullopt},
        {"24:00", std::nullopt}, {"12:60", std::nullopt}, {"-1:00", std::nullopt}, {"07:-5", std::nullopt},
        {"1::23", std::nullopt}, {":1234", std::nullopt}, {"1234:", std::nullopt}, {"+:300", std::nullopt},
        {"ab:cd", std::nullopt}, {"07-30", std::nullopt}, {"\xc3\xa9:12", std::nullopt}, {"", std::nullopt},
    };
    // A time must be exactly five bytes with the colon third. Each two-byte field may carry a sign
    // as long as its value stays in range, so "+7:30" is 450 and "-0:30" is 30. "-1:00", hour 24,
    // minute 60, a missing or extra byte and non-digit or non-ASCII bytes all fail.
    for (const auto& [text, minutes] : cases) {
        Policy policy;
        policy.schedules = {schedule("x", {1}, text, "23:30")};
        const auto windows = PolicyEngine::activities(policy);
        if (!minutes) {
            // An unreadable start drops the schedule, leaving only the four fixed windows.
            EXPECT_EQ(windows.size(), 4u) << '"' << text << '"';
            continue;
        }
        ASSERT_GT(windows.size(), 4u) << text;
        EXPECT_EQ(windows[4].name, "s.x.a");
        // Minutes are the hour times 60 plus the minute; for example, "07:+5" gives 7*60+5 = 425.
        EXPECT_EQ(windows[4].startHour * 60 + windows[4].startMinute, *minutes) << text;
    }
}

TEST(PolicyEngineSchedules, InForceByWeekdayAndTime)
{
    // 2026-03-02 is a Monday, 2026-03-08 a Sunday.
    struct Case {
        std::vector<std::int64_t> days;
        const char* start;
        const char* end;
        const char* moment;
        bool active;
    };
    // An overnight span belongs to the day it starts on. Days 0 and 8 are ignored while a valid 1
    // in the same list still counts. An empty day list, equal start and end, or an unreadable end
    // never match.
    const Case cases[] = {
        {{1}, "22:00", "06:00", "2026-03-02T22:00:00Z", true},
        {{1}, "22:00", "06:00", "2026-03-03T05:59:59Z", true},  // the morning belongs to Monday
        {{1}, "22:00", "06:00", "2026-03-03T06:00:00Z", false}, // end is exclusive
        {{1}, "22:00", "06:00", "2026-03-02T05:00:00Z", false},
        {{1, 7}, "22:00", "06:00", "2026-03-02T05:00:00Z", true}, // Sunday night runs into Monday
        {{1}, "22:00", "06:00", "2026-03-03T22:00:00Z", false},
        {{1, 2}, "22:00", "06:00", "2026-03-03T22:00:00Z", true},
        {{1}, "08:00", "15:00", "2026-03-02T08:00:00Z", true},
        {{1}, "08:00", "15:00", "2026-03-02T14:59:59Z", true},
        {{1}, "08:00", "15:00", "2026-03-02T15:00:00Z", false},
        {{7}, "08:00", "15:00", "2026-03-08T09:00:00Z", true},  // Sunday is 7
        {{1}, "08:00", "15:00", "2026-03-08T09:00:00Z", false},
        {{6}, "22:00", "06:00", "2026-03-08T01:00:00Z", true},  // yesterday of Sunday is 6
        {{0, 8, 1, 1}, "08:00", "15:00", "2026-03-02T09:00:00Z", true},
        {{}, "08:00", "15:00", "2026-03-02T09:00:00Z", false},
        {{1}, "08:00", "08:00", "2026-03-02T08:00:00Z", false},
        {{1}, "08:00", "8:30", "2026-03-02T08:10:00Z", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PolicyEngine::isActive(schedule("s", c.days, c.start, c.end), at(c.moment), utc), c.active)
            << c.start << "-" << c.end << " at " << c.moment;

    // A disabled schedule is never in force, even inside its time.
    EXPECT_FALSE(PolicyEngine::isActive(schedule("s", {1}, "08:00", "15:00", {}, false), at("2026-03-02T09:00:00Z"), utc));
}

TEST(PolicyEngineSchedules, DaylightSavingDaysInWarsaw)
{
    const auto warsaw = *Calendar::named("Europe/Warsaw");
    // A fixed one-hour offset has no clock change, so it serves as the contrast to Warsaw at the
    // same moments.
    const auto fixed = *Calendar::named("GMT+01:00");
    // 2026-03-29 (Sunday): 02:00 local does not happen; 06:00 CEST is 04:00Z.
    const auto night = schedule("n", {6}, "22:00", "06:00");
    // The Saturday night schedule runs into the shortened Sunday, so it ends at 04:00Z. Under the
    // fixed offset, 04:30Z is 05:30 local and still inside.
    EXPECT_TRUE(PolicyEngine::isActive(night, at("2026-03-29T03:59:00Z"), warsaw));
    EXPECT_FALSE(PolicyEngine::isActive(night, at("2026-03-29T04:00:00Z"), warsaw));
    EXPECT_TRUE(PolicyEngine::isActive(night, at("2026-03-29T04:30:00Z"), fixed));
    const auto lost = schedule("l", {7}, "02:00", "03:00");
    // 00:59:59Z is 01:59:59 local before the change, and 01:00Z is already 03:00 after it, so the
    // window never matches. Under the fixed offset 01:00Z is 02:00 and does match.
    EXPECT_FALSE(PolicyEngine::isActive(lost, at("2026-03-29T00:59:59Z"), warsaw));
    EXPECT_FALSE(PolicyEngine::isActive(lost, at("2026-03-29T01:00:00Z"), warsaw));
    EXPECT_TRUE(PolicyEngine::isActive(lost, at("2026-03-29T01:00:00Z"), fixed));

    // 2026-10-25 (Sunday): 02:00-03:00 local happens twice, and counts both times.
    const auto twice = schedule("t", {7}, "02:00", "02:30");
    // 00:15Z and 01:15Z are both 02:15 local, first in summer time and then in winter time, while
    // 00:45Z is 02:45 local and past the end.
    EXPECT_TRUE(PolicyEngine::isActive(twice, at("2026-10-25T00:15:00Z"), warsaw));
    EXPECT_FALSE(PolicyEngine::isActive(twice, at("2026-10-25T00:45:00Z"), warsaw));
    EXPECT_TRUE(PolicyEngine::isActive(twice, at("2026-10-25T01:15:00Z"), warsaw));
}

TEST(PolicyEngineActivities, FixedWindowsThenScheduleWindowsByName)
{
    // The fixed windows split the day into four six-hour spans and come first even for an empty
    // policy.
    const std::vector<ActivitySpec> fixed{
        {"hb0", 0, 0, 5, 59, 180}, {"hb1", 6, 0, 11, 59, 180}, {"hb2", 12, 0, 17, 59, 180}, {"hb3", 18, 0, 23, 59, 180}};
    EXPECT_EQ(PolicyEngine::activities(Policy{}), fixed);

    Policy policy;
    // Activities ignore the day list, so "z" with no days still yields windows. An overnight span
    // splits into an "a" window up to 23:59 and a "b" window from 00:00, and an end of 00:00
    // leaves only the "a" part. Disabled, zero-length and unreadable schedules give nothing, and
    // the result is sorted by name, not by input order.
    policy.schedules = {
        schedule("z", {}, "22:00", "06:30"),
        schedule("m", {1}, "22:00", "00:00"),
        schedule("a", {1}, "08:00", "15:00"),
        schedule("off", {1}, "08:00", "15:00", {}, false),
        schedule("same", {1}, "08:00", "08:00"),
        schedule("bad", {1}, "08:00", "8:30"),
    };
    auto expected = fixed;
    expected.insert(expected.end(), {{"s.a.a", 8, 0, 15, 0}, {"s.m.a", 22, 0, 23, 59}, {"s.z.a", 22, 0, 23, 59},
                                        {"s.z.b", 0, 0, 6, 30}});
    EXPECT_EQ(PolicyEngine::activities(policy), expected);
}

TEST(PolicyEngineActivities, EqualNamesKeepTheirOrder)
{
    Policy policy;
    policy.schedules = {schedule("d", {1}, "10:00", "11:00"), schedule("c", {1}, "01:00", "02:00"),
        schedule("d", {1}, "08:00", "09:00")};
    // The sort is stable: the two "d" schedules keep their input order, 10:00 before 08:00.
    const auto windows = PolicyEngine::activities(policy);
    ASSERT_EQ(names(windows), (std::vector<std::string>{"hb0", "hb1", "hb2", "hb3", "s.c.a", "s.d.a", "s.d.a"}));
    EXPECT_EQ(windows[5].startHour, 10);
    EXPECT_EQ(windows[6].startHour, 8);
}

namespace {

// Monday 2026-03-02 10:00 UTC.
const Timestamp monday10 = *parseStrictTimestamp("2026-03-02T10:00:00Z");

// Groups "b" and "a" are always blocked, while "c" and "d" are blocked only by schedule. At Monday
// 10:00, s2 and s0 are in force and both target "c", with s2 also naming the unknown "ghost"; s1
// runs only on Tuesday. The web filter is off but closed mode is on.
Policy planPolicy()
{
    Policy p;
    p.version = 3;
    p.groups = {{"b", "B", true}, {"a", "A", true}, {"c", "C", false}, {"d", "D", false}};
    p.schedules = {
        schedule("s2", {1}, "09:00", "11:00", groups({"c", "ghost"})),
        schedule("s1", {2}, "09:00", "11:00", groups({"d"})),
        schedule("s0", {1}, "09:30", "10:30", groups({"c"})),
    };
    p.web = {Policy::Web::Filter::off, {"x.pl"}, {"y.pl"}};
    p.baseline.lockPasscode = true;
    p.protection.closedMode = true;
    p.protection.denyAppInstallation = true;
    p.protection.blockedServices = {"tiktok"};
    p.protection.blockedCategories = {"adult"};
    return p;
}

} // namespace

TEST(PolicyEnginePlan, OrdinaryPlan)
{
    const Policy policy = planPolicy();
    // Local selections "a" and "c" are both blocked. "b" is always blocked but not selected, so it
    // becomes the only issue, and "ghost" raises none here. Ids come out sorted.
    const auto plan = PolicyEngine::plan(policy, monday10, utc, {"a", "c"});
    EXPECT_FALSE(plan.lockAll);
    EXPECT_EQ(plan.blockedGroupIds, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(plan.issues, (std::vector<EnforcementIssue>{{.code = "group_missing_selection", .groupId = "b"}}));
    EXPECT_EQ(plan.activeScheduleIds, (std::vector<std::string>{"s0", "s2"}));
    EXPECT_EQ(plan.web, WebPlan::automatic({"x.pl"}, {"y.pl"})); // closed mode wins over the filter being off
    EXPECT_EQ(plan.baseline, policy.baseline);
    EXPECT_EQ(plan.protection, policy.protection);
    EXPECT_EQ(plan.activities, PolicyEngine::activities(policy));
    EXPECT_FALSE(plan.paused);

    // Without local selections every blocked id is an issue, in id order.
    const auto bare = PolicyEngine::plan(policy, monday10, utc, {});
    EXPECT_TRUE(bare.blockedGroupIds.empty());
    ASSERT_EQ(bare.issues.size(), 3u);
    EXPECT_EQ(bare.issues[0].groupId, "a");
    EXPECT_EQ(bare.issues[2].groupId, "c");

    // Outside every schedule only the always-blocked groups remain.
    const auto evening = PolicyEngine::plan(policy, monday10 + std::chrono::hours(8), utc, {"a", "b", "c"});
    EXPECT_EQ(evening.blockedGroupIds, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(evening.activeScheduleIds.empty());
}

TEST(PolicyEnginePlan, WebPlanFromFilterAndClosedMode)
{
    struct Case {
        Policy::Web::Filter filter;
        bool closedMode;
        std::vector<std::string> blocked;
        WebPlan expected;
    };
    using F = Policy::Web::Filter;
    // The filter "auto" uses both lists. "off" with blocked domains blocks just those, and "off"
    // with none gives none(). Closed mode forces the automatic plan with the allowed list even
    // when the filter is off.
    const Case cases[] = {
        {F::autoFilter, false, {"x.pl"}, WebPlan::automatic({"x.pl"}, {"y.pl"})},
        {F::off, false, {"x.pl"}, WebPlan::specific({"x.pl"})},
        {F::off, false, {}, WebPlan::none()},
        {F::off, true, {}, WebPlan::automatic({}, {"y.pl"})},
    };
    for (const auto& c : cases) {
        Policy p;
        p.web = {c.filter, c.blocked, {"y.pl"}};
        p.protection.closedMode = c.closedMode;
        EXPECT_EQ(PolicyEngine::plan(p, monday10, utc, {}).web, c.expected);
    }
}

TEST(PolicyEnginePlan, LockAllFromLockNowOrAnAllSchedule)
{
    Policy policy = planPolicy();
    policy.groups = {{"c", "C", false}};
    // An "all" target locks everything while it is in force; its listed group ids do not get
    // blocked.
    policy.schedules = {schedule("all", {1}, "09:00", "11:00", {Policy::Target::Kind::all, {"c"}})};
    const auto plan = PolicyEngine::plan(policy, monday10, utc, {"c"});
    EXPECT_TRUE(plan.lockAll);
    EXPECT_TRUE(plan.blockedGroupIds.empty()); // the lock blocks no group by itself
    EXPECT_EQ(plan.activeScheduleIds, (std::vector<std::string>{"all"}));
    // Two hours later is 11:00, the exclusive end, so the lock is gone.
    EXPECT_FALSE(PolicyEngine::plan(policy, monday10 + std::chrono::hours(2), utc, {"c"}).lockAll);

    policy.lockNow.active = true;
    // lockNow locks everything whatever the schedules say.
    EXPECT_TRUE(PolicyEngine::plan(policy, monday10 + std::chrono::hours(2), utc, {"c"}).lockAll);
}

TEST(PolicyEnginePlan, PausedPlanIgnoresLocksAndLoosensProtection)
{
    Policy policy = planPolicy();
    policy.lockNow.active = true;
    policy.protection.paused = {.active = true, .until = monday10 + std::chrono::minutes(1)};

    const auto plan = PolicyEngine::plan(policy, monday10, utc, {"a", "b", "c"});
    // A pause keeps the rest of protection but turns off closed mode, explicit-media denial and
    // app-installation denial.
    Policy::Protection loosened = policy.protection;
    loosened.closedMode = false;
    loosened.denyExplicitMedia = false;
    loosened.denyAppInstallation = false;
    // The plan fields left out stay empty. No group is blocked, no schedule is reported and no
    // missing-selection issue is raised, while lockNow and the web settings are overridden.
    const EnforcementPlan expected{
        .lockAll = false,
        .web = WebPlan::none(),
        .baseline = policy.baseline,
        .protection = loosened,
        .activities = PolicyEngine::activities(policy),
        .paused = true,
    };
    EXPECT_EQ(plan, expected);

    // At `until` itself the pause is over.
    const auto after = PolicyEngine::plan(policy, monday10 + std::chrono::minutes(1), utc, {"a", "b", "c"});
    EXPECT_FALSE(after.paused);
    EXPECT_TRUE(after.lockAll);

    // Without until, the pause never ends.
    policy.protection.paused.until.reset();
    EXPECT_TRUE(PolicyEngine::plan(policy, monday10 + std::chrono::hours(10000), utc, {}).paused);
}
