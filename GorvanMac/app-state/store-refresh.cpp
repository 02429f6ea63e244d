// The refresh cycle: the guard's status, the service's revocation, the
// child's policy and the shield, the pride and the praise pop-up; and the
// parent's counterpart.

#include <algorithm>

#include "api/api-error.h"
#include "app-state/action-outcome.h"
#include "app-state/app-store.h"
#include "model/policy-engine.h"

namespace gorvan {

namespace {

constexpr int unauthorizedStatus = 401;
constexpr std::string_view revokedErrorCode = "device_revoked";

} // namespace

QCoro::Task<> MacAppStore::refresh()
{
    const Life alive = life();
    setMissionCooldownRemaining(m_missionCooldown.remainingSeconds());
    if (m_mode != Mode::child || !m_childCreds)
        co_return;
    // The pairing this pass works for, even if the status step replaces it.
    const MacChildCredentials creds = *m_childCreds;

    // A parent signed in on the child's own Mac must not stay signed in.
    if (parentCookiePresent()) {
        auto ending = endParentSession();
        co_await ending;
        if (!alive)
            co_return;
    }

    auto statusStep = refreshGuardStatus();
    const bool confirmed = co_await statusStep;
    if (!alive || !stillPairedAs(creds.deviceId))
        co_return;
    if (m_revokedDeviceId && *m_revokedDeviceId == creds.deviceId && !confirmed) {
        logoutRevokedDevice();
        co_return;
    }

    const auto service = m_deps.service;
    std::optional<Policy> fetched;
    std::optional<MacError> refused;
    try {
        auto call = service->fetchPolicy(creds.deviceToken);
        fetched = co_await call;
    } catch (const MacError& error) {
        refused = error;
    } catch (...) {
        // The guard does not relay or the network is down: the shield is
        // decided on the last policy known.
    }
    if (!alive || !stillPairedAs(creds.deviceId))
        co_return;
    if (fetched) {
        m_revokedDeviceId.reset();
        setChildPolicy(fetched);
    } else if (refused && refused->code() == unauthorizedStatus) {
        if (refused->serverErrorCode() == revokedErrorCode)
            m_revokedDeviceId = creds.deviceId;
        co_return;
    }

    updatePauseShield(shieldDecision(m_childPolicy));

    auto prideCall = quietly(service->fetchOfflinePride(creds.deviceToken));
    const auto pride = co_await prideCall;
    if (!alive || !pride || !stillPairedAs(creds.deviceId))
        co_return;
    setChildPride(pride);

    // At most one praise per pass; one already on screen is shown again until acknowledged.
    for (const MacOfflinePraise& praise : pride->praises) {
        if (!praise.seenAt && !m_ackedPraiseIds.contains(praise.id)) {
            showPraisePopup(praise);
            break;
        }
    }
}

bool MacAppStore::stillPairedAs(const std::string& deviceId) const
{
    // A pass or an action that outlived its pairing (logged out, unpaired or
    // reset meanwhile) must not put that pairing's policy, shield, praise,
    // pause or messages back. The credentials are the pairing.
    return m_childCreds && m_childCreds->deviceId == deviceId;
}

bool MacAppStore::shieldDecision(const std::optional<Policy>& policy)
{
    if (m_protectionPaused)
        return false;
    if (m_screenLimitReached)
        return true;
    if (!policy)
        return false;
    return PolicyEngine::plan(*policy, m_deps.clock->now(), m_deps.clock->calendar(), {}).lockAll;
}

QCoro::Task<bool> MacAppStore::refreshGuardStatus()
{
    const Life alive = life();
    if (!m_childCreds)
        co_return false;

    const auto guard = m_deps.guard;
    auto call = quietly(guard->status());
    const auto status = co_await call;
    // Dropped while the guard was being asked: nothing here is about this
    // Mac's pairing any more.
    if (!alive || !m_childCreds)
        co_return false;

    if (!status) {
        ++m_statusFailures;
        if (m_statusFailures <= toleratedStatusFailures)
            co_return m_daemonActive;
        setDaemonActive(false);
        setDnsBypassed(false);
        co_return false;
    }

    // A guard serving another pairing does not protect this one.
    if (status->deviceId != m_childCreds->deviceId) {
        setDaemonActive(false);
        setDnsBypassed(false);
        co_return false;
    }

    m_statusFailures = 0;
    setDaemonActive(status->dnsActive);
    setDnsBypassed(!status->paused && status->listening && !status->systemDNS);
    setPacketFilterActive(status->pfActive);
    setProtectionPaused(status->paused);
    setPausedUntil(status->pausedUntil);
    if (status->screenLimitMinutes)
        setScreenMinutesLeft(std::max<std::int64_t>(0, *status->screenLimitMinutes - status->screenMinutesToday));
    else
        setScreenMinutesLeft(std::nullopt);
    setScreenLimitReached(status->screenLimitReached);

    // The guard holds this pairing now: credentials an older version left
    // with the app give way to the relay marker.
    const auto publicInfo = m_accounts->loadPublicInfo();
    const bool infoSaysMigrated = publicInfo && publicInfo->migratedFromLegacy == true;
    bool warning = infoSaysMigrated;
    if (m_childCreds->deviceToken != relayMarker) {
        const bool keychainHeldCredentials = m_accounts->loadChildCredentials().has_value();
        m_accounts->keychainDelete(AccountStorage::childCredentialsKey);
        m_accounts->keychainDelete(AccountStorage::pinLockoutKey);
        m_deps.defaults->remove(AccountStorage::legacyPinLockoutKey);
        warning = keychainHeldCredentials || infoSaysMigrated;
    }
    setLegacyPairingWarning(warning);

    const std::string label = status->childLabel.empty() ? m_childCreds->childLabel : status->childLabel;
    m_accounts->savePublicInfo(
        MacChildPublicInfo{status->deviceId, label, warning ? std::optional<bool>(true) : std::nullopt});
    MacChildCredentials relayed{status->deviceId, std::string(relayMarker), label};
    if (!(*m_childCreds == relayed))
        setChildCreds(std::move(relayed));
    co_return true;
}

QCoro::Task<> MacAppStore::reloadParentData()
{
    const Life alive = life();
    const auto service = m_deps.service;

    auto childrenCall = quietly(service->listChildren());
    auto children = co_await childrenCall;
    if (!alive)
        co_return;
    if (children)
        setChildren(std::move(*children));

    auto alertsCall = quietly(service->listAlerts());
    auto alerts = co_await alertsCall;
    if (!alive)
        co_return;
    if (alerts) {
        std::erase_if(*alerts, [](const MacAlert& alert) { return alert.readAt.has_value(); });
        setAlerts(std::move(*alerts));
    }
}

} // namespace gorvan
