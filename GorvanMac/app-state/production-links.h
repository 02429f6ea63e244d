#pragma once

// The real dependencies of the store: the guard's socket and the family
// service through the blocking clients of the guard and the API (run on the
// app's worker threads), the installed guard under a root prefix, the system
// clock and calendar, and a timer for the poll loop.

#include <memory>
#include <string>
#include <vector>

#include "api/api-client.h"
#include "app-state/app-dependencies.h"
#include "guard/guard-installer.h"

namespace gorvan {

class SocketGuardLink final : public GuardLink {
public:
    explicit SocketGuardLink(std::string socketPath = MacGuardIPC::defaultSocketPath);

    QCoro::Task<std::optional<MacGuardIPC::GuardStatus>> status() override;
    QCoro::Task<MacGuardIPC::PauseResult> pause(std::string pin, std::optional<Timestamp> until) override;
    QCoro::Task<MacGuardIPC::UnpairResult> unpair(std::string pin) override;

private:
    std::string m_socketPath;
};

class ApiServiceLink final : public ServiceLink {
public:
    // The client is shared with the worker threads that use it.
    explicit ApiServiceLink(std::shared_ptr<const MacAPIClient> client);

    QCoro::Task<Policy> fetchPolicy(std::string bearer) override;
    QCoro::Task<MacOfflinePride> fetchOfflinePride(std::string bearer) override;
    QCoro::Task<> ackOfflinePraise(std::string bearer, std::string praiseId) override;
    QCoro::Task<std::vector<MacChild>> listChildren() override;
    QCoro::Task<std::vector<MacAlert>> listAlerts() override;
    QCoro::Task<> logOut() override;
    QCoro::Task<std::optional<MacTolvexNotification>> fetchTolvexNotification() override;
    QCoro::Task<> markTolvexNotificationSeen(std::string notificationId) override;
    QCoro::Task<MacMeResponse> login(std::string email, std::string password) override;
    QCoro::Task<MacMeResponse> registerAccount(std::string email, std::string password) override;
    QCoro::Task<MacMeResponse> me() override;
    QCoro::Task<> createChild(std::string label) override;
    QCoro::Task<MacPairingCode> createPairingCode(std::string childId) override;
    QCoro::Task<Policy> lockNow(std::string deviceId, bool active) override;
    QCoro::Task<> unlockTemporary(std::string deviceId, std::int64_t minutes) override;
    QCoro::Task<> remoteUnpair(std::string deviceId) override;
    QCoro::Task<> sendOfflinePraise(std::string deviceId, std::string message, std::string ritualIdea) override;
    QCoro::Task<> setAgeProfile(std::string deviceId, std::int64_t ageYears) override;
    QCoro::Task<MacClaimResponse> claimPairing(std::string code, std::string deviceName) override;
    QCoro::Task<> sendRequest(std::string bearer, std::string kind) override;
    QCoro::Task<> logOfflineMission(std::string bearer, std::string activityKind, std::int64_t minutes) override;
    QCoro::Task<> sendLocation(std::string bearer, double latitude, double longitude, double accuracyMeters) override;

private:
    std::shared_ptr<const MacAPIClient> m_client;
};

class SystemGuardSetup final : public GuardSetup {
public:
    explicit SystemGuardSetup(GuardInstaller::Config config = {});

    bool installedHelperDiffers() override;
    bool isAppBundleModifiable() override;
    QCoro::Task<> installPreflight() override;
    QCoro::Task<> installGuard(std::optional<MacChildCredentials> credentials) override;
    QCoro::Task<bool> uninstallGuard() override;

private:
    GuardInstaller::Config m_config;
    GuardInstaller m_installer;
};

class SystemClock final : public AppClock {
public:
    Timestamp now() override;
    Calendar calendar() override;
};

// Sleeps on timers of the GUI thread's event loop.
class TimerSleeper final : public Sleeper {
public:
    TimerSleeper() = default;
    TimerSleeper(const TimerSleeper&) = delete;
    TimerSleeper& operator=(const TimerSleeper&) = delete;
    ~TimerSleeper() override;

    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;
    void interruptAll() override;
    // Sleeps under way.
    size_t sleeping() const { return m_naps.size(); }

private:
    struct Nap;
    struct NapAwaiter;
    void wake(Nap& nap);

    std::vector<Nap*> m_naps;
};

// Everything but the windows, for the app as it runs on this machine: the
// user's secret store and defaults, the process-wide service client (its
// cookie and notification hooks on those stores, its device calls relayed by
// the guard), the guard's socket, the logind wake notifications, the
// administrator check, the location check-in and the host's name.
AppDependencies makeSystemDependencies(std::shared_ptr<WindowHost> windows);

} // namespace gorvan
