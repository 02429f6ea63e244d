#pragma once

// The app's small preferences of the logged-in user (not secrets): a JSON
// object kept in one file, re-read on every access and replaced atomically on
// every change, so two app processes never see half a file.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/crypto.h"

namespace gorvan::platform {

class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // Absent when the key is missing or holds a value of another kind.
    virtual std::optional<Bytes> data(std::string_view key) = 0;
    virtual std::optional<double> doubleValue(std::string_view key) = 0;
    // False when the file could not be written.
    virtual bool setData(std::string_view key, const Bytes& value) = 0;
    virtual bool setDouble(std::string_view key, double value) = 0;
    virtual void remove(std::string_view key) = 0;
};

// Defaults kept in the JSON file at `path`; its directory is created (0700)
// on the first write. An unreadable file reads as empty.
class JsonFileDefaults final : public UserDefaults {
public:
    explicit JsonFileDefaults(std::string path);

    std::optional<Bytes> data(std::string_view key) override;
    std::optional<double> doubleValue(std::string_view key) override;
    bool setData(std::string_view key, const Bytes& value) override;
    bool setDouble(std::string_view key, double value) override;
    void remove(std::string_view key) override;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    std::mutex m_mutex;
};

// "$XDG_CONFIG_HOME/pl.velocode.gorvan.mac/defaults.json" ($HOME/.config when
// the variable is unset or not absolute).
std::string standardDefaultsPath();
std::unique_ptr<UserDefaults> makeStandardUserDefaults();

} // namespace gorvan::platform
