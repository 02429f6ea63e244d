#include "screens/app-instance.h"

#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>

namespace gorvan {

namespace {

constexpr int connectTimeoutMs = 1000;
// The request carries no data: a connection is the request.
constexpr char request[] = "show\n";

} // namespace

QString MacAppInstance::defaultName()
{
    return QStringLiteral("pl.velocode.gorvan.mac-%1").arg(::getuid());
}

MacAppInstance::MacAppInstance(QString name, QObject* parent)
    : QObject(parent)
    , m_name(std::move(name))
{
}

bool MacAppInstance::handOverToRunningApp()
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    socket.write(request);
    socket.waitForBytesWritten(connectTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

bool MacAppInstance::listen()
{
    if (m_server)
        return true;
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_name)) {
        // A socket left by an app that ended without closing it: nobody
        // answered there (handOverToRunningApp came first), so it is stale.
        QLocalServer::removeServer(m_name);
        if (!server->listen(m_name)) {
            delete server;
            return false;
        }
    }
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromServer();
            emit activationRequested();
        }
    });
    m_server = server;
    return true;
}

} // namespace gorvan
