/*
 * Carries bytes over one non-blocking socket, plain or through OpenSSL, and turns failures into
 * InternetError values. The handshake runs in two halves, OfferTls and CompleteTls, with the
 * unfinished SSL object held in handshake_; once it succeeds the object moves to ssl_, and from
 * then on reading, writing and finishing go through TLS. Calls that would block wait for the
 * socket and try again. A TlsSessionPool attached to the SSL context collects sessions and the
 * negotiated key exchange group, so that later connections on that context can reuse them.
 */
#include "ftp/ftp_channel.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace harrowdale {

namespace {

using Clock = std::chrono::steady_clock;

InternetError TlsError(uint32_t code, const std::string& text) {
    InternetError error;
    error.kind = InternetErrorKind::Tls;
    error.code = code;
    error.text = text;
    return error;
}

std::string OpenSslReason() {
    // Takes the oldest queued error, then empties the queue so that a later failure is not
    // explained by a leftover entry.
    const unsigned long error = ERR_get_error();
    ERR_clear_error();
    if (error == 0)
        return "TLS failure";
    char text[256];
    ERR_error_string_n(error, text, sizeof text);
    return text;
}

bool IsIpAddress(const std::string& host) {
    // Sixteen bytes hold an IPv6 address; an IPv4 address fills only the first four. The bytes
    // themselves are not used, only whether the text parses, which decides how OfferTls names the
    // host.
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// What went wrong in a failed TLS call: the certificate (by the verify result), the peer
// breaking the connection, or the TLS protocol itself.
InternetError ClassifyTlsFailure(SSL* ssl, int sslError, const char* what) {
    const long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) {
        const std::string reason =
            std::string(what) + ": certificate not accepted: " + X509_verify_cert_error_string(verify);
        ERR_clear_error();
        switch (verify) {
            case X509_V_ERR_HOSTNAME_MISMATCH:
            case X509_V_ERR_IP_ADDRESS_MISMATCH:
                return TlsError(kErrorInternetSecCertCnInvalid, reason);
            case X509_V_ERR_CERT_HAS_EXPIRED:
            case X509_V_ERR_CERT_NOT_YET_VALID:
                return TlsError(kErrorInternetSecCertDateInvalid, reason);
            default:
                return TlsError(kErrorInternetInvalidCa, reason);
        }
    }
    if (sslError == SSL_ERROR_SYSCALL) {
        // Kept before any further call, because clearing the error queue or building the text may
        // change errno.
        const int saved = errno;
        ERR_clear_error();
        return TransportError(saved, std::string(what) + ": connection lost");
    }
    return TlsError(kErrorInternetSecurityChannelError, std::string(what) + ": " + OpenSslReason());
}

// The peer closed the TCP connection without TLS's close_notify. OpenSSL 3 reports it as a
// protocol error, older versions as a system call error that has no errno.
bool EndedWithoutGoodbye(int sslError, int result) {
#ifdef SSL_R_UNEXPECTED_EOF_WHILE_READING
    // The error is only peeked at, so when the reason is another one it stays queued and
    // ClassifyTlsFailure can still put it into its text.
    if (sslError == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        ERR_clear_error();
        return true;
    }
#endif
    return sslError == SSL_ERROR_SYSCALL && (result == 0 || errno == 0);
}

InternetError UncleanEnd() {
    InternetError error;
    error.kind = InternetErrorKind::Transport;
    error.code = kErrorInternetConnectionAborted;
    error.text =
        "The server ended the secure connection without its close_notify: what it sent may be "
        "cut short";
    return error;
}

// The handshake met the end of the connection, or bytes that are no TLS at all: a server that
// turns the connection away before TLS starts (too many connections, a plain "421" sent to an
// implicit-TLS client) or a port that speaks no TLS. That is a refused connection, which may pass,
// not a TLS failure: no certificate was looked at and nothing was agreed.
bool RefusedBeforeTls(int sslError, int result) {
    if (sslError == SSL_ERROR_SYSCALL && (result == 0 || errno == 0 || errno == ECONNRESET)) {
        ERR_clear_error();
        return true;
    }
    // Errors raised outside OpenSSL's SSL library part, such as in its cryptography, are never
    // counted as a refusal. They stay queued for the caller to classify.
    if (sslError != SSL_ERROR_SSL || ERR_GET_LIB(ERR_peek_error()) != ERR_LIB_SSL) {
        return false;
    }
    switch (ERR_GET_REASON(ERR_peek_error())) {
#ifdef SSL_R_UNEXPECTED_EOF_WHILE_READING
        case SSL_R_UNEXPECTED_EOF_WHILE_READING:
#endif
        // A plain reply starting "421" puts "4" where TLS expects the record type and "21" where
        // it expects the version, so OpenSSL reports a wrong version or a similar parsing error
        // instead of a refusal.
        case SSL_R_WRONG_VERSION_NUMBER:
        case SSL_R_PACKET_LENGTH_TOO_LONG:
        case SSL_R_UNKNOWN_PROTOCOL:
        case SSL_R_HTTP_REQUEST:
        case SSL_R_HTTPS_PROXY_REQUEST:
            ERR_clear_error();
            return true;
        default:
            return false;
    }
}

InternetError RefusedConnection() {
    InternetError error;
    error.kind = InternetErrorKind::CannotConnect;
    error.code = kErrorInternetCannotConnect;
    error.text =
        "The server closed the connection, or answered without TLS, before the secure connection was set up";
    return error;
}

// The groups OpenSSL offers by default, with `group` moved to the front.
void OfferGroupFirst(SSL* ssl, int group) {
    const int defaults[] = {NID_X25519,    NID_X9_62_prime256v1, NID_X448,      NID_secp521r1, NID_secp384r1,
                            NID_ffdhe2048, NID_ffdhe3072,        NID_ffdhe4096, NID_ffdhe6144, NID_ffdhe8192};
    // With NID_secp384r1 as group the list becomes secp384r1, X25519, prime256v1 and so on, still
    // ten entries; a group outside the defaults makes eleven. The group is skipped in the loop
    // because OpenSSL rejects a list that names one twice.
    std::vector<int> groups{group};
    for (int other : defaults) {
        if (other != group)
            groups.push_back(other);
    }
    // A group this build cannot offer leaves OpenSSL's own order in place.
    (void)SSL_set1_groups(ssl, groups.data(), groups.size());
}

}  // namespace

