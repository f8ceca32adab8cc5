#include "sftp/sftp_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <map>

#include "sftp/host_key_text.h"
#include "sftp/known_hosts.h"
#include "sftp/sftp_packet.h"

namespace harrowdale {
namespace {

using Millis = std::chrono::milliseconds;

// Writes of this size, this many in flight: 2 MiB on the way, as much as OpenSSH's server opens
// its channel window to, so the window and not the round trip sets the pace.
constexpr uint32_t kWriteChunk = 64 * 1024;
constexpr std::size_t kWritesInFlight = 32;
// OpenSSH's server sends at most 100 names per READDIR.
constexpr std::size_t kReaddirsInFlight = 8;

constexpr char kPosixRename[] = "posix-rename@openssh.com";

InternetError MakeError(InternetErrorKind kind, uint32_t code, std::string text) {
    InternetError error;
    error.kind = kind;
    error.code = code;
    error.text = std::move(text);
    return error;
}

struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

const char* StatusName(uint32_t code) {
    switch (code) {
        case kFxOk:
            return "Success";
        case kFxEof:
            return "End of file";
        case kFxNoSuchFile:
            return "No such file";
        case kFxPermissionDenied:
            return "Permission denied";
        case kFxBadMessage:
            return "Bad message";
        case kFxNoConnection:
            return "No connection";
        case kFxConnectionLost:
            return "Connection lost";
        case kFxOpUnsupported:
            return "Operation unsupported";
        default:
            return "Failure";
    }
}

// "/a/./b/../c" as "/a/c"; a relative path stays relative.
std::string NormalizePath(const std::string& path) {
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) {
            slash = path.size();
        }
        const std::string part = path.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part);
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        result += (i > 0 ? "/" : "") + parts[i];
    }
    return result.empty() ? "." : result;
}

// The name the old file waits under while the new one takes its place.
std::string AsideName(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    return target.substr(0, nameStart) + "." + target.substr(nameStart) + ".hwdold";
}

}  // namespace

struct SftpConnection::Impl {
    std::unique_ptr<SshSession> ssh;
    ConnectionTimeouts timeouts;
    std::string host;
    std::string current;  // empty when the server would not name its folder
    std::string lastResponse;
    uint32_t lastStatus = kFxOk;
    std::string notice;
    uint32_t nextId = 1;
    bool posixRename = false;
    // Renaming onto a taken name was refused once, and moving the old file aside worked: later
    // renames of this connection move aside first.
    bool moveAside = false;
    bool outOfStep = false;
    // Requests not yet handed to the channel.
    std::string outbox;
    // Bytes read from the channel that are not yet a whole packet.
    std::string inbox;
    std::size_t inboxStart = 0;
    // A part file opened ahead for the next upload: its OPEN went out without waiting, and its
    // answer is put aside whenever it comes among the answers of the calls after it.
    struct Ahead {
        uint32_t id = 0;
        std::string path;
        bool answered = false;
        std::string packet;
    };
    std::optional<Ahead> ahead;

    uint32_t NewId() { return nextId++; }

    // Opens a file to be written from its start, made if it is not there.
    static std::string OpenRequest(uint32_t id, const std::string& path) {
        return SftpWriter(kFxpOpen, id).String(path).U32(kFxfWrite | kFxfCreat | kFxfTrunc).Attrs().Packet();
    }

    std::string Resolve(const std::string& path) const {
        if (path.empty() || path.front() == '/' || current.empty()) {
            return path.empty() && !current.empty() ? current : path;
        }
        return current + (current.back() == '/' ? "" : "/") + path;
    }

    InternetError OutOfStep(const std::string& what) {
        outOfStep = true;
        return MakeError(InternetErrorKind::Transport, kErrorInternetInvalidServerResponse,
                         "The server's answer to " + what + " makes no sense");
    }

