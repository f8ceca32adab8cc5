#pragma once

// Non-blocking TCP sockets whose every wait is bounded by a time-out, for the FTP client.

#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "connection/internet_error.h"
#include "platform/expected.h"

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
// "Time-out waiting for " + `awaited`, 12002.
InternetError TimeoutError(const std::string& awaited);

// A second connection to hear while waiting on another: the control connection while data moves,
// where the server says why a transfer will never end. When `fd` has bytes (or has closed),
// `heard` runs; an error from it ends the wait with that error. It must read what is there, or
// set `fd` to -1 when there is nothing more worth hearing, or the wait would wake for the same
// bytes again.
struct Watch {
    int fd = -1;
    std::function<Expected<void, InternetError>()> heard;
};

// Waits until `events` (POLLIN/POLLOUT) can proceed on fd, hearing `watch` (may be null) meanwhile;
// a time-out is 12002 and names what was `awaited` ("the server's data connection").
Expected<void, InternetError> WaitReady(int fd, short events, Millis timeout, const std::string& awaited,
                                        const Watch* watch = nullptr);

// getaddrinfo's shape, so that a test can stand in for a resolver that takes its time.
using NameLookup =
    std::function<int(const char* host, const char* service, const addrinfo* hints, addrinfo** found)>;

// Resolves the host and connects to the first address that answers, all within the time-out:
// a resolver that does not answer in time is left to finish on its own. Name failures are 12007,
// refusals 12029, time-outs 12002. `lookup` replaces getaddrinfo when given.
Expected<Socket, InternetError> ConnectToHost(const std::string& host, uint16_t port, Millis timeout,
                                              const NameLookup& lookup = {});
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
// `watch` (may be null) is heard meanwhile: a server that cannot connect says so there.
Expected<Socket, InternetError> AcceptWithin(int listener, const SocketAddress& server, Millis timeout,
                                             const Watch* watch = nullptr);

// Makes the kernel hand small writes over at once: commands are short and each waits for a reply.
void DisableNagle(int fd);

}  // namespace harrowdale
