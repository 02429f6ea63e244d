#pragma once

// The guard's one state object, shared by every thread of the guard: the
// pairing, the policy and rule set in force, the pause, screen time, counters
// and flags, the pending activity events, and the outside effects as function
// values that tests replace.
//
// Locks: `lock` (the state lock) guards the fields marked "state lock" and is
// held only for a copy or an assignment, never across a tool run, a file
// write, a sleep or a network exchange. `systemLock` is held for the whole of
// one change of the system and is always taken before `lock`. `pinLock`
// serialises PIN checks and is never held together with the other two. The
// answer cache and the relay breaker have locks of their own, taken without
// the state lock.
//
// The member functions live in one file per concern, all under guard/:
// daemon-state.cpp (state, caches, state files), daemon-run.cpp (main routine,
// signals, IPC server), server-sync.cpp (sync pass and revocation),
// screen-time-daemon.cpp (screen time and the trusted clock), ipc-handler.cpp
// (the app's requests), provisioning.cpp (waiting for credentials),
// clean-up.cpp (unpair and revocation clean-ups), daemon-dns.cpp
// (the DNS service: listeners, the answer to a query, forwarding),
// daemon-system-dns.cpp (the system DNS and its watchdog) and
// daemon-system-changes.cpp (hosts block, packet filter, browser policies).
// The mechanisms they call are in guard-network/, which knows nothing of
// this object.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "GorvanMacSettings.h"
#include "api/api-client.h"
#include "api/api-models.h"
#include "filtering/dns-packet.h"
#include "filtering/dns-rule-engine.h"
#include "filtering/dynamic-rules.h"
#include "guard-network/answer-cache.h"
#include "guard-network/dns-listeners.h"
#include "guard-network/doh-breaker.h"
#include "guard-network/doh-result.h"
#include "guard-network/packet-filter.h"
#include "guard-network/system-dns.h"
#include "guard-network/upstream.h"
#include "guard/ipc-transport.h"
#include "guard/pin-lockout-store.h"
#include "guard/screen-time-state.h"
#include "guard/serial-queue.h"
#include "guard/state-file.h"
#include "model/calendar.h"
#include "model/json-read.h"
#include "model/policy.h"
#include "model/timestamp.h"
#include "platform/root-path.h"

namespace gorvan {

class IPCServer;

class MacGuardDaemon : public std::enable_shared_from_this<MacGuardDaemon> {
public:
    using Bytes = DNSPacket::Bytes;
    using ByteView = DNSPacket::ByteView;
    using Seconds = std::chrono::duration<double>;

    // The guard's state directory and its files, as absolute paths of the
    // original platform; the guard resolves them under its root prefix.
    static constexpr std::string_view stateDirectory = "/Library/Application Support/Gorvan";
    static constexpr std::string_view credentialsFile = "/Library/Application Support/Gorvan/credentials.json";
    static constexpr std::string_view pendingDigestFile =
        "/Library/Application Support/Gorvan/pending-credentials.sha256";
    static constexpr std::string_view pinLockoutFile = "/Library/Application Support/Gorvan/pin-lockout.json";
    static constexpr std::string_view policyCacheFile = "/Library/Application Support/Gorvan/policy-cache.json";
    static constexpr std::string_view rulesCacheFile = "/Library/Application Support/Gorvan/rules-cache.json";
    static constexpr std::string_view screenTimeFile = "/Library/Application Support/Gorvan/screen-time.json";
    static constexpr std::string_view pauseStateFile = "/Library/Application Support/Gorvan/pause-state.json";

    // At most this many activity events wait for upload.
    static constexpr std::size_t maxPendingEvents = 100;

    // The service's "device_revoked" answers since the last good policy fetch.
    struct RevocationTracker {
        std::int64_t count = 0;
        std::optional<double> firstAt; // uptime seconds; absent while count is 0

        // Counts a 401 answer with the service's error code at uptime `now`;
        // true when the revocation is confirmed: the third or a later
        // "device_revoked" at least 50 seconds after the first.
        bool record(const std::optional<std::string>& code, double now);

