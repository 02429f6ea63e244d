#pragma once

// Fakes of the store's dependencies, and a harness that builds a store on
// them. Calls of the fake guard, service and sleeper can be held: a held
// call waits until the test releases it, and then answers with what the fake
// is scripted to answer at that moment. Everything runs on the test's
// thread, so a release runs the store on to its next wait before it returns.
//
//     StoreHarness h;
//     h.guard->reply = guardStatus("dev-1");
//     h.service->policy.returns(lockedPolicy());
//     MacAppStore& store = h.started(); // start-up and the first pass done
//     h.sleeper->advance();             // the next pass of the poll loop

#include <coroutine>
#include <deque>
#include <exception>
#include <stdexcept>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <QEventLoop>
#include <QTimer>

#include "api/account-storage.h"
#include "app-state/app-dependencies.h"
#include "app-state/app-store.h"
#include "platform/user-defaults.h"
#include "support/memory-secret-store.h"
#include "support/temp-dir.h"

namespace gorvan::testing {

// Holds calls while held; releases them one at a time, first come first served.
class CallGate {
public:
    void hold() { m_holding = true; }
    // Later calls go through at once; calls already waiting still wait.
    void pass() { m_holding = false; }
    size_t waiting() const { return m_waiting.size(); }
    // Lets the first waiting call go on; false when none waits.
    bool releaseOne();
    void releaseAll();

    struct Awaiter {
        CallGate& gate;
        bool await_ready() const noexcept { return !gate.m_holding; }
        void await_suspend(std::coroutine_handle<> waiting) { gate.m_waiting.push_back(waiting); }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{*this}; }

private:
    bool m_holding = false;
    std::deque<std::coroutine_handle<>> m_waiting;
};

// One call of a fake: its arguments as recorded, its gate, and its answer
// (read when the call goes on, so a held call takes the answer scripted by
// the time it is released).
template <class T>
class FakeCall {
public:
    FakeCall() { succeeds(); }

    template <class U = T>
        requires(!std::is_void_v<U>)
    void returns(U value)
    {
        m_answer = [value] { return value; };
    }
    template <class E>
    void throws(E error)
    {
        m_answer = [error]() -> T { throw error; };
    }
    // Answers as a fresh fake does (a default value, or nothing) from now on.
    // A result without a default value must be scripted.
    void succeeds()
    {
        if constexpr (std::is_void_v<T>)
            m_answer = [] {};
        else if constexpr (std::is_default_constructible_v<T>)
            m_answer = [] { return T{}; };
    }

    QCoro::Task<T> invoke(std::vector<std::string> arguments)
    {
        calls.push_back(std::move(arguments));
        co_await gate.wait();
        if constexpr (std::is_void_v<T>)
            m_answer();
        else
            co_return m_answer();
    }

    size_t count() const { return calls.size(); }

    CallGate gate;
    std::vector<std::vector<std::string>> calls;

private:
    std::function<T()> m_answer;
};

class FakeGuard final : public GuardLink {
public:
    // Pause and unpair: no answer until scripted.
    FakeGuard()
    {
        pauseCall.returns(MacGuardIPC::PauseResult{MacGuardIPC::PauseResult::Unavailable{}});
        unpairCall.returns(MacGuardIPC::UnpairResult{MacGuardIPC::UnpairResult::Unavailable{}});
    }

    QCoro::Task<std::optional<MacGuardIPC::GuardStatus>> status() override { return statusCall.invoke({}); }
    QCoro::Task<MacGuardIPC::PauseResult> pause(std::string pin, std::optional<Timestamp> until) override
    {
        pauseEnds.push_back(until);
        return pauseCall.invoke({pin});
    }
    QCoro::Task<MacGuardIPC::UnpairResult> unpair(std::string pin) override { return unpairCall.invoke({pin}); }

    // What the guard answers from now on; absent: it does not answer.
    void answers(std::optional<MacGuardIPC::GuardStatus> reply) { statusCall.returns(std::move(reply)); }

