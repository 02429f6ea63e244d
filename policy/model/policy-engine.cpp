/*
 * Turns a policy into what the device should enforce at a given moment, lists the timed windows to
 * watch, and checks a policy against its limits. The file-local parse turns "HH:MM" into minutes
 * since midnight and is shared by isActive, activities and validateTimes, so all three agree on
 * which times are readable. A schedule that is disabled, has an unreadable time or has equal start
 * and end is never active and gets no window. plan checks the pause first; otherwise it combines
 * lockNow, the active schedules and the blocked groups. validate only reports findings and is not
 * called by plan.
 */
#include "model/policy-engine.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace gorvan::PolicyEngine {

namespace {

constexpr int minutesPerDay = 24 * 60;

// A signed base-10 integer: one optional leading '+' or '-', then at least one
// digit and nothing else (no blanks). std::from_chars refuses the '+', strtol
// skips leading blanks, so neither will do. Pieces here are at most 4 bytes.
std::optional<int> readInteger(std::string_view text)
{
    // For example, "+7" gives 7, "-3" gives -3 (which parse then rejects by range), and " 7" or ""
    // gives absent. With at most four bytes the value cannot overflow an int.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// Minutes since midnight named by an "HH:MM" text: exactly five bytes, two
// pieces around one ':', hour 0 ... 23 and minute 0 ... 59.
std::optional<int> parse(std::string_view text)
{
    // For example, "07:30" gives 450 and "7:30" is refused for being four bytes long. The two
    // pieces need not be two digits each, so "+7:30" and "0:030" are five bytes and give 450 and
    // 30.
    if (text.size() != 5)
        return std::nullopt;
    const auto colon = text.find(':');
    // Refuses texts with no colon and texts such as "1:2:3", which has a second one.
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos)
        return std::nullopt;
    const auto hour = readInteger(text.substr(0, colon));
    const auto minute = readInteger(text.substr(colon + 1));
    if (!hour || !minute || *hour < 0 || *hour > 23 || *minute < 0 || *minute > 59)
        return std::nullopt;
    return *hour * 60 + *minute;
}

bool contains(const std::vector<std::int64_t>& days, std::int64_t day)
{
    return std::find(days.begin(), days.end(), day) != days.end();
}

// Splits minutes into hour and minute, for example 1290 into 21 and 30. window("hb1", 360, 719,
// 180) therefore covers 6:00 to 11:59.
ActivitySpec window(std::string name, int start, int end, std::optional<std::int64_t> warningMinutes = std::nullopt)
{
    return {std::move(name), start / 60, start % 60, end / 60, end % 60, warningMinutes};
}

// Every finding has the code "validation_failed". The detail holds "path:reason", and scheduleId
// is set only when a schedule is passed in.
EnforcementIssue finding(std::string detail, const Policy::Schedule* schedule = nullptr,
    std::optional<std::string> groupId = std::nullopt)
{
    EnforcementIssue issue{.code = "validation_failed", .groupId = std::move(groupId), .detail = std::move(detail)};
    if (schedule)
        issue.scheduleId = schedule->id;
    return issue;
}

// While paused there is no full lock and no web filtering, and three protection flags are turned
// off. The other protection settings, the baseline and the activities stay as the policy gives
// them, and blocked groups and issues stay at their defaults.
EnforcementPlan pausedPlan(const Policy& policy)
{
    Policy::Protection protection = policy.protection;
    protection.closedMode = false;
    protection.denyExplicitMedia = false;
    protection.denyAppInstallation = false;
    return {
        .lockAll = false,
        .web = WebPlan::none(),
        .baseline = policy.baseline,
        .protection = std::move(protection),
        .activities = activities(policy),
        .paused = true,
    };
}

WebPlan webPlan(const Policy& policy)
{
    // closedMode forces automatic filtering even when the filter is not autoFilter. Otherwise a
    // non-empty blocked list gives specific blocking, and allowedDomains plays no part in that
    // case.
    if (policy.web.filter == Policy::Web::Filter::autoFilter || policy.protection.closedMode)
        return WebPlan::automatic(policy.web.blockedDomains, policy.web.allowedDomains);
    if (!policy.web.blockedDomains.empty())
        return WebPlan::specific(policy.web.blockedDomains);
    return WebPlan::none();
}

// For example, "08:00"–"08:14" lasts 14 minutes and is too_short, while "08:15" as the end passes.
// In an overnight schedule, "23:50"–"06:00" starts at 1430 ≥ 1425, so its evening segment is too
// short. "22:00"–"00:10" ends at 10 ≤ 14, so its morning segment is too short, and an end of
// "00:00" is flagged the same way.
void validateTimes(const Policy::Schedule& schedule, const std::string& path, std::vector<EnforcementIssue>& out)
{
    const auto start = parse(schedule.start);
    const auto end = parse(schedule.end);
    // One finding on ".start" for any unreadable time, whichever it was.
    if (!start || !end) {
        out.push_back(finding(path + ".start:invalid_time", &schedule));
        return;
    }
    if (*start == *end) {
        out.push_back(finding(path + ".end:start_equals_end", &schedule));
    } else if (*start < *end) {
        if (*end - *start <= 14)
            out.push_back(finding(path + ".end:too_short", &schedule));
    } else {
        // Overnight: the evening part and the morning part must each last 15 minutes.
        if (*start >= minutesPerDay - 15)
            out.push_back(finding(path + ".start:segment_too_short", &schedule));
        if (*end <= 14)
            out.push_back(finding(path + ".end:segment_too_short", &schedule));
    }
}

} // namespace

