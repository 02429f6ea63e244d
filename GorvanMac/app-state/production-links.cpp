/*
 * Builds the store's production dependencies and implements their non-action parts: guard status
 * over the socket, the service's read calls, installer checks, the system clock, and a sleeper on
 * QTimer. Each service call hops to a worker thread with copies of its inputs and is awaited back
 * on the caller's side. TimerSleeper keeps raw pointers to naps that live in the sleeping
 * coroutines' frames, and resumes them on timeout or in interruptAll. makeSystemDependencies
 * configures the shared API client with storage-backed hooks before wrapping it and handing it
 * out.
 */
#include "app-state/production-links.h"

#include <algorithm>
#include <coroutine>
#include <utility>

#include <QTimer>

#include "api/account-storage.h"
#include "api/parent-endpoints.h"
#include "app-state/helper-check.h"
#include "app-state/location-helper.h"
#include "app-state/wake-source.h"
#include "app-state/worker.h"
#include "platform/machine-identity.h"
#include "platform/user-groups.h"

namespace gorvan {

SocketGuardLink::SocketGuardLink(std::string socketPath)
    : m_socketPath(std::move(socketPath))
{
}

QCoro::Task<std::optional<MacGuardIPC::GuardStatus>> SocketGuardLink::status()
{
    // The path is copied into the worker; an empty optional from the IPC call is passed through as
    // is.
    auto call = onWorker([path = m_socketPath] { return MacGuardIPC::status(path); });
    auto status = co_await call;
    co_return status;
}

ApiServiceLink::ApiServiceLink(std::shared_ptr<const MacAPIClient> client)
    : m_client(std::move(client))
{
}

// Each call copies what it needs into the work, so that it never reads this
// link once it has started.

QCoro::Task<Policy> ApiServiceLink::fetchPolicy(std::string bearer)
{
    // Only the policy field of the fetch answer is passed back.
    auto call = onWorker([client = m_client, bearer] { return client->fetchPolicy(bearer).policy; });
    auto policy = co_await call;
    co_return policy;
}

QCoro::Task<MacOfflinePride> ApiServiceLink::fetchOfflinePride(std::string bearer)
{
    auto call = onWorker([client = m_client, bearer] { return client->fetchOfflinePride(bearer); });
    auto pride = co_await call;
    co_return pride;
}

QCoro::Task<> ApiServiceLink::ackOfflinePraise(std::string bearer, std::string praiseId)
{
    auto call = onWorker([client = m_client, bearer, praiseId] { client->ackOfflinePraise(bearer, praiseId); });
    co_await call;
}

QCoro::Task<std::vector<MacChild>> ApiServiceLink::listChildren()
{
    auto call = onWorker([client = m_client] { return client->listChildren(); });
    auto children = co_await call;
    co_return children;
}

QCoro::Task<std::vector<MacAlert>> ApiServiceLink::listAlerts()
{
    auto call = onWorker([client = m_client] { return client->listAlerts(); });
    auto alerts = co_await call;
    co_return alerts;
}

QCoro::Task<> ApiServiceLink::logOut()
{
    // Logout goes through the client's generic call, with POST and the parent logout path.
    auto call = onWorker([client = m_client] { client->call("POST", ParentEndpoints::logoutPath); });
    co_await call;
}

QCoro::Task<std::optional<MacTolvexNotification>> ApiServiceLink::fetchTolvexNotification()
{
    auto call = onWorker([client = m_client] { return client->fetchTolvexNotification(); });
    auto notification = co_await call;
    co_return notification;
}

QCoro::Task<> ApiServiceLink::markTolvexNotificationSeen(std::string notificationId)
{
    auto call = onWorker([client = m_client, notificationId] { client->markTolvexNotificationSeen(notificationId); });
    co_await call;
}

// m_config is initialised first as a copy, and the parameter is moved into the installer only
// afterwards. The header declares m_config before m_installer, and that order keeps the copy from
// being taken from a moved-from config.
SystemGuardSetup::SystemGuardSetup(GuardInstaller::Config config)
    : m_config(config)
    , m_installer(std::move(config))
{
}

bool SystemGuardSetup::installedHelperDiffers()
{
    // Without a runningExecutable hook the comparison receives nullopt.
    const auto running = m_config.runningExecutable ? m_config.runningExecutable() : std::nullopt;
    return gorvan::installedHelperDiffers(running, m_config.root);
}

bool SystemGuardSetup::isAppBundleModifiable()
{
    return m_installer.isAppBundleModifiable(install::appBundlePath);
}

Timestamp SystemClock::now()
{
    return nowTimestamp();
}

Calendar SystemClock::calendar()
{
    return Calendar::current();
}

// One sleep under way: its timer and the coroutine it wakes. It lives in the
// sleeping coroutine's frame.
struct TimerSleeper::Nap {
    QTimer timer;
    std::coroutine_handle<> waiting;
};

struct TimerSleeper::NapAwaiter {
    TimerSleeper& sleeper;
    Nap& nap;

