/*
 * Builds the JSON bodies of the child device's calls and sends each through the client's call(),
 * giving every new record a random UUID and the current time as a UTC timestamp text. A location
 * check-in first raises the accuracy to at least 5 metres. It then passes every number through
 * finiteNumber, so a NaN or infinite coordinate throws EncodeError before any request goes out.
 * Only fetchOfflinePride reads the answer, decoding its body as a MacOfflinePride.
 */
#include "api/child-endpoints.h"

#include <cmath>

#include "api/api-client.h"
#include "model/policy-coding.h"
#include "platform/crypto.h"

namespace gorvan {

// Example: 3.2 is reported as 5, while 12 stays 12.
double ChildEndpoints::reportedAccuracy(double meters)
{
    // Written so that NaN stays NaN and is refused when the body is made.
    return meters < 5 ? 5 : meters;
}

namespace {

Json finiteNumber(double value)
{
    if (!std::isfinite(value))
        throw EncodeError("Nieprawidłowa liczba w treści żądania");
    return value;
}

} // namespace

void MacAPIClient::sendRequest(const std::string& bearer, const std::string& kind) const
{
    // The single request is wrapped in a one-element requests array, and its id is freshly
    // generated on each call.
    const Json request{
        {"id", platform::randomUUID()},
        {"kind", kind},
        {"createdAt", formatTimestamp(now())},
    };
    const Json body{{"requests", Json::array({request})}};
    call("POST", "/api/v1/device/requests", json::dump(body), bearer);
}

void MacAPIClient::logOfflineMission(const std::string& bearer, const std::string& activityKind,
                                     std::int64_t minutes) const
{
    const Json body{
        {"id", platform::randomUUID()},
        {"activityKind", activityKind},
        {"minutes", minutes},
        {"completedAt", formatTimestamp(now())},
    };
    call("POST", "/api/v1/device/offline-missions", json::dump(body), bearer);
}

MacOfflinePride MacAPIClient::fetchOfflinePride(const std::string& bearer) const
{
    const APIAnswer answer = call("GET", "/api/v1/device/offline-pride", std::nullopt, bearer);
    return PolicyCoding::decoder().decode<MacOfflinePride>(std::string_view(answer.body));
}

void MacAPIClient::ackOfflinePraise(const std::string& bearer, const std::string& praiseId) const
{
    // The praise id goes through pathSegment before it is joined into the path.
    const std::string path = "/api/v1/device/offline-praises/" + pathSegment(praiseId) + "/ack";
    call("POST", path, json::dump(Json::object()), bearer);
}

void MacAPIClient::sendLocation(const std::string& bearer, double latitude, double longitude,
                                double accuracyMeters) const
{
    const Json body{
        {"lat", finiteNumber(latitude)},
        {"lon", finiteNumber(longitude)},
        {"accuracyMeters", finiteNumber(ChildEndpoints::reportedAccuracy(accuracyMeters))},
        {"source", ChildEndpoints::checkInSource},
        {"capturedAt", formatTimestamp(now())},
    };
    call("POST", "/api/v1/device/location", json::dump(body), bearer);
}

} // namespace gorvan
