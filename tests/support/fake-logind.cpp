/*
 * Runs a fake login manager on a private D-Bus daemon so tests can control the session list and
 * idle, lock and inhibit state a client reads. The constructor starts the daemon, then starts a
 * thread that makes the service's own GLib context thread-default, connects, registers the manager
 * object and the session subtree, claims the name, and reports the outcome through a promise
 * before entering the main loop. Every bus call is then handled on that thread, reading the
 * sessions and the inhibit string that the test thread's setters replace under the shared mutex.
 * Teardown quits the loop from outside, joins the thread, and only then closes the connection.
 */
#include "support/fake-logind.h"

#include <future>
#include <mutex>
#include <sys/stat.h>
#include <thread>

#include <gio/gio.h>

#include "support/private-bus.h"

namespace gorvan::testing {

namespace {

// The manager interface must stay first and the session interface second, because registration
// reads interfaces[0] and introspection hands out interfaces[1].
constexpr const char* introspection = R"xml(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="ListSessions"><arg name="sessions" type="a(susso)" direction="out"/></method>
    <property name="BlockInhibited" type="s" access="read"/>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <property name="Class" type="s" access="read"/>
    <property name="Active" type="b" access="read"/>
    <property name="LockedHint" type="b" access="read"/>
    <property name="IdleHint" type="b" access="read"/>
    <property name="IdleSinceHintMonotonic" type="t" access="read"/>
  </interface>
</node>)xml";

constexpr const char* sessionPrefix = "/org/freedesktop/login1/session/";

// Builds the object path a session is published at, e.g. id "c2" gives
// "/org/freedesktop/login1/session/c2". Both the session list and the property lookup use it, so
// the two always agree.
std::string sessionPath(const std::string& id)
{
    return sessionPrefix + id;
}

} // namespace

// The service's state and its thread, which runs the GLib main loop that the
// bus connection dispatches calls on.
struct FakeLogind::Service {
    // Guards sessions and blockInhibited, which the test thread writes through the setters while
    // handlers on the service thread read them.
    std::mutex mutex;
    std::vector<Session> sessions;
    std::string blockInhibited;

    // Created together with the Service, before any thread exists; the service thread makes this
    // context thread-default, so bus callbacks are dispatched only there.
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    GDBusConnection* bus = nullptr;
    std::thread thread;

    // The quit request is queued on the loop's own context because the loop runs on another
    // thread. The join comes before the connection is closed, so no handler can still be running
    // while the bus and node are released.
    ~Service()
    {
        if (thread.joinable()) {
            g_main_context_invoke(context, [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            }, loop);
            thread.join();
        }
        // Null when the connection was never made, either because the daemon failed to start or
        // because the connect failed.
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_dbus_node_info_unref(node);
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    // Runs on the service thread; empty when the service is on the bus.
    std::string start(const std::string& address)
    {
        GError* error = nullptr;
        // Connecting while the service context is thread-default ties the connection, and the
        // objects registered below, to this thread's loop.
        bus = g_dbus_connection_new_for_address_sync(address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!bus) {
            g_clear_error(&error);
            return "could not connect to the private bus";
        }
        // Static so the tables outlive the registration; `this` is passed as user data, and the
        // static handlers cast it back.
        static const GDBusInterfaceVTable managerVTable{&Service::managerCall, &Service::managerProperty, nullptr, {}};
        static const GDBusSubtreeVTable sessionsVTable{&Service::enumerate, &Service::introspect, &Service::dispatch, {}};
        const guint manager = g_dbus_connection_register_object(bus, "/org/freedesktop/login1",
            node->interfaces[0], &managerVTable, this, nullptr, &error);
        // Dispatching to unenumerated nodes lets a call for a session path missing from the list
        // still reach sessionProperty, which then answers "no such session" instead of the bus
        // rejecting the path.
        const guint subtree = g_dbus_connection_register_subtree(bus, "/org/freedesktop/login1/session",
            &sessionsVTable, G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES, this, nullptr, &error);
        // On failure the connection stays in `bus`, and the destructor closes it.
        if (!manager || !subtree) {
            g_clear_error(&error);
            return "could not register the logind objects";
        }
        // Synchronous name request with a 5 second timeout; the flag value is passed unchanged
        // from the test setup.
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", "org.freedesktop.login1", 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (!reply) {
            g_clear_error(&error);
            return "could not own the logind name";
        }
        guint result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        // Only a reply code of 1 counts as success; any other code is reported as the name being
        // taken.
        return result == 1 ? "" : "the logind name is taken";
    }