// Stores a bare pointer to this pool in the context, where OnNewSession, OfferTls and Handshake
// look it up. The pool must therefore stay at the same address for as long as the context is in
// use.
void TlsSessionPool::Attach(SSL_CTX* context) {
    SSL_CTX_set_app_data(context, this);
    SSL_CTX_sess_set_new_cb(context, &TlsSessionPool::OnNewSession);
}

// OpenSSL calls this whenever a session becomes available. With TLS 1.3 that is after the
// handshake, while ticket messages are being read, and one connection may deliver several.
// Returning 0 leaves the reference with OpenSSL.
int TlsSessionPool::OnNewSession(SSL* ssl, SSL_SESSION* session) {
    auto* pool = static_cast<TlsSessionPool*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    if (!pool)
        return 0;
    pool->sessions_.emplace_back(session);  // 1 below: the reference is ours now
    // Sessions are kept oldest first and at most 16 of them: the seventeenth pushes out the one at
    // the front.
    if (pool->sessions_.size() > 16)
        pool->sessions_.erase(pool->sessions_.begin());
    return 1;
}

// Hands out the newest session with a reference the caller owns. With an empty pool it falls back
// to the current session of the given connection, or to a null pointer when there is no such
// connection.
SslSessionPtr TlsSessionPool::Take(SSL* fallback) {
    if (!sessions_.empty()) {
        SslSessionPtr newest = std::move(sessions_.back());
        sessions_.pop_back();
        // TLS 1.3 tickets are meant to be used once, so such a session leaves the pool for good.
        // An older protocol's session can be resumed repeatedly and goes back with a second
        // reference. From a pool of A and B, taking B leaves only A under TLS 1.3, but A and B
        // under TLS 1.2.
        if (SSL_SESSION_get_protocol_version(newest.get()) != TLS1_3_VERSION) {
            SSL_SESSION_up_ref(newest.get());
            sessions_.emplace_back(newest.get());
        }
        return newest;
    }
    return SslSessionPtr(fallback ? SSL_get1_session(fallback) : nullptr);
}

