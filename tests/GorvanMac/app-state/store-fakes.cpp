/*
 * Holds the out-of-line parts of the fakes and the harness that builds a MacAppStore on them. A
 * gate resumes parked coroutines on the caller's stack, so a release runs the store on to its next
 * wait before it returns. The harness hands shared fakes to the store and, at its end, destroys
 * the store before opening every gate. The free functions build fixed test data.
 */
#include "store-fakes.h"

#include <QCoreApplication>

namespace gorvan::testing {

bool CallGate::releaseOne()
{
    if (m_waiting.empty())
        return false;
    // The handle is taken off the queue before it is resumed. The resumed coroutine may park on
    // this same gate again, and that new entry must go to the back.
    const auto next = m_waiting.front();
    m_waiting.pop_front();
    next.resume();
    return true;
}

void CallGate::releaseAll()
{
    // Also releases calls that begin waiting on this gate while the loop runs.
    while (releaseOne()) {
    }
}

QCoro::Task<> FakeSleeper::sleep(std::chrono::milliseconds duration)
{
    sleeps.push_back(duration);
    // Only the poll period waits on the shared gate that advance() opens. Every other length waits
    // on its own timer, which lets the wait end at once unless a test holds it.
    if (duration == MacAppStore::pollPeriod)
        co_await gate.wait();
    else
        co_await timer(duration).wait();
}

std::vector<CallGate*> FakeServiceLink::gates()
{
    // The harness destructor opens these gates. A FakeCall left off this list would keep a held
    // call suspended after the test ends.
    return {&policy.gate, &pride.gate, &ackPraise.gate, &children.gate, &alerts.gate, &logout.gate,
        &notification.gate, &notificationSeen.gate, &signIn.gate, &account.gate, &newChild.gate, &pairingCode.gate,
        &lock.gate, &unlock.gate, &unpairDevice.gate, &sendPraise.gate, &age.gate, &claim.gate, &request.gate,
        &mission.gate, &location.gate};
}

std::unique_ptr<OverlayWindow> FakeWindowHost::createShieldWindow(const ScreenRect& frame)
{
    log.push_back("shield:create");
    auto window = std::make_unique<Window>(*this, "shield", frame);
    // The store owns the returned window. The host keeps only a raw pointer to it, so tests can
    // read its visibility.
    shield = window.get();
    return window;
}

std::unique_ptr<OverlayWindow> FakeWindowHost::createPraiseWindow(const ScreenRect& frame)
{
    log.push_back("praise:create");
    auto window = std::make_unique<Window>(*this, "praise", frame);
    praise = window.get();
    return window;
}

StoreHarness::StoreHarness()
    : defaults(std::make_shared<platform::JsonFileDefaults>(dir.file("defaults.json")))
    , m_accounts(*secrets, *defaults)
{
}

StoreHarness::~StoreHarness()
{
    // The store goes first; whatever still waits then finds it gone and ends.
    store.reset();
    std::vector<CallGate*> gates = service->gates();
    gates.insert(gates.end(), {&guard->statusCall.gate, &guard->pauseCall.gate, &guard->unpairCall.gate,
                                  &setup->preflight.gate, &setup->install.gate, &setup->uninstall.gate, &sleeper->gate});
    for (auto& [duration, timer] : sleeper->timers)
        gates.push_back(&timer);
    for (CallGate* gate : gates) {
        // Pass comes before release, so a resumed coroutine that waits on the same gate again goes
        // through instead of parking.
        gate->pass();
        gate->releaseAll();
    }
}

MacAppStore& StoreHarness::make()
{
    AppDependencies deps;
    deps.guard = guard;
    deps.service = service;
    deps.client = client;
    deps.secrets = secrets;
    deps.defaults = defaults;
    deps.setup = setup;
    deps.clock = clock;
    deps.sleeper = sleeper;
    deps.windows = windows;
    deps.wake = wake;
    // These lambdas capture this, so a later change to userIsAdmin or hostName is seen the next
    // time the store asks.
    deps.currentUserIsAdmin = [this] { return userIsAdmin; };
    deps.location = location;
    deps.hostName = [this] { return hostName; };
    deps.makePINRecord = makePINRecord;
    store = std::make_unique<MacAppStore>(std::move(deps));
    return *store;
}

MacAppStore& StoreHarness::started()
{
    make();
    settle();
    return *store;
}

void StoreHarness::settle()
{
    // Posted calls may post more (a wake refresh posted while another runs).
    for (int round = 0; round < 3; ++round)
        QCoreApplication::processEvents();
}

MacGuardIPC::GuardStatus guardStatus(const std::string& deviceId, const std::string& childLabel)
{
    MacGuardIPC::GuardStatus status;
    status.deviceId = deviceId;
    status.childLabel = childLabel;
    status.dnsActive = true;
    // Fields left unset keep their defaults, which is how the status shows no limit and no pause.
    status.version = "1.0.18";
    status.pfActive = true;
    status.listening = true;
    status.systemDNS = true;
    return status;
}

MacChildCredentials legacyCredentials(const std::string& deviceId, const std::string& childLabel)
{
    return MacChildCredentials{deviceId, "real-token-" + deviceId, childLabel, "00ff", "abcd", "pbkdf2-sha256"};
}

Policy lockedPolicy()
{
    Policy policy;
    policy.lockNow.active = true;
    return policy;
}

Policy openPolicy()
{
    return Policy{};
}

MacOfflinePraise praise(const std::string& id, bool seen)
{
    MacOfflinePraise result;
    result.id = id;
    result.message = "Brawo za spacer!";
    result.createdAt = timestampFromUnix(1767200000);
    // seenAt is set only for a seen praise; an unseen one leaves it empty.
    if (seen)
        result.seenAt = timestampFromUnix(1767250000);
    return result;
}

MacOfflinePride prideWith(std::vector<MacOfflinePraise> praises)
{
    MacOfflinePride pride;
    pride.totalMinutes = 90;
    pride.praises = std::move(praises);
    return pride;
}

platform::Bytes bytesOf(std::string_view text)
{
    return platform::Bytes(text.begin(), text.end());
}

} // namespace gorvan::testing
