// The answer cache sits in front of every forwarded name: what a hit costs
// (key, lookup, re-addressing the stored reply) alone and with every answering
// worker asking at once, and what storing a new reply costs.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "guard-network/answer-cache.h"
#include "support/dns-messages.h"

namespace {

using gorvan::MacDNSAnswerCache;
using gorvan::DNSPacket::parseQuery;
using gorvan::testing::Answer;
using gorvan::testing::Bytes;
using gorvan::testing::makeQuery;
using gorvan::testing::makeReply;

constexpr int names = 900;

std::string nameOf(int i)
{
    return "host" + std::to_string(i) + ".cdn.example.com";
}

// A cache holding `names` typical answers (two A records), and the queries
// that hit them.
struct Filled {
    MacDNSAnswerCache cache{[] { return 1000.0; }};
    std::vector<Bytes> queries;

    Filled()
    {
        for (int i = 0; i < names; ++i) {
            const Bytes query = makeQuery(nameOf(i), {.id = 1, .ednsPayload = 1232});
            cache.store(makeReply(query, {Answer{1, 300, {192, 0, 2, 1}}, Answer{1, 300, {192, 0, 2, 2}}}),
                        *parseQuery(query), query);
            queries.push_back(makeQuery(nameOf(i), {.id = 0x4321, .ednsPayload = 1232}));
        }
    }
};

Filled& filled()
{
    static Filled* const instance = new Filled;
    return *instance;
}

void CacheHit(benchmark::State& state)
{
    Filled& f = filled();
    std::vector<gorvan::DNSPacket::Query> parsed;
    for (const Bytes& query : f.queries)
        parsed.push_back(*parseQuery(query));
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 97;
    for (auto _ : state) {
        i = (i + 1) % f.queries.size();
        benchmark::DoNotOptimize(f.cache.lookup(parsed[i], f.queries[i]));
    }
}
BENCHMARK(CacheHit);
BENCHMARK(CacheHit)->Threads(8)->UseRealTime();

// The whole hot path of a cached name: the question parsed from the wire, then the hit.
void ParseAndCacheHit(benchmark::State& state)
{
    Filled& f = filled();
    std::size_t i = 0;
    for (auto _ : state) {
        i = (i + 1) % f.queries.size();
        const auto question = parseQuery(f.queries[i]);
        benchmark::DoNotOptimize(f.cache.lookup(*question, f.queries[i]));
    }
}
BENCHMARK(ParseAndCacheHit);

void CacheMiss(benchmark::State& state)
{
    Filled& f = filled();
    const Bytes query = makeQuery("absent.example.com");
    const auto question = *parseQuery(query);
    for (auto _ : state)
        benchmark::DoNotOptimize(f.cache.lookup(question, query));
}
BENCHMARK(CacheMiss);

void CacheInsert(benchmark::State& state)
{
    MacDNSAnswerCache cache([] { return 1000.0; });
    std::vector<Bytes> queries;
    std::vector<Bytes> replies;
    std::vector<gorvan::DNSPacket::Query> parsed;
    // Fewer names than the cache holds: a store replaces, never empties.
    for (int i = 0; i < names; ++i) {
        queries.push_back(makeQuery(nameOf(i)));
        replies.push_back(makeReply(queries.back(), {Answer{1, 300, {192, 0, 2, 1}}}));
        parsed.push_back(*parseQuery(queries.back()));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        i = (i + 1) % queries.size();
        cache.store(replies[i], parsed[i], queries[i]);
    }
}
BENCHMARK(CacheInsert);

} // namespace