Expected<SslContextPtr, InternetError> MakeTlsContext(bool verify) {
    SslContextPtr context(SSL_CTX_new(TLS_client_method()));
    if (!context)
        return MakeUnexpected(TlsError(kErrorInternetSecurityChannelError, OpenSslReason()));
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    // Partial writes let SSL_write report progress after part of the data, which WriteAll relies
    // on to advance. The second flag allows a retried write to come from a different buffer
    // address, as long as the contents are the same.
    SSL_CTX_set_mode(context.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Data connections resume the control connection's session; the client side must keep them.
    SSL_CTX_set_session_cache_mode(context.get(), SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    if (verify) {
        if (SSL_CTX_set_default_verify_paths(context.get()) != 1) {
            return MakeUnexpected(TlsError(kErrorInternetSecurityChannelError, OpenSslReason()));
        }
        SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    } else {
        SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    }
    return context;
}

// The direction comes from what OpenSSL asked for, not from the caller's operation: a TLS read may
// first have to send something, and a write may first have to receive.
Expected<void, InternetError> FtpChannel::WaitFor(int sslError, Millis timeout, const char* awaited) {
    return WaitReady(socket_.fd(), sslError == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, timeout, awaited,
                     watch_);
}

// Runs both halves of the handshake in one go. Each half starts its own deadline, so with a
// timeout of 30000 ms the two together may take up to 60000 ms.
Expected<void, InternetError> FtpChannel::StartTls(SSL_CTX* context, const std::string& host,
                                                   SSL_SESSION* resume, Millis timeout) {
    auto offered = OfferTls(context, host, resume, timeout);
    if (!offered)
        return offered;
    return CompleteTls(timeout);
}

// Prepares the SSL object and sends the client's first message, then returns as soon as the
// server's answer would have to be awaited. The caller can use that time for other work before
// calling CompleteTls.
Expected<void, InternetError> FtpChannel::OfferTls(SSL_CTX* context, const std::string& host,
                                                   SSL_SESSION* resume, Millis timeout) {
    ERR_clear_error();
    SslPtr ssl(SSL_new(context));
    if (!ssl || SSL_set_fd(ssl.get(), socket_.fd()) != 1) {
        return MakeUnexpected(TlsError(kErrorInternetSecurityChannelError, OpenSslReason()));
    }
    // An address is matched against the addresses in the certificate and is not sent as a server
    // name, since that TLS extension carries host names only. A name is both sent, so the server
    // can choose its certificate, and checked. A mismatch in either case has its own verify
    // result, which ClassifyTlsFailure maps to the "issued for another name" code.
    if (IsIpAddress(host)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), host.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl.get(), host.c_str());
        SSL_set1_host(ssl.get(), host.c_str());
    }
    // Has to be set before the handshake starts. OpenSSL takes its own reference, so the caller
    // still owns the one it passed.
    if (resume)
        SSL_set_session(ssl.get(), resume);
    auto* pool = static_cast<TlsSessionPool*>(SSL_CTX_get_app_data(context));
    // In TLS 1.3 the client guesses a group and sends a key share for it. Leading with the group
    // this server chose before makes the guess right and avoids an extra round trip.
    if (pool && pool->Group() != 0)
        OfferGroupFirst(ssl.get(), pool->Group());
    SSL_set_connect_state(ssl.get());
    handshake_ = std::move(ssl);
    return Handshake(timeout, false);
}

Expected<void, InternetError> FtpChannel::CompleteTls(Millis timeout) {
    return Handshake(timeout, true);
}

// Drives SSL_connect until it succeeds, fails or runs out of time; without toTheEnd it also stops
// at the first need to read. Calling it again continues where the SSL object left off, because
// handshake_ keeps that state.
Expected<void, InternetError> FtpChannel::Handshake(Millis timeout, bool toTheEnd) {
    SSL* ssl = handshake_.get();
    if (ssl == nullptr) {
        // The server may have answered while the first step still ran: then it is done already.
        if (ssl_)
            return {};
        return MakeUnexpected(TlsError(kErrorInternetSecurityChannelError, "No TLS handshake under way"));
    }
    // One deadline covers all rounds of this call: each wait below gets only what remains of the
    // timeout.
    const auto deadline = Clock::now() + timeout;
    while (true) {
        ERR_clear_error();
        const int result = SSL_connect(ssl);
        if (result == 1)
            break;
        const int error = SSL_get_error(ssl, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            // Empties handshake_ so that a failed attempt cannot be continued, while the local
            // owner keeps the object behind ssl alive for the classification below.
            SslPtr failed = std::move(handshake_);
            // Only before the server has said anything in TLS: a handshake broken once the
            // certificate came is judged as a TLS failure.
            if (SSL_get0_peer_certificate(ssl) == nullptr && RefusedBeforeTls(error, result)) {
                return MakeUnexpected(RefusedConnection());
            }
            return MakeUnexpected(ClassifyTlsFailure(ssl, error, "TLS handshake"));
        }
        if (!toTheEnd && error == SSL_ERROR_WANT_READ)
            return {};  // sent; the server's answer is for CompleteTls
        auto ready =
            WaitFor(error, std::chrono::duration_cast<Millis>(deadline - Clock::now()), "the TLS handshake");
        if (!ready) {
            handshake_.reset();
            return MakeUnexpected(ready.error());
        }
    }
    auto* pool = static_cast<TlsSessionPool*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    if (pool)
        pool->NoteGroup(SSL_get_negotiated_group(ssl));
    // Only a completed handshake reaches ssl_. Read, WriteAll, SendFile and Finish choose between
    // TLS and plain by this member, so it must not be set earlier.
    ssl_ = std::move(handshake_);
    return {};
}

