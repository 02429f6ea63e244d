// The guard's main routine: stop signals, cached state, the IPC server, the
// screen-time task, the DNS listeners with their retry, and the maintenance
// loop.

#include "guard/guard-daemon.h"

#include <csignal>
#include <stdexcept>

#include <pthread.h>

#include "guard-network/system-tools.h"

namespace gorvan {

namespace {

sigset_t stopSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

void MacGuardDaemon::blockStopSignals()
{
    const sigset_t set = stopSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

MacGuardDaemon::Seconds MacGuardDaemon::nextListenerRetryWait(std::optional<Seconds> previous, const Timing& timing)
{
    if (!previous)
        return std::min(timing.listenerRetryFirst, timing.listenerRetryLongest);
    return std::min(*previous * 2, timing.listenerRetryLongest);
}

void MacGuardDaemon::run()
{
    installSignalHandlers();
    loadCachedState(now());
    startIPCServer();
    startThread([this] { screenTimeLoop(); });

    // No DNS is served and no sync pass runs until 127.0.0.1 is bound.
    std::optional<Seconds> wait;
    while (!startDNSListeners()) {
        if (isCancelled())
            return;
        {
            std::lock_guard guard(lock);
            dnsListening = false;
        }
        wait = nextListenerRetryWait(wait, m_settings.timing);
        log("Gorvan guard: nie udało się uruchomić nasłuchu DNS na 127.0.0.1:" + std::to_string(m_settings.dnsPort)
            + ", ponowienie za " + std::to_string(static_cast<long long>(wait->count())) + " s.\n");
        std::optional<std::int64_t> version;
        {
            std::lock_guard guard(lock);
            if (currentPolicy)
                version = currentPolicy->policy().version;
        }
        if (version) {
            try {
                api().reportStatus(*version, false, 0, std::nullopt, creds.deviceToken);
            } catch (const std::exception&) {
            }
        }
        if (!sleepFor(*wait))
            return;
    }

    bool includeIPv6 = true;
    {
        std::lock_guard guard(lock);
        includeIPv6 = dnsIncludeIPv6;
    }
    while (!isCancelled()) {
        maintenancePass(includeIPv6);
        sleepFor(m_settings.timing.maintenanceInterval);
    }
}

void MacGuardDaemon::maintenancePass(bool includeIPv6)
{
    {
        std::lock_guard guard(lock);
        if (stopping)
            return;
    }
    onSystemQueue([this, includeIPv6] { applySystemDNSState(includeIPv6); });
    onSystemQueue([this] { maintainPacketFilter(); });
    syncWithServer();
    onSystemQueue([this, includeIPv6] { applySystemDNSState(includeIPv6); });
}

void MacGuardDaemon::installSignalHandlers()
{
    if (!m_settings.handleStopSignals)
        return;
    // The signals stay blocked in every thread (blockStopSignals before the
    // first thread), so that none is delivered asynchronously: this one thread
    // takes them with sigwait and runs the stop path, where locks may be
    // taken. Ignoring them instead would throw them away before sigwait.
    blockStopSignals();
    signalSources = {SIGTERM, SIGINT, SIGHUP};
    std::weak_ptr<MacGuardDaemon> weak = weak_from_this();
    std::thread([weak] {
        pthread_setname_np(pthread_self(), "GorvanGuardStop");
        const sigset_t set = stopSignalSet();
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0)
                continue;
            // A hang-up is no reload: it stops the guard like the others.
            if (const auto daemon = weak.lock())
                daemon->handleStopSignal();
        }
    }).detach();
}

void MacGuardDaemon::handleStopSignal()
{
    {
        // The system lock first: a change of the system under way finishes
        // before the guard is marked as stopping, and none starts after.
        std::lock_guard system(systemLock);
        std::lock_guard state(lock);
        stopping = true;
    }
    withdrawNetworkEnforcement();
    endGuardProcess(0);
}

void MacGuardDaemon::startIPCServer()
{
    const std::string path = m_settings.ipcSocketPath.value_or(root().resolve(ipc::guardSocketPath));
    const auto listener = openUnixListener(path);
    if (!listener) {
        log("Gorvan guard: nie udało się otworzyć gniazda IPC.\n");
        return;
    }
    std::weak_ptr<MacGuardDaemon> weak = weak_from_this();
    IPCServer::Config config = IPCServer::guardConfig([weak](const std::string& request) {
        const auto daemon = weak.lock();
        if (!daemon)
            throw std::runtime_error("the guard is gone");
        return daemon->handleIPCRequest(request);
    });
    if (m_settings.ipcPeerCheck)
        config.peerCheck = m_settings.ipcPeerCheck;
    m_ipcServer = std::make_unique<IPCServer>(*listener, std::move(config));
}

void MacGuardDaemon::screenTimeLoop()
{
    while (!isCancelled()) {
        {
            std::lock_guard guard(lock);
            if (stopping)
                return;
        }
        screenTimeTick(now(), uptime(), monotonic());
        sleepFor(m_settings.timing.screenTimeInterval);
    }
}

} // namespace gorvan
