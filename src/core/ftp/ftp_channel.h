#pragma once

// One FTP connection's byte stream, plain or TLS, over a non-blocking socket. Every wait is
// bounded by the time-out the caller passes.

#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "connection/internet_error.h"
#include "ftp/ftp_socket.h"
#include "platform/expected.h"

namespace harrowdale {

struct SslContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct SslSessionFree {
    void operator()(SSL_SESSION* session) const { SSL_SESSION_free(session); }
};
using SslContextPtr = std::unique_ptr<SSL_CTX, SslContextFree>;
using SslPtr = std::unique_ptr<SSL, SslFree>;
using SslSessionPtr = std::unique_ptr<SSL_SESSION, SslSessionFree>;

// Sessions the server handed out on this context's connections, newest last. Servers that insist
// on resumption for data connections (vsftpd's require_ssl_reuse) accept a TLS 1.3 ticket once
// only, so every data connection needs a fresh one: tickets come after a handshake, on the control
// connection and on each resumed data connection, and are collected here as they arrive.
class TlsSessionPool {
public:
    TlsSessionPool() = default;
    TlsSessionPool(const TlsSessionPool&) = delete;
    TlsSessionPool& operator=(const TlsSessionPool&) = delete;
    // Starts collecting the context's new sessions; the pool must outlive the context.
    void Attach(SSL_CTX* context);
    // A session to resume: a TLS 1.3 ticket is handed out once, an older protocol's session
    // again and again; `fallback`'s current session when none was collected.
    SslSessionPtr Take(SSL* fallback);
    // The key exchange group the server chose in the last handshake (0: none yet). A client
    // sends a key share for one group only; offering the server's choice first spares each later
    // connection the server's request for another share, a round trip.
    int Group() const { return group_; }
    void NoteGroup(int group) { group_ = group; }

private:
    static int OnNewSession(SSL* ssl, SSL_SESSION* session);
    std::vector<SslSessionPtr> sessions_;
    int group_ = 0;
};

// A client context that trusts the system store (OpenSSL's default paths, so SSL_CERT_FILE and
// SSL_CERT_DIR apply, read at this moment) when `verify` is set.
Expected<SslContextPtr, InternetError> MakeTlsContext(bool verify);

class FtpChannel {
public:
    FtpChannel() = default;
    explicit FtpChannel(Socket socket) : socket_(std::move(socket)) {}

    int fd() const { return socket_.fd(); }
    bool secure() const { return ssl_ != nullptr; }
    SSL* ssl() const { return ssl_.get(); }

    // Hears `watch` (may be null) during every wait from now on: a data connection hears the
    // control connection, where the server says why the data will never come.
    void Hear(const Watch* watch) { watch_ = watch; }

    // TLS handshake as the client. `host` is checked against the certificate when the context
    // verifies; `resume` (may be null) is offered for resumption.
    Expected<void, InternetError> StartTls(SSL_CTX* context, const std::string& host, SSL_SESSION* resume,
                                           Millis timeout);
    // StartTls in two steps: the client's first message now, without waiting for the server, and
    // the rest of the handshake later. A data connection's greeting can so travel with the
    // transfer command instead of a round trip after its answer.
    // `timeout` bounds only a wait for room to send.
    Expected<void, InternetError> OfferTls(SSL_CTX* context, const std::string& host, SSL_SESSION* resume,
                                           Millis timeout);
    bool tlsOffered() const { return handshake_ != nullptr || ssl_ != nullptr; }
    Expected<void, InternetError> CompleteTls(Millis timeout);
    // Some bytes, or 0 at the end of the stream. `timeout` bounds the wait for the first byte. A
    // TLS stream must end with the peer's close_notify: without it, a cut cannot be told from
    // the end, and the read fails.
    Expected<size_t, InternetError> Read(char* buffer, size_t size, Millis timeout);
    // All bytes; `stall` bounds each wait for the peer to take more.
    Expected<void, InternetError> WriteAll(const char* data, size_t size, Millis stall);
    // A whole file from `fd` (its current size), through sendfile on plain connections.
    // progress, when given, follows the bytes sent.
    Expected<void, InternetError> SendFile(int fileFd, uint64_t size, Millis stall,
                                           std::atomic<uint64_t>* progress = nullptr);
    // Ends the stream properly: TLS close_notify, then reads (bounded) until the peer closes, so
    // the peer has read everything before we close and the session tickets it sent are seen.
    Expected<void, InternetError> Finish(Millis timeout);
    void Close();

private:
    Expected<void, InternetError> WaitFor(int sslError, Millis timeout, const char* awaited);
    // Drives the handshake under way; unless `toTheEnd`, only until it waits for the server.
    Expected<void, InternetError> Handshake(Millis timeout, bool toTheEnd);

    Socket socket_;
    SslPtr handshake_;  // a handshake under way: not yet a secure channel
    SslPtr ssl_;
    const Watch* watch_ = nullptr;
};

}  // namespace harrowdale
