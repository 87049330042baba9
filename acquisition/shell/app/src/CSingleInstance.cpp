/*
 * Keeps one running copy per runtime folder: a lock file decides which copy is first, and a local
 * socket lets a later copy call the first one forward. Claim takes the lock and only then listens.
 * A copy refused by Claim can call ActivateFirst, which sends the probe line and waits for the
 * same line to come back from OnConnection.
 */
#include "acq/app/CSingleInstance.h"

#include "platform/LocalPeer.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace app {

namespace {

// The peer of a local socket runs as this process's user.
bool SameUser(const QLocalSocket& socket) {
    return platform::LocalPeerRunsAs(static_cast<int>(socket.socketDescriptor()), geteuid());
}

}  // namespace

CSingleInstance::CSingleInstance(QString runtimeFolder, QObject* parent)
    : QObject(parent), folder_(std::move(runtimeFolder)) {
    // Both copies must end up with the same folder, or each gets its own lock and both count as
    // first.
    if (folder_.isEmpty()) folder_ = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder_.isEmpty()) folder_ = QDir::tempPath();
}

CSingleInstance::~CSingleInstance() {
    if (server_) server_->close();
}

QString CSingleInstance::Path(const char* suffix) const {
    return QDir(folder_).filePath(QString::fromLatin1(kInstanceName) + QString::fromLatin1(suffix));
}

bool CSingleInstance::Claim() {
    QDir().mkpath(folder_);
    lock_ = std::make_unique<QLockFile>(Path(".lock"));
    lock_->setStaleLockTime(0);  // only a dead owner's lock is stale
    if (!lock_->tryLock(0)) {
        lock_.reset();
        return false;
    }
    // We hold the lock: a socket file left behind is a dead instance's.
    QLocalServer::removeServer(Path(".socket"));
    server_ = new QLocalServer(this);
    // Set before listen, which applies the access option as it creates the socket.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &CSingleInstance::OnConnection);
    server_->listen(Path(".socket"));
    return true;
}

void CSingleInstance::OnConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Connected before the user check, so that a refused peer's socket is freed as well.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!SameUser(*socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A partial line stays buffered until a later readyRead completes it.
            if (!socket->canReadLine()) return;
            if (socket->readLine().trimmed() != QByteArray(kProbe)) {
                socket->abort();
                return;
            }
            emit activationRequested();
            socket->write(QByteArray(kProbe) + '\n');
            socket->flush();
        });
    }
}

bool CSingleInstance::ActivateFirst(int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(Path(".socket"));
    // The timeout applies to each wait, not to the whole call: with 500 ms, connecting, writing
    // and one read can take about 1500 ms.
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(QByteArray(kProbe) + '\n');
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(timeoutMs)) return false;
    return socket.readLine().trimmed() == QByteArray(kProbe);
}

}  // namespace app
