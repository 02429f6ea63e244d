#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include "app-state/wake-source.h"
#include "support/temp-dir.h"

using namespace gorvan;

namespace {

const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_3");

// A bus of the test's own, with a stand-in for logind on it that names one
// session for any process.
class PrivateBus {
public:
    PrivateBus()
    {
        QProcessEnvironment environment;
        environment.insert("HOME", QString::fromStdString(m_home.path()));
        environment.insert("PATH", "/usr/bin:/bin");
        m_daemon.setProcessEnvironment(environment);
        m_daemon.start("/usr/bin/dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        for (int round = 0; round < 300 && !m_daemon.canReadLine(); ++round)
            m_daemon.waitForReadyRead(100);
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        for (const QString& name : m_connections)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    QDBusConnection connect(const QString& name)
    {
        m_connections.push_back(name);
        return QDBusConnection::connectToBus(address, name);
    }

    QString address;

private:
    gorvan::testing::TempDir m_home;
    QProcess m_daemon;
    QStringList m_connections;
};

class Logind final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != "GetSessionByPID")
            return false;
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(sessionPath))));
        return true;
    }
};

QDBusMessage signal(const QString& path, const QString& interface, const QString& name, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
    message.setArguments(arguments);
    return message;
}

} // namespace

TEST(WakeSource, WithoutABusItNeverReports)
{
    LogindWakeSource source(QDBusConnection::connectToBus("unix:path=/nonexistent/gorvan-bus", "gorvan-missing"));
    QSignalSpy woke(&source, &WakeSource::woke);
    QCoreApplication::processEvents();
    EXPECT_EQ(woke.count(), 0);
    EXPECT_TRUE(source.sessionPath().isEmpty());
    QDBusConnection::disconnectFromBus("gorvan-missing");
}

TEST(WakeSource, ReportsResumeUnlockAndReactivationFromLogind)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    QDBusConnection logindBus = bus.connect("gorvan-logind");
    Logind logind;
    ASSERT_TRUE(logindBus.registerService("org.freedesktop.login1"));
    ASSERT_TRUE(logindBus.registerVirtualObject("/org/freedesktop/login1", &logind));

    LogindWakeSource source(bus.connect("gorvan-app"));
    QSignalSpy followed(&source, &LogindWakeSource::sessionFollowed);
    ASSERT_TRUE(followed.wait(20000));
    EXPECT_EQ(source.sessionPath(), sessionPath);

    QSignalSpy woke(&source, &WakeSource::woke);
    const QString manager = "org.freedesktop.login1.Manager";
    const QString session = "org.freedesktop.login1.Session";
    const QString properties = "org.freedesktop.DBus.Properties";
    const struct {
        QDBusMessage message;
        int wakes; // in total once it has arrived
    } steps[] = {
        {signal("/org/freedesktop/login1", manager, "PrepareForSleep", {true}), 0},
        {signal("/org/freedesktop/login1", manager, "PrepareForSleep", {false}), 1},
        {signal(sessionPath, session, "Lock", {}), 1},
        {signal(sessionPath, session, "Unlock", {}), 2},
        {signal(sessionPath, properties, "PropertiesChanged",
             {session, QVariantMap{{"Active", false}}, QStringList{}}), 2},
        {signal(sessionPath, properties, "PropertiesChanged",
             {session, QVariantMap{{"Active", true}}, QStringList{}}), 3},
        {signal("/org/freedesktop/login1/session/_9", session, "Unlock", {}), 3},
    };
    // The source subscribes to the session's and the manager's signals
    // without waiting for the bus to confirm: on a loaded machine the first
    // signals could pass before that. Repeat one waking signal of each until
    // it is heard, then count from there.
    const auto heard = [&](const QDBusMessage& message) {
        const int before = woke.count();
        for (int i = 0; i < 200 && woke.count() == before; ++i) {
            logindBus.send(message);
            QTest::qWait(100);
        }
        return woke.count() > before;
    };
    ASSERT_TRUE(heard(steps[3].message));
    ASSERT_TRUE(heard(steps[1].message));
    QTest::qWait(500);
    const int base = woke.count();

    // Signals of one sender arrive in order: each step that wakes proves the
    // ones before it have been handled.
    for (const auto& step : steps)
        ASSERT_TRUE(logindBus.send(step.message));
    EXPECT_TRUE(QTest::qWaitFor([&] { return woke.count() >= base + 3; }, 30000));
    EXPECT_EQ(woke.count(), base + 3);
    // One more that wakes: nothing else was on its way.
    ASSERT_TRUE(logindBus.send(steps[1].message));
    EXPECT_TRUE(QTest::qWaitFor([&] { return woke.count() >= base + 4; }, 30000));
    EXPECT_EQ(woke.count(), base + 4);
}