    // Answers only ListSessions; any other method gets an UnknownMethod error with an empty
    // message.
    static void managerCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
        GDBusMethodInvocation* invocation, gpointer self)
    {
        auto* service = static_cast<Service*>(self);
        if (g_strcmp0(method, "ListSessions") != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "");
            return;
        }
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(susso)"));
        std::lock_guard lock(service->mutex);
        // Each entry is (id, fixed user number, fixed user name, seat, path), e.g. id "3" on seat
        // "seat0" gives ("3", …, "seat0", "/org/freedesktop/login1/session/3"). A session on no
        // seat is listed with an empty seat string.
        for (const auto& s : service->sessions)
            g_variant_builder_add(&list, "(susso)", s.id.c_str(), 1000u, "dziecko", s.seat.c_str(),
                sessionPath(s.id).c_str());
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(susso))", &list));
    }

    // Serves the one manager property; the value is an empty string until setBlockInhibited is
    // called.
    static GVariant* managerProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
        GError** error, gpointer self)
    {
        auto* service = static_cast<Service*>(self);
        if (g_strcmp0(name, "BlockInhibited") != 0) {
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
            return nullptr;
        }
        std::lock_guard lock(service->mutex);
        return g_variant_new_string(service->blockInhibited.c_str());
    }

    // Finds the session by comparing each built path with the requested one, so with duplicate ids
    // the first in the list wins. A known session asked for a property not listed here ends with
    // the same "no such session" error as an unknown path.
    static GVariant* sessionProperty(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* name,
        GError** error, gpointer self)
    {
        auto* service = static_cast<Service*>(self);
        std::lock_guard lock(service->mutex);
        for (const auto& s : service->sessions) {
            if (sessionPath(s.id) != path)
                continue;
            const std::string property = name;
            if (property == "Class")
                return g_variant_new_string(s.sessionClass.c_str());
            if (property == "Active")
                return g_variant_new_boolean(s.active);
            if (property == "LockedHint")
                return g_variant_new_boolean(s.lockedHint);
            if (property == "IdleHint")
                return g_variant_new_boolean(s.idleHint);
            if (property == "IdleSinceHintMonotonic")
                return g_variant_new_uint64(s.idleSinceHintMonotonic);
        }
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "no such session");
        return nullptr;
    }

    // Returns a NULL-terminated array of newly allocated ids, which GDBus takes ownership of;
    // these become the child nodes of the subtree.
    static gchar** enumerate(GDBusConnection*, const gchar*, const gchar*, gpointer self)
    {
        auto* service = static_cast<Service*>(self);
        std::lock_guard lock(service->mutex);
        GPtrArray* names = g_ptr_array_new();
        for (const auto& s : service->sessions)
            g_ptr_array_add(names, g_strdup(s.id.c_str()));
        g_ptr_array_add(names, nullptr);
        return reinterpret_cast<gchar**>(g_ptr_array_free(names, FALSE));
    }

    // A null node is the subtree root, which has no interfaces of its own. Each child reports only
    // the session interface; g_new0 zeroes the second slot as the terminator, and the info is
    // referenced because GDBus releases what it receives.
    static GDBusInterfaceInfo** introspect(GDBusConnection*, const gchar*, const gchar*, const gchar* node, gpointer self)
    {
        if (!node)
            return nullptr;
        auto* service = static_cast<Service*>(self);
        auto** infos = g_new0(GDBusInterfaceInfo*, 2);
        infos[0] = g_dbus_interface_info_ref(service->node->interfaces[1]);
        return infos;
    }

    // Every session node and interface gets the same table, which supports only property reads,
    // and the service is passed on as user data so sessionProperty can find it.
    static const GDBusInterfaceVTable* dispatch(GDBusConnection*, const gchar*, const gchar*, const gchar*,
        const gchar*, gpointer* userData, gpointer self)
    {
        static const GDBusInterfaceVTable sessionVTable{nullptr, &Service::sessionProperty, nullptr, {}};
        *userData = self;
        return &sessionVTable;
    }
};

FakeLogind::FakeLogind()
    : m_service(std::make_unique<Service>())
{
    // The daemon gets a private runtime directory and home inside the temporary directory, with
    // permissions restricted to the owner.
    const std::string runtime = m_dir.path() + "/run";
    mkdir(runtime.c_str(), 0700);
    const std::vector<std::string> env{"HOME=" + m_dir.path(), "XDG_RUNTIME_DIR=" + runtime, "PATH=/usr/bin:/bin"};
    m_address = startPrivateBus(env, m_bus);
    // An empty address means the daemon could not be started; no service thread is created, and
    // ready() stays false.
    if (m_address.empty()) {
        m_problem = "dbus-daemon did not start";
        return;
    }
    // The promise is shared so the thread's lambda holds its own reference, and the constructor
    // blocks on the future until start() returns. The object therefore leaves the constructor
    // either ready or with a problem, never half-started.
    auto started = std::make_shared<std::promise<std::string>>();
    auto result = started->get_future();
    Service* service = m_service.get();
    service->thread = std::thread([service, address = m_address, started] {
        g_main_context_push_thread_default(service->context);
        started->set_value(service->start(address));
        // Runs until the destructor queues the quit; the context is popped only after the loop
        // ends.
        g_main_loop_run(service->loop);
        g_main_context_pop_thread_default(service->context);
    });
    m_problem = result.get();
    m_ready = m_problem.empty();
}

FakeLogind::~FakeLogind()
{
    // The service is destroyed first, so its connection is closed before stopChild is called on
    // the bus process.
    m_service.reset();
    stopChild(m_bus);
}

// Replaces the whole list at once; the next bus call, whether a listing or a property read, sees
// the new sessions.
void FakeLogind::setSessions(std::vector<Session> sessions)
{
    std::lock_guard lock(m_service->mutex);
    m_service->sessions = std::move(sessions);
}

void FakeLogind::setBlockInhibited(std::string what)
{
    std::lock_guard lock(m_service->mutex);
    m_service->blockInhibited = std::move(what);
}

} // namespace gorvan::testing
