#pragma once

// Non-blocking TCP sockets whose every wait is bounded by a time-out, for the FTP client.

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/expected.h"
#include "ftp/internet_error.h"

namespace harrowdale {

using Millis = std::chrono::milliseconds;

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// Owns a file descriptor; closes it when it goes.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() { Close(); }
    Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void Close();

private:
    int fd_ = -1;
};

// A transport failure for an errno value: a reset is 12031, anything else that broke the
// connection 12030.
InternetError TransportError(int error, const std::string& what);
InternetError TimeoutError(const std::string& what);

// Waits until `events` (POLLIN/POLLOUT) can proceed on fd; a time-out is 12002.
Expected<void, InternetError> WaitReady(int fd, short events, Millis timeout, const std::string& what);

// Resolves the host and connects to the first address that answers within the time-out (shared
// by all addresses). Name failures are 12007, refusals 12029, time-outs 12002.
Expected<Socket, InternetError> ConnectToHost(const std::string& host, uint16_t port, Millis timeout);
Expected<Socket, InternetError> ConnectToAddress(const SocketAddress& address, Millis timeout);

SocketAddress PeerAddress(int fd);
SocketAddress LocalAddress(int fd);
void SetPort(SocketAddress& address, uint16_t port);
uint16_t GetPort(const SocketAddress& address);
// The numeric host ("127.0.0.1", "::1").
std::string NumericHost(const SocketAddress& address);

// A listening socket on the same local address as `control`, on a port the system picks.
Expected<Socket, InternetError> ListenBeside(int control);
// Accepts the first connection that comes from the server's host; others are closed unheard.
Expected<Socket, InternetError> AcceptWithin(int listener, const SocketAddress& server, Millis timeout);

// Makes the kernel hand small writes over at once: commands are short and each waits for a reply.
void DisableNagle(int fd);

}  // namespace harrowdale