    FakeCall<std::optional<MacGuardIPC::GuardStatus>> statusCall;
    FakeCall<MacGuardIPC::PauseResult> pauseCall;
    FakeCall<MacGuardIPC::UnpairResult> unpairCall;
    std::vector<std::optional<Timestamp>> pauseEnds;
};

class FakeServiceLink final : public ServiceLink {
public:
    QCoro::Task<Policy> fetchPolicy(std::string bearer) override { return policy.invoke({bearer}); }
    QCoro::Task<MacOfflinePride> fetchOfflinePride(std::string bearer) override { return pride.invoke({bearer}); }
    QCoro::Task<> ackOfflinePraise(std::string bearer, std::string praiseId) override
    {
        return ackPraise.invoke({bearer, praiseId});
    }
    QCoro::Task<std::vector<MacChild>> listChildren() override { return children.invoke({}); }
    QCoro::Task<std::vector<MacAlert>> listAlerts() override { return alerts.invoke({}); }
    QCoro::Task<> logOut() override { return logout.invoke({}); }
    QCoro::Task<std::optional<MacTolvexNotification>> fetchTolvexNotification() override
    {
        return notification.invoke({});
    }
    QCoro::Task<> markTolvexNotificationSeen(std::string notificationId) override
    {
        return notificationSeen.invoke({notificationId});
    }

    FakeCall<Policy> policy;
    FakeCall<MacOfflinePride> pride;
    FakeCall<void> ackPraise;
    FakeCall<std::vector<MacChild>> children;
    FakeCall<std::vector<MacAlert>> alerts;
    FakeCall<void> logout;
    QCoro::Task<MacMeResponse> login(std::string email, std::string password) override
    {
        return signIn.invoke({"login", email, password});
    }
    QCoro::Task<MacMeResponse> registerAccount(std::string email, std::string password) override
    {
        return signIn.invoke({"register", email, password});
    }
    QCoro::Task<MacMeResponse> me() override { return account.invoke({}); }
    QCoro::Task<> createChild(std::string label) override { return newChild.invoke({label}); }
    QCoro::Task<MacPairingCode> createPairingCode(std::string childId) override { return pairingCode.invoke({childId}); }
    QCoro::Task<Policy> lockNow(std::string deviceId, bool active) override
    {
        return lock.invoke({deviceId, active ? "true" : "false"});
    }
    QCoro::Task<> unlockTemporary(std::string deviceId, std::int64_t minutes) override
    {
        return unlock.invoke({deviceId, std::to_string(minutes)});
    }
    QCoro::Task<> remoteUnpair(std::string deviceId) override { return unpairDevice.invoke({deviceId}); }
    QCoro::Task<> sendOfflinePraise(std::string deviceId, std::string message, std::string ritualIdea) override
    {
        return sendPraise.invoke({deviceId, message, ritualIdea});
    }
    QCoro::Task<> setAgeProfile(std::string deviceId, std::int64_t ageYears) override
    {
        return age.invoke({deviceId, std::to_string(ageYears)});
    }
    QCoro::Task<MacClaimResponse> claimPairing(std::string code, std::string deviceName) override
    {
        return claim.invoke({code, deviceName});
    }
    QCoro::Task<> sendRequest(std::string bearer, std::string kind) override { return request.invoke({bearer, kind}); }
    QCoro::Task<> logOfflineMission(std::string bearer, std::string activityKind, std::int64_t minutes) override
    {
        return mission.invoke({bearer, activityKind, std::to_string(minutes)});
    }
    QCoro::Task<> sendLocation(std::string bearer, double latitude, double longitude, double accuracyMeters) override
    {
        locations.push_back({latitude, longitude, accuracyMeters});
        return location.invoke({bearer});
    }

