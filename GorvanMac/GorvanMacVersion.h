#pragma once

namespace gorvan {

// The version reported in the pairing claim, the status report, the legacy
// ping, the IPC status reply and the menu-bar footer.
inline constexpr const char* appVersion = "1.0.18";

} // namespace gorvan
