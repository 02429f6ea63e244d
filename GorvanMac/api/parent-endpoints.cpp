/*
 * Implements the parent's calls and the pairing claim as thin wrappers over MacAPIClient::call.
 * Each builds a path and, where needed, a JSON body, sends it with no bearer, and decodes the
 * answer body with the policy decoder into a wrapper type whose one field it returns.
 * unlockTemporary, sendOfflinePraise and remoteUnpair ignore the answer body. Child and device ids
 * enter a path only through pathSegment.
 */
#include "api/parent-endpoints.h"

#include "GorvanMacVersion.h"
#include "api/api-client.h"
#include "api/device-endpoints.h"
#include "model/policy-coding.h"

namespace gorvan {

namespace {

// Every parent call goes without a bearer: the stored cookie goes along and a
// new one is kept from the answer.
const std::optional<std::string> noBearer;

template <class T>
T decodeAnswer(const APIAnswer& answer)
{
    // Nothing is caught here, so whatever the decoder throws reaches the caller of the endpoint.
    return PolicyCoding::decoder().decode<T>(std::string_view(answer.body));
}

std::string devicePath(const std::string& deviceId, std::string_view action)
{
    // For action "lock-now" the path is "/api/v1/devices/", the id as pathSegment renders it, then
    // "/lock-now".
    return "/api/v1/devices/" + MacAPIClient::pathSegment(deviceId) + "/" + std::string(action);
}

Json credentialsBody(const std::string& email, const std::string& password)
{
    return Json{{"email", email}, {"password", password}};
}

} // namespace

MacMeResponse MacAPIClient::login(const std::string& email, const std::string& password) const
{
    return decodeAnswer<MacMeResponse>(
        call("POST", "/api/v1/auth/login", json::dump(credentialsBody(email, password)), noBearer));
}

MacMeResponse MacAPIClient::registerAccount(const std::string& email, const std::string& password) const
{
    return decodeAnswer<MacMeResponse>(
        call("POST", "/api/v1/auth/register", json::dump(credentialsBody(email, password)), noBearer));
}

MacMeResponse MacAPIClient::me() const
{
    return decodeAnswer<MacMeResponse>(call("GET", "/api/v1/me", std::nullopt, noBearer));
}

std::vector<MacChild> MacAPIClient::listChildren() const
{
    // Only the children list of the decoded wrapper is kept.
    return decodeAnswer<MacAPIAnswers::ChildrenRes>(call("GET", "/api/v1/children", std::nullopt, noBearer)).children;
}

MacChild MacAPIClient::createChild(const std::string& label) const
{
    const Json body{{"label", label}};
    return decodeAnswer<MacAPIAnswers::ChildRes>(call("POST", "/api/v1/children", json::dump(body), noBearer)).child;
}

MacPairingCode MacAPIClient::createPairingCode(const std::string& childId) const
{
    const std::string path = "/api/v1/children/" + pathSegment(childId) + "/pairing-codes";
    // The body is an empty JSON object, not an absent body.
    return decodeAnswer<MacPairingCode>(call("POST", path, json::dump(Json::object()), noBearer));
}

Policy MacAPIClient::lockNow(const std::string& deviceId, bool active) const
{
    const Json body{{"active", active}};
    // The answer wraps the device's whole policy after the change, and that policy is returned.
    return decodeAnswer<MacAPIAnswers::PolicyRes>(call("POST", devicePath(deviceId, "lock-now"), json::dump(body), noBearer))
        .policy;
}

void MacAPIClient::unlockTemporary(const std::string& deviceId, std::int64_t minutes) const
{
    const Json body{{"durationMinutes", minutes}};
    // Any answer body is ignored; the call gives nothing back.
    call("POST", devicePath(deviceId, "unlock-temporary"), json::dump(body), noBearer);
}

void MacAPIClient::sendOfflinePraise(const std::string& deviceId, const std::string& message,
                                     const std::string& ritualIdea) const
{
    const Json body{{"message", message}, {"ritualIdea", ritualIdea}};
    call("POST", devicePath(deviceId, "offline-praise"), json::dump(body), noBearer);
}

void MacAPIClient::remoteUnpair(const std::string& deviceId) const
{
    call("POST", devicePath(deviceId, "remote-unpair"), json::dump(Json::object()), noBearer);
}

MacAgeProfile MacAPIClient::setAgeProfile(const std::string& deviceId, std::int64_t ageYears) const
{
    const Json body{{"ageYears", ageYears}};
    // Sent as PUT, unlike the other device actions here.
    return decodeAnswer<MacAPIAnswers::AgeProfileRes>(call("PUT", devicePath(deviceId, "age-profile"), json::dump(body), noBearer))
        .ageProfile;
}

std::vector<MacAlert> MacAPIClient::listAlerts() const
{
    return decodeAnswer<MacAPIAnswers::AlertsRes>(call("GET", "/api/v1/alerts", std::nullopt, noBearer)).alerts;
}

MacClaimResponse MacAPIClient::claimPairing(const std::string& code, const std::string& deviceName) const
{
    // platformVersion is the cut "macOS " text, unlike the legacy ping's os_version, which carries
    // the whole version.
    const Json body{
        {"code", code},
        {"deviceName", deviceName},
        {"appVersion", appVersion},
        {"platformVersion", DeviceEndpoints::platformVersion()},
    };
    return decodeAnswer<MacClaimResponse>(call("POST", "/api/v1/pairing/claim", json::dump(body), noBearer));
}

} // namespace gorvan
