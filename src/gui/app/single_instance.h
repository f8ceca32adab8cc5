#pragma once

// One running program per user and settings store. A second start hands its project (or just
// "show yourself") to the running one over a local socket and ends; the running one opens the
// project through the normal open path and comes to the front.
//
// The socket lives in $XDG_RUNTIME_DIR (a private folder of the user's), is reachable by the user
// only, and the running program also checks that each peer is the same user.

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace harrowdale::gui {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // storePath tells programs with different settings stores (tests, a second profile) apart.
    explicit SingleInstance(const QString& storePath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands the request to a running program. True when one took it: this start should end.
    // project is made absolute first, as the running program has another working folder.
    bool HandOver(const QString& project, int timeoutMs = 3000);

    // Becomes the running program: a stale socket of a program that died is removed. False when
    // another program took the name first.
    bool Listen();

    QString SocketPath() const { return socketPath_; }

signals:
    // A second start asked for this project (empty: only show the window).
    void openRequested(const QString& project);

private:
    void OnConnection();
    void OnReadable(QLocalSocket* socket);

    QString socketPath_;
    QLocalServer* server_ = nullptr;
};

}  // namespace harrowdale::gui
