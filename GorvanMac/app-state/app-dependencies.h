#pragma once

// What the desktop app's store needs from the rest of the system, as small
// interfaces: the guard's socket, the family service, the guard's
// installation, the clock, a sleeper for the poll loop, the overlay windows,
// the wake notifications and the location check-in. The app builds the real ones
// (production-links.h); tests hand in fakes.
//
// Calls that may take long (the socket, the network) are coroutines that
// resume on the GUI thread; the real ones run their blocking work on worker
// threads. They throw what the service client throws (MacError,
// TransportError, DecodeError); the store catches everything.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QCoroTask>

#include "api/api-models.h"
#include "guard/guard-ipc.h"
#include "guard/pin.h"
#include "model/calendar.h"
#include "model/policy.h"
#include "model/timestamp.h"
#include "platform/secret-store.h"
#include "platform/user-defaults.h"

namespace gorvan {

class MacAPIClient;

// The guard's socket, as the app uses it.
class GuardLink {
public:
    virtual ~GuardLink() = default;

    // The guard's status; absent when it does not answer or its reply is not a status.
    virtual QCoro::Task<std::optional<MacGuardIPC::GuardStatus>> status() = 0;

    // The parent's PIN-protected controls. The PIN goes as typed: the guard
    // keeps its digits and counts wrong ones. A guard that does not answer
    // gives `unavailable`; neither throws.
    virtual QCoro::Task<MacGuardIPC::PauseResult> pause(std::string pin, std::optional<Timestamp> until) = 0;
    virtual QCoro::Task<MacGuardIPC::UnpairResult> unpair(std::string pin) = 0;
};

// The family service's calls that the store makes. A device call takes the
// device token, or the relay marker with which the guard relays it.
class ServiceLink {
public:
    virtual ~ServiceLink() = default;

    virtual QCoro::Task<Policy> fetchPolicy(std::string bearer) = 0;
    virtual QCoro::Task<MacOfflinePride> fetchOfflinePride(std::string bearer) = 0;
    virtual QCoro::Task<> ackOfflinePraise(std::string bearer, std::string praiseId) = 0;

    virtual QCoro::Task<std::vector<MacChild>> listChildren() = 0;
    virtual QCoro::Task<std::vector<MacAlert>> listAlerts() = 0;
    // Ends the parent's session at the service with the stored cookie; a
    // cookie in the answer is kept and a status outside 2xx throws.
    virtual QCoro::Task<> logOut() = 0;

    // The legacy notification service; neither call fails.
    virtual QCoro::Task<std::optional<MacTolvexNotification>> fetchTolvexNotification() = 0;
    virtual QCoro::Task<> markTolvexNotificationSeen(std::string notificationId) = 0;

    // The parent's account and the remote controls of the family's devices,
    // with the stored session cookie (log-in and registration store a new one).
    virtual QCoro::Task<MacMeResponse> login(std::string email, std::string password) = 0;
    virtual QCoro::Task<MacMeResponse> registerAccount(std::string email, std::string password) = 0;
    virtual QCoro::Task<MacMeResponse> me() = 0;
    virtual QCoro::Task<> createChild(std::string label) = 0;
    virtual QCoro::Task<MacPairingCode> createPairingCode(std::string childId) = 0;
    // The device's whole policy after the change.
    virtual QCoro::Task<Policy> lockNow(std::string deviceId, bool active) = 0;
    virtual QCoro::Task<> unlockTemporary(std::string deviceId, std::int64_t minutes) = 0;
    virtual QCoro::Task<> remoteUnpair(std::string deviceId) = 0;
    virtual QCoro::Task<> sendOfflinePraise(std::string deviceId, std::string message, std::string ritualIdea) = 0;
    virtual QCoro::Task<> setAgeProfile(std::string deviceId, std::int64_t ageYears) = 0;

    // This Mac's own calls as a child device. The claim's answer holds the
    // device token: a secret, never logged or stored by the app.
    virtual QCoro::Task<MacClaimResponse> claimPairing(std::string code, std::string deviceName) = 0;
    virtual QCoro::Task<> sendRequest(std::string bearer, std::string kind) = 0;
    virtual QCoro::Task<> logOfflineMission(std::string bearer, std::string activityKind, std::int64_t minutes) = 0;
    virtual QCoro::Task<> sendLocation(std::string bearer, double latitude, double longitude, double accuracyMeters) = 0;
};

// The installed guard as the app sees it.
class GuardSetup {
public:
    virtual ~GuardSetup() = default;