// The start is inclusive and the end exclusive. With days {5} and "22:00"–"06:00", 23:00 on day 5
// is active, 05:00 on day 6 is active through yesterday, and 23:00 on day 6 is not. For yesterday,
// day 1 wraps back to 7.
bool isActive(const Policy::Schedule& schedule, Timestamp at, const Calendar& calendar)
{
    if (!schedule.enabled)
        return false;
    const auto start = parse(schedule.start);
    const auto end = parse(schedule.end);
    if (!start || !end || *start == *end)
        return false;

    // When the calendar gives no components, default-constructed ones are used instead of failing.
    const auto parts = calendar.components(at).value_or(Calendar::Components{});
    const int now = parts.hour * 60 + parts.minute;
    const int today = Calendar::isoWeekday(parts.weekday);
    const int yesterday = today == 1 ? 7 : today - 1;

    if (*start < *end)
        return contains(schedule.days, today) && *start <= now && now < *end;
    return (contains(schedule.days, today) && now >= *start) || (contains(schedule.days, yesterday) && now < *end);
}

// Builds four fixed windows hb0…hb3, each 360 minutes long (0:00–5:59, 6:00–11:59, and so on) with
// warningMinutes 180. It then adds one window for each usable schedule, ignoring its days. An
// overnight schedule x running "22:00"–"06:00" gives s.x.a from 22:00 to 23:59 and s.x.b from 0:00
// to 6:00, and no .b window when the end is 00:00. After sorting by name, the hb windows come
// before the s. windows.
std::vector<ActivitySpec> activities(const Policy& policy)
{
    std::vector<ActivitySpec> out;
    for (int i = 0; i < 4; ++i)
        out.push_back(window("hb" + std::to_string(i), i * 360, i * 360 + 359, 180));

    for (const auto& schedule : policy.schedules) {
        if (!schedule.enabled)
            continue;
        const auto start = parse(schedule.start);
        const auto end = parse(schedule.end);
        if (!start || !end || *start == *end)
            continue;
        if (*start < *end) {
            out.push_back(window("s." + schedule.id + ".a", *start, *end));
        } else {
            out.push_back(window("s." + schedule.id + ".a", *start, minutesPerDay - 1));
            if (*end > 0)
                out.push_back(window("s." + schedule.id + ".b", 0, *end));
        }
    }
    // Stable: windows of schedules that share an id keep the order they were built in.
    std::stable_sort(out.begin(), out.end(), [](const ActivitySpec& a, const ActivitySpec& b) { return a.name < b.name; });
    return out;
}

