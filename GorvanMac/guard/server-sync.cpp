// One sync pass with the family service: the policy with the service's pause
// and screen limits, the status report, the rule set and the activity upload,
// and the tracking of "device_revoked" answers.

#include "guard/guard-daemon.h"

#include "guard-network/system-hardening.h"
#include "model/policy-coding.h"

namespace gorvan {

namespace {

template <class T>
void writeCache(const T& value, const std::string& path)
{
    try {
        MacSystemHardening::writeRootOnlyFile(PolicyCoding::encoder().encode(value), path);
    } catch (const std::exception&) {
    }
}

} // namespace

void MacGuardDaemon::syncWithServer()
{
    const std::string& token = creds.deviceToken;
    std::optional<MacAPIClient::DevicePolicy> fetched;
    try {
        fetched = api().fetchPolicy(token);
    } catch (const MacError& error) {
        if (error.code() == 401) {
            // Perhaps the parent removed this device; only repeated answers
            // over a while confirm it, and the pass ends here either way.
            const double at = uptime();
            bool isStopping = false;
            bool confirmed = false;
            {
                std::lock_guard guard(lock);
                isStopping = stopping;
                if (!isStopping)
                    confirmed = revocation.record(error.serverErrorCode(), at);
            }
            if (isStopping)
                return;
            if (confirmed)
                revocationCleanup();
            else
                log("Gorvan guard: serwer odpowiedział 401 - czekam na potwierdzenie odłączenia, ochrona działa dalej.\n");
            return;
        }
    } catch (const std::exception&) {
    }

    if (fetched) {
        {
            std::lock_guard guard(lock);
            if (stopping)
                return;
            revocation = {};
        }
        const Policy& policy = fetched->policy;
        setPolicy(policy);
        if (setPause(fetched->pause) && pauseSystemChange)
            pauseSystemChange(*this);
        applyScreenLimits(fetched->limits.dailyMinutes, fetched->limits.weekendMinutes, now(), monotonic());
        writeCache(policy, policyCachePath);
        onSystemQueue([this, &policy] { applyPolicyToSystem(policy); });

        const ScreenTimeStatus screen = screenTimeStatus(now(), monotonic());
        bool listening = false;
        {
            std::lock_guard guard(lock);
            listening = dnsListening;
        }
        const bool dnsActive = listening && systemDNSPointsToGuard();
        try {
            const auto reply = api().reportStatus(policy.version, dnsActive, screen.minutesToday, screen.limitReached, token);
            applyStatusAnswer(reply.serverScreenMinutesToday, reply.serverDate, now(), monotonic());
        } catch (const std::exception&) {
        }
    }

    try {
        DynamicRules rules = api().fetchRules(token);
        bool isStopping = false;
        {
            std::lock_guard guard(lock);
            isStopping = stopping;
        }
        if (!isStopping) {
            setRules(rules);
            writeCache(rules, rulesCachePath);
            // The hosts block carries the rule set's safe-search addresses.
            onSystemQueue([this] { refreshHostsIfRunning(); });
        }
    } catch (const std::exception&) {
    }

    // The events leave the guard whatever the upload's outcome: a failed
    // upload loses them rather than letting them pile up.
    const std::vector<Json> events = drainPendingEvents();
    if (!events.empty())
        api().sendActivity(events, token);
}

} // namespace gorvan