    InternetError StatusError(const SftpStatus& status) {
        lastResponse = status.message.empty() ? StatusName(status.code) : status.message;
        lastStatus = status.code;
        if (status.code == kFxConnectionLost || status.code == kFxNoConnection) {
            return MakeError(InternetErrorKind::Transport, kErrorInternetConnectionAborted, lastResponse);
        }
        return MakeError(InternetErrorKind::Refused, kErrorInternetExtendedError, lastResponse);
    }

    // Requests wait here until an answer is awaited or they fill a write: the requests of one
    // step (a small file's write and close, the next open and a rename) go as one SSH packet,
    // which the server reads, and we encrypt, once.
    Expected<void, InternetError> Send(std::string_view bytes, Millis stall) {
        if (outOfStep) {
            return MakeUnexpected(MakeError(InternetErrorKind::Transport, kErrorInternetConnectionAborted,
                                            "The SFTP connection is out of step"));
        }
        outbox.append(bytes);
        return outbox.size() >= kWriteChunk ? Flush(stall) : Expected<void, InternetError>();
    }

    Expected<void, InternetError> Flush(Millis stall) {
        if (outbox.empty()) {
            return {};
        }
        auto sent = ssh->Send(outbox, stall);
        outbox.clear();
        return sent;
    }

    // The next whole packet the server sends, without its length.
    Expected<std::string, InternetError> ReadPacket(Millis timeout, const std::string& awaited) {
        for (;;) {
            const std::size_t have = inbox.size() - inboxStart;
            if (have >= 4) {
                const auto* p = reinterpret_cast<const unsigned char*>(inbox.data() + inboxStart);
                const uint32_t length = static_cast<uint32_t>(p[0]) << 24 |
                                        static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
                                        static_cast<uint32_t>(p[3]);
                if (length > kMaxSftpPacket || length == 0) {
                    return MakeUnexpected(OutOfStep(awaited));
                }
                if (have >= 4 + static_cast<std::size_t>(length)) {
                    std::string packet = inbox.substr(inboxStart + 4, length);
                    inboxStart += 4 + length;
                    if (inboxStart == inbox.size()) {
                        inbox.clear();
                        inboxStart = 0;
                    }
                    return packet;
                }
            }
            if (inboxStart > 0) {
                inbox.erase(0, inboxStart);
                inboxStart = 0;
            }
            if (auto flushed = Flush(timeout); !flushed) {
                return MakeUnexpected(flushed.error());
            }
            char buffer[64 * 1024];
            auto got = ssh->Receive(buffer, sizeof buffer, timeout, awaited);
            if (!got) {
                return MakeUnexpected(got.error());
            }
            inbox.append(buffer, *got);
        }
    }

    // The next packet that answers a call in progress: the answer to an open ahead is put aside.
    Expected<std::string, InternetError> NextPacket(Millis timeout, const std::string& awaited) {
        for (;;) {
            auto packet = ReadPacket(timeout, awaited);
            if (!packet || !ahead || ahead->answered) {
                return packet;
            }
            if (auto reply = ParseSftpReply(*packet); reply && reply->id == ahead->id) {
                ahead->answered = true;
                ahead->packet = std::move(*packet);
                continue;
            }
            return packet;
        }
    }

    // The answer to the open ahead, waited for if it has not come yet.
    Expected<std::string, InternetError> AheadAnswer() {
        if (!ahead->answered && (outOfStep || !ssh->Open())) {
            // A connection that broke (a time-out) is not waited on a second time.
            return MakeUnexpected(MakeError(InternetErrorKind::Transport, kErrorInternetConnectionAborted,
                                            "The SFTP connection is broken"));
        }
        if (!ahead->answered) {
            auto packet = ReadPacket(timeouts.reply, "the server's answer to OPEN");
            if (!packet) {
                return packet;
            }
            auto reply = ParseSftpReply(*packet);
            if (!reply || reply->id != ahead->id) {
                return MakeUnexpected(OutOfStep("OPEN"));
            }
            ahead->answered = true;
            ahead->packet = std::move(*packet);
        }
        return ahead->packet;
    }