EnforcementPlan plan(const Policy& policy, Timestamp now, const Calendar& calendar,
    const std::set<std::string>& localGroupIds)
{
    // A pause overrides everything, including lockNow and any active schedule.
    if (policy.isPaused(now))
        return pausedPlan(policy);

    std::vector<const Policy::Schedule*> active;
    for (const auto& schedule : policy.schedules)
        if (isActive(schedule, now, calendar))
            active.push_back(&schedule);

    std::set<std::string> known;
    std::set<std::string> blocked; // ordered: ids come out sorted
    for (const auto& group : policy.groups) {
        known.insert(group.id);
        if (group.blocked)
            blocked.insert(group.id);
    }
    bool lockAll = policy.lockNow.active;
    std::vector<std::string> activeIds;
    for (const auto* schedule : active) {
        activeIds.push_back(schedule->id);
        // A schedule targeting all sets a full lock, and its groupIds are ignored.
        if (schedule->target.kind == Policy::Target::Kind::all) {
            lockAll = true;
            continue;
        }
        // Ids of unknown groups are dropped here; validation reports them.
        for (const auto& id : schedule->target.groupIds)
            if (known.count(id))
                blocked.insert(id);
    }
    std::sort(activeIds.begin(), activeIds.end());

    EnforcementPlan out{
        .lockAll = lockAll,
        .web = webPlan(policy),
        .baseline = policy.baseline,
        .protection = policy.protection,
        .activeScheduleIds = std::move(activeIds),
        .activities = activities(policy),
        .paused = false,
    };
    // Only groups the device has locally are blocked; the rest become issues. With blocked {a, b}
    // and localGroupIds {a}, blockedGroupIds is [a] and one group_missing_selection issue names b.
    for (const auto& id : blocked) {
        if (localGroupIds.count(id))
            out.blockedGroupIds.push_back(id);
        else
            out.issues.push_back({.code = "group_missing_selection", .groupId = id});
    }
    return out;
}

// Validation does not stop at the first problem, so one policy can produce many findings. Its
// limits are 20 groups, 6 schedules and 200 domains in each web list.
std::vector<EnforcementIssue> validate(const Policy& policy)
{
    std::vector<EnforcementIssue> out;
    if (policy.groups.size() > 20)
        out.push_back(finding("groups:too_many"));
    if (policy.schedules.size() > 6)
        out.push_back(finding("schedules:too_many"));
    if (policy.web.blockedDomains.size() > 200)
        out.push_back(finding("web.blockedDomains:too_many"));
    if (policy.web.allowedDomains.size() > 200)
        out.push_back(finding("web.allowedDomains:too_many"));

    const std::set<std::string> allowed(policy.web.allowedDomains.begin(), policy.web.allowedDomains.end());
    // Matching is by exact text, and each blocked domain also found in allowedDomains gives one
    // finding at its index.
    for (std::size_t j = 0; j < policy.web.blockedDomains.size(); ++j)
        if (allowed.count(policy.web.blockedDomains[j]))
            out.push_back(finding("web.blockedDomains[" + std::to_string(j) + "]:domain_in_both_lists"));

    std::set<std::string> groupIds;
    for (const auto& group : policy.groups)
        groupIds.insert(group.id);

    for (std::size_t i = 0; i < policy.schedules.size(); ++i) {
        const auto& schedule = policy.schedules[i];
        const std::string path = "schedules[" + std::to_string(i) + "]";

        const auto& days = schedule.days;
        const std::set<std::int64_t> distinct(days.begin(), days.end());
        // empty() is tested first, so the begin and rbegin reads never touch an empty set. For
        // example, [1,1] fails because it holds a duplicate, and [0,3] fails because 0 is out of
        // range.
        const bool badDays = days.empty() || distinct.size() != days.size() || *distinct.begin() < 1 || *distinct.rbegin() > 7;
        if (badDays)
            out.push_back(finding(path + ".days:invalid_days", &schedule));

        validateTimes(schedule, path, out);

        const auto& target = schedule.target;
        const std::string targetPath = path + ".target.groupIds";
        // A groups target must name at least one known group, and each unknown id gives its own
        // finding carrying that id. Any other kind must have an empty list.
        if (target.kind == Policy::Target::Kind::groups) {
            if (target.groupIds.empty())
                out.push_back(finding(targetPath + ":empty", &schedule));
            for (const auto& id : target.groupIds)
                if (!groupIds.count(id))
                    out.push_back(finding(targetPath + ":unknown_group", &schedule, id));
        } else if (!target.groupIds.empty()) {
            out.push_back(finding(targetPath + ":not_empty", &schedule));
        }
    }
    return out;
}

} // namespace gorvan::PolicyEngine
