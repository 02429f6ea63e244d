/*
 * Keeps the desktop app's account data: secret items under one service name, the child's public
 * info encoded into the user defaults, and a hashed machine identity. Unreadable or undecodable
 * data reads as absent rather than throwing. clientHooks hands these operations to the service
 * client as closures bound to this object.
 */
#include "api/account-storage.h"

#include "platform/machine-identity.h"

namespace gorvan {

namespace {

// Copies the bytes unchanged; textOf below only views a vector without copying, so its view lives
// only as long as that vector.
platform::Bytes bytesOf(std::string_view text) { return platform::Bytes(text.begin(), text.end()); }

std::string_view textOf(const platform::Bytes& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A DecodeError becomes nothing, so an item that no longer decodes reads as absent; other
// exceptions pass through.
template <class T>
std::optional<T> decodeOrAbsent(const platform::Bytes& bytes)
{
    try {
        return PolicyCoding::decoder().decode<T>(textOf(bytes));
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

} // namespace

AccountStorage::AccountStorage(platform::SecretStore& secrets, platform::UserDefaults& defaults, platform::RootPath root)
    : m_secrets(secrets)
    , m_defaults(defaults)
    , m_root(std::move(root))
{
}

std::optional<platform::Bytes> AccountStorage::keychainRead(std::string_view key) const
{
    return m_secrets.read(keychainService, key);
}

void AccountStorage::keychainWrite(std::string_view key, const platform::Bytes& value) const
{
    m_secrets.remove(keychainService, key);
    m_secrets.write(keychainService, key, value);
}

void AccountStorage::keychainDelete(std::string_view key) const
{
    m_secrets.remove(keychainService, key);
}

void AccountStorage::storeParentCookie(const std::optional<std::string>& cookie) const
{
    if (cookie && !cookie->empty())
        keychainWrite(parentCookieKey, bytesOf(*cookie));
    else
        keychainDelete(parentCookieKey);
}

std::optional<MacChildCredentials> AccountStorage::loadChildCredentials() const
{
    const auto bytes = keychainRead(childCredentialsKey);
    return bytes ? decodeOrAbsent<MacChildCredentials>(*bytes) : std::nullopt;
}

std::optional<MacChildPublicInfo> AccountStorage::loadPublicInfo() const
{
    const auto bytes = m_defaults.data(publicInfoKey);
    return bytes ? decodeOrAbsent<MacChildPublicInfo>(*bytes) : std::nullopt;
}

void AccountStorage::savePublicInfo(const std::optional<MacChildPublicInfo>& info) const
{
    if (!info) {
        m_defaults.remove(publicInfoKey);
        return;
    }
    const std::string text = PolicyCoding::encoder().encode(*info);
    // When the defaults refuse the new data, the old item is removed, so stale info is not read
    // back later.
    if (!m_defaults.setData(publicInfoKey, bytesOf(text)))
        m_defaults.remove(publicInfoKey);
}

std::string AccountStorage::machineHash() const
{
    std::string identifier = platform::localHostName().value_or("mac");
    if (auto id = platform::platformIdentifier(m_root))
        identifier = std::move(*id);
    // Same identifier, same digest on every call; the prefix makes it differ from a plain SHA-256
    // of the identifier.
    return platform::toHex(platform::sha256("gorvan-mac:" + identifier));
}

bool AccountStorage::notificationSeen(std::string_view notificationId) const
{
    // Only the item's presence counts; its content is never read. Example: id "42" is looked up
    // under "seen_notif_42".
    return keychainRead(std::string(seenNotificationPrefix) + std::string(notificationId)).has_value();
}

void AccountStorage::rememberNotificationSeen(std::string_view notificationId) const
{
    keychainWrite(std::string(seenNotificationPrefix) + std::string(notificationId), bytesOf("1"));
}

MacAPIClient::Hooks AccountStorage::clientHooks() const
{
    MacAPIClient::Hooks hooks;
    // Each hook captures this. The cookie's bytes come back as text unchecked; the client's
    // request checks them as UTF-8 before sending.
    hooks.loadParentCookie = [this]() -> std::optional<std::string> {
        const auto bytes = keychainRead(parentCookieKey);
        if (!bytes)
            return std::nullopt;
        return std::string(textOf(*bytes));
    };
    hooks.storeParentCookie = [this](const std::string& cookie) { storeParentCookie(cookie); };
    hooks.notificationSeen = [this](const std::string& id) { return notificationSeen(id); };
    hooks.rememberNotificationSeen = [this](const std::string& id) { rememberNotificationSeen(id); };
    hooks.machineHash = [this] { return machineHash(); };
    // Read on each call, so a renamed computer reports its new name.
    hooks.computerName = [this] { return platform::computerName(m_root); };
    return hooks;
}

} // namespace gorvan
