/*
 * Times the rule engine's decide per host name under one fixed family policy in three settings:
 * with no server rule set, with rule sets of growing size, and with a single very long name.
 * hostMix builds a repeatable, shuffled list of names once. run cycles through that list, deciding
 * one name per iteration at the same fixed time and calendar. Policies and rule sets are prepared
 * before each timed loop, so the cost of building them is not part of any measurement.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "filtering/dns-rule-engine.h"
#include "filtering/domain-tables.h"

using namespace gorvan;
using namespace gorvan::DNSRuleEngine;

namespace {

const Timestamp noon = timestampFromUnix(1772452800);

// What a family's machine asks for: mostly ordinary hosts and content
// networks, then blocked, rewritten, educational and disguised names.
std::vector<std::string> hostMix()
{
    std::vector<std::string> hosts;
    // The fixed seed makes the picks and the shuffle the same on every run, so runs compare with
    // each other.
    std::mt19937 random(7);
    const auto take = [&](std::span<const std::string_view> list, int count, const char* prefix) {
        // An empty category list adds nothing, so the modulo below never divides by zero.
        for (int i = 0; i < count && !list.empty(); ++i)
            hosts.push_back(prefix + std::string(list[random() % list.size()]));
    };
    // Gives 6000 distinct names over 97 cdn prefixes; for example i = 200 gives
    // "cdn6.site200.example.com".
    for (int i = 0; i < 6000; ++i)
        hosts.push_back("cdn" + std::to_string(i % 97) + ".site" + std::to_string(i) + ".example.com");
    take(adultDomains(), 800, "www.");
    take(violenceDomains(), 200, "");
    take(gamblingDomains(), 200, "m.");
    take(educationalDomains(), 800, "www.");
    take(shoppingDomains(), 400, "");
    for (const char* host : {"www.google.com", "www.google.pl", "www.youtube.com", "www.bing.com", "duckduckgo.com"})
        for (int i = 0; i < 200; ++i)
            hosts.push_back(host);
    for (const char* host : {"p-o-r-n-o.example", "kur3wa.pl", "xn--w-uga1v8h.pl", "free-s3x-cams.example",
             "zapobieganie-samobojstwom.pl"})
        for (int i = 0; i < 120; ++i)
            hosts.push_back(host);
    // Mixes the blocks, so consecutive decisions do not run through one kind of name at a time.
    std::shuffle(hosts.begin(), hosts.end(), random);
    return hosts;
}

Policy familyPolicy()
{
    Policy p;
    p.web.allowedDomains = {"school.example.pl", "family.example"};
    p.web.blockedDomains = {"game.example", "chat.example"};
    p.protection.blockedServices = {"tiktok", "gamechat"};
    return p;
}

DynamicRules ruleSet(int domains)
{
    DynamicRules rules;
    static const char* const categories[] = {"adult", "violence", "gambling", "hate", "drugs"};
    // Domains go round the five categories, so 1000 domains put 200 in each.
    for (int i = 0; i < domains; ++i)
        rules.blockedByCategory[categories[i % 5]].push_back("blocked" + std::to_string(i) + ".example.net");
    for (int i = 0; i < 100; ++i)
        rules.keywordStems.push_back({"serverstem" + std::to_string(i), categories[i % 5]});
    return rules;
}

void run(benchmark::State& state, const PreparedPolicy& policy, const PreparedRules* rules)
{
    // Static, so it is built on the first call and shared by every benchmark that runs.
    static const std::vector<std::string> hosts = hostMix();
    const Calendar calendar = Calendar::utc();
    std::size_t i = 0;
    // The index wraps round the list, and DoNotOptimize keeps each result so the call is not
    // dropped.
    for (auto _ : state)
        benchmark::DoNotOptimize(decide(hosts[i++ % hosts.size()], &policy, rules, false, false, noon, calendar));
    // Makes the reported rate decisions per second.
    state.SetItemsProcessed(state.iterations());
}

void decideWithoutRuleSet(benchmark::State& state)
{
    const PreparedPolicy policy(familyPolicy());
    run(state, policy, nullptr);
}
BENCHMARK(decideWithoutRuleSet);

// The argument is the number of extra domains in the rule set: the cost
// must not grow with it.
void decideWithRuleSet(benchmark::State& state)
{
    const PreparedPolicy policy(familyPolicy());
    const PreparedRules rules(ruleSet(static_cast<int>(state.range(0))));
    run(state, policy, &rules);
}
BENCHMARK(decideWithRuleSet)->Arg(1000)->Arg(10000);

// The largest name a TCP message can carry, all one-character labels.
void decidePathologicalName(benchmark::State& state)
{
    std::string host;
    // Each pass adds two bytes, so 32,500 passes stop it at exactly 65,000 bytes.
    while (host.size() < 65000)
        host += "a.";
    const PreparedPolicy policy(familyPolicy());
    const PreparedRules rules(ruleSet(1000));
    const Calendar calendar = Calendar::utc();
    for (auto _ : state)
        benchmark::DoNotOptimize(decide(host, &policy, &rules, false, false, noon, calendar));
}
// Reported in microseconds instead of the default nanoseconds.
BENCHMARK(decidePathologicalName)->Unit(benchmark::kMicrosecond);

} // namespace
