/*
 * Describes a device policy as nested plain structs (groups, schedules with their targets, web
 * rules, lock, baseline, protection), whose defaulted == compares every field. Protection starts
 * from the shared static defaults built in policy.cpp. Policy itself starts from
 * Protection::defaultValue(), so a default-built policy and a default Protection agree. The
 * EnumNames specialisations at the end pair each enum value with the text it is written as.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/enum-names.h"
#include "model/timestamp.h"

namespace gorvan {

// The rule set of one child device as the service sends it. A plain value:
// compared field by field, so a change of revision, timestamp or list order
// counts as a change.
struct Policy {
    struct Group {
        std::string id;
        std::string name;
        bool blocked = false; // blocked at all times, whatever the schedules

        bool operator==(const Group&) const = default;
    };

    struct Target {
        enum class Kind { all, groups };

        Kind kind = Kind::all;
        std::vector<std::string> groupIds;

        bool operator==(const Target&) const = default;
    };

    struct Schedule {
        std::string id;
        std::string name;
        bool enabled = false;
        std::vector<std::int64_t> days; // ISO weekdays, 1 = Monday ... 7 = Sunday
        std::string start;              // "HH:MM", local time
        std::string end;
        Target target;

        bool operator==(const Schedule&) const = default;
    };

    struct Web {
        enum class Filter { autoFilter, off };

        Filter filter = Filter::autoFilter;
        std::vector<std::string> blockedDomains;
        std::vector<std::string> allowedDomains;

        bool operator==(const Web&) const = default;
    };

    struct LockNow {
        bool active = false;
        std::optional<Timestamp> since;

        bool operator==(const LockNow&) const = default;
    };

    struct Baseline {
        bool requireAutomaticDateAndTime = false;
        bool lockAccounts = false;
        bool lockPasscode = false;
        bool denyAppRemoval = false;

        bool operator==(const Baseline&) const = default;
    };

    struct Paused {
        enum class By { device, parent };

        bool active = false;
        std::optional<Timestamp> since;
        std::optional<Timestamp> until; // absent: no end
        std::optional<By> by;

        // In force at `at`: active, and either without end or strictly before it.
        bool isActive(Timestamp at) const;

        // One shared default pause, inactive and without times, so isActive on it is false for
        // every moment.
        static const Paused& none();

        bool operator==(const Paused&) const = default;
    };

    struct Protection {
        enum class YouTubeMode { strict, moderate, off };

        // These initialisers are the protection defaults: safe search, bypass blocking and
        // explicit-media denial on, YouTube moderate, app installation allowed and no rating cap.
        bool safeSearch = true;
        YouTubeMode youtubeMode = YouTubeMode::moderate;
        bool blockBypass = true;
        bool denyExplicitMedia = true;
        bool denyAppInstallation = false;
        std::optional<std::int64_t> maxAppRating;
        bool blockImageSearch = false;
        bool closedMode = false;
        // Copied from the static list at construction, so editing one policy's list leaves the
        // shared default and every other policy untouched.
        std::vector<std::string> blockedCategories = defaultBlockedCategories();
        std::vector<std::string> blockedServices = defaultBlockedServices();
        Paused paused;

        static const std::vector<std::string>& defaultBlockedCategories();
        static const std::vector<std::string>& defaultBlockedServices();
        static const Protection& defaultValue();

        bool operator==(const Protection&) const = default;
    };

    std::int64_t schemaVersion = 1;
    // The reconciler carries this into appliedVersion of the enforcement state it saves.
    std::int64_t version = 0;
    // Default-built, this is the epoch of the system clock.
    Timestamp updatedAt;
    std::vector<Group> groups;
    std::vector<Schedule> schedules;
    Web web;
    LockNow lockNow;
    Baseline baseline;
    // A copy of the static default, so a default-built Policy carries the same protection as
    // Protection{}.
    Protection protection = Protection::defaultValue();

    // The paused state lives inside protection; this only forwards the moment to it.
    bool isPaused(Timestamp at) const { return protection.paused.isActive(at); }

    bool operator==(const Policy&) const = default;
};

// Each enum's written names, in declaration order; autoFilter is written as "auto", and every
// other value as its own name.
template <>
struct EnumNames<Policy::Target::Kind> {
    static constexpr std::array values{
        std::pair{Policy::Target::Kind::all, std::string_view{"all"}},
        std::pair{Policy::Target::Kind::groups, std::string_view{"groups"}},
    };
};

template <>
struct EnumNames<Policy::Web::Filter> {
    static constexpr std::array values{
        std::pair{Policy::Web::Filter::autoFilter, std::string_view{"auto"}},
        std::pair{Policy::Web::Filter::off, std::string_view{"off"}},
    };
};

template <>
struct EnumNames<Policy::Protection::YouTubeMode> {
    static constexpr std::array values{
        std::pair{Policy::Protection::YouTubeMode::strict, std::string_view{"strict"}},
        std::pair{Policy::Protection::YouTubeMode::moderate, std::string_view{"moderate"}},
        std::pair{Policy::Protection::YouTubeMode::off, std::string_view{"off"}},
    };
};

template <>
struct EnumNames<Policy::Paused::By> {
    static constexpr std::array values{
        std::pair{Policy::Paused::By::device, std::string_view{"device"}},
        std::pair{Policy::Paused::By::parent, std::string_view{"parent"}},
    };
};

} // namespace gorvan
