#pragma once

// How a guard without credentials gets them. The install script writes the
// SHA-256 digest of the exact credential bytes the app will hand over into a
// root-only file; the guard then accepts, over its socket and for a limited
// time, only bytes with that digest, writes them as "credentials.json" and
// ends, so that launchd starts it again as a paired guard. Without a digest,
// or when nothing valid came in time, it removes itself
// (MacGuardDaemon::waitForProvisioning, defined with these).

#include <optional>
#include <string>
#include <string_view>

#include "api/api-models.h"
#include "guard/ipc-transport.h"
#include "model/timestamp.h"

namespace gorvan {

struct PendingDigest {
    std::string digest; // 64 lower-case hexadecimal digits
    Timestamp modified; // the digest file's modification time

    bool operator==(const PendingDigest&) const = default;
};

// The digest file's text, trimmed of white space and line ends and
// lower-cased, with the file's modification time; absent unless that text is
// exactly 64 hexadecimal digits.
std::optional<PendingDigest> readPendingDigest(const std::string& path);

// The credentials the bytes hold, when their SHA-256 is the expected digest
// byte for byte (re-serialised JSON is refused) and they carry a token the
// guard may use (not empty, not the app's relay marker).
std::optional<MacChildCredentials> validateProvisionedCredentials(std::string_view bytes,
    std::string_view expectedDigest);

// The provisioning server's handler: {"op": "provision", "creds": base64}
// with valid credentials writes them unchanged to `credentialsPath`
// (root-only), deletes the digest file and answers {"ok": true}, ending the
// process once the reply is out; anything else {"ok": false, "error":
// "rejected"}. Paths are file-system paths.
IPCReply handleProvisionRequest(const std::string& request, const PendingDigest& pending,
    const std::string& credentialsPath, const std::string& digestPath);

} // namespace gorvan
