#pragma once

// The desktop app's single state object. It lives on the GUI thread for the
// life of the app; the screens read its fields, follow their change signals
// and call its actions. Every assignment of a published field emits the
// field's own signal and then changed(), even when the value stays the same.
//
// Actions are coroutines on the GUI thread. Their awaits let other work of
// the store run in between, so two refreshes may interleave: each works from
// the values it reads as it goes. Actions never throw; a user-started action
// reports through bannerMessage and errorMessage, background work reports
// nothing.
//
// The store's member functions are spread over one file per concern:
// app-store.cpp (fields, start-up, poll loop), store-refresh.cpp (refresh
// cycle and guard status), store-overlays.cpp (overlay windows, praise,
// session end, revoked log-out), store-parent-actions.cpp (the parent's
// account and remote controls), store-pairing.cpp (pairing this Mac and
// installing the guard), store-child-actions.cpp (the child's requests,
// pause, unpair, removal and the local reset).

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <QObject>
#include <QCoroTask>

#include "api/account-storage.h"
#include "api/api-models.h"
#include "api/mission-cooldown.h"
#include "app-state/app-dependencies.h"
#include "model/enum-names.h"
#include "model/policy.h"
#include "model/timestamp.h"

namespace gorvan {

class MacAppStore : public QObject {
    Q_OBJECT

public:
    // The role the app plays; its raw value is the case name.
    enum class Mode { chooser, child, parent };

    static constexpr std::string_view relayMarker = "via-root-guard";
    static constexpr std::chrono::seconds pollPeriod{10};
    // Failed status reads in a row that still leave the guard's last state on screen.
    static constexpr int toleratedStatusFailures = 2;
    static constexpr ScreenRect fallbackScreen{0, 0, 1440, 900};
    static constexpr double praiseWidth = 540;
    static constexpr double praiseHeight = 460;
    static constexpr std::string_view revokedMessage =
        "Ten komputer odłączono od konta rodzica w YoPimo, więc ochrona na nim nie działa.";

    // Chooses the mode from the stored data, follows the wake notifications
    // and, once the event loop runs, starts the start-up task (guard take-over,
    // the legacy announcement, then the poll loop).
    explicit MacAppStore(AppDependencies dependencies, QObject* parent = nullptr);
    ~MacAppStore() override;

    // Published fields.
    Mode mode() const { return m_mode; }
    const std::optional<MacChildCredentials>& childCreds() const { return m_childCreds; }
    const std::optional<Policy>& childPolicy() const { return m_childPolicy; }
    const std::optional<MacOfflinePride>& childPride() const { return m_childPride; }
    const std::optional<MacOfflinePraise>& activePraisePopup() const { return m_activePraisePopup; }
    bool daemonActive() const { return m_daemonActive; }
    bool dnsBypassed() const { return m_dnsBypassed; }
    bool packetFilterActive() const { return m_packetFilterActive; }
    bool accountIsAdmin() const { return m_accountIsAdmin; }
    bool appBundleUnlocked() const { return m_appBundleUnlocked; }
    bool isPausedShieldShown() const { return m_isPausedShieldShown; }
    const std::optional<std::int64_t>& screenMinutesLeft() const { return m_screenMinutesLeft; }
    bool screenLimitReached() const { return m_screenLimitReached; }
    bool protectionPaused() const { return m_protectionPaused; }
    const std::optional<Timestamp>& pausedUntil() const { return m_pausedUntil; }
    const std::optional<MacGuardian>& guardian() const { return m_guardian; }
    const std::vector<MacChild>& children() const { return m_children; }
    const std::vector<MacAlert>& alerts() const { return m_alerts; }
    const std::map<std::string, MacPairingCode>& activeCodes() const { return m_activeCodes; }
    const std::map<std::string, std::int64_t>& selectedAges() const { return m_selectedAges; }
    const std::optional<std::string>& bannerMessage() const { return m_bannerMessage; }
    const std::optional<std::string>& errorMessage() const { return m_errorMessage; }
    const std::optional<MacTolvexNotification>& remoteNotif() const { return m_remoteNotif; }
    bool isBusy() const { return m_isBusy; }
    bool sosSending() const { return m_sosSending; }
    bool sosSent() const { return m_sosSent; }
    std::int64_t missionCooldownRemaining() const { return m_missionCooldownRemaining; }
    bool helperNeedsUpdate() const { return m_helperNeedsUpdate; }
    bool legacyPairingWarning() const { return m_legacyPairingWarning; }

