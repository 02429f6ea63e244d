// The DNS-over-HTTPS relay sits on every forwarded lookup: what one exchange
// costs on loopback when the session keeps its connection, against a new
// connection per exchange.

#include <benchmark/benchmark.h>

#include "api/api-client.h"
#include "support/fake-service.h"

namespace {

using gorvan::MacAPIClient;
using gorvan::testing::FakeReply;
using gorvan::testing::FakeService;

const std::vector<std::uint8_t> query{0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};

FakeService& service()
{
    static FakeService* const instance = [] {
        // Before the service's threads start.
        gorvan::initializeHTTPTransport();
        auto* s = new FakeService;
        std::string reply(query.begin(), query.end());
        reply[2] = static_cast<char>(0x81);
        s->on("POST", "/api/v1/device/dns-query", FakeReply::binary(reply));
        return s;
    }();
    return *instance;
}

MacAPIClient::Settings settings()
{
    MacAPIClient::Settings settings;
    settings.origin = service().origin();
    return settings;
}

void RelayExchangeReusingTheConnection(benchmark::State& state)
{
    MacAPIClient client(settings());
    for (auto _ : state)
        benchmark::DoNotOptimize(client.dnsQuery(query, "bench-token"));
}
BENCHMARK(RelayExchangeReusingTheConnection)->UseRealTime();

void RelayExchangeOnAFreshClient(benchmark::State& state)
{
    for (auto _ : state) {
        MacAPIClient client(settings());
        benchmark::DoNotOptimize(client.dnsQuery(query, "bench-token"));
    }
}
BENCHMARK(RelayExchangeOnAFreshClient)->UseRealTime();

} // namespace
