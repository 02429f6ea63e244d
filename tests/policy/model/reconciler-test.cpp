/*
 * Tests Reconciler with fake storage, settings and activity scheduling that all append to one
 * shared log, so each test can assert the order of calls. A run loads the policy and stops if
 * there is none. Otherwise it loads the previous state, reads the clock, reads local group ids,
 * applies settings, optionally syncs registered windows and saves the new state. The saved state
 * feeds the next run, which lets the tests chain runs and check that unchanged windows are left
 * alone while removed, changed and refused ones are handled.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "model/policy-engine.h"
#include "model/reconciler.h"

using namespace gorvan;

namespace {

using Log = std::vector<std::string>;

// Hands out whatever policy, state and group ids the test has set; saveState keeps the state so a
// later run loads it.
struct FakeStorage : PolicyStorage {
    explicit FakeStorage(Log& log) : log(log) {}

    // The comma operator logs the call before returning the stored value.
    std::optional<Policy> loadPolicy() override { return log.push_back("loadPolicy"), policy; }
    std::optional<EnforcementState> loadState() override { return log.push_back("loadState"), state; }
    void saveState(const EnforcementState& s) override
    {
        log.push_back("saveState");
        state = s;
    }
    std::set<std::string> localGroupIds() override { return log.push_back("localGroupIds"), groups; }

    Log& log;
    std::optional<Policy> policy;
    std::optional<EnforcementState> state;
    std::set<std::string> groups;
};

struct FakeSettings : SettingsApplying {
    explicit FakeSettings(Log& log) : log(log) {}

    // Records the plan and the previously managed stores it was given, then returns the configured
    // result.
    Result apply(const EnforcementPlan& plan, const std::vector<std::string>& previouslyManaged) override
    {
        log.push_back("apply");
        lastPlan = plan;
        lastPreviouslyManaged = previouslyManaged;
        return result;
    }

    Log& log;
    // By default it reports one managed store and one issue, which the reconciler appends after
    // the plan's own issues.
    Result result{{"store.a"}, {{.code = "settings_issue"}}};
    std::optional<EnforcementPlan> lastPlan;
    std::vector<std::string> lastPreviouslyManaged;
};

struct FakeActivities : ActivityScheduling {
    explicit FakeActivities(Log& log) : log(log) {}

    // Logs the attempt before refusing, so a refused name still shows up in the log.
    void registerActivity(const ActivitySpec& activity) override
    {
        log.push_back("register " + activity.name);
        if (refused.count(activity.name))
            throw std::runtime_error("refused");
    }
    void unregister(const std::vector<std::string>& names) override
    {
        std::string line = "unregister";
        for (const auto& name : names)
            line += " " + name;
        log.push_back(line);
    }
    // Turns the thrown error into an issue that names the refused window.
    EnforcementIssue issue(std::exception_ptr error, const ActivitySpec& activity) override
    {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return {.code = "activity_failed", .detail = activity.name + ": " + e.what()};
        }
    }

    Log& log;
    std::set<std::string> refused;
};

// Every day of the week is listed, so these schedules are in force on any date.
Policy::Schedule schedule(std::string id, std::string start, std::string end, Policy::Target target = {})
{
    return {.id = std::move(id), .name = "n", .enabled = true, .days = {1, 2, 3, 4, 5, 6, 7}, .start = std::move(start),
        .end = std::move(end), .target = std::move(target)};
}

// Every day 22:00-06:30 locks all; group "g" is always blocked but has no local selection.
Policy basePolicy()
{
    Policy p;
    p.version = 9;
    p.groups = {{"g", "G", true}};
    p.schedules = {schedule("night", "22:00", "06:30", {Policy::Target::Kind::all, {}}),
        schedule("day", "12:00", "13:00", {Policy::Target::Kind::groups, {"g"}})};
    return p;
}

// log is declared before the fakes because their constructors bind to it, and members are built in
// declaration order.
struct Rig {
    Rig()
    {
        storage->policy = basePolicy();
    }

    Reconciler reconciler()
    {
        // The clock logs "now" so the log shows when the time is read.
        return Reconciler(storage, settings, activities, Calendar::utc(), [this] {
            log.push_back("now");
            return clock;
        });
    }

    // Clearing after the move leaves the log reusable for the next run.
    std::vector<std::string> take()
    {
        auto out = std::move(log);
        log.clear();
        return out;
    }

    Log log;
    std::shared_ptr<FakeStorage> storage = std::make_shared<FakeStorage>(log);
    std::shared_ptr<FakeSettings> settings = std::make_shared<FakeSettings>(log);
    std::shared_ptr<FakeActivities> activities = std::make_shared<FakeActivities>(log);
    // 21:59:30 UTC: the night schedule starts within the lead.
    Timestamp clock = *parseStrictTimestamp("2026-03-02T21:59:30Z");
};

} // namespace

TEST(Reconciler, NothingWithoutAPolicy)
{
    Rig rig;
    rig.storage->policy.reset();
    // Without a policy the run returns nothing right after loading it and saves no state.
    EXPECT_FALSE(rig.reconciler().reconcile(Trigger::foreground, true));
    EXPECT_EQ(rig.take(), (Log{"loadPolicy"}));
    EXPECT_FALSE(rig.storage->state);
}

TEST(Reconciler, FirstRunAppliesPlansAheadAndRegistersEveryWindow)
{
    Rig rig;
    const auto state = rig.reconciler().reconcile(Trigger::push, true);
    ASSERT_TRUE(state);
    // Every window of the plan is registered in plan order, after apply and before the state is
    // saved.
    EXPECT_EQ(rig.take(), (Log{"loadPolicy", "loadState", "now", "localGroupIds", "apply", "register hb0",
                              "register hb1", "register hb2", "register hb3", "register s.day.a", "register s.night.a",
                              "register s.night.b", "saveState"}));
    // No earlier state means no previously managed stores.
    EXPECT_TRUE(rig.settings->lastPreviouslyManaged.empty());

    const auto plan = *rig.settings->lastPlan;
    // The plan's missing-selection issue comes first, followed by the issue returned from
    // settings.
    const EnforcementState expected{
        .appliedVersion = 9,
        .appliedAt = rig.clock, // the moment itself, not the plan moment
        .trigger = Trigger::push,
        .lockAll = true, // the night schedule is in force a minute ahead
        .blockedGroupIds = {},
        .activeScheduleIds = {"night"},
        .managedStores = {"store.a"},
        .registeredActivities = plan.activities,
        .issues = {{.code = "group_missing_selection", .groupId = "g"}, {.code = "settings_issue"}},
    };
    EXPECT_EQ(*state, expected);
    EXPECT_EQ(rig.storage->state, expected);
}

TEST(Reconciler, UnchangedWindowsAreLeftAloneButAStateIsSaved)
{
    Rig rig;
    rig.reconciler().reconcile(Trigger::push, true);
    rig.take();
    rig.clock += std::chrono::minutes(5);
    rig.settings->result.managedStores = {"store.b"};

    // The state saved by the first run is loaded. Its windows match the policy, so nothing is
    // registered or unregistered, and its store list is passed on as previously managed.
    const auto state = rig.reconciler().reconcile(Trigger::background, true);
    EXPECT_EQ(rig.take(), (Log{"loadPolicy", "loadState", "now", "localGroupIds", "apply", "saveState"}));
    EXPECT_EQ(rig.settings->lastPreviouslyManaged, (std::vector<std::string>{"store.a"}));
    EXPECT_EQ(state->appliedAt, rig.clock);
    EXPECT_EQ(state->managedStores, (std::vector<std::string>{"store.b"}));
    EXPECT_EQ(state->registeredActivities, PolicyEngine::activities(*rig.storage->policy));
}

TEST(Reconciler, RemovedAndChangedSchedules)
{
    Rig rig;
    rig.reconciler().reconcile(Trigger::push, true);
    rig.take();
    // The night schedule goes; the day schedule keeps its name with new times.
    rig.storage->policy->schedules = {schedule("day", "12:00", "14:00", {Policy::Target::Kind::groups, {"g"}})};

    const auto state = rig.reconciler().reconcile(Trigger::manual, true);
    // Removed windows are unregistered in one call. "s.day.a" keeps its name but has new times, so
    // it is registered again, while the fixed windows stay as they are.
    EXPECT_EQ(rig.take(), (Log{"loadPolicy", "loadState", "now", "localGroupIds", "apply",
                              "unregister s.night.a s.night.b", "register s.day.a", "saveState"}));
    EXPECT_EQ(state->registeredActivities, PolicyEngine::activities(*rig.storage->policy));
}

TEST(Reconciler, WithoutSyncTheRegisteredWindowsStayAsLoaded)
{
    Rig rig;
    const EnforcementState previous{.registeredActivities = {{"old", 1, 0, 2, 0}}, .issues = {{.code = "stale"}}};
    rig.storage->state = previous;
    // With sync off, no window is registered or unregistered, so the state keeps the loaded list
    // even though it differs from the policy.
    const auto state = rig.reconciler().reconcile(Trigger::monitor, false);
    EXPECT_EQ(rig.take(), (Log{"loadPolicy", "loadState", "now", "localGroupIds", "apply", "saveState"}));
    EXPECT_EQ(state->registeredActivities, previous.registeredActivities);
    EXPECT_EQ(state->issues.size(), 2u); // the old issues are not carried over
}

TEST(Reconciler, RefusedRegistrationBecomesTheLastIssueAndIsRetried)
{
    Rig rig;
    rig.activities->refused = {"hb2"};
    // Registration continues past the refusal: six of the seven windows are recorded, and the
    // failure is appended after the plan and settings issues.
    auto state = rig.reconciler().reconcile(Trigger::push, true);
    ASSERT_EQ(state->issues.size(), 3u);
    EXPECT_EQ(state->issues[2], (EnforcementIssue{.code = "activity_failed", .detail = "hb2: refused"}));
    EXPECT_FALSE(std::any_of(state->registeredActivities.begin(), state->registeredActivities.end(),
        [](const ActivitySpec& s) { return s.name == "hb2"; }));
    EXPECT_EQ(state->registeredActivities.size(), 6u);

    rig.take();
    rig.activities->refused.clear();
    // The saved list lacks hb2, so the retry registers only hb2.
    state = rig.reconciler().reconcile(Trigger::push, true);
    EXPECT_EQ(rig.take(), (Log{"loadPolicy", "loadState", "now", "localGroupIds", "apply", "register hb2", "saveState"}));
    EXPECT_EQ(state->registeredActivities, PolicyEngine::activities(*rig.storage->policy));
}

TEST(Reconciler, AlignKeepsWhatTheSystemHasAndFindsOrphans)
{
    Policy policy; // wants hb0 ... hb3 only
    const ActivitySpec hb0{"hb0", 0, 0, 5, 59, 180};
    const ActivitySpec scheduled{"s.x.a", 8, 0, 9, 0};
    // Saved windows whose names the system no longer reports are dropped, and reported names the
    // policy does not want become orphans.
    EXPECT_EQ(Reconciler::align({hb0, scheduled}, {"hb0", "old.a"}, policy),
        (Reconciler::Alignment{{hb0}, {"old.a"}}));
    // With nothing reported by the system, nothing is kept and there are no orphans.
    EXPECT_EQ(Reconciler::align({hb0, scheduled}, {}, policy), Reconciler::Alignment{});
    // Orphans come out sorted; "hb1" is wanted by the policy and so is not an orphan.
    EXPECT_EQ(Reconciler::align({}, {"z", "hb1", "a"}, policy).orphans, (std::vector<std::string>{"a", "z"}));
}

TEST(Reconciler, RefusesMissingInterfaces)
{
    Rig rig;
    // Missing storage or activity scheduling throws at construction.
    EXPECT_THROW(Reconciler(nullptr, rig.settings, rig.activities, Calendar::utc(), {}), std::invalid_argument);
    EXPECT_THROW(Reconciler(rig.storage, rig.settings, nullptr, Calendar::utc(), {}), std::invalid_argument);
    // An empty clock falls back to the system clock.
    const auto before = std::chrono::system_clock::now();
    const auto state = Reconciler(rig.storage, rig.settings, rig.activities, Calendar::utc(), {}).reconcile(Trigger::manual, false);
    // appliedAt comes from the real clock here, so only a lower bound can be checked.
    EXPECT_GE(state->appliedAt, before);
}
