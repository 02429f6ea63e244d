#pragma once

// What the child's home and the ready screen after pairing show, derived
// from the store each time they are drawn: the face of protection, the
// warnings for the parent, the install button and the guard's check.

#include <optional>
#include <vector>

#include <QColor>
#include <QString>

#include "brand/check-row.h"
#include "brand/pimo-pose.h"

namespace gorvan {

class MacAppStore;

// The home's face: paused, else working, else bypassed, else not working.
struct MacChildHomeStatus {
    QString icon;
    QColor color;
    PimoPose pose;
    QString bubble;
    QString text;
    QString subtitle;
    // Nothing filters: the home offers to switch protection on.
    bool notWorking = false;

    bool operator==(const MacChildHomeStatus&) const = default;
};

// Reads the store's clock for the end of a pause.
MacChildHomeStatus childHomeStatus(MacAppStore& store);

// A warning for the parent; `id` names its row.
struct MacChildWarning {
    QString id;
    QString text;

    bool operator==(const MacChildWarning&) const = default;
};

// In the order the home shows them.
std::vector<MacChildWarning> childHomeWarnings(const MacAppStore& store);

// The install or update button's title; absent when the home shows none.
std::optional<QString> childInstallButtonTitle(const MacAppStore& store, bool notWorking);

// The home's screen-time line, when a limit applies (and not while paused).
std::optional<QString> childScreenTimeLine(const MacAppStore& store);

// The minutes away from the screen that the parent has seen.
qint64 childOfflineMinutes(const MacAppStore& store);

// The ready screen: the guard runs and nothing is under way.
bool childReadyFlag(const MacAppStore& store);

// The ready screen's check of the protection service.
struct MacServiceCheck {
    YPCheckState state;
    QString detail;
    // The check offers "Włącz": a problem that installing may mend.
    bool offersEnable = false;

    bool operator==(const MacServiceCheck&) const = default;
};

MacServiceCheck childServiceCheck(const MacAppStore& store);

} // namespace gorvan
