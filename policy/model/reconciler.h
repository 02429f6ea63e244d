#pragma once

// Brings a device in line with its stored policy: plans a minute ahead, has
// the plan applied to the device's settings, keeps the system's scheduled
// activity windows in step and records what was applied. The client supplies
// storage, settings and activity scheduling through the interfaces below.

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/calendar.h"
#include "model/enforcement.h"
#include "model/policy.h"
#include "model/timestamp.h"

namespace gorvan {

class PolicyStorage {
public:
    virtual ~PolicyStorage() = default;

    virtual std::optional<Policy> loadPolicy() = 0;
    virtual std::optional<EnforcementState> loadState() = 0;
    virtual void saveState(const EnforcementState& state) = 0;
    // Groups for which the device holds a local selection of apps and sites.
    virtual std::set<std::string> localGroupIds() = 0;
};

class SettingsApplying {
public:
    struct Result {
        std::vector<std::string> managedStores;
        std::vector<EnforcementIssue> issues;

        bool operator==(const Result&) const = default;
    };

    virtual ~SettingsApplying() = default;

    virtual Result apply(const EnforcementPlan& plan, const std::vector<std::string>& previouslyManaged) = 0;
};

class ActivityScheduling {
public:
    virtual ~ActivityScheduling() = default;

    // Registers one window with the system; throws when the system refuses.
    // ("register" itself is a C++ keyword.)
    virtual void registerActivity(const ActivitySpec& activity) = 0;
    virtual void unregister(const std::vector<std::string>& names) = 0;
    // The finding for a refused registration; `error` is what registerActivity threw.
    virtual EnforcementIssue issue(std::exception_ptr error, const ActivitySpec& activity) = 0;
};

class Reconciler final {
public:
    // How far ahead of the current moment the plan is made.
    static constexpr std::chrono::seconds leadSeconds{60};

    struct Alignment {
        std::vector<ActivitySpec> registered; // believed registered and still known to the system
        std::vector<std::string> orphans;     // known to the system, wanted by no window, sorted

        bool operator==(const Alignment&) const = default;
    };

    // Throws std::invalid_argument for a missing interface; an empty clock
    // means the system clock.
    Reconciler(std::shared_ptr<PolicyStorage> storage, std::shared_ptr<SettingsApplying> settings,
        std::shared_ptr<ActivityScheduling> activities, Calendar calendar, std::function<Timestamp()> now);

    // The state recorded and saved, or absent (and nothing touched) without a
    // stored policy.
    std::optional<EnforcementState> reconcile(Trigger trigger, bool syncActivities) const;

    static Alignment align(const std::vector<ActivitySpec>& registered, const std::set<std::string>& systemNames,
        const Policy& policy);

    const std::shared_ptr<PolicyStorage> storage;
    const std::shared_ptr<SettingsApplying> settings;
    const std::shared_ptr<ActivityScheduling> activities;
    const Calendar calendar;
    const std::function<Timestamp()> now;
};

} // namespace gorvan