    void setMode(Mode value);
    void setChildCreds(std::optional<MacChildCredentials> value);
    void setChildPolicy(std::optional<Policy> value);
    void setChildPride(std::optional<MacOfflinePride> value);
    void setActivePraisePopup(std::optional<MacOfflinePraise> value);
    void setDaemonActive(bool value);
    void setDnsBypassed(bool value);
    void setPacketFilterActive(bool value);
    void setAccountIsAdmin(bool value);
    void setAppBundleUnlocked(bool value);
    void setIsPausedShieldShown(bool value);
    void setScreenMinutesLeft(std::optional<std::int64_t> value);
    void setScreenLimitReached(bool value);
    void setProtectionPaused(bool value);
    void setPausedUntil(std::optional<Timestamp> value);
    void setGuardian(std::optional<MacGuardian> value);
    void setChildren(std::vector<MacChild> value);
    void setAlerts(std::vector<MacAlert> value);
    void setActiveCodes(std::map<std::string, MacPairingCode> value);
    void setSelectedAges(std::map<std::string, std::int64_t> value);
    void setBannerMessage(std::optional<std::string> value);
    void setErrorMessage(std::optional<std::string> value);
    void setRemoteNotif(std::optional<MacTolvexNotification> value);
    void setIsBusy(bool value);
    void setSosSending(bool value);
    void setSosSent(bool value);
    void setMissionCooldownRemaining(std::int64_t value);
    void setHelperNeedsUpdate(bool value);
    void setLegacyPairingWarning(bool value);

    // Plain fields.
    const std::set<std::string>& ackedPraiseIds() const { return m_ackedPraiseIds; }
    const std::optional<std::string>& revokedDeviceId() const { return m_revokedDeviceId; }
    int statusFailures() const { return m_statusFailures; }
    MacMissionCooldown& missionCooldown() { return m_missionCooldown; }
    OverlayWindow* shieldWindow() const { return m_shieldWindow.get(); }
    OverlayWindow* praiseWindow() const { return m_praiseWindow.get(); }

    // Start-up and the poll loop. start() runs once, from the task the
    // constructor starts; pollLoop() ends only when the store is gone.
    QCoro::Task<> start();
    QCoro::Task<> pollLoop();

    // The child-mode refresh: guard status, revocation, policy, shield,
    // pride and praise. Never fails, reports nothing.
    QCoro::Task<> refresh();
    // True when the guard has just confirmed this Mac's pairing; after a
    // failed read the last daemonActive (first and second failure in a row)
    // or false.
    QCoro::Task<bool> refreshGuardStatus();
    // The parent's children and unread alerts; a failed list keeps the last one.
    QCoro::Task<> reloadParentData();

    void updatePauseShield(bool show);
    void showPraisePopup(const MacOfflinePraise& praise);
    QCoro::Task<> acknowledgePraise();
    // Forgets the parent's data, logs out at the service and deletes the
    // stored cookie (also when the log-out fails).
    QCoro::Task<> endParentSession();
    // The local log-out after the service revoked this Mac and the guard no
    // longer confirms the pairing: back to the role chooser with a message.
    void logoutRevokedDevice();

    // Whether the lock / screen-limit shield must cover the screen for this
    // policy, at the clock's current time and calendar.
    bool shieldDecision(const std::optional<Policy>& policy);

    // The parent's actions. Each reports through isBusy, bannerMessage and
    // errorMessage and the parent's fields; most reload the children and
    // alerts after a success.
    QCoro::Task<> loginOrRegister(std::string email, std::string password, bool registering);
    // Run once when the main window first shows: fills guardian from a stored
    // session, drops a session the service refuses, and ends the session on a
    // Mac paired as a child's.
    QCoro::Task<> restoreParentSession();
    QCoro::Task<> addChild(std::string label);
    QCoro::Task<> createPairingCode(std::string childId);
    QCoro::Task<> setLockNow(std::string deviceId, bool active);
    QCoro::Task<> unlockTemporarily(std::string deviceId, std::int64_t minutes);
    QCoro::Task<> remoteUnpair(std::string deviceId);
    QCoro::Task<> sendPraise(std::string deviceId);
    QCoro::Task<> setChildAge(std::string deviceId, std::int64_t years);

