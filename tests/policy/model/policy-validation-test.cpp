/*
 * Checks PolicyEngine::validate one rule at a time. Each case starts from a default Policy,
 * applies one change and compares the findings rendered by describe, which flattens an issue to
 * its detail plus its schedule and group ids. The cases cover list size limits, domains in both
 * lists, day lists, window lengths before and after midnight, unreadable times and schedule
 * targets. They also check that every check still runs on disabled schedules and past the schedule
 * limit.
 */
#include <gtest/gtest.h>

#include <functional>

#include "model/policy-engine.h"

using namespace gorvan;

namespace {

Policy::Schedule schedule(std::string id, std::vector<std::int64_t> days, std::string start, std::string end,
    Policy::Target target = {})
{
    return {.id = std::move(id), .name = "n", .enabled = true, .days = std::move(days), .start = std::move(start),
        .end = std::move(end), .target = std::move(target)};
}

std::vector<std::string> domains(int count, const std::string& suffix)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back("d" + std::to_string(i) + suffix);
    return out;
}

// What a finding says, in one line: detail, then schedule and group ids when present.
std::string describe(const EnforcementIssue& issue)
{
    // A "validation_failed" issue is written without its code, so the expected lines read as path
    // and reason.
    std::string out = issue.detail.value_or("-");
    out += " s=" + issue.scheduleId.value_or("-");
    out += " g=" + issue.groupId.value_or("-");
    return issue.code == "validation_failed" ? out : issue.code + " " + out;
}

std::vector<std::string> findings(const Policy& policy)
{
    std::vector<std::string> out;
    for (const auto& issue : PolicyEngine::validate(policy))
        out.push_back(describe(issue));
    return out;
}

} // namespace

