// The parent's actions: signing in or registering, restoring a stored
// session, adding a child, pairing codes and the remote controls of one
// child device. Each awaits one call of the service with the parent's
// session cookie; a failure shows the call's text and changes nothing else.

#include <string>

#include "api/account-form.h"
#include "api/account-storage.h"
#include "app-state/action-outcome.h"
#include "app-state/action-texts.h"
#include "app-state/app-store.h"
#include "app-state/app-texts.h"

namespace gorvan {

namespace {

// Fixed message and suggested activity sent with every praise from sendPraise; the parent picks
// neither.
constexpr std::string_view praiseMessage = "Brawo za czas bez ekranu.";
constexpr std::string_view praiseRitualIdea = "Gra planszowa albo wspólne wyjście z domu";

// Picks the Polish plural ending from the number: 3 gives "Wiek ustawiony: 3 lata." and 12 gives
// "Wiek ustawiony: 12 lat.".
std::string ageBanner(std::int64_t years)
{
    const bool few = years >= 2 && years <= 4;
    return "Wiek ustawiony: " + std::to_string(years) + (few ? " lata." : " lat.");
}

// Moves the result out of a successful Attempt, so it may only be called once the outcome has been
// checked to hold a value.
template <class T>
T valueOf(Attempt<T>&& outcome)
{
    return std::move(*outcome.value);
}

// Calls without a result give a monostate, so busyCall's optional still tells success from
// failure.
std::monostate valueOf(Attempt<void>&&)
{
    return {};
}

} // namespace

// Every failing busy action ends here: the error is shown and the busy state is cleared together,
// so the controls come back with the reason on screen.
void MacAppStore::failBusyAction(std::string error)
{
    setErrorMessage(std::move(error));
    setIsBusy(false);
}

// Turns busy on, then awaits the call through attempt. On failure it shows the error, clears busy
// and returns an empty optional. On success it returns the value but leaves busy on, so the caller
// must end it with setIsBusy(false) or reloadThenEndBusy. If the store died meanwhile, it returns
// empty and touches nothing.
template <class T>
QCoro::Task<std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>>> MacAppStore::busyCall(
    QCoro::Task<T> task)
{
    const Life alive = life();
    setIsBusy(true);
    auto call = attempt(std::move(task));
    auto outcome = co_await call;
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
    if (alive && !outcome)
        failBusyAction(outcome.error);
    else if (alive)
        value = valueOf(std::move(outcome));
    co_return value;
}

// Keeps busy on until the children and alerts are reloaded, so the parent cannot act on lists that
// are out of date; a store gone meanwhile is left alone.
QCoro::Task<> MacAppStore::reloadThenEndBusy()
{
    const Life alive = life();
    auto reload = reloadParentData();
    co_await reload;
    if (!alive)
        co_return;
    setIsBusy(false);
}

QCoro::Task<> MacAppStore::loginOrRegister(std::string email, std::string password, bool registering)
{
    setErrorMessage(std::nullopt);
    // A form problem is shown at once, with no busy state and no call to the service.
    if (auto problem = validateParentForm(email, password, registering)) {
        setErrorMessage(std::move(problem));
        co_return;
    }

    // The password goes exactly as typed.
    const std::string address(trimmedEmail(email));
    const auto service = m_deps.service;
    auto call = busyCall(registering ? service->registerAccount(address, password) : service->login(address, password));
    const auto session = co_await call;
    // Empty means busyCall has already shown the error and cleared busy.
    if (!session)
        co_return;
    setGuardian(session->guardian);
    setMode(Mode::parent);
    auto ending = reloadThenEndBusy();
    co_await ending;
}

QCoro::Task<> MacAppStore::restoreParentSession()
{
    const Life alive = life();
    if (!parentCookiePresent())
        co_return;
    // A paired Mac keeps no parent session.
    if (m_childCreds) {
        auto ending = endParentSession();
        co_await ending;
        co_return;
    }

    // Copied before the await, so the refused cookie is still deleted after the store is gone;
    // that is why the failure branch comes before the alive check.
    const auto accounts = m_accounts;
    const auto service = m_deps.service;
    auto task = service->me();
    auto call = attempt(std::move(task));
    const auto outcome = co_await call;
    if (!outcome) {
        // A session the service refuses is not offered again at the next start.
        accounts->keychainDelete(AccountStorage::parentCookieKey);
        co_return;
    }
    if (!alive)
        co_return;
    // No busy state is involved: a restore runs in the background and never set it.
    setGuardian(outcome.value->guardian);
    auto reload = reloadParentData();
    co_await reload;
}

QCoro::Task<> MacAppStore::addChild(std::string label)
{
    const Life alive = life();
    // A label of only spaces and tabs is dropped silently, with no message.
    const std::string trimmed(trimSpacesAndTabs(label));
    if (trimmed.empty())
        co_return;
    const auto service = m_deps.service;
    auto call = busyCall(service->createChild(trimmed));
    // On success, the lists are reloaded before the banner, so the new child is already listed
    // when it appears.
    if (!co_await call)
        co_return;
    auto reload = reloadParentData();
    co_await reload;
    if (!alive)
        co_return;
    setBannerMessage("Dziecko dodane.");
    setIsBusy(false);
}

QCoro::Task<> MacAppStore::createPairingCode(std::string childId)
{
    const auto service = m_deps.service;
    auto call = busyCall(service->createPairingCode(childId));
    const auto code = co_await call;
    if (!code)
        co_return;
    // A copy is changed and handed to the setter. insert_or_assign keeps one code per child, and a
    // new code replaces the one shown before.
    auto codes = m_activeCodes;
    codes.insert_or_assign(childId, *code);
    setActiveCodes(std::move(codes));
    setIsBusy(false);
}

QCoro::Task<> MacAppStore::setLockNow(std::string deviceId, bool active)
{
    const auto service = m_deps.service;
    auto call = busyCall(service->lockNow(deviceId, active));
    const auto policy = co_await call;
    if (!policy)
        co_return;
    if (active) {
        setBannerMessage("Blokada wysłana do urządzenia. Na iPhonie i iPadzie blokuje gry, pobrane aplikacje i "
                         "internet, na komputerze i Androidzie internet i przeglądarki.");
    } else {
        // What still holds is read from the policy the service has now, not
        // from any policy this app holds.
        setBannerMessage(lockEndedMessage(*policy, m_deps.clock->now(), m_deps.clock->calendar()));
    }
    auto ending = reloadThenEndBusy();
    co_await ending;
}

QCoro::Task<> MacAppStore::unlockTemporarily(std::string deviceId, std::int64_t minutes)
{
    const auto service = m_deps.service;
    auto call = busyCall(service->unlockTemporary(deviceId, minutes));
    if (!co_await call)
        co_return;
    // For example, 30 minutes gives "Urządzenie odblokowane na 30 min." followed by the warning
    // about harmful pages.
    setBannerMessage(
        "Urządzenie odblokowane na " + std::to_string(minutes) + " min. Szkodliwe strony są nadal blokowane.");
    auto ending = reloadThenEndBusy();
    co_await ending;
}

QCoro::Task<> MacAppStore::remoteUnpair(std::string deviceId)
{
    const auto service = m_deps.service;
    auto call = busyCall(service->remoteUnpair(deviceId));
    if (!co_await call)
        co_return;
    setBannerMessage("Urządzenie odłączone. Ochrona na nim jest wyłączona.");
    auto ending = reloadThenEndBusy();
    co_await ending;
}

QCoro::Task<> MacAppStore::sendPraise(std::string deviceId)
{
    const auto service = m_deps.service;
    auto call = busyCall(
        service->sendOfflinePraise(deviceId, std::string(praiseMessage), std::string(praiseRitualIdea)));
    if (!co_await call)
        co_return;
    setBannerMessage("Pochwała wysłana.");
    setIsBusy(false);
}

QCoro::Task<> MacAppStore::setChildAge(std::string deviceId, std::int64_t years)
{
    const auto service = m_deps.service;
    auto call = busyCall(service->setAgeProfile(deviceId, years));
    const auto done = co_await call;
    if (!done)
        co_return;
    setBannerMessage(ageBanner(years));
    auto ending = reloadThenEndBusy();
    co_await ending;
}

} // namespace gorvan