    // Pairs this Mac with the code and the parent PIN as typed (the device
    // name may be empty) and installs the guard with the new credentials.
    // isBusy holds from start to end.
    QCoro::Task<> pairThisMac(std::string code, std::string deviceName, std::string pin);
    // Installs or updates the guard for a paired Mac, handing over the
    // credentials only while the app still holds the real token.
    QCoro::Task<> enableProtection();
    // Installing (enableProtection), pairing (pairThisMac) and removal
    // (uninstallFromThisMac) each run a privileged script: while one of them
    // runs, the others are ignored, whatever screen starts them.
    bool guardSetupRunning() const { return *m_guardSetupRunning; }

    // The child's requests and the parent's PIN-protected controls.
    QCoro::Task<> requestMoreTime();
    // Ignored while a call for help is being sent, and for a while after one went.
    QCoro::Task<> sendSOS();
    std::string sosButtonTitle() const;
    // One entry of 30 minutes away from the screen ("sport", "creative", "friends").
    QCoro::Task<> logOfflineMinutes(std::string activityKind);
    QCoro::Task<> pauseProtection(std::string pin, MacPauseDuration duration);
    QCoro::Task<> unpairThisMac(std::string pin);
    // Removes the guard (and the app when it runs from the Applications
    // folder) through the administrator prompt. Ignored while isBusy is set
    // or an installation or pairing runs.
    QCoro::Task<> uninstallFromThisMac();
    // Forgets this Mac's pairing and returns to the role chooser.
    void resetLocalPairing();

    // The helper-version and administrator checks of this platform.
    bool installedHelperDiffers();
    bool currentUserIsAdmin();

    AccountStorage& accounts() { return *m_accounts; }
    AppDependencies& dependencies() { return m_deps; }

Q_SIGNALS:
    // After any published field was assigned.
    void changed();

    void modeChanged();
    void childCredsChanged();
    void childPolicyChanged();
    void childPrideChanged();
    void activePraisePopupChanged();
    void daemonActiveChanged();
    void dnsBypassedChanged();
    void packetFilterActiveChanged();
    void accountIsAdminChanged();
    void appBundleUnlockedChanged();
    void isPausedShieldShownChanged();
    void screenMinutesLeftChanged();
    void screenLimitReachedChanged();
    void protectionPausedChanged();
    void pausedUntilChanged();
    void guardianChanged();
    void childrenChanged();
    void alertsChanged();
    void activeCodesChanged();
    void selectedAgesChanged();
    void bannerMessageChanged();
    void errorMessageChanged();
    void remoteNotifChanged();
    void isBusyChanged();
    void sosSendingChanged();
    void sosSentChanged();
    void missionCooldownRemainingChanged();
    void helperNeedsUpdateChanged();
    void legacyPairingWarningChanged();

protected:
    // Tells a coroutine, after each await, whether the store still exists.
    // Taken at the coroutine's start (before its first await) and checked
    // without touching the store.
    class Life {
    public:
        explicit Life(const std::shared_ptr<int>& token) : m_token(token) {}
        explicit operator bool() const { return !m_token.expired(); }

    private:
        std::weak_ptr<int> m_token;
    };
    Life life() const { return Life(m_life); }

private:
    // The one turn that installing, pairing and removal share, held for as
    // long as the action runs. It keeps the flag, not the store, so it is
    // given back even by an action that outlives the store.
    class GuardSetupTurn {
    public:
        explicit GuardSetupTurn(std::shared_ptr<bool> running)
            : m_running(std::move(running))
        {
            *m_running = true;
        }
        GuardSetupTurn(GuardSetupTurn&&) noexcept = default;
        GuardSetupTurn& operator=(GuardSetupTurn&&) = delete;
        ~GuardSetupTurn()
        {
            if (m_running)
                *m_running = false;
        }

    private:
        std::shared_ptr<bool> m_running;
    };
    // The turn, or nothing while another action holds it.
    std::optional<GuardSetupTurn> takeGuardSetupTurn();