        bool operator==(const RevocationTracker&) const = default;
    };

    // What every DNS decision reads: the policy and the rule set in force,
    // each prepared once when it was set, shared rather than copied. While the
    // screen-time limit is reached the policy's lock-now is forced on.
    struct DecisionSnapshot {
        std::shared_ptr<const PreparedPolicy> policy;
        std::shared_ptr<const PreparedRules> rules;
        // The lock-now of `policy` was switched on by the screen-time limit.
        bool lockForced = false;
        // With lockForced: the policy as stored, lock-now off, so that a block
        // can be told apart from one the limit alone causes.
        std::shared_ptr<const PreparedPolicy> storedPolicy;
    };

    // Screen-time numbers for the status reports.
    using ScreenTimeStatus = MacScreenTimeStatus;

    // How long the guard's loops wait. The defaults are the product's.
    struct Timing {
        Seconds maintenanceInterval{25.0};
        Seconds screenTimeInterval{30.0};
        // The DNS listener retry: the first wait, doubled after each further
        // failure up to the longest.
        Seconds listenerRetryFirst{5.0};
        Seconds listenerRetryLongest{300.0};
        // How long after the digest file was written a guard without
        // credentials takes them.
        Seconds provisioningWindow{300.0};
    };

    // Everything the guard takes from its surroundings. The defaults are the
    // product's: the real root, port 53, the shared service client, the real
    // clocks, the effective user id and standard error.
    struct Settings {
        platform::RootPath root{"/"};
        // The DNS listeners' port on both loopback addresses; 0 picks a free
        // one (tests).
        std::uint16_t dnsPort = 53;
        // The clean fallback resolver and the port of the network's own
        // resolvers; tests point them at fake resolvers on loopback.
        UpstreamSettings upstream;
        // The name browsers ask before using their own DNS-over-HTTPS.
        std::string dohCanaryDomain{settings::dohCanaryDomain};
        // The operating system's captive-portal probe.
        std::string captivePortalHost{settings::captivePortalHost};
        // The service client; null: MacAPIClient::shared().
        std::shared_ptr<const MacAPIClient> api;
        // A file-system path; absent: the guard socket under the root.
        std::optional<std::string> ipcSocketPath;
        // Who the guard runs as: every system change is made only as root.
        std::function<uid_t()> effectiveUserId;
        // The check of every IPC peer; empty: the peer must run our executable.
        IPCPeerCheck ipcPeerCheck;
        // The current date (the system clock).
        std::function<Timestamp()> now;
        // Seconds awake since boot (lockouts, windows, screen-time deltas).
        std::function<double()> uptime;
        // Seconds since boot counting sleep (the trusted clock).
        std::function<double()> monotonic;
        // The machine's calendar, in which schedules are read.
        std::function<Calendar()> calendar;
        // Receives each whole log line; empty: standard error.
        std::function<void(std::string_view line)> log;
        // Whether run() takes SIGTERM, SIGINT and SIGHUP. They must be blocked
        // in every thread before any thread starts (see blockStopSignals).
        bool handleStopSignals = true;
        // The serial queues; null: the process's own.
        SerialQueue* systemQueue = nullptr;
        SerialQueue* pinQueue = nullptr;
        Timing timing;
    };

    explicit MacGuardDaemon(MacChildCredentials credentials);
    MacGuardDaemon(MacChildCredentials credentials, Settings settings);
    ~MacGuardDaemon();
    MacGuardDaemon(const MacGuardDaemon&) = delete;
    MacGuardDaemon& operator=(const MacGuardDaemon&) = delete;

    // Built shared, so that threads and handlers can hold it weakly.
    static std::shared_ptr<MacGuardDaemon> create(MacChildCredentials credentials);
    static std::shared_ptr<MacGuardDaemon> create(MacChildCredentials credentials, Settings settings);

    // ---- Fields, in the order of the guard's state ----