// Returns as soon as some bytes are there, not when the buffer is full. A result of 0 means an
// orderly end: close_notify under TLS, or the peer's close on a plain socket. The deadline is for
// the whole call, however many times it has to wait.
Expected<size_t, InternetError> FtpChannel::Read(char* buffer, size_t size, Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        if (ssl_) {
            ERR_clear_error();
            // EndedWithoutGoodbye takes errno 0 as the sign of a silent end, so a value left by an
            // earlier call would hide it.
            errno = 0;
            // SSL_read takes an int, so larger sizes are capped at 2^30 bytes, which fits; the
            // caller gets a shorter read.
            const int n = SSL_read(ssl_.get(), buffer, static_cast<int>(std::min<size_t>(size, 1 << 30)));
            if (n > 0)
                return static_cast<size_t>(n);
            const int error = SSL_get_error(ssl_.get(), n);
            if (error == SSL_ERROR_ZERO_RETURN)
                return size_t{0};
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                auto ready = WaitFor(error, std::chrono::duration_cast<Millis>(deadline - Clock::now()),
                                     "data from the server");
                if (!ready)
                    return MakeUnexpected(ready.error());
                continue;
            }
            // Reported as an error rather than as 0, so a stream cut off midway is not taken for
            // complete data.
            if (EndedWithoutGoodbye(error, n))
                return MakeUnexpected(UncleanEnd());
            return MakeUnexpected(ClassifyTlsFailure(ssl_.get(), error, "Reading"));
        }
        const ssize_t n = ::recv(socket_.fd(), buffer, size, 0);
        if (n >= 0)
            return static_cast<size_t>(n);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return MakeUnexpected(TransportError(errno, "Reading"));
        auto ready =
            WaitReady(socket_.fd(), POLLIN, std::chrono::duration_cast<Millis>(deadline - Clock::now()),
                      "data from the server", watch_);
        if (!ready)
            return MakeUnexpected(ready.error());
    }
}

// Sends everything or fails. The stall limit applies to each wait separately instead of to the
// whole call, so a slow transfer may take far longer than stall as long as the socket keeps
// accepting bytes.
Expected<void, InternetError> FtpChannel::WriteAll(const char* data, size_t size, Millis stall) {
    while (size > 0) {
        if (ssl_) {
            ERR_clear_error();
            const int n = SSL_write(ssl_.get(), data, static_cast<int>(std::min<size_t>(size, 1 << 30)));
            if (n > 0) {
                data += n;
                size -= static_cast<size_t>(n);
                continue;
            }
            const int error = SSL_get_error(ssl_.get(), n);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                return MakeUnexpected(ClassifyTlsFailure(ssl_.get(), error, "Sending"));
            }
            auto ready = WaitFor(error, stall, "the server to take more data");
            if (!ready)
                return MakeUnexpected(ready.error());
            continue;
        }
        // MSG_NOSIGNAL makes a connection closed by the peer come back as an error; without it the
        // process would receive SIGPIPE, which ends it by default.
        const ssize_t n = ::send(socket_.fd(), data, size, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return MakeUnexpected(TransportError(errno, "Sending"));
        auto ready = WaitReady(socket_.fd(), POLLOUT, stall, "the server to take more data", watch_);
        if (!ready)
            return MakeUnexpected(ready.error());
    }
    return {};
}

