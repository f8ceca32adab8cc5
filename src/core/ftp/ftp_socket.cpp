/*
 * Opens the TCP connections an FTP client needs, on non-blocking sockets. For outgoing ones
 * ConnectToHost resolves the name and hands the addresses in turn to ConnectToAddress; for
 * incoming ones ListenBeside opens a port and AcceptWithin takes the server's connection from it.
 * Both directions wait in WaitReady, which can hear a second descriptor meanwhile. Time-outs
 * become fixed deadlines on entry, so repeated steps share one allowance. Sockets travel as owning
 * objects, so an early return closes what was opened.
 */
#include "ftp/ftp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace harrowdale {

using Clock = std::chrono::steady_clock;

Socket& Socket::operator=(Socket&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep nothing.
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void Socket::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    // Forgetting the number makes a second Close harmless; the system may already have given the
    // same number to another file.
    fd_ = -1;
}

InternetError TransportError(int error, const std::string& what) {
    InternetError result;
    result.kind = InternetErrorKind::Transport;
    result.code = error == ECONNRESET ? kErrorInternetConnectionReset : kErrorInternetConnectionAborted;
    // An error of 0 means there is no errno to explain, and the text is `what` alone.
    result.text = what + (error ? std::string(": ") + std::strerror(error) : std::string());
    return result;
}

InternetError TimeoutError(const std::string& awaited) {
    InternetError result;
    result.kind = InternetErrorKind::TimedOut;
    result.code = kErrorInternetTimeout;
    result.text = "Time-out waiting for " + awaited;
    return result;
}

Expected<void, InternetError> WaitReady(int fd, short events, Millis timeout, const std::string& awaited,
                                        const Watch* watch) {
    // Fixed once, so interrupted polls and news on the watched connection do not restart the
    // allowance. A time-out of zero or less fails without polling.
    const auto deadline = Clock::now() + timeout;
    if (events & POLLIN) {
        // What came in is acknowledged now rather than after the delayed-ACK timer: a server
        // whose next small write waits for that acknowledgement (Nagle's rule; vsftpd's
        // close_notify after its session ticket, a reply after a reply) would otherwise answer
        // 40 ms late, again and again over a burst of files.
        const int on = 1;
        // The kernel does not keep this setting for good, so it is made again for each wait for
        // input. Its result is ignored: a failure costs only speed.
        setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }
    while (true) {
        const bool watching = watch && watch->fd >= 0;  // `heard` may have had enough of it
        // The cast cuts fractions off, so less than a whole millisecond left counts as timed out
        // instead of spinning on poll with 0.
        const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
        if (left <= 0)
            return MakeUnexpected(TimeoutError(awaited));
        // Without a watch the second entry is not passed to poll and its revents stays 0, so
        // `watch` is not dereferenced below.
        pollfd p[2] = {{fd, events, 0}, {watching ? watch->fd : -1, POLLIN, 0}};
        // poll takes an int. The cap is about 12 days; a longer wait simply goes round the loop
        // again when poll returns 0.
        const int n = ::poll(p, watching ? 2 : 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
        if (n < 0 && errno != EINTR)
            return MakeUnexpected(TransportError(errno, "Waiting for " + awaited));
        if (n <= 0)
            continue;
        // The awaited descriptor goes first: if both are ready, what the watched one has to say
        // stays unread for a later call.
        if (p[0].revents != 0)
            return {};  // errors and hang-ups show in the call that follows
        if (p[1].revents != 0) {
            // Success here only means the news did not end the wait, which goes on under the same
            // deadline.
            auto heard = watch->heard();
            if (!heard)
                return heard;
        }
    }
}

namespace {

// Unlike a transport failure or a time-out, this kind is not Retryable().
InternetError ConnectError(int error, const std::string& what) {
    InternetError result;
    result.kind = InternetErrorKind::CannotConnect;
    result.code = kErrorInternetCannotConnect;
    result.text = what + ": " + std::strerror(error);
    return result;
}

}  // namespace

Expected<Socket, InternetError> ConnectToAddress(const SocketAddress& address, Millis timeout) {
    Socket socket(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.valid())
        return MakeUnexpected(ConnectError(errno, "Cannot create a socket"));
    const std::string where = NumericHost(address) + " port " + std::to_string(GetPort(address));
    const std::string what = "Connecting to " + where;
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
        // In both cases the attempt goes on in the background, so its end is waited for; calling
        // connect again would not restart it.
        if (errno != EINPROGRESS && errno != EINTR)
            return MakeUnexpected(ConnectError(errno, what));
        auto ready = WaitReady(socket.fd(), POLLOUT, timeout, "the connection to " + where);
        if (!ready)
            return MakeUnexpected(ready.error());
        // Becoming writable only says that the attempt is over. SO_ERROR holds how it ended, for
        // example ECONNREFUSED.
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error != 0)
            return MakeUnexpected(ConnectError(error, what));
    }
    // Every write of ours is a whole command, TLS record or buffer: none should wait for the
    // acknowledgement of the one before.
    DisableNagle(socket.fd());
    return socket;
}