    // What an open ahead opened is closed, and unless it is to be deleted anyway, its empty part
    // file removed: nothing is left on the server for an upload that did not come.
    void DropAhead(bool removePart) {
        if (!ahead) {
            return;
        }
        auto answer = AheadAnswer();
        const std::string path = std::move(ahead->path);
        ahead.reset();
        // The calls around this one report their own answers, not this one's.
        const std::string response = lastResponse;
        const uint32_t code = lastStatus;
        auto handle = answer ? ReadHandle(*answer, "OPEN") : Expected<std::string, InternetError>();
        lastResponse = response;
        lastStatus = code;
        if (!answer || !handle) {
            return;
        }
        // Both go out at once; their answers come back in order.
        const uint32_t closeId = NewId();
        const uint32_t removeId = removePart ? NewId() : 0;
        std::string requests = SftpWriter(kFxpClose, closeId).String(*handle).Packet();
        if (removePart) {
            requests += SftpWriter(kFxpRemove, removeId).String(path).Packet();
        }
        if (!Send(requests, timeouts.reply)) {
            return;
        }
        for (const uint32_t id : {closeId, removeId}) {
            if (id == 0) {
                continue;
            }
            auto packet = NextPacket(timeouts.reply, "the server's answer to closing a file");
            auto reply = packet ? ParseSftpReply(*packet) : std::nullopt;
            if (!packet || !reply || reply->id != id) {
                if (packet) {
                    (void)OutOfStep("CLOSE");
                }
                return;
            }
        }
    }

    // A call about a path opened ahead means the upload it was opened for is not coming.
    void DropAheadNaming(const std::string& path) {
        if (ahead && ahead->path == path) {
            DropAhead(/*removePart=*/false);
        }
    }

    // Sends one request and waits for its reply: the packet, whose id is the request's.
    Expected<std::string, InternetError> Call(std::string request, uint32_t id, const std::string& what) {
        if (auto sent = Send(request, timeouts.reply); !sent) {
            return MakeUnexpected(sent.error());
        }
        auto packet = NextPacket(timeouts.reply, "the server's answer to " + what);
        if (!packet) {
            return packet;
        }
        auto reply = ParseSftpReply(*packet);
        if (!reply || reply->id != id) {
            return MakeUnexpected(OutOfStep(what));
        }
        return packet;
    }

    // A request answered by a status alone.
    Expected<void, InternetError> CallForStatus(std::string request, uint32_t id, const std::string& what) {
        auto packet = Call(std::move(request), id, what);
        if (!packet) {
            return MakeUnexpected(packet.error());
        }
        return ReadStatus(*packet, what);
    }

    Expected<void, InternetError> ReadStatus(std::string_view packet, const std::string& what) {
        auto reply = ParseSftpReply(packet);
        std::optional<SftpStatus> status;
        if (!reply || reply->type != kFxpStatus || !(status = ParseSftpStatus(reply->body))) {
            return MakeUnexpected(OutOfStep(what));
        }
        if (status->code != kFxOk) {
            return MakeUnexpected(StatusError(*status));
        }
        lastResponse = status->message;
        lastStatus = kFxOk;
        return {};
    }

    // A request answered by a handle, or a status that says why not.
    Expected<std::string, InternetError> CallForHandle(std::string request, uint32_t id,
                                                       const std::string& what) {
        auto packet = Call(std::move(request), id, what);
        if (!packet) {
            return packet;
        }
        return ReadHandle(*packet, what);
    }

    Expected<std::string, InternetError> ReadHandle(std::string_view packet, const std::string& what) {
        auto reply = ParseSftpReply(packet);
        if (!reply) {
            return MakeUnexpected(OutOfStep(what));
        }
        if (reply->type == kFxpStatus) {
            auto status = ParseSftpStatus(reply->body);
            if (!status || status->code == kFxOk) {
                return MakeUnexpected(OutOfStep(what));
            }
            return MakeUnexpected(StatusError(*status));
        }
        SftpReader reader(reply->body);
        std::string handle;
        if (reply->type != kFxpHandle || !reader.String(handle)) {
            return MakeUnexpected(OutOfStep(what));
        }
        return handle;
    }

