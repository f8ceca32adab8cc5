/*
 * Runs a private Xvfb for the lifetime of one object and asks xdotool which windows are visible on
 * it. The constructor starts the server and blocks until it reports its display number through a
 * pipe; after a failure the display name stays empty and the error text is set. The queries pass
 * that name to xdotool in its own environment, so the test process keeps its DISPLAY.
 */
#include "virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QStandardPaths>

namespace harrowdale::guitest {

VirtualDisplay::VirtualDisplay() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        error_ = QStringLiteral("Xvfb is not installed");
        return;
    }
    // Xvfb picks a free display itself and writes its number to the descriptor we name.
    int fds[2];
    if (::pipe(fds) != 0) {
        error_ = QStringLiteral("no pipe");
        return;
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    server_.setProgram(xvfb);
    server_.setArguments({QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                          QStringLiteral("1280x800x24")});
    // Runs in the child between fork and exec: the write end must survive exec, since Xvfb gets it
    // by number.
    server_.setChildProcessModifier([fd = fds[1]] { ::fcntl(fd, F_SETFD, 0); });
    // The child must exist before our copy of the write end is closed. Once it is closed, an Xvfb
    // that dies gives end of file here instead of a full timeout.
    server_.start();
    ::close(fds[1]);
    QByteArray number;
    pollfd readable{fds[0], POLLIN, 0};
    // The 15 seconds apply to each wait for a byte, not to the whole number.
    while (::poll(&readable, 1, 15000) > 0) {
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    ::close(fds[0]);
    // Reached on a timeout or when the pipe closed with no digit; the server may still be running,
    // hence the kill.
    if (number.isEmpty()) {
        error_ = QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(server_.readAllStandardError());
        server_.kill();
        server_.waitForFinished(3000);
        return;
    }
    display_ = QStringLiteral(":") + QString::fromLatin1(number);
}

VirtualDisplay::~VirtualDisplay() {
    // Asks politely first, and kills only after 3 seconds without an exit.
    if (server_.state() != QProcess::NotRunning) {
        server_.terminate();
        if (!server_.waitForFinished(3000)) {
            server_.kill();
            server_.waitForFinished(3000);
        }
    }
}

QStringList VirtualDisplay::VisibleWindows(const QString& titlePattern) const {
    QProcess xdotool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    xdotool.setProcessEnvironment(env);
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), titlePattern});
    xdotool.waitForFinished(10000);
    return QString::fromLocal8Bit(xdotool.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace harrowdale::guitest

namespace harrowdale::guitest {

QStringList VirtualDisplay::VisibleWindowNames() const {
    QProcess xdotool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    xdotool.setProcessEnvironment(env);
    // The pattern "." matches any title with at least one character, and "%@" makes getwindowname
    // act on all the windows found, one title per line.
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                              QStringLiteral("--name"), QStringLiteral("."),
                                              QStringLiteral("getwindowname"), QStringLiteral("%@")});
    xdotool.waitForFinished(10000);
    return QString::fromLocal8Bit(xdotool.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace harrowdale::guitest