namespace {

// Frees the whole list at once, so its entries are valid only while the owner lives. Lists from a
// NameLookup end here too and must be of a kind freeaddrinfo can release.
struct AddrInfoFree {
    void operator()(addrinfo* info) const { freeaddrinfo(info); }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoFree>;

// One lookup's outcome, shared by the thread that asks and the caller that waits: a caller that
// gave up leaves the rest to the thread, which lets go of it last.
struct PendingLookup {
    // Guards the fields below once the lookup thread may be running.
    std::mutex mutex;
    std::condition_variable finished;
    // Checked by the waiter, so a notification sent before the wait began is not lost and a
    // spurious wake-up does no harm.
    bool done = false;
    int status = EAI_FAIL;
    AddrInfoPtr found;
};

// `status` is an EAI_ value, not an errno, hence gai_strerror.
InternetError NameError(const std::string& host, int status) {
    InternetError error;
    error.kind = InternetErrorKind::NameNotResolved;
    error.code = kErrorInternetNameNotResolved;
    error.text = "Cannot resolve \"" + host + "\": " + gai_strerror(status);
    return error;
}

// Either address family will do, but AI_ADDRCONFIG leaves out one this machine has no address for.
// Naming the socket type avoids the same address coming back once per type.
addrinfo Hints(int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG | flags;
    return hints;
}

void Ask(PendingLookup& pending, const NameLookup& lookup, const std::string& host,
         const std::string& service) {
    const addrinfo hints = Hints(0);
    addrinfo* found = nullptr;
    const int status = lookup ? lookup(host.c_str(), service.c_str(), &hints, &found)
                              : getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    // Taken only after the lookup has returned. Held during it, the lock would keep the waiter
    // from leaving at its deadline.
    std::lock_guard guard(pending.mutex);
    pending.status = status;
    // After a failure there is no list to own, whatever the pointer holds.
    pending.found.reset(status == 0 ? found : nullptr);
    pending.done = true;
    pending.finished.notify_all();
}

// getaddrinfo has no time-out of its own, so it runs on a thread of its own and is waited for
// only until the deadline.
Expected<AddrInfoPtr, InternetError> Resolve(const std::string& host, uint16_t port,
                                             Clock::time_point deadline, const NameLookup& lookup) {
    if (host.empty())
        return MakeUnexpected(NameError(host, EAI_NONAME));
    const std::string service = std::to_string(port);
    // An address needs no resolver: read here, it costs no hand-over to another thread.
    const addrinfo numeric = Hints(AI_NUMERICHOST);
    addrinfo* address = nullptr;
    // With AI_NUMERICHOST a name fails here at once without being looked up, and goes on to the
    // thread below.
    if (getaddrinfo(host.c_str(), service.c_str(), &numeric, &address) == 0)
        return AddrInfoPtr(address);
    auto pending = std::make_shared<PendingLookup>();
    try {
        // The thread may outlive this call, so it gets copies of the strings and the lookup, and a
        // share in the result.
        std::thread([pending, lookup, host, service] { Ask(*pending, lookup, host, service); }).detach();
    } catch (const std::system_error&) {
        // This sets `done` before the wait below, which then returns at once even if the deadline
        // has passed.
        Ask(*pending, lookup, host, service);  // no thread to spare: ask here, unbounded
    }
    std::unique_lock lock(pending->mutex);
    // Returns the predicate's final value, so an answer that is there by the deadline is still
    // used.
    if (!pending->finished.wait_until(lock, deadline, [&] { return pending->done; }))
        return MakeUnexpected(TimeoutError("the name lookup of \"" + host + "\""));
    if (pending->status != 0)
        return MakeUnexpected(NameError(host, pending->status));
    return std::move(pending->found);
}

}  // namespace

Expected<Socket, InternetError> ConnectToHost(const std::string& host, uint16_t port, Millis timeout,
                                              const NameLookup& lookup) {
    // Shared by the lookup and all attempts: with 10 s allowed and 4 s spent on the name, the
    // first address has at most 6 s, and the next whatever that leaves.
    const auto deadline = Clock::now() + timeout;
    auto found = Resolve(host, port, deadline, lookup);
    if (!found)
        return MakeUnexpected(found.error());
    // Stands only if the list has no entries; otherwise an attempt replaces it.
    Expected<Socket, InternetError> result =
        MakeUnexpected(ConnectError(ECONNREFUSED, "Connecting to " + host));
    for (const addrinfo* a = found->get(); a; a = a->ai_next) {
        SocketAddress address;
        // sockaddr_storage is large enough for the address of any family.
        std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
        address.length = a->ai_addrlen;
        const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
        if (left.count() <= 0) {
            // Later in the list, the error of the last attempt is returned instead, since it says
            // more than a plain time-out.
            if (a == found->get())  // the lookup took it all
                return MakeUnexpected(TimeoutError("the connection to " + host));
            break;
        }
        result = ConnectToAddress(address, left);
        if (result)
            break;
    }
    return result;
}

SocketAddress PeerAddress(int fd) {
    SocketAddress address;
    // The length goes in as the room available and comes out as the size used; 0 tells the caller
    // that the call failed.
    address.length = sizeof address.storage;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address.storage), &address.length) != 0)
        address.length = 0;
    return address;
}

