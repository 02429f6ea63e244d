// Pairing this Mac with a code from the parent panel, and installing or
// updating the guard. The app holds the device token only between the claim
// and handing it to the guard; from then on the relay marker stands in its
// place and the guard relays the device's calls.

#include <string>

#include "app-state/action-outcome.h"
#include "app-state/action-texts.h"
#include "app-state/app-store.h"
#include "app-state/worker.h"
#include "filtering/unicode-text.h"
#include "guard/pin.h"

namespace gorvan {

namespace {

constexpr std::size_t pairingCodeLength = 8;
constexpr std::size_t shortestPin = 6;
constexpr std::string_view fallbackDeviceName = "Mac dziecka";
// Time the new guard gets to start before its state is read.
constexpr std::chrono::seconds guardStartWait{2};

constexpr std::string_view codeMessage = "Wpisz 8 cyfr kodu wygenerowanego w Panelu Rodzica.";
constexpr std::string_view pinMessage =
    "Ustal co najmniej 6-cyfrowy kod PIN rodzica chroniący ustawienia na tym Macu.";
constexpr std::string_view pinRecordMessage = "Nie udało się włączyć ochrony na tym Macu.";

} // namespace

std::optional<MacAppStore::GuardSetupTurn> MacAppStore::takeGuardSetupTurn()
{
    if (*m_guardSetupRunning)
        return std::nullopt;
    return GuardSetupTurn(m_guardSetupRunning);
}

QCoro::Task<> MacAppStore::pairThisMac(std::string code, std::string deviceName, std::string pin)
{
    const Life alive = life();
    // An installation or removal under way would race this pairing's own.
    const auto turn = takeGuardSetupTurn();
    if (!turn)
        co_return;
    setIsBusy(true);
    setErrorMessage(std::nullopt);
    m_revokedDeviceId.reset();

    // First, so that an app outside the Applications folder says so before
    // anything about the typed values.
    const auto setup = m_deps.setup;
    auto preflightTask = setup->installPreflight();
    auto preflight = attempt(std::move(preflightTask));
    const auto checked = co_await preflight;
    if (!alive)
        co_return;
    if (!checked) {
        failBusyAction(checked.error);
        co_return;
    }

    // Numeric characters of any script are kept as typed; separators go.
    const std::string codeDigits = pinDigits(code);
    if (unicode::characterCount(codeDigits) != pairingCodeLength) {
        failBusyAction(std::string(codeMessage));
        co_return;
    }
    const std::string pinKept = pinDigits(pin);
    if (unicode::characterCount(pinKept) < shortestPin) {
        failBusyAction(std::string(pinMessage));
        co_return;
    }
    // A typed name goes as typed; only a blank one gives way to the host's.
    std::string name = deviceName;
    if (trimSpacesAndTabs(deviceName).empty()) {
        const auto host = m_deps.hostName ? m_deps.hostName() : std::nullopt;
        name = host && !host->empty() ? *host : std::string(fallbackDeviceName);
    }

    // The record depends on the PIN alone: made before the claim, so that a
    // failure leaves the code unused and the service lists no device that
    // would never get a guard. The key derivation takes a noticeable moment:
    // off the GUI thread.
    auto makeRecord = m_deps.makePINRecord;
    if (!makeRecord)
        makeRecord = [](std::string_view kept) { return makePINRecord(kept); };
    auto recordTask = onWorker([makeRecord, pinKept] { return makeRecord(pinKept); });
    auto recordCall = attempt(std::move(recordTask));
    const auto record = co_await recordCall;
    if (!alive)
        co_return;
    if (!record || !*record.value) {
        // A record that could never verify would lock the parent out of the
        // PIN-protected controls for good.
        failBusyAction(std::string(pinRecordMessage));
        co_return;
    }
    const MacPINRecord pinRecord = **record.value;

    const auto service = m_deps.service;
    auto claimTask = service->claimPairing(codeDigits, name);
    auto claimCall = attempt(std::move(claimTask));
    const auto claim = co_await claimCall;
    if (!alive)
        co_return;
    if (!claim) {
        failBusyAction(claim.error);
        co_return;
    }
    const MacClaimResponse claimed = *claim.value;

    // A parent signed in here is signed out before the Mac becomes a child's.
    auto ending = endParentSession();
    co_await ending;
    if (!alive)
        co_return;

    const MacChildCredentials credentials{claimed.deviceId, claimed.deviceToken, claimed.childLabel,
        pinRecord.saltHex, pinRecord.hashHex, std::string(pinKdfPBKDF2)};
    setChildCreds(credentials);
    setMode(Mode::child);

    auto installTask = setup->installGuard(credentials);
    auto installCall = attempt(std::move(installTask));
    const auto installed = co_await installCall;
    if (!alive)
        co_return;
    if (!installed) {
        // The real credentials stay in memory only, for the child home's
        // "enable protection" to hand over again.
        failBusyAction(installed.error);
        co_return;
    }
    if (!stillPairedAs(claimed.deviceId)) {
        // Unpaired meanwhile: this pairing is not put back.
        setIsBusy(false);
        co_return;
    }

    m_accounts->savePublicInfo(MacChildPublicInfo{claimed.deviceId, claimed.childLabel, std::nullopt});
    setChildCreds(MacChildCredentials{claimed.deviceId, std::string(relayMarker), claimed.childLabel});
    setHelperNeedsUpdate(installedHelperDiffers());
    setAppBundleUnlocked(setup->isAppBundleModifiable());
    if (m_deps.location)
        m_deps.location->requestCheckIn(std::string(relayMarker));

    auto statusStep = refreshGuardStatusOnceStarted();
    co_await statusStep;
    if (!alive)
        co_return;

    auto policyTask = service->fetchPolicy(std::string(relayMarker));
    auto policyCall = attempt(std::move(policyTask));
    const auto policy = co_await policyCall;
    if (!alive)
        co_return;
    if (!stillPairedAs(claimed.deviceId)) {
        setIsBusy(false);
        co_return;
    }
    // A failed fetch is left to the next refresh.
    if (policy)
        setChildPolicy(*policy.value);

    setBannerMessage(m_daemonActive
            ? "Mac połączony z kontem rodzica. Ochrona działa."
            : "Mac połączony z kontem rodzica. Usługa ochrony jeszcze się uruchamia, stan odświeży się za chwilę.");
    setIsBusy(false);
}

QCoro::Task<> MacAppStore::refreshGuardStatusOnceStarted()
{
    const Life alive = life();
    const auto sleeper = m_deps.sleeper;
    try {
        auto nap = sleeper->sleep(guardStartWait);
        co_await nap;
    } catch (...) {
    }
    if (!alive)
        co_return;
    auto statusStep = refreshGuardStatus();
    co_await statusStep;
}

QCoro::Task<> MacAppStore::enableProtection()
{
    const Life alive = life();
    if (!m_childCreds)
        co_return;
    const auto turn = takeGuardSetupTurn();
    if (!turn)
        co_return;
    const std::string pairedAs = m_childCreds->deviceId;
    // With the relay marker the guard already holds the pairing: an install
    // or update alone. A real token is what a failed hand-over left.
    std::optional<MacChildCredentials> handOver;
    if (m_childCreds->deviceToken != relayMarker)
        handOver = *m_childCreds;

    const auto setup = m_deps.setup;
    auto installTask = setup->installGuard(std::move(handOver));
    auto installCall = attempt(std::move(installTask));
    const auto installed = co_await installCall;
    if (!alive || !stillPairedAs(pairedAs))
        co_return;
    if (!installed) {
        setErrorMessage(installed.error);
        co_return;
    }

    setHelperNeedsUpdate(installedHelperDiffers());
    setAppBundleUnlocked(setup->isAppBundleModifiable());
    auto statusStep = refreshGuardStatusOnceStarted();
    co_await statusStep;
    if (!alive || !stillPairedAs(pairedAs))
        co_return;
    setBannerMessage(m_daemonActive ? "Ochrona włączona."
                                    : "Usługa ochrony zainstalowana. Jeszcze się uruchamia, stan odświeży się za chwilę.");
}

} // namespace gorvan