    // Never ready: every sleep suspends, even one of zero length, and resumes only from the
    // timer's event or from interruptAll.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        // The handle and the registration are in place before the timer starts, so wake and
        // interruptAll always find a handle to resume.
        nap.waiting = waiting;
        sleeper.m_naps.push_back(&nap);
        // The connection's context is the nap's own timer, so the connection goes away with the
        // nap when the coroutine frame ends.
        QObject::connect(&nap.timer, &QTimer::timeout, &nap.timer, [sleeper = &sleeper, nap = &nap] {
            sleeper->wake(*nap);
        });
        nap.timer.start();
    }
    void await_resume() const noexcept {}
};

TimerSleeper::~TimerSleeper()
{
    // Every sleep holds the sleeper; none can be left by now. Should one be,
    // it ends rather than wait on a timer that calls no one.
    interruptAll();
}

QCoro::Task<> TimerSleeper::sleep(std::chrono::milliseconds duration)
{
    Nap nap;
    nap.timer.setSingleShot(true);
    nap.timer.setTimerType(Qt::CoarseTimer);
    nap.timer.setInterval(duration);
    co_await NapAwaiter{*this, nap};
}

void TimerSleeper::wake(Nap& nap)
{
    // The nap is removed before resuming, because resume may finish the coroutine and destroy the
    // nap; otherwise m_naps would keep a dangling pointer.
    std::erase(m_naps, &nap);
    nap.timer.stop();
    // The coroutine may end here, and its nap with it.
    nap.waiting.resume();
}

void TimerSleeper::interruptAll()
{
    // Those woken may sleep again; only the sleeps under way now end.
    const std::vector<Nap*> naps = std::exchange(m_naps, {});
    for (Nap* nap : naps) {
        // Stopping the timer keeps it from later calling wake for a nap that has already been
        // resumed.
        nap->timer.stop();
        nap->waiting.resume();
    }
}

AppDependencies makeSystemDependencies(std::shared_ptr<WindowHost> windows)
{
    std::shared_ptr<platform::SecretStore> secrets = platform::makeSystemSecretStore();
    std::shared_ptr<platform::UserDefaults> defaults = platform::makeStandardUserDefaults();

    // The shared client lives as long as the process; its hooks keep the
    // storage they call, and the storage keeps its stores.
    struct Storage {
        std::shared_ptr<platform::SecretStore> secrets;
        std::shared_ptr<platform::UserDefaults> defaults;
        AccountStorage accounts;
    };
    // AccountStorage is built from references to the two stores held in the same bundle, so those
    // references stay valid while the bundle lives.
    auto storage = std::make_shared<Storage>(Storage{secrets, defaults, AccountStorage(*secrets, *defaults)});
    MacAPIClient::Hooks hooks = storage->accounts.clientHooks();
    // keep wraps a hook in a lambda that also holds the storage shared_ptr, so each wrapped hook
    // keeps the storage alive; its arguments are forwarded unchanged.
    const auto keep = [storage]<class F>(F hook) {
        return [storage, hook](auto&&... arguments) { return hook(std::forward<decltype(arguments)>(arguments)...); };
    };
    hooks.loadParentCookie = keep(hooks.loadParentCookie);
    hooks.storeParentCookie = keep(hooks.storeParentCookie);
    hooks.notificationSeen = keep(hooks.notificationSeen);
    hooks.rememberNotificationSeen = keep(hooks.rememberNotificationSeen);
    hooks.machineHash = keep(hooks.machineHash);
    hooks.computerName = keep(hooks.computerName);
    hooks.guardRelay = MacGuardIPC::relayThrough();
    MacAPIClient::configureShared(MacAPIClient::Settings{}, std::move(hooks));
    // Aliasing handle with an empty owner: it points at the configured process-wide client without
    // owning it.
    std::shared_ptr<const MacAPIClient> client(std::shared_ptr<void>(), &MacAPIClient::shared());

    AppDependencies deps;
    deps.guard = std::make_shared<SocketGuardLink>();
    deps.client = client;
    deps.service = std::make_shared<ApiServiceLink>(std::move(client));
    deps.secrets = std::move(secrets);
    deps.defaults = std::move(defaults);
    deps.setup = std::make_shared<SystemGuardSetup>();
    deps.clock = std::make_shared<SystemClock>();
    deps.sleeper = std::make_shared<TimerSleeper>();
    deps.windows = std::move(windows);
    deps.wake = std::make_shared<LogindWakeSource>();
    deps.currentUserIsAdmin = platform::currentUserIsAdmin;
    // The location helper is the process-wide one from shared(), which wraps the same shared
    // client in its own ApiServiceLink.
    deps.location = MacLocationHelper::shared();
    deps.hostName = [] { return platform::computerName(platform::RootPath()); };
    return deps;
}

} // namespace gorvan