SocketAddress LocalAddress(int fd) {
    SocketAddress address;
    address.length = sizeof address.storage;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address.storage), &address.length) != 0)
        address.length = 0;
    return address;
}

// Families other than AF_INET6 are treated as IPv4. The port is given in host byte order and
// stored in network order, and GetPort undoes this.
void SetPort(SocketAddress& address, uint16_t port) {
    if (address.storage.ss_family == AF_INET6) {
        reinterpret_cast<sockaddr_in6*>(&address.storage)->sin6_port = htons(port);
    } else {
        reinterpret_cast<sockaddr_in*>(&address.storage)->sin_port = htons(port);
    }
}

uint16_t GetPort(const SocketAddress& address) {
    if (address.storage.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address.storage)->sin6_port);
    }
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address.storage)->sin_port);
}

std::string NumericHost(const SocketAddress& address) {
    // INET6_ADDRSTRLEN has room for IPv4 text as well. The port and an IPv6 scope are not part of
    // the result.
    char text[INET6_ADDRSTRLEN] = "";
    if (address.storage.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address.storage)->sin6_addr, text,
                  sizeof text);
    } else {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address.storage)->sin_addr, text,
                  sizeof text);
    }
    return text;
}

Expected<Socket, InternetError> ListenBeside(int control) {
    SocketAddress address = LocalAddress(control);
    // Keeps the control connection's local address but drops its port; 0 lets the system choose
    // one, which LocalAddress on the returned socket can tell.
    SetPort(address, 0);
    Socket socket(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // The chain stops at the first step that fails, so errno belongs to that step.
    if (!socket.valid() ||
        ::bind(socket.fd(), reinterpret_cast<sockaddr*>(&address.storage), address.length) != 0 ||
        ::listen(socket.fd(), 1) != 0) {
        return MakeUnexpected(ConnectError(errno, "Cannot listen for the data connection"));
    }
    return socket;
}

Expected<Socket, InternetError> AcceptWithin(int listener, const SocketAddress& server, Millis timeout,
                                             const Watch* watch) {
    const auto deadline = Clock::now() + timeout;
    // Compared as text without the port, since the data may come from any port of that host.
    const std::string serverHost = NumericHost(server);
    while (true) {
        // Tried before waiting, so a connection already queued is taken even when no time is left.
        Socket accepted(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        // Only the server may deliver the data: anyone else who finds the port is turned away.
        if (accepted.valid() && NumericHost(PeerAddress(accepted.fd())) == serverHost) {
            DisableNagle(accepted.fd());
            return accepted;
        }
        // Leaving this round closes the stranger's socket, and the next queued connection is
        // tried. Past this point accept4 itself failed and errno is its own.
        if (accepted.valid())
            continue;
        // These leave the listener usable: the queue is empty, a signal came, or a queued
        // connection went away before it was accepted.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
            return MakeUnexpected(TransportError(errno, "Accepting the data connection"));
        }
        // May be negative by now; WaitReady reports that as a time-out.
        const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
        auto ready = WaitReady(listener, POLLIN, left, "the server's data connection", watch);
        if (!ready)
            return MakeUnexpected(ready.error());
    }
}

void DisableNagle(int fd) {
    const int on = 1;
    // The result is ignored because a failure only makes small writes slower.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace harrowdale