TEST(PolicyValidation, FindingsForEachRule)
{
    using Kind = Policy::Target::Kind;
    struct Case {
        const char* name;
        std::function<void(Policy&)> change;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"empty policy", [](Policy&) {}, {}},
        {"at the limits",
            [](Policy& p) {
                // Twenty groups, six schedules and 200 domains per list are the largest accepted
                // counts; repeated group and schedule ids are not reported.
                p.groups.assign(20, {"g", "G", false});
                p.schedules.assign(6, schedule("s", {1}, "08:00", "08:15", {Kind::all, {}}));
                p.web.blockedDomains = domains(200, ".b");
                p.web.allowedDomains = domains(200, ".a");
            },
            {}},
        {"over the limits",
            [](Policy& p) {
                // One more of each gives one too_many per list, reported on the list rather than
                // on an item.
                p.groups.assign(21, {"g", "G", false});
                p.schedules.assign(7, schedule("s", {1}, "08:00", "08:15", {Kind::all, {}}));
                p.web.blockedDomains = domains(201, ".b");
                p.web.allowedDomains = domains(201, ".a");
            },
            {"groups:too_many s=- g=-", "schedules:too_many s=- g=-", "web.blockedDomains:too_many s=- g=-",
                "web.allowedDomains:too_many s=- g=-"}},
        {"domain in both lists twice",
            [](Policy& p) {
                // Only the blocked list is reported, once per matching entry at indices 3 and 5;
                // "X.pl" differs in case and passes.
                p.web.blockedDomains = {"a.pl", "b.pl", "c.pl", "x.pl", "d.pl", "x.pl", "X.pl"};
                p.web.allowedDomains = {"x.pl"};
            },
            {"web.blockedDomains[3]:domain_in_both_lists s=- g=-", "web.blockedDomains[5]:domain_in_both_lists s=- g=-"}},
        {"bad day lists",
            [](Policy& p) {
                // Repeated days, 0, 8 and an empty list are invalid, while days out of order, as
                // in {7, 1}, are accepted.
                p.schedules = {schedule("a", {1, 1}, "08:00", "09:00"), schedule("b", {0}, "08:00", "09:00"),
                    schedule("c", {}, "08:00", "09:00"), schedule("d", {7, 1}, "08:00", "09:00"),
                    schedule("e", {8}, "08:00", "09:00")};
            },
            {"schedules[0].days:invalid_days s=a g=-", "schedules[1].days:invalid_days s=b g=-",
                "schedules[2].days:invalid_days s=c g=-", "schedules[4].days:invalid_days s=e g=-"}},
        {"same-day lengths",
            [](Policy& p) {
                // The shortest same-day window is 15 minutes: 08:00-08:14 is too short, 08:15
                // passes, and equal times get a finding of their own.
                p.schedules = {schedule("a", {1}, "08:00", "08:14"), schedule("b", {1}, "08:00", "08:15"),
                    schedule("c", {1}, "08:00", "08:00")};
            },
            {"schedules[0].end:too_short s=a g=-", "schedules[2].end:start_equals_end s=c g=-"}},
        {"overnight segments",
            [](Policy& p) {
                // An overnight window is checked as two parts, the evening one ending at 23:59 and
                // the morning one starting at 00:00. For "a" these are 14 and 10 minutes, both too
                // short; "b" gives 15 and 15; "c" has an empty morning part.
                p.schedules = {schedule("a", {1}, "23:45", "00:10"), schedule("b", {1}, "23:44", "00:15"),
                    schedule("c", {1}, "22:00", "00:00")};
            },
            {"schedules[0].start:segment_too_short s=a g=-", "schedules[0].end:segment_too_short s=a g=-",
                "schedules[2].end:segment_too_short s=c g=-"}},
        {"unreadable times always on start",
            [](Policy& p) {
                // An unreadable end is reported on start as well, while "+8:00" still reads as
                // 08:00.
                p.schedules = {schedule("a", {1}, "08:00", "8:30"), schedule("b", {1}, "8:00", "08:00"),
                    schedule("c", {1}, "+8:00", "08:30")};
            },
            {"schedules[0].start:invalid_time s=a g=-", "schedules[1].start:invalid_time s=b g=-"}},
        {"targets",
            [](Policy& p) {
                p.groups = {{"a", "A", false}};
                // Each unknown group id gets its own finding, carrying that id.
                p.schedules = {schedule("s1", {1}, "08:00", "09:00", {Kind::groups, {"a", "x", "y"}}),
                    schedule("s2", {1}, "08:00", "09:00", {Kind::groups, {}}),
                    schedule("s3", {1}, "08:00", "09:00", {Kind::all, {"a"}})};
            },
            {"schedules[0].target.groupIds:unknown_group s=s1 g=x", "schedules[0].target.groupIds:unknown_group s=s1 g=y",
                "schedules[1].target.groupIds:empty s=s2 g=-", "schedules[2].target.groupIds:not_empty s=s3 g=-"}},
        {"every check of a schedule, in order, disabled too",
            [](Policy& p) {
                p.schedules = {schedule("z", {}, "23:50", "00:05", {Kind::groups, {}})};
                p.schedules[0].enabled = false;
            },
            {"schedules[0].days:invalid_days s=z g=-", "schedules[0].start:segment_too_short s=z g=-",
                "schedules[0].end:segment_too_short s=z g=-", "schedules[0].target.groupIds:empty s=z g=-"}},
    };
    for (const auto& c : cases) {
        Policy policy;
        c.change(policy);
        EXPECT_EQ(findings(policy), c.expected) << c.name;
    }
}

TEST(PolicyValidation, TooManySchedulesStillChecksEachOne)
{
    Policy policy;
    // Eight five-minute schedules give one too_many and then one too_short for each of the eight,
    // nine in all.
    policy.schedules.assign(8, schedule("s", {1}, "08:00", "08:05", {Policy::Target::Kind::all, {}}));
    const auto found = findings(policy);
    ASSERT_EQ(found.size(), 9u);
    EXPECT_EQ(found[0], "schedules:too_many s=- g=-");
    EXPECT_EQ(found[8], "schedules[7].end:too_short s=s g=-");
}
