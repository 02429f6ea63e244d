#pragma once

// The parent's side of the service: the account, children and their devices,
// pairing codes, alerts and the pairing claim. The calls are members of
// MacAPIClient; what lives here are the two calls the screens send straight
// through the request core (MacAPIClient::call, no body, no bearer).

#include <string_view>

namespace gorvan::ParentEndpoints {

inline constexpr std::string_view logoutPath = "/api/v1/auth/logout";
inline constexpr std::string_view ackAllAlertsPath = "/api/v1/alerts/ack-all";

} // namespace gorvan::ParentEndpoints