    template <class T>
    void publish(T& field, T value, void (MacAppStore::*signal)());

    void chooseMode();
    void startRefreshFromWake();
    void takeOverGuardPairing(const MacGuardIPC::GuardStatus& status);
    bool parentCookiePresent();
    bool stillPairedAs(const std::string& deviceId) const;
    // What every end of this Mac's pairing does first: the shield and the
    // praise pop-up go, and the child's credentials, the PIN lockout and the
    // public info are forgotten, with the child's fields in the store.
    void forgetChildPairing();
    // A user-started action that failed: its text, and isBusy ends.
    void failBusyAction(std::string error);
    // The service call of a parent action, with isBusy set while it runs. It
    // gives the call's value (a monostate for a call without one), or nothing
    // when the call failed (its text shown, isBusy ended) or the store is gone:
    // either way the action ends there.
    template <class T>
    QCoro::Task<std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>>> busyCall(QCoro::Task<T> call);
    // The end of most parent actions: the service's lists read again, then
    // isBusy ends.
    QCoro::Task<> reloadThenEndBusy();
    // A freshly installed guard needs a moment to start before its status
    // means anything.
    QCoro::Task<> refreshGuardStatusOnceStarted();
    QCoro::Task<> clearSosSentLater();

    AppDependencies m_deps;
    std::shared_ptr<AccountStorage> m_accounts;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);

    Mode m_mode = Mode::chooser;
    std::optional<MacChildCredentials> m_childCreds;
    std::optional<Policy> m_childPolicy;
    std::optional<MacOfflinePride> m_childPride;
    std::optional<MacOfflinePraise> m_activePraisePopup;
    bool m_daemonActive = false;
    bool m_dnsBypassed = false;
    bool m_packetFilterActive = true;
    bool m_accountIsAdmin = false;
    bool m_appBundleUnlocked = false;
    bool m_isPausedShieldShown = false;
    std::optional<std::int64_t> m_screenMinutesLeft;
    bool m_screenLimitReached = false;
    bool m_protectionPaused = false;
    std::optional<Timestamp> m_pausedUntil;
    std::set<std::string> m_ackedPraiseIds;
    std::optional<std::string> m_revokedDeviceId;
    std::optional<MacGuardian> m_guardian;
    std::vector<MacChild> m_children;
    std::vector<MacAlert> m_alerts;
    std::map<std::string, MacPairingCode> m_activeCodes;
    std::map<std::string, std::int64_t> m_selectedAges;
    std::optional<std::string> m_bannerMessage;
    std::optional<std::string> m_errorMessage;
    std::optional<MacTolvexNotification> m_remoteNotif;
    bool m_isBusy = false;
    bool m_sosSending = false;
    bool m_sosSent = false;
    std::int64_t m_missionCooldownRemaining = 0;
    bool m_helperNeedsUpdate = false;
    bool m_legacyPairingWarning = false;
    MacMissionCooldown m_missionCooldown;
    std::unique_ptr<OverlayWindow> m_shieldWindow;
    std::unique_ptr<OverlayWindow> m_praiseWindow;
    int m_statusFailures = 0;
    std::shared_ptr<bool> m_guardSetupRunning = std::make_shared<bool>(false);
};

template <>
struct EnumNames<MacAppStore::Mode> {
    static constexpr std::array values{
        std::pair{MacAppStore::Mode::chooser, std::string_view{"chooser"}},
        std::pair{MacAppStore::Mode::child, std::string_view{"child"}},
        std::pair{MacAppStore::Mode::parent, std::string_view{"parent"}},
    };
};

namespace AppModes {

inline std::string_view rawValue(MacAppStore::Mode mode) { return toString(mode); }
// Exact and case-sensitive; absent for any other text.
inline std::optional<MacAppStore::Mode> fromRawValue(std::string_view text)
{
    return fromString<MacAppStore::Mode>(text);
}

} // namespace AppModes

} // namespace gorvan

template <>
struct std::hash<gorvan::MacAppStore::Mode> {
    size_t operator()(gorvan::MacAppStore::Mode mode) const noexcept
    {
        return std::hash<std::string_view>{}(gorvan::AppModes::rawValue(mode));
    }
};
