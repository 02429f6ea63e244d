#pragma once

// Small secret items of the logged-in user (the parent's session cookie, seen
// markers): each item is named by a service and an account and holds bytes.
// There is no plain-file fallback: without the system's secret service reads
// give absent and writes fail. Values never go to a log.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/crypto.h"

namespace gorvan::platform {

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The item's bytes; absent when there is none or the store cannot be reached.
    virtual std::optional<Bytes> read(std::string_view service, std::string_view account) = 0;
    // Replaces the item; false when it could not be stored.
    virtual bool write(std::string_view service, std::string_view account, const Bytes& value) = 0;
    // Removes the item if there is one.
    virtual void remove(std::string_view service, std::string_view account) = 0;
};

// The desktop session's secret service (Secret Service over D-Bus).
std::unique_ptr<SecretStore> makeSystemSecretStore();

} // namespace gorvan::platform