    const MacChildCredentials creds;
    std::mutex lock;    // the state lock
    std::mutex pinLock; // PIN checks, on the PIN queue
    std::shared_ptr<const PreparedPolicy> currentPolicy; // state lock; null: none yet
    std::shared_ptr<const PreparedRules> currentRules;   // state lock; null: none yet
    std::vector<Json> pendingEvents;                     // state lock; at most maxPendingEvents
    bool dnsListening = false;                           // state lock
    bool stopping = false;       // state lock, set with systemLock held too; never cleared
    std::mutex systemLock;       // one whole change of the system; before `lock`
    std::optional<MacSystemHardening::PacketFilterResult> pfState; // state lock
    std::vector<int> signalSources; // the stop signals taken, set once at start
    MacPINLockoutStore pinLockout;  // its own file; used under pinLock
    const std::string policyCachePath;
    const std::string rulesCachePath;
    const std::string screenTimePath;
    MacScreenTime screenTime;       // state lock
    bool screenLimitLocked = false; // state lock
    const std::string pauseStatePath;
    MacProtectionPause pause = MacProtectionPause::inactive; // state lock
    bool pausedSystemApplied = false;                        // state lock
    bool dnsIncludeIPv6 = true;                              // state lock
    MacTrustedClock trustedClock;                            // state lock
    std::function<bool()> activityProbe;
    std::shared_ptr<MacDNSAnswerCache> answerCache; // its own lock
    std::shared_ptr<MacDoHBreaker> dohBreaker;      // its own lock
    RevocationTracker revocation;                   // state lock
    std::set<std::string> guardDNSServices;         // systemLock
    std::set<std::string> restoringDNSServices;     // systemLock
    std::vector<double> dnsTamperTimes;             // systemLock
    std::optional<double> lastDNSTamperReportAt;    // systemLock
    bool tcpListening = false;                      // state lock
    // The UDP queries in flight and the open TCP connections are counted by
    // the listeners themselves: inFlightQueries() and tcpConnections().

    // Outside effects; every caller passes the device token from `creds`.
    DoHQuery dohQuery;
    UpstreamQuery fallbackQuery;
    UpstreamQuery streamFallbackQuery;
    LocalResolverReader localResolverReader;
    LocalQuery localQuery;
    std::function<void()> flushSystemDNSCache;

    std::optional<bool> scheduleLocked; // state lock; absent until first evaluated

    std::function<std::optional<std::vector<std::string>>()> globalDNSReader;
    std::function<void()> unpairAction;
    std::function<bool(const std::string& deviceToken)> serverUnpair;
    std::function<std::optional<MacProtectionPause>(const std::string& deviceToken, std::optional<Timestamp> until)>
        serverPause;
    std::function<void(MacGuardDaemon&)> pauseSystemChange;
    std::function<void(const std::string& deviceToken, const std::string& kind)> tamperReport;

    const double tcpMessageTimeout = 5.0;
    const double tcpConnectionTimeout = 30.0;

    // ---- State (guard/daemon-state.cpp) ----

    // Replaces the policy; a change empties the answer cache and flushes the
    // system's DNS cache.
    void setPolicy(std::optional<Policy> policy);
    // Replaces the rule set; a change empties the answer cache.
    void setRules(std::optional<DynamicRules> rules);
    // Replaces the pause; a change empties the answer cache and rewrites
    // "pause-state.json". True when it changed: the caller then runs
    // pauseSystemChange.
    bool setPause(const MacProtectionPause& newPause);
    DecisionSnapshot decisionSnapshot();
    // Whether a pause is in force at the trusted time (the clock advances).
    bool isPauseActive(Timestamp date, double mono);
    std::vector<Json> drainPendingEvents();
    // Reads the state files once at start; a file that cannot be read is skipped.
    void loadCachedState(Timestamp date);

    // Emptying the answer cache; flushing both caches adds the system's DNS
    // cache. Never with the state lock held.
    void emptyAnswerCache();
    void flushBothCaches();

