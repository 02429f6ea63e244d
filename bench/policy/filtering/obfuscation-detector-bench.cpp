#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "filtering/obfuscation-detector.h"

using namespace gorvan;

namespace {

// A mix of what a family's Mac asks for: mostly plain hosts, a few disguised
// ones, one internationalised.
const std::vector<std::string> hosts = {
    "www.google.com", "i.ytimg.com", "gateway.icloud.com", "pl.wikipedia.org",
    "cdn.jsdelivr.net", "p-o-r-n-o.com", "kur3wa.pl", "xn--w-uga1v8h.pl",
    "scunthorpe.co.uk", "api.example-service.com", "zapobieganie-samobojstwom.pl",
    "static.xx.fbcdn.net",
};

void detectBuiltin(benchmark::State& state)
{
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ObfuscationDetector::detectCategory(hosts[i++ % hosts.size()], nullptr));
}
BENCHMARK(detectBuiltin);

// A rule set with its own keywords: its lists are prepared once, not per call.
void detectWithRuleSet(benchmark::State& state)
{
    DynamicRules rules;
    for (int n = 0; n < 40; ++n) {
        rules.keywordStems.push_back({"serverstem" + std::to_string(n), "adult"});
        rules.keywordTokens.push_back({"tok" + std::to_string(n), "hate"});
        rules.safeWords.push_back("harmless" + std::to_string(n));
    }
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ObfuscationDetector::detectCategory(hosts[i++ % hosts.size()], &rules));
}
BENCHMARK(detectWithRuleSet);

// The lists prepared once, as the rule engine keeps them beside its rule set.
void detectWithPreparedRuleSet(benchmark::State& state)
{
    DynamicRules rules;
    for (int n = 0; n < 100; ++n) {
        rules.keywordStems.push_back({"serverstem" + std::to_string(n), "adult"});
        rules.keywordTokens.push_back({"tok" + std::to_string(n), "hate"});
        rules.safeWords.push_back("harmless" + std::to_string(n));
    }
    const auto prepared = ObfuscationDetector::prepareKeywords(&rules);
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ObfuscationDetector::detectCategory(hosts[i++ % hosts.size()], *prepared));
}
BENCHMARK(detectWithPreparedRuleSet);

// What most queries are: names of content networks and ordinary sites.
void detectOrdinaryHosts(benchmark::State& state)
{
    std::vector<std::string> ordinary;
    for (int n = 0; n < 1000; ++n)
        ordinary.push_back("cdn" + std::to_string(n % 97) + ".site" + std::to_string(n) + ".example.com");
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ObfuscationDetector::detectCategory(ordinary[i++ % ordinary.size()], nullptr));
}
BENCHMARK(detectOrdinaryHosts);

void foldPlainHost(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ObfuscationDetector::foldHost("www.Example.com"));
}
BENCHMARK(foldPlainHost);

void foldInternationalHost(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ObfuscationDetector::foldHost("xn--w-uga1v8h.\u0440\u043Ern\u043E.pl"));
}
BENCHMARK(foldInternationalHost);

} // namespace
