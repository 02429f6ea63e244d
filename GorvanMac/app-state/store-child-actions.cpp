// What a paired Mac offers in child mode: the child's requests to the
// parent, the record of time away from the screen, the parent's
// PIN-protected pause and unpair (the guard checks the PIN), the full removal
// through the administrator prompt, and the local reset they end with.

#include <string>
#include <type_traits>
#include <variant>

#include "api/account-storage.h"
#include "api/child-endpoints.h"
#include "app-state/action-outcome.h"
#include "app-state/app-store.h"
#include "app-state/app-texts.h"

namespace gorvan {

namespace {

// Each offline entry records this many minutes; the success banner quotes the same number.
constexpr std::int64_t offlineEntryMinutes = 30;
// How long the "sent" state of a call for help lasts, and keeps another from going.
constexpr std::chrono::seconds sosSentDuration{60};

constexpr std::string_view pauseClosing =
    "Strony nie są blokowane, a ten Mac zostaje połączony z kontem rodzica. Gdy rodzic kliknie w Panelu Rodzica "
    "„Włącz ochronę”, Mac włączy ją sam w ciągu około pół minuty.";

// Whole minutes of a wait, rounded up and never below 1.
std::int64_t minutesToWait(std::int64_t seconds)
{
    // Example: 0 to 60 seconds give 1; 61 gives (61+59)/60 = 2; 120 gives 2; 121 gives 3.
    if (seconds <= 60)
        return 1;
    return (seconds + 59) / 60;
}

std::string wrongPinText(std::int64_t remaining)
{
    return "Nieprawidłowy kod PIN rodzica (pozostało prób przed blokadą: " + std::to_string(remaining) + ").";
}

std::string lockedOutText(std::int64_t seconds)
{
    return "Zbyt wiele błędnych prób wpisania PIN-u. Spróbuj ponownie za ok. " + std::to_string(minutesToWait(seconds))
        + " min.";
}

// Combines several lambdas into one visitor for std::visit; the deduction guide below lets it be
// built straight from the lambdas.
template <class... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

} // namespace

QCoro::Task<> MacAppStore::requestMoreTime()
{
    // The life token is taken before any await and checked after each one before the store is
    // touched.
    const Life alive = life();
    if (!m_childCreds)
        co_return;
    // The device id and service are copied before the await. stillPairedAs later compares against
    // this id, so an answer for a pairing replaced in the meantime is dropped.
    const std::string pairedAs = m_childCreds->deviceId;
    const auto service = m_deps.service;
    auto task = service->sendRequest(m_childCreds->deviceToken, std::string(ChildEndpoints::moreTimeRequest));
    auto call = attempt(std::move(task));
    const auto outcome = co_await call;
    if (!alive || !stillPairedAs(pairedAs))
        co_return;
    if (outcome)
        setBannerMessage("Prośba o więcej czasu wysłana do rodzica.");
    else
        setErrorMessage(outcome.error);
}

QCoro::Task<> MacAppStore::sendSOS()
{
    const Life alive = life();
    // m_sosSending blocks a second press while one is in flight, and m_sosSent blocks it for
    // sosSentDuration after a success.
    if (!m_childCreds || m_sosSending || m_sosSent)
        co_return;
    setSosSending(true);
    const std::string pairedAs = m_childCreds->deviceId;
    const auto service = m_deps.service;
    auto task = service->sendRequest(m_childCreds->deviceToken, std::string(ChildEndpoints::helpRequest));
    auto call = attempt(std::move(task));
    const auto outcome = co_await call;
    if (!alive)
        co_return;
    if (!stillPairedAs(pairedAs)) {
        // Told nothing of a pairing that is gone; the button is ready again.
        setSosSending(false);
        co_return;
    }
    if (!outcome) {
        // The next press sends at once.
        setErrorMessage(outcome.error);
        setSosSending(false);
        co_return;
    }
    setBannerMessage("Prośba o rozmowę wysłana do rodzica.");
    // clearSosSentLater is started without being awaited: it suspends on the sleep and clears
    // m_sosSent once the sixty seconds are over.
    setSosSent(true);
    (void)clearSosSentLater();
    setSosSending(false);
}

QCoro::Task<> MacAppStore::clearSosSentLater()
{
    // Holds the store only by its life token: it never keeps the store alive.
    const Life alive = life();
    const auto sleeper = m_deps.sleeper;
    try {
        auto nap = sleeper->sleep(sosSentDuration);
        co_await nap;
    } catch (...) {
        // A cut-short wait counts as over.
    }
    // Only the life token is checked, not the pairing, so the sent flag is cleared even if the
    // pairing changed meanwhile.
    if (alive)
        setSosSent(false);
}

std::string MacAppStore::sosButtonTitle() const
{
    // The sending state takes precedence over the sent state in the title.
    if (m_sosSending)
        return "Wysyłanie...";
    if (m_sosSent)
        return "Wysłano. Rodzic już wie.";
    return "Poproś rodzica o rozmowę";
}

QCoro::Task<> MacAppStore::logOfflineMinutes(std::string activityKind)
{
    const Life alive = life();
    if (!m_childCreds)
        co_return;
    // tryStart refuses while an earlier entry's cooldown runs. The wait is shown rounded up by
    // minutesToWait; for example, 90 seconds left reads as 2 min.
    if (!m_missionCooldown.tryStart()) {
        const std::int64_t remaining = m_missionCooldown.remainingSeconds();
        setMissionCooldownRemaining(remaining);
        setBannerMessage("Poprzedni wpis jest już zapisany. Następny możesz zapisać za około "
            + std::to_string(minutesToWait(remaining)) + " min.");
        co_return;
    }
    // After a successful tryStart, the fresh cooldown length is published at once, before the
    // upload begins.
    setMissionCooldownRemaining(m_missionCooldown.remainingSeconds());

    // Kept apart from the store: a failed upload withdraws its cooldown even
    // when the store is gone by then.
    const auto defaults = m_deps.defaults;
    const std::string cooldownKey = m_missionCooldown.defaultsKey;
    const std::string bearer = m_childCreds->deviceToken;
    const std::string pairedAs = m_childCreds->deviceId;
    const auto service = m_deps.service;
    auto task = service->logOfflineMission(bearer, activityKind, offlineEntryMinutes);
    auto call = attempt(std::move(task));
    const auto outcome = co_await call;
    if (!outcome)
        defaults->remove(cooldownKey);
    if (!alive || !stillPairedAs(pairedAs))
        co_return;
    if (!outcome) {
        // The displayed cooldown is zeroed to match the removed defaults key.
        setMissionCooldownRemaining(0);
        setErrorMessage(outcome.error);
        co_return;
    }

    // The pride refresh uses the same copied token. Its error is not reported: pride.value is
    // handed straight to setChildPride.
    auto prideTask = service->fetchOfflinePride(bearer);
    auto prideCall = attempt(std::move(prideTask));
    const auto pride = co_await prideCall;
    if (!alive || !stillPairedAs(pairedAs))
        co_return;
    setChildPride(pride.value);
    setBannerMessage("Zapisano " + std::to_string(offlineEntryMinutes)
        + " min bez ekranu. Rodzic zobaczy to w Panelu Rodzica. To niczego nie blokuje.");
}

QCoro::Task<> MacAppStore::pauseProtection(std::string pin, MacPauseDuration duration)
{
    const Life alive = life();
    if (!m_childCreds)
        co_return;
    // Any earlier error is cleared before the guard call, so a stale message does not sit next to
    // the new result.
    setErrorMessage(std::nullopt);
    const std::string pairedAs = m_childCreds->deviceId;
    // The end time comes from the injected clock and calendar for the chosen duration, and the
    // optional is passed to the guard as it is.
    const std::optional<Timestamp> end =
        PauseDurations::endDate(m_deps.clock->now(), m_deps.clock->calendar(), duration);

    const auto guard = m_deps.guard;
    // The result starts as Unavailable, so an exception from the guard link, swallowed below, is
    // reported as the guard not answering.
    MacGuardIPC::PauseResult result{MacGuardIPC::PauseResult::Unavailable{}};
    try {
        auto call = guard->pause(pin, end);
        result = co_await call;
    } catch (...) {
    }
    // Unpaired or reset meanwhile: the pause belongs to a pairing that is
    // gone, and must not set its flag or cover the message that said so.
    if (!alive || !stillPairedAs(pairedAs))
        co_return;

    using Result = MacGuardIPC::PauseResult;
    // Each result alternative sets its own message. Only Ok returns true, and only then is the
    // guard status refreshed below.
    const bool paused = std::visit(
        Overloaded{
            [this](const Result::Ok& ok) {
                setProtectionPaused(true);
                setPausedUntil(ok.until);
                updatePauseShield(false);
                setBannerMessage("Ochronę wstrzymano "
                    + pauseUntilText(ok.until, m_deps.clock->now(), m_deps.clock->calendar()) + ". "
                    + std::string(pauseClosing));
                return true;
            },
            [this](const Result::Wrong& wrong) {
                setErrorMessage(wrongPinText(wrong.remaining));
                return false;
            },
            [this](const Result::Locked& locked) {
                setErrorMessage(lockedOutText(locked.seconds));
                return false;
            },
            [this](const Result::NoPin&) {
                setErrorMessage("Ten Mac nie ma zapisanego PIN-u rodzica, więc nie da się wstrzymać ochrony. "
                                "Wstrzymaj ją w Panelu Rodzica.");
                return false;
            },
            [this](const Result::ServerFailed&) {
                setErrorMessage("Nie udało się wstrzymać ochrony, bo serwer YoPimo nie odpowiedział. Ochrona działa "
                                "dalej. Sprawdź internet i spróbuj ponownie.");
                return false;
            },
            [this](const Result::Unavailable&) {
                setErrorMessage("Usługa ochrony nie odpowiada. Spróbuj ponownie za chwilę.");
                return false;
            },
        },
        result.value);
    if (!paused)
        co_return;
    auto statusStep = refreshGuardStatus();
    co_await statusStep;
}

QCoro::Task<> MacAppStore::unpairThisMac(std::string pin)
{
    const Life alive = life();
    if (!m_childCreds)
        co_return;
    const std::string pairedAs = m_childCreds->deviceId;
    const auto guard = m_deps.guard;
    // Same default as for pause: a failed call reads as Unavailable, and that message points the
    // user to the administrator removal.
    MacGuardIPC::UnpairResult result{MacGuardIPC::UnpairResult::Unavailable{}};
    try {
        auto call = guard->unpair(pin);
        result = co_await call;
    } catch (...) {
    }
    if (!alive || !stillPairedAs(pairedAs))
        co_return;

    using Result = MacGuardIPC::UnpairResult;
    std::visit(Overloaded{
                   [this](const Result::Ok& ok) {
                       // On Ok the local pairing is reset first, and then the banner is set. The
                       // banner's wording depends on whether the server confirmed the removal.
                       resetLocalPairing();
                       setBannerMessage(ok.serverRemoved
                               ? "Odłączono ochronę tego komputera Mac. Ustawienia sieci wróciły do stanu sprzed "
                                 "instalacji."
                               : "Odłączono ochronę na tym Macu, ale serwer nie potwierdził odłączenia. Usuń ten "
                                 "komputer także w Panelu Rodzica.");
                   },
                   [this](const Result::Wrong& wrong) { setErrorMessage(wrongPinText(wrong.remaining)); },
                   [this](const Result::Locked& locked) { setErrorMessage(lockedOutText(locked.seconds)); },
                   [this](const Result::NoPin&) {
                       setErrorMessage("Ten Mac nie ma zapisanego PIN-u rodzica. Użyj przycisku pełnego "
                                       "odinstalowania (hasło administratora).");
                   },
                   [this](const Result::Unavailable&) {
                       setErrorMessage("Usługa ochrony nie odpowiada. Użyj przycisku pełnego odinstalowania (hasło "
                                       "administratora).");
                   },
               },
        result.value);
}

QCoro::Task<> MacAppStore::uninstallFromThisMac()
{
    const Life alive = life();
    // A busy store ignores the request. Next, the guard setup turn is taken, so no installation or
    // pairing runs alongside the removal.
    if (m_isBusy)
        co_return;
    // An installation or pairing under way would race the removal script.
    const auto turn = takeGuardSetupTurn();
    // Without the turn the request is dropped with no message.
    if (!turn)
        co_return;
    setIsBusy(true);
    setErrorMessage(std::nullopt);

    const auto setup = m_deps.setup;
    auto task = setup->uninstallGuard();
    auto call = attempt(std::move(task));
    const auto outcome = co_await call;
    if (!alive)
        co_return;
    if (!outcome) {
        // Nothing local is reset: the guard may still be there.
        failBusyAction(outcome.error);
        co_return;
    }
    resetLocalPairing();
    // The installer's boolean picks the banner: true reports the whole app as removed, and false
    // asks the user to drag the app to the Trash themselves.
    setBannerMessage(*outcome.value
            ? "Odinstalowano YoPimo z tego Maca. Ustawienia sieci wróciły do stanu sprzed instalacji."
            : "Ochronę usunięto, a ustawienia sieci wróciły do stanu sprzed instalacji. Samą aplikację YoPimo "
              "przeciągnij jeszcze do Kosza.");
    // Busy is cleared only after the reset and the banner; on failure, failBusyAction is used
    // instead.
    setIsBusy(false);
}

void MacAppStore::resetLocalPairing()
{
    // forgetChildPairing runs first; the steps below then clear the pairing-bound state and end in
    // chooser mode.
    forgetChildPairing();
    // The next offline entry may start at once.
    m_deps.defaults->remove(m_missionCooldown.defaultsKey);
    setChildPride(std::nullopt);
    setPausedUntil(std::nullopt);
    setProtectionPaused(false);
    setHelperNeedsUpdate(false);
    setAppBundleUnlocked(false);
    setLegacyPairingWarning(false);
    // The remembered revoked device id is cleared along with the rest of the pairing state.
    m_revokedDeviceId.reset();
    setMode(Mode::chooser);
}

} // namespace gorvan
