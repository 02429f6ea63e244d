#pragma once

// Wake notifications from systemd-logind over the system bus: the machine
// coming back from sleep (PrepareForSleep with false), and this session being
// unlocked or becoming the active one again. Without a bus, or without
// logind, it simply never reports.

#include <QDBusConnection>
#include <QString>

#include "app-state/app-dependencies.h"

namespace gorvan {

class LogindWakeSource final : public WakeSource {
    Q_OBJECT

public:
    // The system bus in production; tests hand in a bus of their own.
    explicit LogindWakeSource(QObject* parent = nullptr);
    explicit LogindWakeSource(const QDBusConnection& bus, QObject* parent = nullptr);

    // The session object being followed, once logind has named it.
    const QString& sessionPath() const { return m_sessionPath; }

Q_SIGNALS:
    // After the session has been found and its signals followed.
    void sessionFollowed();

private Q_SLOTS:
    // QtDBus delivers bus signals only to named slots.
    void prepareForSleep(bool starting);
    void sessionUnlocked();
    void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void findSession();
    void followSession(const QString& path);

    QDBusConnection m_bus;
    QString m_sessionPath;
};

} // namespace gorvan