    // Runs the work on the system queue and waits for it; never on that queue.
    void onSystemQueue(const std::function<void()>& work);
    // Starts the work on a thread of its own (a "task"); the guard joins it
    // when it goes.
    void startTask(std::function<void()> work);

    // ---- Main routine (guard/daemon-run.cpp) ----

    // The main routine: signals, cached state, IPC server, screen-time task,
    // DNS listeners with their retry, then the maintenance loop. Returns only
    // after cancel().
    void run();
    // One pass of the maintenance loop, unless stopping: the system DNS, the
    // packet filter, the sync with the service, and the system DNS again, so
    // that a change made while the service answered slowly waits no longer
    // than the pass.
    void maintenancePass(bool includeIPv6);
    // Ends run() and every loop of the guard at their next wait. Tests use
    // it; the product never cancels.
    void cancel();
    bool isCancelled() const { return m_cancel.stop_requested(); }
    // Sleeps, waking early when cancelled; false when cancelled.
    bool sleepFor(Seconds duration);
    // A descriptor that becomes readable when the guard is cancelled, for
    // loops that poll sockets.
    int cancelDescriptor() const { return m_cancelEvent; }

    void installSignalHandlers();
    // The stop path: stopping set under both locks (a system change under way
    // finishes first), network enforcement withdrawn, process ended with 0.
    [[noreturn]] void handleStopSignal();
    void startIPCServer();
    void screenTimeLoop();
    // The wait after `previous` in the listener retry: the first one, then
    // doubled, never above the longest.
    static Seconds nextListenerRetryWait(std::optional<Seconds> previous, const Timing& timing);

    // Blocks SIGTERM, SIGINT and SIGHUP in the calling thread, so that the
    // threads it starts inherit the mask and one thread takes them with
    // sigwait. Call it before any thread of the process starts.
    static void blockStopSignals();

    // ---- Sync with the service (guard/server-sync.cpp) ----

    void syncWithServer();

    // ---- Screen time (guard/screen-time-daemon.cpp) ----

    // One tick of the screen-time task: the activity probe, the counter at
    // the trusted date, the limit lock and the schedule lock.
    void screenTimeTick(Timestamp date, double uptime, double mono);
    void updateScheduleLock(Timestamp trustedDate);
    void applyScreenLimits(std::optional<std::int64_t> dailyMinutes, std::optional<std::int64_t> weekendMinutes,
        Timestamp date, double mono);
    void applyStatusAnswer(std::optional<std::int64_t> serverMinutes, std::optional<Timestamp> serverDate,
        Timestamp date, double mono);
    ScreenTimeStatus screenTimeStatus(Timestamp date, double mono);
    // Step 4 of loadCachedState: reads and installs "screen-time.json".
    void loadCachedScreenTime(Timestamp date);
    // The default activityProbe: systemd-logind's console sessions.
    static bool isUserActive();

    // ---- IPC requests (guard/ipc-handler.cpp) ----

    // The guard's answer to one request of the desktop app: "status",
    // "unpair", "pause" or "api". An accepted unpair comes back with
    // unpairAction, a pause that changed the guard with a task running
    // pauseSystemChange, each to run once the reply has gone out.
    IPCReply handleIPCRequest(const std::string& request);
    // The 14 keys of the status reply.
    Json statusReply();
    // The PIN step of unpair and pause, one attempt at a time on the PIN
    // queue under pinLock: absent when the PIN is right, else the reply.
    std::optional<Json> verifyPinSerialized(const Json& request);

    // ---- Clean-ups (guard/clean-up.cpp) ----

    // The default unpairAction: the clean-up sequence, then the guard's job
    // unloaded and the process ended.
    [[noreturn]] void unpairCleanup();
    // After a confirmed revocation: `stopping` set, the clean-up sequence, the
    // app bundle deleted, the job unloaded, the process ended. Returns only
    // when not root or already stopping.
    void revocationCleanup();

    // ---- Provisioning (guard/provisioning.cpp) ----

    // The guard without credentials: serves only "provision" until the
    // window after the digest file's time closes, then ends (launchd brings
    // it back paired) or removes itself. Never returns.
    [[noreturn]] static void waitForProvisioning(const Settings& settings);