    FakeCall<std::optional<MacTolvexNotification>> notification;
    FakeCall<void> notificationSeen;
    FakeCall<MacMeResponse> signIn; // ("login" or "register", e-mail, password)
    FakeCall<MacMeResponse> account;
    FakeCall<void> newChild;
    FakeCall<MacPairingCode> pairingCode;
    FakeCall<Policy> lock;
    FakeCall<void> unlock;
    FakeCall<void> unpairDevice;
    FakeCall<void> sendPraise;
    FakeCall<void> age;
    FakeCall<MacClaimResponse> claim;
    FakeCall<void> request;
    FakeCall<void> mission;
    FakeCall<void> location;
    struct SentLocation {
        double latitude, longitude, accuracy;
    };
    std::vector<SentLocation> locations;

    // Every gate of this fake, for the harness to open at its end.
    std::vector<CallGate*> gates();
};

// The poll loop's sleeps wait until the test advances them; other waits (an
// action's) end at once unless the test holds the timer of their length.
class FakeSleeper final : public Sleeper {
public:
    FakeSleeper() { gate.hold(); }

    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;
    // Counted only: the tests end the sleeps themselves.
    void interruptAll() override { ++interrupts; }
    // Ends the sleep under way: the poll loop's next pass runs before this returns.
    bool advance() { return gate.releaseOne(); }
    // The gate of every wait of this length but the poll loop's.
    CallGate& timer(std::chrono::milliseconds duration) { return timers[duration]; }

    CallGate gate;
    std::map<std::chrono::milliseconds, CallGate> timers;
    std::vector<std::chrono::milliseconds> sleeps;
    int interrupts = 0;
};

class FakeSetup final : public GuardSetup {
public:
    bool installedHelperDiffers() override
    {
        ++helperChecks;
        return helperDiffers;
    }
    bool isAppBundleModifiable() override { return bundleModifiable; }

    QCoro::Task<> installPreflight() override { return preflight.invoke({}); }
    QCoro::Task<> installGuard(std::optional<MacChildCredentials> credentials) override
    {
        handedOver.push_back(credentials);
        return install.invoke({});
    }
    QCoro::Task<bool> uninstallGuard() override { return uninstall.invoke({}); }

    bool helperDiffers = false;
    bool bundleModifiable = false;
    int helperChecks = 0;
    FakeCall<void> preflight;
    FakeCall<void> install;
    FakeCall<bool> uninstall;
    // The credentials of each install, absent for an install without hand-over.
    std::vector<std::optional<MacChildCredentials>> handedOver;
};

class FakeCheckIn final : public LocationCheckIn {
public:
    void requestCheckIn(std::string bearer) override { requests.push_back(std::move(bearer)); }

    std::vector<std::string> requests;
};

class FakeClock final : public AppClock {
public:
    Timestamp now() override { return at; }
    Calendar calendar() override { return zone; }

    Timestamp at = timestampFromUnix(1767261600); // 2026-01-01 10:00 UTC, a Thursday
    Calendar zone = *Calendar::named("Europe/Warsaw");
};

// Windows that record what happens to them, in one log kept by their host:
// "shield:create", "shield:front", "shield:out", "praise:frame", "activate".
class FakeWindowHost final : public WindowHost {
public:
    struct Window final : OverlayWindow {
        Window(FakeWindowHost& host, std::string name, ScreenRect frame)
            : host(host)
            , name(std::move(name))
            , frame(frame)
        {
        }
        void makeKeyAndOrderFront() override
        {
            visible = true;
            host.log.push_back(name + ":front");
        }
        void orderOut() override
        {
            visible = false;
            host.log.push_back(name + ":out");
        }
        void setFrame(const ScreenRect& rect) override
        {
            frame = rect;
            host.log.push_back(name + ":frame");
        }

        FakeWindowHost& host;
        std::string name;
        ScreenRect frame;
        bool visible = false;
    };

