/*
 * Turns logind signals on the system D-Bus into one woke signal: a resume from sleep, an unlock of
 * this process's session, or that session becoming active. The constructor subscribes to the
 * manager's PrepareForSleep and then looks up the session by process id asynchronously. Once the
 * session is found, followSession subscribes to its Unlock and PropertiesChanged signals and emits
 * sessionFollowed. Until then, only a resume can wake.
 */
#include "app-state/wake-source.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QCoreApplication>

#include <unistd.h>

namespace gorvan {

namespace {

const QString logindService = QStringLiteral("org.freedesktop.login1");
const QString logindPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// Asking logind must never hold the app up for long.
constexpr int lookupTimeoutMs = 5000;

} // namespace

LogindWakeSource::LogindWakeSource(QObject* parent)
    : LogindWakeSource(QDBusConnection::systemBus(), parent)
{
}

LogindWakeSource::LogindWakeSource(const QDBusConnection& bus, QObject* parent)
    : WakeSource(parent)
    , m_bus(bus)
{
    // Without a connected bus nothing is subscribed and no lookup is made, so woke never fires.
    if (!m_bus.isConnected())
        return;
    m_bus.connect(logindService, logindPath, managerInterface, QStringLiteral("PrepareForSleep"), this,
        SLOT(prepareForSleep(bool)));
    findSession();
}

void LogindWakeSource::findSession()
{
    // The session this process runs in; logind names it by the process id.
    QDBusMessage lookup = QDBusMessage::createMethodCall(logindService, logindPath, managerInterface,
        QStringLiteral("GetSessionByPID"));
    lookup << static_cast<uint>(QCoreApplication::applicationPid());
    // The watcher is parented to this source and deletes itself once finished. The timeout caps
    // how long an unanswered lookup stays pending.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(lookup, lookupTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        // A failed or timed-out lookup leaves the session unfollowed, and it is not retried.
        if (reply.isValid())
            followSession(reply.value().path());
    });
}

void LogindWakeSource::followSession(const QString& path)
{
    m_sessionPath = path;
    m_bus.connect(logindService, path, sessionInterface, QStringLiteral("Unlock"), this, SLOT(sessionUnlocked()));
    m_bus.connect(logindService, path, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
        SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    Q_EMIT sessionFollowed();
}

void LogindWakeSource::prepareForSleep(bool starting)
{
    // logind sends true just before sleep and false after resume; only the resume counts.
    if (!starting)
        Q_EMIT woke();
}

void LogindWakeSource::sessionUnlocked()
{
    Q_EMIT woke();
}

void LogindWakeSource::sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
    const QStringList&)
{
    // PropertiesChanged also reports other interfaces on the same path, so those are ignored.
    if (interface != sessionInterface)
        return;
    const auto active = changed.constFind(QStringLiteral("Active"));
    // Only Active turning true wakes; a session going inactive or other changed properties do
    // nothing.
    if (active != changed.constEnd() && active->toBool())
        Q_EMIT woke();
}

} // namespace gorvan