    // ---- DNS service (guard-network/dns-query.cpp, guard-network/daemon-dns-listeners.cpp) ----

    // Starts the DNS listeners on the guard's port and runs the system
    // enforcement once; false (after withdrawing from the system) when
    // 127.0.0.1 cannot be bound.
    bool startDNSListeners();
    // The reply to one query as a listener received it; absent: no reply.
    std::optional<Bytes> handleQuery(ByteView query);
    // handleQuery for a receiving thread, which must not wait: the reply when
    // it needs no other server (a block, a rewrite, a cached answer), else
    // deferred, with nothing recorded, and the rest of handleQuery to finish
    // on a worker with the parsed question and the verdict taken here.
    ImmediateAnswer answerQueryAtOnce(ByteView query);
    // Queues one activity event for upload, unless maxPendingEvents wait.
    void recordDNSEvent(const std::string& name, const std::string& category, const std::string& action,
        const std::optional<std::string>& serviceId);
    // The answer for a name the rules let through, from the cache, the
    // network's resolvers, the relay or the clean resolver.
    std::optional<Bytes> resolveUpstream(ByteView query, const DNSPacket::Query& parsed);
    // resolveUpstream for a query whose cache lookup has just missed.
    std::optional<Bytes> resolvePastCache(ByteView query, const DNSPacket::Query& parsed);
    std::optional<Bytes> forwardCleanDNS(ByteView query) const;
    std::optional<Bytes> forwardCleanDNSOverTCP(ByteView query) const;
    std::optional<Bytes> forwardLocalDNS(ByteView query, const std::vector<std::string>& servers) const;
    // The service's own host names, lower case, worked out once at construction.
    const std::vector<std::string>& ownServiceHosts() const { return m_ownServiceHosts; }
    // What the running listeners count; 0 before they start.
    int inFlightQueries();
    int tcpConnections();
    // The port the listeners serve; 0 before they start.
    std::uint16_t dnsListenerPort();

    // ---- System DNS (guard-network/daemon-system-dns.cpp) ----

    // Points every network service at the guard, backing up what each used
    // before, and undoes foreign changes; while a pause is in force, gives the
    // system back once per pause instead. Only as root, not once stopping.
    void applySystemDNSState(bool includeIPv6);
    // With systemLock held: backs up new services, runs the watchdog and sets
    // every service that is not on the guard's servers.
    void takeOverSystemDNS(bool includeIPv6);
    // With systemLock held: updates the watchdog's fields from the services'
    // current servers (uptime `now`), logs and reports tampering, and gives
    // the take-over commands.
    std::vector<DNSCommand> watchSystemDNS(const std::vector<std::string>& services, const DNSServerMap& current,
        bool includeIPv6, double now);
    // The full enforcement pass: hosts block, system DNS, packet filter,
    // browser policies.
    void applySystemEnforcement(bool includeIPv6);
    // Removes the packet filter and gives every service its servers back. The
    // stop path runs it after marking the guard as stopping, so unlike every
    // other system change it does not look at `stopping`.
    void withdrawNetworkEnforcement();
    // Whether the machine's effective DNS servers are the guard's; true when
    // they cannot be read.
    bool systemDNSPointsToGuard();

    // ---- Hosts block, packet filter, browser policies (guard-network/hosts-block.cpp,
    //      guard-network/packet-filter.cpp, guard-network/browser-policies.cpp) ----

    // Brings "/etc/hosts" in line with the policy, the rule set and the pause.
    // The caller holds systemLock, runs as root and is not stopping.
    void refreshHostsBlock();
    // refreshHostsBlock as one system change: as root, under systemLock,
    // unless stopping.
    void refreshHostsIfRunning();
    // One packet-filter upkeep pass, as one system change: as root, under
    // systemLock, unless stopping or a pause is in force. Stores the outcome
    // in pfState and logs each change of it.
    void maintainPacketFilter();
    // The browser policies for the policy in force (bypass blocking on while
    // there is none); nothing unless root. The caller holds systemLock and is
    // not stopping.
    void applyBrowserPolicies();
    // After a policy fetch: the hosts block, then the browser policies for
    // `policy`, each as a system change of its own.
    void applyPolicyToSystem(const Policy& policy);