    // Whether the installed guard is missing or differs from the running app
    // (asked only of an app run from the Applications folder).
    virtual bool installedHelperDiffers() = 0;
    // Whether the current user may modify the app bundle in the Applications folder.
    virtual bool isAppBundleModifiable() = 0;

    // The checks an install must pass, off the GUI thread: throws the error of
    // the first that fails (the app is not the copy in the Applications
    // folder, its own signature is not valid, no install script fits).
    virtual QCoro::Task<> installPreflight() = 0;
    // Installs or updates the guard through the administrator prompt and,
    // with credentials, hands them to the new guard. Throws MacError with the
    // text to show.
    virtual QCoro::Task<> installGuard(std::optional<MacChildCredentials> credentials) = 0;
    // Removes the guard and, when the app runs from the Applications folder,
    // the bundle: true when the bundle went too. Throws MacError with the text
    // to show.
    virtual QCoro::Task<bool> uninstallGuard() = 0;
};

// One location check-in of this machine, sent once a fix arrives (when the
// system lets the app locate the machine at all).
class LocationCheckIn {
public:
    virtual ~LocationCheckIn() = default;

    virtual void requestCheckIn(std::string bearer) = 0;
};

class AppClock {
public:
    virtual ~AppClock() = default;

    virtual Timestamp now() = 0;
    // The machine's current calendar.
    virtual Calendar calendar() = 0;
};

class Sleeper {
public:
    virtual ~Sleeper() = default;

    virtual QCoro::Task<> sleep(std::chrono::milliseconds duration) = 0;
    // Ends every sleep under way at once, as if its time had passed: the
    // store's end, after which no timer would ever wake them. A sleeper whose
    // sleeps cannot be cut short does nothing.
    virtual void interruptAll() {}
};

// A rectangle on the screen in points, origin at a corner of the main screen.
struct ScreenRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const ScreenRect&) const = default;
};

// One of the store's own windows, created once and kept.
class OverlayWindow {
public:
    virtual ~OverlayWindow() = default;

    // Shows the window in front of the others of its level (or lower) and gives it the keyboard.
    virtual void makeKeyAndOrderFront() = 0;
    // Hides the window; it stays for the next show.
    virtual void orderOut() = 0;
    virtual void setFrame(const ScreenRect& frame) = 0;
};

// Where the store's windows come from. The shield covers the whole screen
// and stands above every other window, the praise window floats above
// ordinary windows but under the shield.
class WindowHost {
public:
    virtual ~WindowHost() = default;

    // The main screen's whole frame and the part not taken by panels and
    // docks; absent when there is no screen.
    virtual std::optional<ScreenRect> mainScreenFrame() = 0;
    virtual std::optional<ScreenRect> mainScreenVisibleFrame() = 0;

    virtual std::unique_ptr<OverlayWindow> createShieldWindow(const ScreenRect& frame) = 0;
    virtual std::unique_ptr<OverlayWindow> createPraiseWindow(const ScreenRect& frame) = 0;

    // Brings the app to the front, whatever app the user is in.
    virtual void activateIgnoringOtherApps() = 0;
};

// Tells when the screens wake or the user's session becomes active again.
class WakeSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    void woke();
};

struct AppDependencies {
    std::shared_ptr<GuardLink> guard;
    std::shared_ptr<ServiceLink> service;
    // The service client behind `service`, for the two parent calls that the
    // screens send straight through its request core (log-out, marking the
    // alerts read). Without it those calls fail as without a connection.
    std::shared_ptr<const MacAPIClient> client;
    std::shared_ptr<platform::SecretStore> secrets;
    std::shared_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<GuardSetup> setup;
    std::shared_ptr<AppClock> clock;
    std::shared_ptr<Sleeper> sleeper;
    std::shared_ptr<WindowHost> windows;
    std::shared_ptr<WakeSource> wake;
    // Whether the logged-in user is an administrator of this machine.
    std::function<bool()> currentUserIsAdmin;
    std::shared_ptr<LocationCheckIn> location;
    // The machine's name as the user knows it; absent when it has none.
    std::function<std::optional<std::string>()> hostName;
    // Makes the parent-PIN record of pairing from the PIN's kept characters;
    // absent when it cannot. Called on a worker thread. makePINRecord when empty.
    std::function<std::optional<MacPINRecord>(std::string_view pin)> makePINRecord;
};

} // namespace gorvan
