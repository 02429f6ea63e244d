// The real links behind the store's user-started actions: the guard's pause
// and unpair, the service's parent, pairing and child calls, and the
// installer. Each runs its blocking work on a worker thread with copies of
// what it needs, so that it never reads its link once it has started.

#include <system_error>

#include "app-state/install-preflight.h"
#include "app-state/production-links.h"
#include "app-state/worker.h"

namespace gorvan {

namespace {

// The administrator prompt could not even be started: to the user that is a
// failed install or removal like any other.
constexpr int promptNotStartedCode = 1;

} // namespace

// The socket path, PIN and end time are copied into the worker lambda, so the blocking IPC call
// reads nothing from this link while it runs.
QCoro::Task<MacGuardIPC::PauseResult> SocketGuardLink::pause(std::string pin, std::optional<Timestamp> until)
{
    auto call = onWorker([path = m_socketPath, pin, until] { return MacGuardIPC::pause(pin, until, path); });
    auto result = co_await call;
    co_return result;
}

QCoro::Task<MacGuardIPC::UnpairResult> SocketGuardLink::unpair(std::string pin)
{
    // Same pattern as pause: the path and PIN are copied, and the guard's typed result is passed
    // back unchanged.
    auto call = onWorker([path = m_socketPath, pin] { return MacGuardIPC::unpair(pin, path); });
    auto result = co_await call;
    co_return result;
}

// The client pointer is captured by value, as in every ApiServiceLink call here, so the worker
// does not read m_client once it has started. The credentials are copied strings.
QCoro::Task<MacMeResponse> ApiServiceLink::login(std::string email, std::string password)
{
    auto call = onWorker([client = m_client, email, password] { return client->login(email, password); });
    auto answer = co_await call;
    co_return answer;
}

QCoro::Task<MacMeResponse> ApiServiceLink::registerAccount(std::string email, std::string password)
{
    auto call = onWorker([client = m_client, email, password] { return client->registerAccount(email, password); });
    auto answer = co_await call;
    co_return answer;
}

QCoro::Task<MacMeResponse> ApiServiceLink::me()
{
    // No arguments besides the client; the answer of the blocking call is returned as the task's
    // value.
    auto call = onWorker([client = m_client] { return client->me(); });
    auto answer = co_await call;
    co_return answer;
}

QCoro::Task<> ApiServiceLink::createChild(std::string label)
{
    // Nothing is returned; the caller only learns that the worker lambda has finished.
    auto call = onWorker([client = m_client, label] { client->createChild(label); });
    co_await call;
}

QCoro::Task<MacPairingCode> ApiServiceLink::createPairingCode(std::string childId)
{
    auto call = onWorker([client = m_client, childId] { return client->createPairingCode(childId); });
    auto code = co_await call;
    co_return code;
}

// The task's value is the policy the client returns for the lock change.
QCoro::Task<Policy> ApiServiceLink::lockNow(std::string deviceId, bool active)
{
    auto call = onWorker([client = m_client, deviceId, active] { return client->lockNow(deviceId, active); });
    auto policy = co_await call;
    co_return policy;
}

QCoro::Task<> ApiServiceLink::unlockTemporary(std::string deviceId, std::int64_t minutes)
{
    auto call = onWorker([client = m_client, deviceId, minutes] { client->unlockTemporary(deviceId, minutes); });
    co_await call;
}

QCoro::Task<> ApiServiceLink::remoteUnpair(std::string deviceId)
{
    auto call = onWorker([client = m_client, deviceId] { client->remoteUnpair(deviceId); });
    co_await call;
}

QCoro::Task<> ApiServiceLink::sendOfflinePraise(std::string deviceId, std::string message, std::string ritualIdea)
{
    auto call = onWorker([client = m_client, deviceId, message, ritualIdea] {
        client->sendOfflinePraise(deviceId, message, ritualIdea);
    });
    co_await call;
}

QCoro::Task<> ApiServiceLink::setAgeProfile(std::string deviceId, std::int64_t ageYears)
{
    auto call = onWorker([client = m_client, deviceId, ageYears] { client->setAgeProfile(deviceId, ageYears); });
    co_await call;
}

QCoro::Task<MacClaimResponse> ApiServiceLink::claimPairing(std::string code, std::string deviceName)
{
    // The pairing code and device name are copied into the lambda; the claim answer is handed back
    // as it comes.
    auto call = onWorker([client = m_client, code, deviceName] { return client->claimPairing(code, deviceName); });
    auto answer = co_await call;
    co_return answer;
}

QCoro::Task<> ApiServiceLink::sendRequest(std::string bearer, std::string kind)
{
    // Child requests are sent with the device bearer token, not the parent's cookie; the kind
    // string selects which request it is.
    auto call = onWorker([client = m_client, bearer, kind] { client->sendRequest(bearer, kind); });
    co_await call;
}

QCoro::Task<> ApiServiceLink::logOfflineMission(std::string bearer, std::string activityKind, std::int64_t minutes)
{
    auto call = onWorker([client = m_client, bearer, activityKind, minutes] {
        client->logOfflineMission(bearer, activityKind, minutes);
    });
    co_await call;
}

// Upload used by the location check-in. MacLocationHelper passes an accuracy already raised to at
// least 10 metres by reportedAccuracy.
QCoro::Task<> ApiServiceLink::sendLocation(std::string bearer, double latitude, double longitude, double accuracyMeters)
{
    auto call = onWorker([client = m_client, bearer, latitude, longitude, accuracyMeters] {
        client->sendLocation(bearer, latitude, longitude, accuracyMeters);
    });
    co_await call;
}

QCoro::Task<> SystemGuardSetup::installPreflight()
{
    // The preflight's own result is discarded; only its completion is awaited.
    auto call = onWorker([installer = m_installer, root = m_config.root] { (void)gorvan::installPreflight(installer, root); });
    co_await call;
}

QCoro::Task<> SystemGuardSetup::installGuard(std::optional<MacChildCredentials> credentials)
{
    auto call = onWorker([installer = m_installer, credentials] {
        try {
            // A std::system_error from the installer means the administrator prompt never started.
            // It is rethrown as MacError with promptNotStartedCode and the install failure text,
            // so the store shows it like any other failed install.
            installer.installGuard(credentials);
        } catch (const std::system_error&) {
            throw MacError(promptNotStartedCode, std::string(install::installFailedMessage));
        }
    });
    co_await call;
}

QCoro::Task<bool> SystemGuardSetup::uninstallGuard()
{
    auto call = onWorker([installer = m_installer] {
        try {
            // The installer's boolean is returned as the task's value; the same system_error
            // mapping applies, with the removal failure text.
            return installer.uninstallGuard();
        } catch (const std::system_error&) {
            throw MacError(promptNotStartedCode, std::string(install::removalFailedMessage));
        }
    });
    // The store reads this boolean to choose between its two success banners.
    auto removed = co_await call;
    co_return removed;
}

} // namespace gorvan
