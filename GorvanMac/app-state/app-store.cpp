/*
 * Holds the desktop app's published state, picks child or parent mode from what the account
 * storage holds, and drives start-up and the periodic poll. The constructor chooses the mode and,
 * in child mode, reads the install facts at once, then queues start. start may adopt a pairing the
 * guard reports, fetches and marks the legacy announcement, then runs pollLoop. Coroutines take a
 * Life token and stop after an await once the destructor has reset it. Every setter goes through
 * publish, which stores the value, emits its own signal and then changed.
 */
#include "app-state/app-store.h"

#include <QMetaObject>

#include "app-state/action-outcome.h"

#include "filtering/unicode-text.h"

namespace gorvan {

namespace {

// The account storage works on borrowed stores; this keeps them alive for as
// long as anyone holds the storage (a log-out may finish after the store).
std::shared_ptr<AccountStorage> sharedAccounts(const AppDependencies& deps)
{
    // The stores come before storage, so they are built first and destroyed after it.
    struct Holder {
        std::shared_ptr<platform::SecretStore> secrets;
        std::shared_ptr<platform::UserDefaults> defaults;
        AccountStorage storage;
    };
    auto holder = std::make_shared<Holder>(Holder{deps.secrets, deps.defaults, AccountStorage(*deps.secrets, *deps.defaults)});
    // Aliasing pointer: it points at the storage but owns the whole holder, so the stores live as
    // long as any copy does.
    return std::shared_ptr<AccountStorage>(holder, &holder->storage);
}

} // namespace

// The cooldown reads time from the injected clock, captured by shared_ptr copy so the lambda keeps
// it alive.
MacAppStore::MacAppStore(AppDependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_accounts(sharedAccounts(m_deps))
    , m_missionCooldown(*m_deps.defaults, std::string(MacMissionCooldown::standardDefaultsKey),
          MacMissionCooldown::standardDuration, [clock = m_deps.clock] { return clock->now(); })
{
    // The mode comes first: the install checks below run only when it found child credentials.
    chooseMode();

    // Both the screens waking and the session becoming active again arrive as
    // one notification: each asks for a fresh look at the guard.
    connect(m_deps.wake.get(), &WakeSource::woke, this, &MacAppStore::startRefreshFromWake);

    if (m_childCreds) {
        m_helperNeedsUpdate = installedHelperDiffers();
        m_appBundleUnlocked = m_deps.setup->isAppBundleModifiable();
    }
    m_accountIsAdmin = currentUserIsAdmin();

    // The start-up task runs once the event loop takes over, never inside the
    // constructor: whoever made the store can connect to it first.
    QMetaObject::invokeMethod(
        this, [this] { (void)start(); }, Qt::QueuedConnection);
}

MacAppStore::~MacAppStore()
{
    // Coroutines still waiting on a call see that the store is gone when they resume.
    m_life.reset();
    // The poll loop (and the start-up task that awaits it) sleeps on a timer
    // that nothing fires once the app's event loop has ended: woken now, it
    // finds the store gone and ends, and no coroutine is left suspended.
    if (m_deps.sleeper)
        m_deps.sleeper->interruptAll();
}

void MacAppStore::chooseMode()
{
    if (const auto info = m_accounts->loadPublicInfo()) {
        // Public info alone means the guard holds the device token: the credentials carry the
        // relay marker instead, so device calls go through the guard.
        m_childCreds = MacChildCredentials{info->deviceId, std::string(relayMarker), info->childLabel};
        // The comparison with true makes an absent flag count as false.
        m_legacyPairingWarning = info->migratedFromLegacy == true;
        m_mode = Mode::child;
    } else if (auto credentials = m_accounts->loadChildCredentials()) {
        m_childCreds = std::move(credentials);
        m_mode = Mode::child;
    } else if (parentCookiePresent()) {
        // The session itself is restored later, by the main window's start-up.
        m_mode = Mode::parent;
    }
}

bool MacAppStore::parentCookiePresent()
{
    const auto cookie = m_accounts->keychainRead(AccountStorage::parentCookieKey);
    // A cookie that is not well-formed UTF-8 counts as absent, so parent mode is not chosen on it.
    return cookie
        && unicode::isWellFormed(std::string_view(reinterpret_cast<const char*>(cookie->data()), cookie->size()));
}

bool MacAppStore::installedHelperDiffers()
{
    return m_deps.setup->installedHelperDiffers();
}

bool MacAppStore::currentUserIsAdmin()
{
    // A missing hook counts as not an administrator.
    return m_deps.currentUserIsAdmin && m_deps.currentUserIsAdmin();
}

void MacAppStore::startRefreshFromWake()
{
    // Queued, so the refresh starts after the signal's emission has returned, never inside it.
    QMetaObject::invokeMethod(
        this, [this] { (void)refresh(); }, Qt::QueuedConnection);
}

QCoro::Task<> MacAppStore::start()
{
    // Taken before the first await; every resumption checks it before touching members.
    const Life alive = life();
    // Only an app without credentials asks the guard; a status it gives back is adopted as this
    // Mac's pairing.
    if (!m_childCreds) {
        // The copy keeps the link alive across the await even if the store is destroyed meanwhile.
        const auto guard = m_deps.guard;
        auto call = quietly(guard->status());
        const auto status = co_await call;
        if (!alive)
            co_return;
        if (status)
            takeOverGuardPairing(*status);
    }

    const auto service = m_deps.service;
    // The announcement is fetched in every mode, failures counting as none.
    auto announcementCall = quietly(service->fetchTolvexNotification());
    const auto notification = co_await announcementCall;
    if (!alive)
        co_return;
    if (notification) {
        setRemoteNotif(notification);
        // Marked at once, so that it is announced once per Mac.
        auto markCall = quietly(service->markTolvexNotificationSeen(notification->id));
        co_await markCall;
        if (!alive)
            co_return;
    }

    // pollLoop ends only once the store is gone, so start does not finish before then.
    auto loop = pollLoop();
    co_await loop;
}

void MacAppStore::takeOverGuardPairing(const MacGuardIPC::GuardStatus& status)
{
    // Saved without a token, so the next launch's chooseMode takes its first branch and uses the
    // relay marker.
    m_accounts->savePublicInfo(MacChildPublicInfo{status.deviceId, status.childLabel, std::nullopt});
    setChildCreds(MacChildCredentials{status.deviceId, std::string(relayMarker), status.childLabel});
    setMode(Mode::child);
    setDaemonActive(status.dnsActive);
    // Set when the guard is listening but systemDNS is false.
    setDnsBypassed(status.listening && !status.systemDNS);
    setPacketFilterActive(status.pfActive);
    setHelperNeedsUpdate(installedHelperDiffers());
    setAppBundleUnlocked(m_deps.setup->isAppBundleModifiable());
}

QCoro::Task<> MacAppStore::pollLoop()
{
    const Life alive = life();
    const auto sleeper = m_deps.sleeper;
    while (alive) {
        // The mode is read anew each pass, so a switch takes effect on the next turn; parent data
        // loads only once a guardian is known, and with no mode the loop only sleeps.
        if (m_mode == Mode::child) {
            auto pass = refresh();
            co_await pass;
        } else if (m_mode == Mode::parent && m_guardian) {
            auto pass = reloadParentData();
            co_await pass;
        }
        if (!alive)
            co_return;
        // Counted from the end of the pass: a slow refresh stretches the period.
        try {
            // A sleep that throws or is interrupted just ends the nap; the next turn checks the
            // token first.
            auto nap = sleeper->sleep(pollPeriod);
            co_await nap;
        } catch (...) {
        }
    }
}

template <class T>
void MacAppStore::publish(T& field, T value, void (MacAppStore::*signal)())
{
    // Emits even when the value did not change; the specific signal always comes before changed.
    field = std::move(value);
    Q_EMIT(this->*signal)();
    Q_EMIT changed();
}

void MacAppStore::setMode(Mode value) { publish(m_mode, value, &MacAppStore::modeChanged); }
void MacAppStore::setChildCreds(std::optional<MacChildCredentials> value)
{
    publish(m_childCreds, std::move(value), &MacAppStore::childCredsChanged);
}
void MacAppStore::setChildPolicy(std::optional<Policy> value)
{
    publish(m_childPolicy, std::move(value), &MacAppStore::childPolicyChanged);
}
void MacAppStore::setChildPride(std::optional<MacOfflinePride> value)
{
    publish(m_childPride, std::move(value), &MacAppStore::childPrideChanged);
}
void MacAppStore::setActivePraisePopup(std::optional<MacOfflinePraise> value)
{
    publish(m_activePraisePopup, std::move(value), &MacAppStore::activePraisePopupChanged);
}
void MacAppStore::setDaemonActive(bool value) { publish(m_daemonActive, value, &MacAppStore::daemonActiveChanged); }
void MacAppStore::setDnsBypassed(bool value) { publish(m_dnsBypassed, value, &MacAppStore::dnsBypassedChanged); }
void MacAppStore::setPacketFilterActive(bool value)
{
    publish(m_packetFilterActive, value, &MacAppStore::packetFilterActiveChanged);
}
void MacAppStore::setAccountIsAdmin(bool value) { publish(m_accountIsAdmin, value, &MacAppStore::accountIsAdminChanged); }
void MacAppStore::setAppBundleUnlocked(bool value)
{
    publish(m_appBundleUnlocked, value, &MacAppStore::appBundleUnlockedChanged);
}
void MacAppStore::setIsPausedShieldShown(bool value)
{
    publish(m_isPausedShieldShown, value, &MacAppStore::isPausedShieldShownChanged);
}
void MacAppStore::setScreenMinutesLeft(std::optional<std::int64_t> value)
{
    publish(m_screenMinutesLeft, value, &MacAppStore::screenMinutesLeftChanged);
}
void MacAppStore::setScreenLimitReached(bool value)
{
    publish(m_screenLimitReached, value, &MacAppStore::screenLimitReachedChanged);
}
void MacAppStore::setProtectionPaused(bool value)
{
    publish(m_protectionPaused, value, &MacAppStore::protectionPausedChanged);
}
void MacAppStore::setPausedUntil(std::optional<Timestamp> value)
{
    publish(m_pausedUntil, value, &MacAppStore::pausedUntilChanged);
}
void MacAppStore::setGuardian(std::optional<MacGuardian> value)
{
    publish(m_guardian, std::move(value), &MacAppStore::guardianChanged);
}
void MacAppStore::setChildren(std::vector<MacChild> value)
{
    publish(m_children, std::move(value), &MacAppStore::childrenChanged);
}
void MacAppStore::setAlerts(std::vector<MacAlert> value)
{
    publish(m_alerts, std::move(value), &MacAppStore::alertsChanged);
}
void MacAppStore::setActiveCodes(std::map<std::string, MacPairingCode> value)
{
    publish(m_activeCodes, std::move(value), &MacAppStore::activeCodesChanged);
}
void MacAppStore::setSelectedAges(std::map<std::string, std::int64_t> value)
{
    publish(m_selectedAges, std::move(value), &MacAppStore::selectedAgesChanged);
}
void MacAppStore::setBannerMessage(std::optional<std::string> value)
{
    publish(m_bannerMessage, std::move(value), &MacAppStore::bannerMessageChanged);
}
void MacAppStore::setErrorMessage(std::optional<std::string> value)
{
    publish(m_errorMessage, std::move(value), &MacAppStore::errorMessageChanged);
}
void MacAppStore::setRemoteNotif(std::optional<MacTolvexNotification> value)
{
    publish(m_remoteNotif, std::move(value), &MacAppStore::remoteNotifChanged);
}
void MacAppStore::setIsBusy(bool value) { publish(m_isBusy, value, &MacAppStore::isBusyChanged); }
void MacAppStore::setSosSending(bool value) { publish(m_sosSending, value, &MacAppStore::sosSendingChanged); }
void MacAppStore::setSosSent(bool value) { publish(m_sosSent, value, &MacAppStore::sosSentChanged); }
void MacAppStore::setMissionCooldownRemaining(std::int64_t value)
{
    publish(m_missionCooldownRemaining, value, &MacAppStore::missionCooldownRemainingChanged);
}
void MacAppStore::setHelperNeedsUpdate(bool value)
{
    publish(m_helperNeedsUpdate, value, &MacAppStore::helperNeedsUpdateChanged);
}
void MacAppStore::setLegacyPairingWarning(bool value)
{
    publish(m_legacyPairingWarning, value, &MacAppStore::legacyPairingWarningChanged);
}

} // namespace gorvan
