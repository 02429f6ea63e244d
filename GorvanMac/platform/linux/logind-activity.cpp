/*
 * Reads activity from systemd-logind over D-Bus. Each reading lists the sessions and then fetches
 * each session's properties on a private, lazily reopened connection that the mutex serialises.
 * The raw properties become Session values, and the pure functions idleSeconds, consoleSessions
 * and idleBlocked reduce them to readings. Any failed call reads as absent, empty or not blocked.
 */
#include "platform/linux/logind-activity.h"

#include <algorithm>
#include <mutex>

#include <gio/gio.h>

#include "platform/clock.h"

namespace gorvan::platform {

namespace logind {

namespace {

constexpr const char* busName = "org.freedesktop.login1";
constexpr const char* managerPath = "/org/freedesktop/login1";
constexpr const char* managerInterface = "org.freedesktop.login1.Manager";
constexpr const char* sessionInterface = "org.freedesktop.login1.Session";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
// A logind that hangs must not hold up the screen-time tick for long.
constexpr int callTimeoutMs = 2000;

bool isUserClass(const std::optional<std::string>& sessionClass)
{
    // "user", and newer logind's "user-early" and "user-incomplete"; not
    // "greeter", "lock-screen", "background" or "manager".
    return sessionClass && sessionClass->starts_with("user");
}

// Owns one GVariant reference and releases it on scope exit; copying is deleted so the reference
// is never released twice.
struct VariantRef {
    GVariant* value = nullptr;
    explicit VariantRef(GVariant* v) : value(v) {}
    ~VariantRef()
    {
        if (value)
            g_variant_unref(value);
    }
    VariantRef(const VariantRef&) = delete;
    VariantRef& operator=(const VariantRef&) = delete;
};

std::optional<bool> boolIn(GVariant* dict, const char* key)
{
    // The lookup returns null both when the key is missing and when its type differs, so either
    // case reads as absent.
    VariantRef v(g_variant_lookup_value(dict, key, G_VARIANT_TYPE_BOOLEAN));
    if (!v.value)
        return std::nullopt;
    return g_variant_get_boolean(v.value) != FALSE;
}

std::optional<std::uint64_t> uint64In(GVariant* dict, const char* key)
{
    VariantRef v(g_variant_lookup_value(dict, key, G_VARIANT_TYPE_UINT64));
    if (!v.value)
        return std::nullopt;
    return g_variant_get_uint64(v.value);
}

std::optional<std::string> stringIn(GVariant* dict, const char* key)
{
    VariantRef v(g_variant_lookup_value(dict, key, G_VARIANT_TYPE_STRING));
    if (!v.value)
        return std::nullopt;
    return std::string(g_variant_get_string(v.value, nullptr));
}

class LogindActivityInputs final : public ActivityInputs {
public:
    explicit LogindActivityInputs(std::string busAddress)
        : m_address(std::move(busAddress))
    {
    }

    ~LogindActivityInputs() override
    {
        if (m_bus) {
            g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
            g_object_unref(m_bus);
        }
    }

    std::optional<double> hidIdleSeconds() override
    {
        const auto sessions = seatSessions();
        if (!sessions)
            return std::nullopt;
        // logind's idle timestamp is on CLOCK_MONOTONIC, so it is compared against systemUptime,
        // which reads the same clock.
        return idleSeconds(*sessions, systemUptime());
    }

    bool displaySleepBlocked() override
    {
        std::lock_guard lock(m_mutex);
        VariantRef reply(call(managerPath, propertiesInterface, "Get",
            g_variant_new("(ss)", managerInterface, "BlockInhibited"), G_VARIANT_TYPE("(v)")));
        if (!reply.value)
            return false;
        GVariant* boxed = nullptr;
        // The property arrives boxed as a variant inside a tuple; only a string inside counts.
        g_variant_get(reply.value, "(v)", &boxed);
        VariantRef inner(boxed);
        if (!inner.value || !g_variant_is_of_type(inner.value, G_VARIANT_TYPE_STRING))
            return false;
        return idleBlocked(g_variant_get_string(inner.value, nullptr));
    }

