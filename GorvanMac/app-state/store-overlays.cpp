// The store's own windows (the shield and the praise pop-up), the praise
// acknowledgement, the end of a parent's session and the local log-out of a
// revoked Mac.

#include "api/account-storage.h"
#include "app-state/action-outcome.h"
#include "app-state/app-store.h"

namespace gorvan {

void MacAppStore::updatePauseShield(bool show)
{
    setIsPausedShieldShown(show);
    if (!show) {
        if (m_shieldWindow)
            m_shieldWindow->orderOut();
        return;
    }
    if (!m_shieldWindow) {
        // The frame is taken once: later changes of the screen do not move it.
        const ScreenRect frame = m_deps.windows->mainScreenFrame().value_or(fallbackScreen);
        m_shieldWindow = m_deps.windows->createShieldWindow(frame);
    }
    m_shieldWindow->makeKeyAndOrderFront();
    m_deps.windows->activateIgnoringOtherApps();
}

void MacAppStore::showPraisePopup(const MacOfflinePraise& praise)
{
    setActivePraisePopup(praise);
    const ScreenRect visible = m_deps.windows->mainScreenVisibleFrame().value_or(fallbackScreen);
    const ScreenRect frame{visible.x + visible.width / 2 - praiseWidth / 2,
        visible.y + visible.height / 2 - praiseHeight / 2, praiseWidth, praiseHeight};
    if (m_praiseWindow)
        m_praiseWindow->setFrame(frame);
    else
        m_praiseWindow = m_deps.windows->createPraiseWindow(frame);
    m_praiseWindow->makeKeyAndOrderFront();
    m_deps.windows->activateIgnoringOtherApps();
}

QCoro::Task<> MacAppStore::acknowledgePraise()
{
    const Life alive = life();
    if (!m_activePraisePopup)
        co_return;
    const std::string praiseId = m_activePraisePopup->id;
    // Remembered for this run even when the service never hears of it, so
    // that the same praise does not pop up again.
    m_ackedPraiseIds.insert(praiseId);
    setActivePraisePopup(std::nullopt);
    if (m_praiseWindow)
        m_praiseWindow->orderOut();
    if (!m_childCreds)
        co_return;
    const std::string bearer = m_childCreds->deviceToken;
    const std::string pairedAs = m_childCreds->deviceId;

    const auto service = m_deps.service;
    auto ackCall = quietly(service->ackOfflinePraise(bearer, praiseId));
    co_await ackCall;
    // Reset or logged out meanwhile: that pairing's pride must not come back.
    if (!alive || !stillPairedAs(pairedAs))
        co_return;

    auto prideCall = quietly(service->fetchOfflinePride(bearer));
    auto pride = co_await prideCall;
    if (!alive || !stillPairedAs(pairedAs))
        co_return;
    setChildPride(std::move(pride));
}

QCoro::Task<> MacAppStore::endParentSession()
{
    setGuardian(std::nullopt);
    setChildren({});
    setAlerts({});
    setActiveCodes({});
    if (!parentCookiePresent())
        co_return;

    // Both outlive the store if need be: the cookie goes whatever happens.
    const auto accounts = m_accounts;
    const auto service = m_deps.service;
    auto logOutCall = quietly(service->logOut());
    co_await logOutCall;
    accounts->keychainDelete(AccountStorage::parentCookieKey);
}

void MacAppStore::forgetChildPairing()
{
    setIsPausedShieldShown(false);
    if (m_shieldWindow)
        m_shieldWindow->orderOut();
    if (m_praiseWindow)
        m_praiseWindow->orderOut();
    setActivePraisePopup(std::nullopt);

    m_accounts->keychainDelete(AccountStorage::childCredentialsKey);
    m_accounts->keychainDelete(AccountStorage::pinLockoutKey);
    m_deps.defaults->remove(AccountStorage::legacyPinLockoutKey);
    m_deps.defaults->remove(AccountStorage::publicInfoKey);

    setChildCreds(std::nullopt);
    setChildPolicy(std::nullopt);
    setDaemonActive(false);
    setDnsBypassed(false);
}

void MacAppStore::logoutRevokedDevice()
{
    m_revokedDeviceId.reset();
    forgetChildPairing();
    setMode(Mode::chooser);
    setBannerMessage(std::string(revokedMessage));
}

} // namespace gorvan