    Expected<SftpAttrs, InternetError> Stat(const std::string& path) {
        const uint32_t id = NewId();
        auto packet = Call(SftpWriter(kFxpStat, id).String(path).Packet(), id, "STAT " + path);
        if (!packet) {
            return MakeUnexpected(packet.error());
        }
        auto reply = ParseSftpReply(*packet);
        if (reply->type == kFxpStatus) {
            auto status = ParseSftpStatus(reply->body);
            if (!status || status->code == kFxOk) {
                return MakeUnexpected(OutOfStep("STAT " + path));
            }
            return MakeUnexpected(StatusError(*status));
        }
        SftpReader reader(reply->body);
        SftpAttrs attrs;
        if (reply->type != kFxpAttrs || !reader.Attrs(attrs)) {
            return MakeUnexpected(OutOfStep("STAT " + path));
        }
        return attrs;
    }

    Expected<std::string, InternetError> RealPath(const std::string& path) {
        const uint32_t id = NewId();
        auto packet = Call(SftpWriter(kFxpRealpath, id).String(path).Packet(), id, "REALPATH " + path);
        if (!packet) {
            return packet;
        }
        auto reply = ParseSftpReply(*packet);
        if (reply->type == kFxpStatus) {
            auto status = ParseSftpStatus(reply->body);
            if (!status || status->code == kFxOk) {
                return MakeUnexpected(OutOfStep("REALPATH"));
            }
            return MakeUnexpected(StatusError(*status));
        }
        auto names = reply->type == kFxpName ? ParseSftpName(reply->body) : std::nullopt;
        if (!names || names->size() != 1) {
            return MakeUnexpected(OutOfStep("REALPATH"));
        }
        return names->front().name;
    }

    Expected<void, InternetError> PlainRename(const std::string& from, const std::string& to) {
        const uint32_t id = NewId();
        return CallForStatus(SftpWriter(kFxpRename, id).String(from).String(to).Packet(), id, "RENAME");
    }

    Expected<void, InternetError> Remove(const std::string& path) {
        const uint32_t id = NewId();
        return CallForStatus(SftpWriter(kFxpRemove, id).String(path).Packet(), id, "REMOVE");
    }

    Expected<void, InternetError> CloseHandle(const std::string& handle) {
        const uint32_t id = NewId();
        return CallForStatus(SftpWriter(kFxpClose, id).String(handle).Packet(), id, "CLOSE");
    }

    // Renames onto a taken name by moving it aside for the moment the rename takes: the final
    // name is without a file for one round trip, and never holds a part of one.
    Expected<void, InternetError> RenameMovingAside(const std::string& from, const std::string& to) {
        const std::string aside = AsideName(to);
        auto moved = PlainRename(to, aside);
        if (!moved && moved.error().kind == InternetErrorKind::Refused && lastStatus != kFxNoSuchFile) {
            // A file left aside by an upload that was cut off stands in the way.
            (void)Remove(aside);
            moved = PlainRename(to, aside);
        }
        if (!moved) {
            if (moved.error().kind != InternetErrorKind::Refused) {
                return moved;
            }
            // Nothing to move aside (no file under the final name yet): a plain rename will do.
            return PlainRename(from, to);
        }
        auto renamed = PlainRename(from, to);
        if (!renamed) {
            // The old file goes back under its name rather than the site losing it.
            if (renamed.error().kind == InternetErrorKind::Refused) {
                const std::string why = lastResponse;
                (void)PlainRename(aside, to);
                lastResponse = why;
            }
            return renamed;
        }
        (void)Remove(aside);
        return {};
    }
};

SftpConnection::SftpConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SftpConnection::~SftpConnection() {
    Impl& c = *impl_;
    if (c.ahead && !c.outOfStep && c.ssh->Open()) {
        // Closing does not wait on a server that has stopped answering.
        c.timeouts.reply = std::min(c.timeouts.reply, Millis(2000));
        c.DropAhead(/*removePart=*/true);
    }
}

bool SftpConnection::OpensAhead() const {
    return true;
}