    std::optional<ScreenRect> mainScreenFrame() override { return screen; }
    std::optional<ScreenRect> mainScreenVisibleFrame() override { return visibleScreen; }
    std::unique_ptr<OverlayWindow> createShieldWindow(const ScreenRect& frame) override;
    std::unique_ptr<OverlayWindow> createPraiseWindow(const ScreenRect& frame) override;
    void activateIgnoringOtherApps() override { log.push_back("activate"); }

    std::optional<ScreenRect> screen = ScreenRect{0, 0, 1920, 1080};
    std::optional<ScreenRect> visibleScreen = ScreenRect{0, 25, 1920, 1055};
    std::vector<std::string> log;
    Window* shield = nullptr; // the windows made, owned by the store
    Window* praise = nullptr;
};

class StoreHarness {
public:
    StoreHarness();
    ~StoreHarness();

    // Builds the store; the start-up task waits for the event loop.
    MacAppStore& make();
    // Builds the store and lets the start-up run until it waits: in the poll
    // loop's sleep, or at a held call.
    MacAppStore& started();
    // Runs what has been posted to the event loop (the start-up, wake refreshes).
    static void settle();

    // The store's stored data, to seed and to check.
    AccountStorage& accounts() { return m_accounts; }

    TempDir dir;
    std::shared_ptr<FakeGuard> guard = std::make_shared<FakeGuard>();
    std::shared_ptr<FakeServiceLink> service = std::make_shared<FakeServiceLink>();
    // The client of the screens' own parent calls; none unless a test gives one.
    std::shared_ptr<const MacAPIClient> client;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<platform::JsonFileDefaults> defaults;
    std::shared_ptr<FakeSetup> setup = std::make_shared<FakeSetup>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeSleeper> sleeper = std::make_shared<FakeSleeper>();
    std::shared_ptr<FakeWindowHost> windows = std::make_shared<FakeWindowHost>();
    std::shared_ptr<WakeSource> wake = std::make_shared<WakeSource>();
    std::shared_ptr<FakeCheckIn> location = std::make_shared<FakeCheckIn>();
    bool userIsAdmin = false;
    std::optional<std::string> hostName = "Laptop Oli";
    // The maker of pairing's PIN record; the real one when empty.
    std::function<std::optional<MacPINRecord>(std::string_view)> makePINRecord;
    std::unique_ptr<MacAppStore> store;

private:
    AccountStorage m_accounts;
};

// A status of the guard paired as `deviceId`: filtering, packet filter up,
// no limit, no pause.
MacGuardIPC::GuardStatus guardStatus(const std::string& deviceId, const std::string& childLabel = "Ola");

// Credentials with a real token, as an older version left them.
MacChildCredentials legacyCredentials(const std::string& deviceId, const std::string& childLabel = "Ola");

// A policy with the parent's lock on, or with nothing that locks.
Policy lockedPolicy();
Policy openPolicy();

MacOfflinePraise praise(const std::string& id, bool seen = false);
MacOfflinePride prideWith(std::vector<MacOfflinePraise> praises);

platform::Bytes bytesOf(std::string_view text);

namespace detail {

// A value, or for a task without one, nothing.
template <class T>
struct Outcome {
    std::optional<T> value;
};
template <>
struct Outcome<void> {
};

template <class T>
QCoro::Task<> capture(QCoro::Task<T>& task, Outcome<T>& outcome, std::exception_ptr& error, QEventLoop& loop,
    bool& done)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await task;
        else
            outcome.value = co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

} // namespace detail

// Runs the event loop until the task ends (for at most 30 s) and gives its
// value or throws its failure. QCoro::waitFor would wait for ever on a
// task that throws.
template <class T>
T finish(QCoro::Task<T>& task)
{
    QEventLoop loop;
    detail::Outcome<T> outcome;
    std::exception_ptr error;
    bool done = false;
    auto runner = detail::capture(task, outcome, error, loop, done);
    if (!done) {
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!done)
        throw std::runtime_error("the task did not finish");
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

} // namespace gorvan::testing
