#pragma once

#include <map>
#include <mutex>
#include <utility>

#include "platform/secret-store.h"

namespace gorvan::testing {

// A secret store in memory, for tests of what is built on the store.
// `failWrites` makes every write fail, as a store that cannot be reached does.
class MemorySecretStore final : public platform::SecretStore {
public:
    std::optional<platform::Bytes> read(std::string_view service, std::string_view account) override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_items.find({std::string(service), std::string(account)});
        if (it == m_items.end())
            return std::nullopt;
        return it->second;
    }

    bool write(std::string_view service, std::string_view account, const platform::Bytes& value) override
    {
        std::lock_guard lock(m_mutex);
        if (failWrites)
            return false;
        m_items[{std::string(service), std::string(account)}] = value;
        return true;
    }

    void remove(std::string_view service, std::string_view account) override
    {
        std::lock_guard lock(m_mutex);
        m_items.erase({std::string(service), std::string(account)});
    }

    size_t size() const
    {
        std::lock_guard lock(m_mutex);
        return m_items.size();
    }

    bool failWrites = false;

private:
    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, std::string>, platform::Bytes> m_items;
};

} // namespace gorvan::testing