void SftpConnection::OpenAhead(const std::string& remotePath) {
    Impl& c = *impl_;
    c.DropAhead(/*removePart=*/true);
    if (c.outOfStep || !c.ssh->Open()) {
        return;
    }
    const uint32_t id = c.NewId();
    // A failure to send is the next call's to find.
    if (c.Send(Impl::OpenRequest(id, c.Resolve(remotePath)), c.timeouts.reply)) {
        c.ahead = Impl::Ahead{id, c.Resolve(remotePath), false, {}};
    }
}

void SftpConnection::DropAhead() {
    impl_->DropAhead(/*removePart=*/true);
}

Expected<std::unique_ptr<SftpConnection>, InternetError> SftpConnection::Open(
    const SftpLogin& login, const ConnectionTimeouts& timeouts) {
    const uint16_t port = login.port == 0 ? 22 : login.port;
    // Asking first for the key types on record keeps a server with several keys from showing one
    // that was never recorded, which would read as a changed key.
    std::vector<std::string> recordedTypes;
    for (const KnownHostKey& known : FindKnownHostKeys(login.host, port)) {
        recordedTypes.push_back(HostKeyType(known.key));
    }
    auto ssh = SshSession::Connect(login.host, port, recordedTypes, timeouts);
    if (!ssh) {
        return MakeUnexpected(ssh.error());
    }
    auto key = (*ssh)->ServerHostKey();
    if (!key) {
        return MakeUnexpected(key.error());
    }
    const HostKeyCheck check = CheckHostKey(login.host, port, *key);
    if (check.status != HostKeyStatus::kKnown) {
        // Neither the password nor a key is offered to a server whose identity is not proven.
        return MakeUnexpected(HostKeyError(login.host, port, *key, check));
    }
    if (auto authenticated = (*ssh)->Authenticate(login.credentials); !authenticated) {
        return MakeUnexpected(authenticated.error());
    }
    if (auto started = (*ssh)->StartSftp(); !started) {
        return MakeUnexpected(started.error());
    }

    auto impl = std::make_unique<Impl>();
    impl->ssh = std::move(*ssh);
    impl->timeouts = timeouts;
    impl->host = login.host;
    Impl& c = *impl;
    if (auto sent = c.Send(SftpWriter::Init(3).Packet(), timeouts.reply); !sent) {
        return MakeUnexpected(sent.error());
    }
    auto packet = c.NextPacket(timeouts.reply, "the server's SFTP version");
    if (!packet) {
        return MakeUnexpected(packet.error());
    }
    auto version = ParseSftpReply(*packet);
    auto extensions = version ? ParseSftpExtensions(version->body) : std::nullopt;
    if (!version || version->type != kFxpVersion || !extensions) {
        return MakeUnexpected(c.OutOfStep("INIT"));
    }
    if (version->id < 3) {
        return MakeUnexpected(MakeError(InternetErrorKind::Refused, kErrorInternetInvalidServerResponse,
                                        login.host + " speaks SFTP version " + std::to_string(version->id) +
                                            ", older than the version 3 this program needs"));
    }
    c.posixRename = extensions->count(kPosixRename) > 0;
    if (!c.posixRename) {
        c.notice = login.host +
                   " cannot replace a file in one step (it offers no posix-rename): an old file is moved "
                   "aside for the moment its new version takes its name";
    }
    // Relative paths start at the login folder; a server that will not name it gets them as they are.
    if (auto folder = c.RealPath(".")) {
        c.current = *folder;
    } else if (!c.ssh->Open() || c.outOfStep) {
        return MakeUnexpected(folder.error());
    }
    return std::unique_ptr<SftpConnection>(new SftpConnection(std::move(impl)));
}

Expected<std::string, InternetError> SftpConnection::CurrentDirectory() {
    if (impl_->current.empty()) {
        return MakeUnexpected(MakeError(InternetErrorKind::Refused, kErrorInternetExtendedError,
                                        "The server did not name its folder"));
    }
    return impl_->current;
}

