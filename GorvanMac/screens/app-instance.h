#pragma once

// One app per user: the platform the app comes from starts an app only once
// and brings the running one forward on a second start. Here the first app
// listens on a local socket only its user may reach; a second start finds it
// there, asks it to show its main window and ends.

#include <QObject>
#include <QString>

class QLocalServer;

namespace gorvan {

class MacAppInstance : public QObject {
    Q_OBJECT
public:
    // "pl.velocode.gorvan.mac" and the user's id.
    static QString defaultName();

    explicit MacAppInstance(QString name = defaultName(), QObject* parent = nullptr);

    // True when a running app of this user took the request to show itself:
    // this start has nothing more to do.
    bool handOverToRunningApp();
    // Waits for later starts; false when the socket cannot be set up (the app
    // then runs without).
    bool listen();

signals:
    // A later start asked for the main window.
    void activationRequested();

private:
    QString m_name;
    QLocalServer* m_server = nullptr;
};

} // namespace gorvan
