/*
 * Makes one process per settings store the running program and passes later starts to it over a
 * local socket. HandOver asks first and, when it returns false, Listen takes the socket name; that
 * order matters because Listen deletes a socket file it cannot bind to. A request is one line,
 * "show" or "open " with an absolute path, and is answered with "ok" before openRequested goes
 * out.
 */
#include "gui/app/single_instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace harrowdale::gui {
namespace {

constexpr char kOpenCommand[] = "open ";
constexpr char kShowCommand[] = "show";
constexpr char kAnswer[] = "ok\n";
// A request is one short line; anything longer is not one of ours.
constexpr qint64 kMaxRequest = 64 * 1024;

QString RuntimeFolder() {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        return folder;
    }
    // Without a runtime folder: a private folder of our own in the temporary folder.
    folder = QDir::temp().filePath(QStringLiteral("harrowdale-%1").arg(::getuid()));
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    return folder;
}

// The user id comes from the kernel, not from anything the peer sends. A failed query counts as
// another user.
bool SameUser(QLocalSocket* socket) {
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                     &size) != 0) {
        return false;
    }
    return credentials.uid == ::getuid();
}

}  // namespace

SingleInstance::SingleInstance(const QString& storePath, QObject* parent) : QObject(parent) {
    // Hashing the absolute path gives a relative and a full spelling of one store the same socket.
    // Twelve hex digits keep the name short, as a Unix socket path has room for only about a
    // hundred bytes.
    const QByteArray hash = QCryptographicHash::hash(QFileInfo(storePath).absoluteFilePath().toUtf8(),
                                                     QCryptographicHash::Sha256);
    socketPath_ =
        QDir(RuntimeFolder())
            .filePath(QStringLiteral("harrowdale-%1.sock").arg(QString::fromLatin1(hash.toHex().left(12))));
}

SingleInstance::~SingleInstance() {
    if (server_) {
        server_->close();  // removes the socket file
    }
}

bool SingleInstance::HandOver(const QString& project, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    // timeoutMs bounds each wait separately, so the whole exchange can take longer than that.
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    QByteArray request = project.isEmpty()
                             ? QByteArray(kShowCommand)
                             : QByteArray(kOpenCommand) + QFileInfo(project).absoluteFilePath().toUtf8();
    request += '\n';
    socket.write(request);
    if (!socket.waitForBytesWritten(timeoutMs)) {
        return false;
    }
    // The answer comes once the running program has taken the request; a program that is busy
    // closing may not answer, and then this start carries on by itself.
    while (socket.bytesAvailable() < static_cast<qint64>(sizeof kAnswer - 1)) {
        if (!socket.waitForReadyRead(timeoutMs)) {
            return false;
        }
    }
    return socket.readAll().startsWith(kAnswer);
}

bool SingleInstance::Listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        // Nobody answers on it (we asked before): the socket of a program that did not end cleanly.
        QLocalServer::removeServer(socketPath_);
        if (!server_->listen(socketPath_)) {
            // Back to null, so the destructor does not close a server that never listened.
            delete server_;
            server_ = nullptr;
            return false;
        }
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
    return true;
}

void SingleInstance::OnConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Connected ahead of the user check so that a rejected socket is freed too; deleteLater
        // keeps it valid for the code still running.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!SameUser(socket)) {
            socket->disconnectFromServer();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadable(socket); });
        // Bytes that arrived before the connect above raise no further readyRead, so they are read
        // here.
        if (socket->bytesAvailable() > 0) {
            OnReadable(socket);
        }
    }
}

void SingleInstance::OnReadable(QLocalSocket* socket) {
    // Without a newline yet, the partial request stays buffered until the next readyRead, unless
    // it has outgrown the limit.
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequest) {
            socket->disconnectFromServer();
        }
        return;
    }
    QByteArray line = socket->readLine(kMaxRequest);
    line.chop(line.endsWith('\n') ? 1 : 0);
    QString project;
    if (line.startsWith(kOpenCommand)) {
        project = QString::fromUtf8(line.mid(static_cast<qsizetype>(sizeof kOpenCommand - 1)));
    } else if (line != kShowCommand) {
        socket->disconnectFromServer();
        return;
    }
    // Answered before the signal: the other start is blocked waiting, and opening a project here
    // could outlast its timeout.
    socket->write(kAnswer);
    socket->flush();
    socket->disconnectFromServer();
    emit openRequested(project);
}

}  // namespace harrowdale::gui
