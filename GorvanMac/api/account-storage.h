#pragma once

// What the desktop app keeps for the logged-in user: the parent's session
// cookie and the seen-notification markers in the secret store, the child's
// public pairing info in the user defaults, and the machine identity that the
// legacy notification service receives. Nothing here throws or logs.

#include <optional>
#include <string>
#include <string_view>

#include "api/api-client.h"
#include "api/api-models.h"
#include "platform/crypto.h"
#include "platform/root-path.h"
#include "platform/secret-store.h"
#include "platform/user-defaults.h"

namespace gorvan {

class AccountStorage {
public:
    // Every secret item lives under this service name.
    static constexpr std::string_view keychainService = "pl.velocode.gorvan.mac";

    // Secret items.
    static constexpr std::string_view parentCookieKey = "parent_cookie";
    static constexpr std::string_view childCredentialsKey = "child_creds"; // left by older versions
    static constexpr std::string_view seenNotificationPrefix = "seen_notif_";
    static constexpr std::string_view pinLockoutKey = "pin_lockout"; // left by older versions

    // User-defaults items.
    static constexpr std::string_view publicInfoKey = "gv_mac_child_public";
    static constexpr std::string_view missionCooldownKey = "pl.velocode.gorvan.mac.missionCooldown";
    static constexpr std::string_view legacyPinLockoutKey = "gv_mac_pin_lockout"; // only ever removed

    // The stores are borrowed and must outlive this object.
    AccountStorage(platform::SecretStore& secrets, platform::UserDefaults& defaults,
        platform::RootPath root = platform::RootPath("/"));

    std::optional<platform::Bytes> keychainRead(std::string_view key) const;
    // Deletes, then adds: a failed add leaves no item.
    void keychainWrite(std::string_view key, const platform::Bytes& value) const;
    void keychainDelete(std::string_view key) const;

    // A non-empty cookie is stored; nothing or an empty text removes the item.
    void storeParentCookie(const std::optional<std::string>& cookie) const;

    // Credentials an older version left in the secret store; absent when
    // missing or unreadable. Reading never removes them: that is for whoever
    // has made sure the pairing lives on elsewhere.
    std::optional<MacChildCredentials> loadChildCredentials() const;

    std::optional<MacChildPublicInfo> loadPublicInfo() const;
    // Stores the info, or removes the item when given nothing.
    void savePublicInfo(const std::optional<MacChildPublicInfo>& info) const;

    // 64 lower-case hex digits: SHA-256 of "gorvan-mac:" and the machine's
    // identifier (the host name when the machine has none, else "mac").
    std::string machineHash() const;

    // The legacy notification service's marker of an announcement seen on
    // this machine. An unreadable store counts as not seen.
    bool notificationSeen(std::string_view notificationId) const;
    void rememberNotificationSeen(std::string_view notificationId) const;

    // The hooks of the app's service client that this storage serves: the
    // parent cookie, the seen markers, the machine identity and the
    // computer's name. The storage
    // must outlive the client; the caller adds the guard relay.
    MacAPIClient::Hooks clientHooks() const;

private:
    platform::SecretStore& m_secrets;
    platform::UserDefaults& m_defaults;
    platform::RootPath m_root;
};

} // namespace gorvan
