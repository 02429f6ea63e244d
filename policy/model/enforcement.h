#pragma once

// The records that carry a policy's consequences: what is to be enforced at
// one moment, its web part, the daily windows handed to an activity
// scheduler, findings of planning, validation and applying, and what the
// reconciler last applied.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/enum-names.h"
#include "model/policy.h"
#include "model/timestamp.h"

namespace gorvan {

// One daily time window for the platform's activity scheduler.
struct ActivitySpec {
    std::string name;
    std::int64_t startHour = 0;
    std::int64_t startMinute = 0;
    std::int64_t endHour = 0;
    std::int64_t endMinute = 0;
    std::optional<std::int64_t> warningMinutes; // absent and 0 are different windows

    bool operator==(const ActivitySpec&) const = default;
};

// What the web filter has to do.
struct WebPlan {
    // The automatic filter is off; only these domains are blocked.
    struct Specific {
        std::vector<std::string> blocked;
        bool operator==(const Specific&) const = default;
    };
    // The automatic filter (or closed mode) is on, with the parent's lists.
    struct Auto {
        std::vector<std::string> blocked;
        std::vector<std::string> allowed;
        bool operator==(const Auto&) const = default;
    };
    // No web enforcement.
    struct None {
        bool operator==(const None&) const = default;
    };

    std::variant<Specific, Auto, None> value = None{};

    static WebPlan specific(std::vector<std::string> blocked) { return {Specific{std::move(blocked)}}; }
    static WebPlan automatic(std::vector<std::string> blocked, std::vector<std::string> allowed)
    {
        return {Auto{std::move(blocked), std::move(allowed)}};
    }
    static WebPlan none() { return {None{}}; }

    // The allowed list of an automatic plan; empty for the other cases.
    const std::vector<std::string>& allowedDomainsForClosedMode() const;

    bool operator==(const WebPlan&) const = default;
};

// One finding; `code` is a lower snake_case word fixed by whoever reports it.
struct EnforcementIssue {
    std::string code;
    std::optional<std::string> groupId;
    std::optional<std::string> scheduleId;
    std::optional<std::string> detail;

    bool operator==(const EnforcementIssue&) const = default;
};

// What is to be enforced at one moment.
struct EnforcementPlan {
    bool lockAll = false;
    std::vector<std::string> blockedGroupIds;
    WebPlan web;
    Policy::Baseline baseline;
    Policy::Protection protection = Policy::Protection::defaultValue();
    std::vector<std::string> activeScheduleIds;
    std::vector<ActivitySpec> activities;
    std::vector<EnforcementIssue> issues;
    bool paused = false; // made for a paused policy

    bool operator==(const EnforcementPlan&) const = default;
};

// The occasion on which enforcement ran; only recorded.
enum class Trigger { foreground, push, background, monitor, manual };

template <>
struct EnumNames<Trigger> {
    static constexpr std::array values{
        std::pair{Trigger::foreground, std::string_view{"foreground"}},
        std::pair{Trigger::push, std::string_view{"push"}},
        std::pair{Trigger::background, std::string_view{"background"}},
        std::pair{Trigger::monitor, std::string_view{"monitor"}},
        std::pair{Trigger::manual, std::string_view{"manual"}},
    };
};

// What the reconciler last applied, kept by the client's storage between runs.
struct EnforcementState {
    std::int64_t appliedVersion = 0;
    Timestamp appliedAt;
    Trigger trigger = Trigger::manual;
    bool lockAll = false;
    std::vector<std::string> blockedGroupIds;
    std::vector<std::string> activeScheduleIds;
    std::vector<std::string> managedStores;
    std::vector<ActivitySpec> registeredActivities;
    std::vector<EnforcementIssue> issues;

    bool operator==(const EnforcementState&) const = default;
};

} // namespace gorvan

template <>
struct std::hash<gorvan::ActivitySpec> {
    std::size_t operator()(const gorvan::ActivitySpec& activity) const noexcept;
};
