/*
 * Keeps byte secrets in the desktop secret service through libsecret. Each item is named by a
 * service and account attribute pair under one fixed schema. All calls are synchronous, and errors
 * reach the caller only as an absent value or false.
 */
#include "platform/secret-store.h"

#include <libsecret/secret.h>

namespace gorvan::platform {

namespace {

// Items are found by the schema name and the two attributes; the schema name
// is checked too, so foreign items with the same attributes are never touched.
const SecretSchema* schema()
{
    static const SecretSchema s = {
        "pl.velocode.gorvan.mac",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &s;
}

// Errors are dropped unread: their texts are not needed and must not reach a log.
void drop(GError* error)
{
    if (error)
        g_error_free(error);
}

class LibsecretStore final : public SecretStore {
public:
    std::optional<Bytes> read(std::string_view service, std::string_view account) override
    {
        const std::string s(service), a(account);
        GError* error = nullptr;
        SecretValue* value = secret_password_lookup_binary_sync(
            schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
        drop(error);
        // A lookup that fails and one that finds no item both come back as absent.
        if (!value)
            return std::nullopt;
        gsize length = 0;
        const gchar* data = secret_value_get(value, &length);
        std::optional<Bytes> out;
        if (data)
            out = Bytes(reinterpret_cast<const std::uint8_t*>(data), reinterpret_cast<const std::uint8_t*>(data) + length);
        secret_value_unref(value);
        return out;
    }

    bool write(std::string_view service, std::string_view account, const Bytes& bytes) override
    {
        // Any earlier item for the pair is cleared first, so only the new value is left under
        // those attributes.
        remove(service, account);
        const std::string s(service), a(account);
        const std::string label = s + " " + a;
        static const char empty = 0;
        SecretValue* value = secret_value_new(
            bytes.empty() ? &empty : reinterpret_cast<const gchar*>(bytes.data()),
            static_cast<gssize>(bytes.size()), "application/octet-stream");
        GError* error = nullptr;
        const gboolean stored = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT,
            label.c_str(), value, nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
        secret_value_unref(value);
        drop(error);
        return stored;
    }

    void remove(std::string_view service, std::string_view account) override
    {
        const std::string s(service), a(account);
        GError* error = nullptr;
        // A failure to clear is ignored, as is the case where no item matched.
        secret_password_clear_sync(schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
        drop(error);
    }
};

} // namespace

std::unique_ptr<SecretStore> makeSystemSecretStore()
{
    return std::make_unique<LibsecretStore>();
}

} // namespace gorvan::platform