    // ---- Surroundings ----

    const Settings& settings() const { return m_settings; }
    const platform::RootPath& root() const { return m_settings.root; }
    const MacAPIClient& api() const { return *m_api; }
    bool isRoot() const { return m_settings.effectiveUserId() == 0; }
    Timestamp now() const { return m_settings.now(); }
    double uptime() const { return m_settings.uptime(); }
    double monotonic() const { return m_settings.monotonic(); }
    // Writes one whole line ("Gorvan guard: ...\n") to the guard's log.
    void log(std::string_view line) const;

private:
    // handleQuery; without mayWait, deferred instead of asking another server.
    ImmediateAnswer answerQuery(ByteView query, bool mayWait);
    IPCReply unpairRequest(const Json& request);
    IPCReply pauseRequest(const Json& request);
    Json relayRequest(const Json& request);
    // A "pin_failed" tamper report, sent without waiting for it.
    void reportPinFailure();

    // Starts a thread of the guard's own (a task, a loop); the guard joins
    // it when it goes. An exception ends only that thread.
    void startThread(std::function<void()> body);
    std::shared_ptr<const PreparedPolicy> lockForcedPolicy(const std::shared_ptr<const PreparedPolicy>& policy);
    // The machine's calendar for DNS decisions, read again at most once a
    // second: building one costs an allocation that every query would pay.
    // Valid on the calling thread until its next call.
    const Calendar& queryCalendar();
    // After a change of the screen-time counter, outside the state lock:
    // flushes both caches when the limit lock changed, then writes the
    // counter with the ticket taken under the lock.
    void afterCounterChange(const MacScreenTimeFields::CounterChange& change, std::uint64_t ticket);

    Settings m_settings;
    std::shared_ptr<const MacAPIClient> m_api;
    const std::vector<std::string> m_ownServiceHosts;
    // Set once by the first successful startDNSListeners (state lock); its
    // handlers reach this guard, so it goes first when the guard goes.
    std::unique_ptr<MacDNSListeners> m_dnsListeners;
    struct CalendarReading {
        Calendar calendar;
        std::chrono::steady_clock::time_point readAt;
    };
    std::atomic<std::shared_ptr<const CalendarReading>> m_queryCalendar;
    // Tells this guard from an earlier one at the same address, for readings
    // that threads keep for themselves.
    static inline std::atomic<std::uint64_t> s_generations{0};
    const std::uint64_t m_generation = ++s_generations;
    SerialQueue& m_systemQueue;
    SerialQueue& m_pinQueue;

    // The copy of the current policy with lock-now forced on, made the first
    // time a snapshot needs it (state lock).
    std::shared_ptr<const PreparedPolicy> m_lockForcedSource;
    std::shared_ptr<const PreparedPolicy> m_lockForced;

    StateFileWriter m_pauseStateFile;
    StateFileWriter m_screenTimeFile;

    std::stop_source m_cancel;
    int m_cancelEvent = -1;
    std::mutex m_sleepMutex;
    std::condition_variable_any m_sleep;

    struct OwnedThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex m_threadsMutex;
    std::vector<OwnedThread> m_threads;
    std::unique_ptr<IPCServer> m_ipcServer;
};

// Decodes "credentials.json" bytes with the plain JSON decoder; absent when
// they do not decode, or when the token is not one the guard may use (empty,
// or the app's relay marker).
std::optional<MacChildCredentials> decodeGuardCredentials(std::string_view bytes);

// The credentials in "credentials.json" under `root`; absent when the file is
// missing or cannot be read (anything but a regular file of sensible size), or
// its bytes do not decode as above.
std::optional<MacChildCredentials> readGuardCredentials(const platform::RootPath& root);

} // namespace gorvan