Expected<void, InternetError> FtpChannel::SendFile(int fileFd, uint64_t size, Millis stall,
                                                   std::atomic<uint64_t>* progress) {
    // A relaxed store per chunk: the one reading it only draws a progress bar.
    auto report = [progress](uint64_t sent) {
        if (progress != nullptr) {
            progress->store(sent, std::memory_order_relaxed);
        }
    };
    report(0);
    // TLS data has to be encrypted in this process, so the file passes through a buffer. A file of
    // 600 KiB goes out as 256, 256 and 88 KiB, and progress is reported after each piece. This
    // branch reads from the descriptor's current position, while the plain branch below starts at
    // offset 0, so both send the same bytes only if the descriptor stands at the start.
    if (ssl_) {
        std::vector<char> buffer(256 * 1024);
        uint64_t left = size;
        while (left > 0) {
            // Never asks for more than is left of size, so bytes appended to the file during the
            // upload are not sent.
            const ssize_t n = ::read(fileFd, buffer.data(), std::min<uint64_t>(left, buffer.size()));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                InternetError error;
                error.kind = InternetErrorKind::LocalFile;
                error.code = kErrorAccessDenied;
                error.text = "Reading the local file failed";
                return MakeUnexpected(std::move(error));
            }
            if (n == 0)
                break;  // the file shrank meanwhile: send what there is
            auto sent = WriteAll(buffer.data(), static_cast<size_t>(n), stall);
            if (!sent)
                return sent;
            left -= static_cast<uint64_t>(n);
            report(size - left);
        }
        return {};
    }
    off_t offset = 0;
    while (static_cast<uint64_t>(offset) < size) {
        // The kernel copies straight from file to socket and advances offset by what it took, so a
        // partial send continues from the right place without further arithmetic.
        const ssize_t n = ::sendfile(socket_.fd(), fileFd, &offset, size - static_cast<uint64_t>(offset));
        if (n > 0) {
            report(static_cast<uint64_t>(offset));
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return MakeUnexpected(TransportError(errno, "Sending"));
        auto ready = WaitReady(socket_.fd(), POLLOUT, stall, "the server to take more data", watch_);
        if (!ready)
            return MakeUnexpected(ready.error());
    }
    return {};
}

// Ends the sending side and then reads to the end before closing. In the TLS case this order also
// lets OnNewSession collect tickets that arrive late, which matters after an upload, where nothing
// else reads from the connection. Both draining loops share one deadline.
Expected<void, InternetError> FtpChannel::Finish(Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    if (ssl_) {
        ERR_clear_error();
        // Sends our close_notify without waiting for the peer's; the loop below looks for that
        // one.
        SSL_shutdown(ssl_.get());
        // Reading processes the tickets the server sent after the handshake, up to its own
        // close_notify or the end of the stream.
        char sink[4096];
        while (true) {
            ERR_clear_error();
            const int n = SSL_read(ssl_.get(), sink, sizeof sink);
            if (n > 0)
                continue;
            const int error = SSL_get_error(ssl_.get(), n);
            // Every other outcome ends the loop without an error, whether the peer said
            // close_notify or simply dropped the connection: by now only leftovers are being
            // drained.
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                break;
            auto ready = WaitFor(error, std::chrono::duration_cast<Millis>(deadline - Clock::now()),
                                 "the end of the data connection");
            if (!ready)
                return ready;
        }
        ERR_clear_error();
    }
    ::shutdown(socket_.fd(), SHUT_WR);
    // Reading until the peer closes drains what it still sent, so our close never turns into a
    // reset that could cost the peer the end of the data.
    char sink[4096];
    while (true) {
        const ssize_t n = ::recv(socket_.fd(), sink, sizeof sink, 0);
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        // A reset or another socket error likewise just stops the draining, and the channel is
        // closed as usual.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            break;
        if (n < 0) {
            auto ready =
                WaitReady(socket_.fd(), POLLIN, std::chrono::duration_cast<Millis>(deadline - Clock::now()),
                          "the end of the data connection", watch_);
            if (!ready)
                return ready;
        }
    }
    Close();
    return {};
}

void FtpChannel::Close() {
    // The SSL objects go before the descriptor they refer to. SSL_set_fd does not hand over
    // ownership, so freeing them leaves the socket open and socket_ is the one to close it. No
    // close_notify is sent here; that is done by Finish.
    handshake_.reset();
    ssl_.reset();
    socket_.Close();
}

}  // namespace harrowdale