Expected<void, InternetError> SftpConnection::SetCurrentDirectory(const std::string& path) {
    Impl& c = *impl_;
    const std::string full = NormalizePath(c.Resolve(path));
    auto attrs = c.Stat(full);
    if (!attrs) {
        return MakeUnexpected(attrs.error());
    }
    if (!attrs->IsDirectory()) {
        c.lastResponse = "Not a folder";
        return MakeUnexpected(
            MakeError(InternetErrorKind::Refused, kErrorInternetExtendedError, "Not a folder: " + full));
    }
    c.current = full;
    return {};
}

Expected<void, InternetError> SftpConnection::CreateDirectory(const std::string& path) {
    Impl& c = *impl_;
    const uint32_t id = c.NewId();
    return c.CallForStatus(SftpWriter(kFxpMkdir, id).String(c.Resolve(path)).Attrs().Packet(), id, "MKDIR");
}

Expected<void, InternetError> SftpConnection::RemoveDirectory(const std::string& path) {
    Impl& c = *impl_;
    const uint32_t id = c.NewId();
    return c.CallForStatus(SftpWriter(kFxpRmdir, id).String(c.Resolve(path)).Packet(), id, "RMDIR");
}

Expected<void, RenameError> SftpConnection::Rename(const std::string& from, const std::string& to) {
    Impl& c = *impl_;
    const std::string source = c.Resolve(from);
    const std::string target = c.Resolve(to);
    c.DropAheadNaming(source);
    c.DropAheadNaming(target);
    Expected<void, InternetError> result;
    if (c.posixRename) {
        const uint32_t id = c.NewId();
        result = c.CallForStatus(
            SftpWriter(kFxpExtended, id).String(kPosixRename).String(source).String(target).Packet(), id,
            "posix-rename");
    } else if (c.moveAside) {
        result = c.RenameMovingAside(source, target);
    } else {
        // Servers whose rename replaces a taken name do it in one step; the others refuse, and the
        // old file is moved aside from then on.
        result = c.PlainRename(source, target);
        if (!result && result.error().kind == InternetErrorKind::Refused) {
            const InternetError refusal = result.error();
            const std::string why = c.lastResponse;
            result = c.RenameMovingAside(source, target);
            if (result) {
                c.moveAside = true;
            } else if (result.error().kind == InternetErrorKind::Refused) {
                result = MakeUnexpected(refusal);
                c.lastResponse = why;
            }
        }
    }
    if (!result) {
        return MakeUnexpected(RenameError{result.error(), false});
    }
    return {};
}

Expected<void, InternetError> SftpConnection::SetMode(const std::string& path, uint32_t mode,
                                                      ModeMoment moment) {
    if (moment == ModeMoment::kRenamed) {
        return {};
    }
    Impl& c = *impl_;
    c.DropAheadNaming(c.Resolve(path));
    const uint32_t id = c.NewId();
    return c.CallForStatus(SftpWriter(kFxpSetstat, id).String(c.Resolve(path)).Attrs(mode & 07777u).Packet(),
                           id, "SETSTAT");
}

Expected<void, InternetError> SftpConnection::DeleteFile(const std::string& path) {
    impl_->DropAheadNaming(impl_->Resolve(path));
    return impl_->Remove(impl_->Resolve(path));
}

