/*
 * Brings the device in line with its stored policy in one pass. reconcile loads the policy and the
 * last saved state and plans leadSeconds ahead. It has the settings interface apply the plan along
 * with the stores it managed before, optionally syncs the system's activity windows, and saves the
 * resulting state. align separately matches the windows the state believes registered against the
 * names the system reports.
 */
#include "model/reconciler.h"

#include <stdexcept>
#include <unordered_set>

#include "model/policy-engine.h"

namespace gorvan {

namespace {

// Passes a non-null pointer through and otherwise throws std::invalid_argument naming the missing
// piece; it runs in the initialiser list, so no Reconciler exists with a null interface.
template <class T>
std::shared_ptr<T> required(std::shared_ptr<T> value, const char* what)
{
    if (!value)
        throw std::invalid_argument(std::string("Reconciler needs ") + what);
    return value;
}

} // namespace

Reconciler::Reconciler(std::shared_ptr<PolicyStorage> storage, std::shared_ptr<SettingsApplying> settings,
    std::shared_ptr<ActivityScheduling> activities, Calendar calendar, std::function<Timestamp()> now)
    : storage(required(std::move(storage), "a policy storage"))
    , settings(required(std::move(settings), "a settings interface"))
    , activities(required(std::move(activities), "an activity scheduler"))
    , calendar(std::move(calendar))
    , now(now ? std::move(now) : std::function<Timestamp()>(nowTimestamp))
{
}

std::optional<EnforcementState> Reconciler::reconcile(Trigger trigger, bool syncActivities) const
{
    auto policy = storage->loadPolicy();
    // Without a policy, nothing further is read, applied or saved.
    if (!policy)
        return std::nullopt;
    const auto previous = storage->loadState();
    const Timestamp appliedAt = now();
    const auto groupIds = storage->localGroupIds();
    // The plan looks ahead while the state records the real moment: applied at 08:00:00, schedules
    // are judged as of 08:01:00.
    const auto plan = PolicyEngine::plan(*policy, appliedAt + leadSeconds, calendar, groupIds);

    // Both branches are const lvalues, so the conditional binds to the saved list without copying
    // it.
    static const std::vector<std::string> noStores;
    auto applied = settings->apply(plan, previous ? previous->managedStores : noStores);

    // Issues keep their order of origin: plan first, then settings, then refused activity
    // registrations.
    std::vector<EnforcementIssue> issues = plan.issues;
    issues.insert(issues.end(), applied.issues.begin(), applied.issues.end());

    // Kept as saved when syncing is off or the lists already match.
    std::vector<ActivitySpec> registered = previous ? previous->registeredActivities : std::vector<ActivitySpec>{};
    if (syncActivities && plan.activities != registered) {
        // Sets keep this linear however many schedules a policy brings.
        std::unordered_set<std::string> wanted;
        for (const auto& activity : plan.activities)
            wanted.insert(activity.name);
        // Keyed on the whole spec, so a window that keeps its name but changes its times is not
        // found here and is registered again.
        const std::unordered_set<ActivitySpec> known(registered.begin(), registered.end());

        std::vector<std::string> stale;
        for (const auto& activity : registered)
            if (!wanted.count(activity.name))
                stale.push_back(activity.name);
        if (!stale.empty())
            activities->unregister(stale);

        // A window whose times changed keeps its name: it is registered again
        // with the new times, not unregistered first.
        std::vector<ActivitySpec> next;
        for (const auto& activity : plan.activities) {
            if (known.count(activity)) {
                next.push_back(activity);
                continue;
            }
            try {
                activities->registerActivity(activity);
                next.push_back(activity);
            } catch (...) {
                // Left out, so the next synchronising run tries it again.
                issues.push_back(activities->issue(std::current_exception(), activity));
            }
        }
        registered = std::move(next);
    }

    EnforcementState state{
        .appliedVersion = policy->version,
        .appliedAt = appliedAt,
        .trigger = trigger,
        .lockAll = plan.lockAll,
        .blockedGroupIds = plan.blockedGroupIds,
        .activeScheduleIds = plan.activeScheduleIds,
        .managedStores = std::move(applied.managedStores),
        .registeredActivities = std::move(registered),
        .issues = std::move(issues),
    };
    storage->saveState(state);
    return state;
}

// Example: recorded hb0 and s1, system names hb0 and x, policy windows hb0 to hb3. registered
// keeps hb0, in recorded order, and orphans is x.
Reconciler::Alignment Reconciler::align(const std::vector<ActivitySpec>& registered,
    const std::set<std::string>& systemNames, const Policy& policy)
{
    std::set<std::string> wanted;
    for (const auto& activity : PolicyEngine::activities(policy))
        wanted.insert(activity.name);

    Alignment out;
    for (const auto& activity : registered)
        if (systemNames.count(activity.name))
            out.registered.push_back(activity);
    for (const auto& name : systemNames) // a std::set iterates in ascending order
        if (!wanted.count(name))
            out.orphans.push_back(name);
    return out;
}

} // namespace gorvan