    std::vector<ConsoleSession> consoleSessions() override
    {
        const auto sessions = seatSessions();
        return sessions ? logind::consoleSessions(*sessions) : std::vector<ConsoleSession>{};
    }

private:
    // The sessions on a seat with their properties; absent when logind could
    // not be asked. A session that vanished between the two calls is left out.
    std::optional<std::vector<Session>> seatSessions()
    {
        // The lock is held across the list call and every per-session call, so one thread at a
        // time uses and may reopen m_bus.
        std::lock_guard lock(m_mutex);
        VariantRef reply(call(managerPath, managerInterface, "ListSessions", nullptr, G_VARIANT_TYPE("(a(susso))")));
        if (!reply.value)
            return std::nullopt;
        std::vector<std::pair<std::string, std::string>> listed; // seat, object path
        GVariantIter* iter = nullptr;
        g_variant_get(reply.value, "(a(susso))", &iter);
        const gchar* seat = nullptr;
        const gchar* path = nullptr;
        // ListSessions yields (id, uid, user, seat, path); only seat and path are taken. The
        // borrowed strings are copied into `listed` before the iterator and reply go away.
        while (g_variant_iter_next(iter, "(&su&s&s&o)", nullptr, nullptr, nullptr, &seat, &path)) {
            if (seat && *seat)
                listed.emplace_back(seat, path);
        }
        g_variant_iter_free(iter);

        std::vector<Session> sessions;
        for (const auto& [seatId, objectPath] : listed) {
            VariantRef properties(call(objectPath.c_str(), propertiesInterface, "GetAll",
                g_variant_new("(s)", sessionInterface), G_VARIANT_TYPE("(a{sv})")));
            if (!properties.value)
                continue;
            VariantRef dict(g_variant_get_child_value(properties.value, 0));
            sessions.push_back({
                .seat = seatId,
                .sessionClass = stringIn(dict.value, "Class"),
                .active = boolIn(dict.value, "Active"),
                .lockedHint = boolIn(dict.value, "LockedHint"),
                .idleHint = boolIn(dict.value, "IdleHint"),
                .idleSinceHintMonotonic = uint64In(dict.value, "IdleSinceHintMonotonic"),
            });
        }
        return sessions;
    }

    // One call to logind; null on any failure. Takes ownership of `parameters`.
    GVariant* call(const char* path, const char* interface, const char* method, GVariant* parameters,
                   const GVariantType* replyType)
    {
        GDBusConnection* bus = connection();
        if (!bus) {
            // The floating parameter reference is sunk and dropped here, which the bus call would
            // otherwise have consumed.
            if (parameters)
                g_variant_unref(g_variant_ref_sink(parameters));
            return nullptr;
        }
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(bus, busName, path, interface, method, parameters, replyType,
            G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeoutMs, nullptr, &error);
        g_clear_error(&error);
        return reply;
    }

    // A private connection, made again after the bus went away. (The shared
    // system-bus connection would end the whole process when the bus closes.)
    GDBusConnection* connection()
    {
        // A connection is reused until it closes; if opening fails, m_bus stays null and the next
        // call tries again.
        if (m_bus && !g_dbus_connection_is_closed(m_bus))
            return m_bus;
        if (m_bus) {
            g_object_unref(m_bus);
            m_bus = nullptr;
        }
        GError* error = nullptr;
        // An empty address selects the system bus.
        gchar* address = m_address.empty() ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error)
                                           : g_strdup(m_address.c_str());
        g_clear_error(&error);
        if (!address)
            return nullptr;
        m_bus = g_dbus_connection_new_for_address_sync(address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_clear_error(&error);
        g_free(address);
        return m_bus;
    }

    std::string m_address;
    std::mutex m_mutex;
    GDBusConnection* m_bus = nullptr;
};

} // namespace

std::optional<double> idleSeconds(const std::vector<Session>& sessions, double monotonicNow)
{
    std::optional<double> shortest;
    for (const auto& session : sessions) {
        // Sessions without a seat or without a known idle hint are skipped, as are idle sessions
        // lacking a start time.
        if (session.seat.empty() || !session.idleHint)
            continue;
        double idle = 0;
        if (*session.idleHint) {
            if (!session.idleSinceHintMonotonic)
                continue;
            // The start time in microseconds becomes seconds and is clamped at zero. With now =
            // 1000 and a start of 400000000, idle is 600. A second, non-idle session counts as 0,
            // so the minimum is 0.
            idle = std::max(0.0, monotonicNow - static_cast<double>(*session.idleSinceHintMonotonic) / 1e6);
        }
        shortest = shortest ? std::min(*shortest, idle) : idle;
    }
    return shortest;
}

std::vector<ConsoleSession> consoleSessions(const std::vector<Session>& sessions)
{
    std::vector<ConsoleSession> out;
    for (const auto& session : sessions) {
        if (session.seat.empty() || !isUserClass(session.sessionClass))
            continue;
        // Active and locked states are passed on as given, absent included.
        out.push_back({.onConsole = session.active, .screenLocked = session.lockedHint});
    }
    return out;
}

bool idleBlocked(std::string_view blockInhibited)
{
    while (!blockInhibited.empty()) {
        const auto colon = blockInhibited.find(':');
        // Each ':'-separated name is compared whole. "shutdown:sleep:idle" matches at its third
        // name, but "idle-x" does not match.
        if (blockInhibited.substr(0, colon) == "idle")
            return true;
        if (colon == std::string_view::npos)
            break;
        // The matched-nothing name and its colon are dropped; an empty list, or a trailing name
        // that does not match, gives false.
        blockInhibited.remove_prefix(colon + 1);
    }
    return false;
}

std::unique_ptr<ActivityInputs> activityInputsAt(std::string busAddress)
{
    return std::make_unique<LogindActivityInputs>(std::move(busAddress));
}

} // namespace logind

std::unique_ptr<ActivityInputs> systemActivityInputs()
{
    return logind::activityInputsAt({});
}

} // namespace gorvan::platform