Expected<void, InternetError> SftpConnection::PutFile(const std::string& localPath,
                                                      const std::string& remotePath,
                                                      std::atomic<uint64_t>* sentBytes) {
    Impl& c = *impl_;
    if (sentBytes != nullptr) {
        sentBytes->store(0);
    }
    FileDescriptor file{::open(localPath.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat info {};
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const bool missing = file.fd < 0 && (errno == ENOENT || errno == ENOTDIR);
        return MakeUnexpected(MakeError(
            InternetErrorKind::LocalFile, missing ? kErrorFileNotFound : kErrorAccessDenied,
            (missing ? "The local file is missing: " : "The local file cannot be read: ") + localPath));
    }
    const std::string path = c.Resolve(remotePath);
    std::optional<std::string> handle;
    if (c.ahead && c.ahead->path == path) {
        auto answer = c.AheadAnswer();
        c.ahead.reset();
        if (!answer) {
            return MakeUnexpected(answer.error());
        }
        // Refused ahead of time, perhaps for a folder made since: it is asked again below.
        if (auto opened = c.ReadHandle(*answer, "OPEN")) {
            handle = std::move(*opened);
        } else if (c.outOfStep) {
            return MakeUnexpected(opened.error());
        }
    } else {
        c.DropAhead(/*removePart=*/true);
    }
    if (!handle) {
        const uint32_t openId = c.NewId();
        auto opened = c.CallForHandle(c.OpenRequest(openId, path), openId, "OPEN");
        if (!opened) {
            return MakeUnexpected(opened.error());
        }
        handle = std::move(*opened);
    }

    // Writes go out while earlier ones are still unanswered; the replies come back in order.
    std::deque<uint32_t> inFlight;
    std::optional<InternetError> failed;  // the first write the server refused, or a local read error
    auto takeReply = [&]() -> Expected<void, InternetError> {
        auto packet = c.NextPacket(c.timeouts.transferStall, "the server's answer to a write");
        if (!packet) {
            return MakeUnexpected(packet.error());
        }
        auto reply = ParseSftpReply(*packet);
        if (!reply || reply->id != inFlight.front()) {
            return MakeUnexpected(c.OutOfStep("WRITE"));
        }
        inFlight.pop_front();
        auto status = c.ReadStatus(*packet, "WRITE");
        if (!status && c.outOfStep) {
            return status;
        }
        if (!status && !failed) {
            failed = status.error();
        }
        return {};
    };

    uint64_t offset = 0;
    std::string request;
    while (!failed) {
        const uint32_t id = c.NewId();
        const std::size_t headerSize = SftpWriter::WriteHeader(id, *handle, offset, 0).size();
        request.resize(headerSize + kWriteChunk);
        const ssize_t got = ::read(file.fd, request.data() + headerSize, kWriteChunk);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            failed = MakeError(InternetErrorKind::LocalFile, kErrorAccessDenied,
                               "The local file cannot be read: " + localPath);
            break;
        }
        if (got == 0) {
            break;
        }
        request.resize(headerSize + static_cast<std::size_t>(got));
        request.replace(0, headerSize,
                        SftpWriter::WriteHeader(id, *handle, offset, static_cast<uint32_t>(got)));
        while (inFlight.size() >= kWritesInFlight) {
            if (auto heard = takeReply(); !heard) {
                return MakeUnexpected(heard.error());
            }
        }
        if (failed) {
            break;
        }
        if (auto sent = c.Send(request, c.timeouts.transferStall); !sent) {
            return MakeUnexpected(sent.error());
        }
        inFlight.push_back(id);
        offset += static_cast<uint64_t>(got);
        if (sentBytes != nullptr) {
            sentBytes->store(offset);
        }
    }
    // The close goes out behind the last write; its answer comes after theirs.
    const uint32_t closeId = c.NewId();
    if (auto sent = c.Send(SftpWriter(kFxpClose, closeId).String(*handle).Packet(), c.timeouts.reply);
        !sent) {
        return MakeUnexpected(sent.error());
    }
    while (!inFlight.empty()) {
        if (auto heard = takeReply(); !heard) {
            return MakeUnexpected(heard.error());
        }
    }
    auto packet = c.NextPacket(c.timeouts.reply, "the server's answer to closing the file");
    if (!packet) {
        return MakeUnexpected(packet.error());
    }
    auto reply = ParseSftpReply(*packet);
    if (!reply || reply->id != closeId) {
        return MakeUnexpected(c.OutOfStep("CLOSE"));
    }
    const std::string writeRefusal = c.lastResponse;
    auto closed = c.ReadStatus(*packet, "CLOSE");
    if (failed) {
        if (failed->kind == InternetErrorKind::Refused) {
            c.lastResponse = writeRefusal;
        }
        return MakeUnexpected(*failed);
    }
    // Some servers only find out at the close that the data could not be kept (a full disk).
    return closed;
}

