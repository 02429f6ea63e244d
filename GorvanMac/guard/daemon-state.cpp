// The guard's state: construction with its outside effects, the policy, rule
// set and pause with the cache flushes they cause, the decision snapshot, the
// pending events and the state files read at start.

#include "guard/guard-daemon.h"

#include <cerrno>
#include <iterator>

#include <sys/eventfd.h>
#include <unistd.h>

#include "api/device-endpoints.h"
#include "guard-network/dns-query.h"
#include "guard-network/local-resolvers.h"
#include "guard-network/system-hardening.h"
#include "guard-network/system-tools.h"
#include "model/policy-coding.h"
#include "platform/clock.h"

namespace gorvan {

namespace {

// Any failure gives nullopt: a file readFileBytes cannot return, or a decode that throws. A
// damaged cache is then skipped rather than stopping the start.
template <class T>
std::optional<T> readStateFile(const std::string& path, std::size_t maxBytes)
{
    const auto bytes = MacSystemHardening::readFileBytes(path, maxBytes);
    if (!bytes)
        return std::nullopt;
    try {
        return PolicyCoding::decoder().decode<T>(std::string_view(*bytes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Only unset hooks get the system defaults; hooks the caller supplied stay as they are.
MacGuardDaemon::Settings completed(MacGuardDaemon::Settings settings)
{
    if (!settings.effectiveUserId)
        settings.effectiveUserId = [] { return ::geteuid(); };
    if (!settings.now)
        settings.now = [] { return nowTimestamp(); };
    if (!settings.uptime)
        settings.uptime = platform::systemUptime;
    if (!settings.monotonic)
        settings.monotonic = platform::monotonicSeconds;
    if (!settings.calendar)
        settings.calendar = [] { return Calendar::current(); };
    return settings;
}

std::shared_ptr<const MacAPIClient> serviceClient(const MacGuardDaemon::Settings& settings)
{
    if (settings.api)
        return settings.api;
    // The process-wide client lives as long as the process: not ours to delete.
    return std::shared_ptr<const MacAPIClient>(&MacAPIClient::shared(), [](const MacAPIClient*) {});
}

// Loops over partial writes and retries on EINTR. Any other error or a zero-byte write ends it
// silently, so a line can be cut short.
void writeToStandardError(std::string_view line)
{
    while (!line.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        line.remove_prefix(static_cast<size_t>(written));
    }
}

} // namespace

// Decoding errors give nullopt, as does a token that isGuardToken rejects.
std::optional<MacChildCredentials> decodeGuardCredentials(std::string_view bytes)
{
    try {
        MacChildCredentials credentials = PolicyCoding::decoder().decode<MacChildCredentials>(bytes);
        // The relay marker is the app's stand-in for a token: calls made with it
        // would come straight back to the guard.
        if (!DeviceEndpoints::isGuardToken(credentials.deviceToken))
            return std::nullopt;
        return credentials;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<MacChildCredentials> readGuardCredentials(const platform::RootPath& root)
{
    const auto bytes = MacSystemHardening::readFileBytes(root.resolve(MacGuardDaemon::credentialsFile),
                                                         MacSystemHardening::maxStateFileBytes);
    // The read is capped at maxStateFileBytes. A missing, oversized or undecodable file gives
    // nullopt.
    return bytes ? decodeGuardCredentials(*bytes) : std::nullopt;
}

// Other codes return false without resetting anything. Once the third revocation has been seen, it
// reports true once at least 50 seconds have passed since the first. Example: revocations at 0, 10
// and 20 give count 3, but 20 < 50, so false. A fourth at 55 gives 55 - 0 >= 50, so true.
bool MacGuardDaemon::RevocationTracker::record(const std::optional<std::string>& code, double now)
{
    if (code != "device_revoked")
        return false;
    if (!firstAt)
        firstAt = now;
    ++count;
    return count > 2 && now - *firstAt >= 50.0;
}

MacGuardDaemon::MacGuardDaemon(MacChildCredentials credentials)
    : MacGuardDaemon(std::move(credentials), Settings{})
{
}

MacGuardDaemon::MacGuardDaemon(MacChildCredentials credentials, Settings settings)
    : creds(std::move(credentials))
    , pinLockout(settings.root.resolve(MacPINLockoutStore::guardStatePath), [this] { return now(); },
          [this] { return uptime(); }, [this](std::string_view line) { log(line); })
    , policyCachePath(settings.root.resolve(policyCacheFile))
    , rulesCachePath(settings.root.resolve(rulesCacheFile))
    , screenTimePath(settings.root.resolve(screenTimeFile))
    , pauseStatePath(settings.root.resolve(pauseStateFile))
    , m_settings(completed(std::move(settings)))
    , m_api(serviceClient(m_settings))
    , m_ownServiceHosts(gorvan::ownServiceHosts({m_api->settings().origin, m_api->settings().legacyOrigin}))
    , m_systemQueue(m_settings.systemQueue ? *m_settings.systemQueue : systemQueue())
    , m_pinQueue(m_settings.pinQueue ? *m_settings.pinQueue : pinQueue())
    , m_pauseStateFile(pauseStatePath)
    , m_screenTimeFile(screenTimePath)
    , m_cancelEvent(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    // The screen-time day starts from the wall clock at construction.
    screenTime.day = dayKey(now());
    activityProbe = &MacGuardDaemon::isUserActive;
    // The answer cache and the DoH breaker both measure time with the uptime hook.
    answerCache = std::make_shared<MacDNSAnswerCache>(m_settings.uptime);
    dohBreaker = std::make_shared<MacDoHBreaker>(m_settings.uptime);

    // The query and report lambdas copy this shared pointer rather than capturing `this`, so each
    // keeps the client alive on its own.
    const std::shared_ptr<const MacAPIClient> client = m_api;
    const platform::RootPath rootPath = m_settings.root;
    dohQuery = [client](const std::string& token, ByteView query) { return client->dnsQuery(query, token); };
    fallbackQuery = cleanFallbackQuery(m_settings.upstream);
    streamFallbackQuery = cleanStreamFallbackQuery(m_settings.upstream);
    localResolverReader = systemResolverReader(rootPath);
    localQuery = localResolverQuery(m_settings.upstream);
    // Runs only as root. It flushes the directory-service cache first, then sends HUP to
    // mDNSResponder, with both tools resolved under the root.
    flushSystemDNSCache = [this] {
        if (!isRoot())
            return;
        runProcess(root().resolve("/usr/bin/dscacheutil"), {"-flushcache"});
        runProcess(root().resolve("/usr/bin/killall"), {"-HUP", "mDNSResponder"});
    };
    globalDNSReader = [rootPath] { return globalDNSServers(rootPath); };
    unpairAction = [this] { unpairCleanup(); };
    serverUnpair = [client](const std::string& token) { return client->removeDevice(token); };
    serverPause = [client](const std::string& token, std::optional<Timestamp> until) {
        return client->reportPause(until, token);
    };
    // onSystemQueue waits for each job, so the three steps run in order: DNS state, packet filter,
    // then hosts. includeIPv6 is read under the state lock and applied outside it.
    pauseSystemChange = [](MacGuardDaemon& daemon) {
        daemon.onSystemQueue([&daemon] {
            bool includeIPv6 = true;
            {
                std::lock_guard guard(daemon.lock);
                includeIPv6 = daemon.dnsIncludeIPv6;
            }
            daemon.applySystemDNSState(includeIPv6);
        });
        daemon.onSystemQueue([&daemon] { daemon.maintainPacketFilter(); });
        daemon.onSystemQueue([&daemon] { daemon.refreshHostsIfRunning(); });
    };
    tamperReport = [client](const std::string& token, const std::string& kind) { client->reportTamper(kind, token); };
}

MacGuardDaemon::~MacGuardDaemon()
{
    // Cancelling first wakes sleepers and signals the event descriptor so the threads can wind
    // down.
    cancel();
    // The listeners' workers answer through this guard: they end first.
    std::unique_ptr<MacDNSListeners> listeners;
    {
        std::lock_guard guard(lock);
        // Swapped out under the lock, destroyed outside it, so the workers can still take the lock
        // while ending.
        listeners.swap(m_dnsListeners);
    }
    listeners.reset();
    m_ipcServer.reset();
    std::vector<OwnedThread> threads;
    {
        std::lock_guard guard(m_threadsMutex);
        threads.swap(m_threads);
    }
    for (OwnedThread& owned : threads) {
        // A thread cannot join itself, so the one running this destructor is detached instead.
        if (owned.thread.get_id() == std::this_thread::get_id())
            owned.thread.detach();
        else if (owned.thread.joinable())
            owned.thread.join();
    }
    // eventfd gives -1 on failure, and that value is never closed.
    if (m_cancelEvent >= 0)
        ::close(m_cancelEvent);
}

std::shared_ptr<MacGuardDaemon> MacGuardDaemon::create(MacChildCredentials credentials)
{
    return create(std::move(credentials), Settings{});
}

std::shared_ptr<MacGuardDaemon> MacGuardDaemon::create(MacChildCredentials credentials, Settings settings)
{
    return std::make_shared<MacGuardDaemon>(std::move(credentials), std::move(settings));
}

void MacGuardDaemon::log(std::string_view line) const
{
    if (m_settings.log)
        m_settings.log(line);
    else
        writeToStandardError(line);
}

// The comparison runs again after preparing because another call may have replaced currentPolicy
// in between. The forced-lock copy is dropped whenever this point is reached. Both caches are
// flushed only on a real change. Two absent policies count as equal and return early.
void MacGuardDaemon::setPolicy(std::optional<Policy> policy)
{
    // Indexing a policy costs far more than comparing it, so an unchanged
    // policy is recognised before anything is built.
    {
        std::lock_guard guard(lock);
        const bool same = currentPolicy ? (policy && currentPolicy->policy() == *policy) : !policy;
        if (same)
            return;
    }
    std::shared_ptr<const PreparedPolicy> prepared =
        policy ? std::make_shared<const PreparedPolicy>(std::move(*policy)) : nullptr;
    bool changed = false;
    {
        std::lock_guard guard(lock);
        changed = currentPolicy ? !(prepared && currentPolicy->policy() == prepared->policy()) : prepared != nullptr;
        currentPolicy = std::move(prepared);
        m_lockForcedSource.reset();
        m_lockForced.reset();
    }
    if (changed)
        flushBothCaches();
}

// Same pattern as setPolicy, but a rule change empties only the guard's answer cache, not the
// system DNS cache.
void MacGuardDaemon::setRules(std::optional<DynamicRules> rules)
{
    {
        std::lock_guard guard(lock);
        const bool same = currentRules ? (rules && currentRules->rules() == *rules) : !rules;
        if (same)
            return;
    }
    std::shared_ptr<const PreparedRules> prepared =
        rules ? std::make_shared<const PreparedRules>(std::move(*rules)) : nullptr;
    bool changed = false;
    {
        std::lock_guard guard(lock);
        changed = currentRules ? !(prepared && currentRules->rules() == prepared->rules()) : prepared != nullptr;
        currentRules = std::move(prepared);
    }
    if (changed)
        emptyAnswerCache();
}

// Returns whether the pause changed. The ticket is taken in the same critical section as the
// change. A failed write is ignored: the in-memory pause still changes and true is returned.
bool MacGuardDaemon::setPause(const MacProtectionPause& newPause)
{
    bool changed = false;
    std::uint64_t ticket = 0;
    {
        std::lock_guard guard(lock);
        changed = !(pause == newPause);
        pause = newPause;
        if (changed)
            ticket = m_pauseStateFile.ticket();
    }
    if (!changed)
        return false;
    emptyAnswerCache();
    try {
        m_pauseStateFile.write(ticket, PolicyCoding::encoder().encode(newPause));
    } catch (const std::exception&) {
    }
    return true;
}

// The policy changes only when the screen limit lock is on and the stored policy does not already
// have lockNow active. The copy then has lockNow forced, while storedPolicy keeps the real one. A
// cached copy is reused when it was made from this same policy. Otherwise one is built outside the
// lock.
MacGuardDaemon::DecisionSnapshot MacGuardDaemon::decisionSnapshot()
{
    DecisionSnapshot snapshot;
    {
        std::lock_guard guard(lock);
        snapshot.policy = currentPolicy;
        snapshot.rules = currentRules;
        if (!screenLimitLocked || !snapshot.policy || snapshot.policy->policy().lockNow.active)
            return snapshot;
        snapshot.lockForced = true;
        snapshot.storedPolicy = snapshot.policy;
        if (m_lockForcedSource == snapshot.policy) {
            snapshot.policy = m_lockForced;
            return snapshot;
        }
    }
    snapshot.policy = lockForcedPolicy(snapshot.policy);
    return snapshot;
}

// Needs a non-null policy, as decisionSnapshot ensures. The copy is cached only if currentPolicy
// is still the one it was made from. Otherwise it is returned but not kept.
std::shared_ptr<const PreparedPolicy> MacGuardDaemon::lockForcedPolicy(const std::shared_ptr<const PreparedPolicy>& policy)
{
    // Made once per policy and limit lock, outside the state lock: queries go
    // on with the stored snapshot meanwhile.
    Policy forced = policy->policy();
    forced.lockNow.active = true;
    auto prepared = std::make_shared<const PreparedPolicy>(std::move(forced));
    std::lock_guard guard(lock);
    if (currentPolicy == policy) {
        m_lockForcedSource = policy;
        m_lockForced = prepared;
    }
    return prepared;
}

bool MacGuardDaemon::isPauseActive(Timestamp date, double mono)
{
    Timestamp trusted;
    {
        std::lock_guard guard(lock);
        trusted = trustedClock.trustedNow(date, mono);
    }
    MacProtectionPause current;
    {
        std::lock_guard guard(lock);
        current = pause;
    }
    // The end time is strict: a pause ending exactly at the trusted time is no longer active.
    return current.active && (!current.until || *current.until > trusted);
}

std::vector<Json> MacGuardDaemon::drainPendingEvents()
{
    std::vector<Json> events;
    std::lock_guard guard(lock);
    // The swap leaves the pending list empty for the next events.
    events.swap(pendingEvents);
    return events;
}

void MacGuardDaemon::loadCachedState(Timestamp date)
{
    // The caches hold what the service sent: they may be as large as an
    // answer its client takes, and no larger.
    const std::size_t maxCacheBytes = m_api->settings().session.maxBodyBytes;
    // Going through setPolicy and setRules means loaded state flushes the caches like any other
    // change.
    if (auto policy = readStateFile<Policy>(policyCachePath, maxCacheBytes))
        setPolicy(std::move(*policy));
    if (auto rules = readStateFile<DynamicRules>(rulesCachePath, maxCacheBytes))
        setRules(std::move(*rules));
    if (auto cachedPause = readStateFile<MacProtectionPause>(pauseStatePath, MacSystemHardening::maxStateFileBytes)) {
        // The pause is set directly: no cache flush and no write back to its file.
        std::lock_guard guard(lock);
        pause = std::move(*cachedPause);
    }
    loadCachedScreenTime(date);
}

void MacGuardDaemon::emptyAnswerCache()
{
    if (answerCache)
        answerCache->removeAll();
}

void MacGuardDaemon::flushBothCaches()
{
    emptyAnswerCache();
    if (flushSystemDNSCache)
        flushSystemDNSCache();
}

// sync waits for the work, so capturing it by reference stays valid. Every exception from the work
// is swallowed.
void MacGuardDaemon::onSystemQueue(const std::function<void()>& work)
{
    m_systemQueue.sync([&work] {
        try {
            work();
        } catch (...) {
        }
    });
}

void MacGuardDaemon::startTask(std::function<void()> work)
{
    startThread(std::move(work));
}

void MacGuardDaemon::startThread(std::function<void()> body)
{
    // The shared flag is set after the body ends, even when the body throws. Finished threads are
    // then joined the next time a thread starts.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard guard(m_threadsMutex);
    // Tasks come and go for the life of the guard: the finished ones are
    // joined here rather than kept.
    std::erase_if(m_threads, [](OwnedThread& owned) {
        if (!owned.done->load())
            return false;
        owned.thread.join();
        return true;
    });
    m_threads.push_back({std::thread([body = std::move(body), done] {
        try {
            body();
        } catch (...) {
        }
        done->store(true);
    }), done});
}

void MacGuardDaemon::cancel()
{
    // The stop request ends sleepFor waits, and writing 1 to the eventfd wakes anything polling
    // it.
    m_cancel.request_stop();
    if (m_cancelEvent >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(m_cancelEvent, &one, sizeof one);
    }
    {
        // Taking and dropping the mutex before notifying means no sleeper can sit between its
        // check and its wait when the notification goes out.
        std::lock_guard guard(m_sleepMutex);
    }
    m_sleep.notify_all();
}

bool MacGuardDaemon::sleepFor(Seconds duration)
{
    // Capped at a year so the conversion to nanoseconds stays in range.
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::min(duration, Seconds(std::chrono::hours(24 * 365))));
    std::unique_lock guard(m_sleepMutex);
    // The predicate is always false, so only a stop request or the timeout ends the wait. The
    // result is true after a full sleep and false once cancelled.
    m_sleep.wait_for(guard, m_cancel.get_token(), wait, [] { return false; });
    return !m_cancel.stop_requested();
}

} // namespace gorvan
