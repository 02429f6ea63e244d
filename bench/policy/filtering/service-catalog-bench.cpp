/*
 * Times ServiceCatalog::matchingService with a null second argument on eight common host names,
 * one per iteration, taken round-robin so every host recurs.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "filtering/service-catalog.h"

using namespace gorvan;

namespace {

const std::vector<std::string> hosts = {
    "www.google.com", "i.ytimg.com", "gateway.icloud.com", "pl.wikipedia.org", "cdn.discordapp.com",
    "api.example-service.com", "search.brave.com", "static.xx.fbcdn.net",
};

void matchService(benchmark::State& state)
{
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ServiceCatalog::matchingService(hosts[i++ % hosts.size()], nullptr));
}
BENCHMARK(matchService);

} // namespace