Expected<std::vector<RemoteEntry>, InternetError> SftpConnection::List() {
    Impl& c = *impl_;
    const std::string folder = c.current.empty() ? "." : c.current;
    const uint32_t openId = c.NewId();
    auto handle = c.CallForHandle(SftpWriter(kFxpOpendir, openId).String(folder).Packet(), openId, "OPENDIR");
    if (!handle) {
        return MakeUnexpected(handle.error());
    }
    // Several READDIRs on their way at once, so a large folder is not bound by the round trip: the
    // server answers them in order, and those after the end with "end of file" too.
    std::vector<RemoteEntry> entries;
    std::deque<uint32_t> inFlight;
    bool ended = false;
    std::optional<InternetError> failed;  // a refusal partway, said once the answers are all read
    auto ask = [&] {
        const uint32_t id = c.NewId();
        inFlight.push_back(id);
        return c.Send(SftpWriter(kFxpReaddir, id).String(*handle).Packet(), c.timeouts.reply);
    };
    for (std::size_t i = 0; i < kReaddirsInFlight; ++i) {
        if (auto sent = ask(); !sent) {
            return MakeUnexpected(sent.error());
        }
    }
    while (!inFlight.empty()) {
        auto packet = c.NextPacket(c.timeouts.reply, "the server's answer to READDIR");
        if (!packet) {
            return MakeUnexpected(packet.error());
        }
        auto reply = ParseSftpReply(*packet);
        if (!reply || reply->id != inFlight.front()) {
            return MakeUnexpected(c.OutOfStep("READDIR"));
        }
        inFlight.pop_front();
        if (reply->type == kFxpStatus) {
            auto status = ParseSftpStatus(reply->body);
            if (!status) {
                return MakeUnexpected(c.OutOfStep("READDIR"));
            }
            if (status->code != kFxEof && !ended) {
                failed = c.StatusError(*status);
            }
            ended = true;
            continue;
        }
        auto names = reply->type == kFxpName ? ParseSftpName(reply->body) : std::nullopt;
        if (!names) {
            return MakeUnexpected(c.OutOfStep("READDIR"));
        }
        if (ended) {
            continue;
        }
        for (SftpNameEntry& name : *names) {
            if (name.name == "." || name.name == "..") {
                continue;
            }
            RemoteEntry entry;
            entry.isDirectory = name.attrs.flags & kAttrPermissions ? name.attrs.IsDirectory()
                                                                    : name.longName.rfind('d', 0) == 0;
            entry.size = name.attrs.flags & kAttrSize ? name.attrs.size : 0;
            entry.modified = name.attrs.flags & kAttrAcModTime ? static_cast<int64_t>(name.attrs.mtime) : -1;
            entry.modifiedKind = entry.modified >= 0 ? ListedTime::kExact : ListedTime::kNone;
            entry.name = std::move(name.name);
            entries.push_back(std::move(entry));
        }
        if (auto sent = ask(); !sent) {
            return MakeUnexpected(sent.error());
        }
    }
    const std::string refusal = c.lastResponse;
    if (auto closed = c.CloseHandle(*handle); !closed && c.outOfStep) {
        return MakeUnexpected(closed.error());
    }
    if (failed) {
        c.lastResponse = refusal;
        return MakeUnexpected(*failed);
    }
    return entries;
}

bool SftpConnection::StillOpen() const {
    Impl& c = *impl_;
    // Bytes nobody asked for mean the connection is out of step, as does a closed channel; an
    // open ahead may still be answered.
    const bool awaited = c.ahead && !c.ahead->answered;
    return !c.outOfStep && c.ssh->Open() && (awaited || !c.ssh->HasInput()) && c.ssh->Open();
}

const std::string& SftpConnection::LastResponse() const {
    return impl_->lastResponse;
}

std::string SftpConnection::TakeNotice() {
    return std::exchange(impl_->notice, std::string());
}

bool SftpConnection::AtomicRename() const {
    return impl_->posixRename;
}

}  // namespace harrowdale
