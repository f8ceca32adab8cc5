// The SFTP wire format: what we send, and what we make of replies a server may get wrong.

#include <gtest/gtest.h>

#include <string>

#include "sftp/sftp_packet.h"
#include "sftp/ssh_private_key.h"
#include "support/ftp_servers.h"
#include "support/ssh_keygen.h"

namespace harrowdale {
namespace {

// Big-endian, as SFTP sends its numbers; each cast keeps the low eight bits. For example, 258
// gives the bytes 0, 0, 1, 2.
std::string U32(uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
}

std::string Str(const std::string& s) {
    return U32(static_cast<uint32_t>(s.size())) + s;
}

TEST(SftpPacket, RequestsCarryTheirLengthAndAWriteHeaderCountsTheDataAfterIt) {
    const std::string packet = SftpWriter(kFxpOpen, 7).String("/a").U32(kFxfWrite).Attrs().Packet();
    // The length field doesn't count itself: type 1, id 4, path 6, flags 4 and empty attributes 4
    // make 19 in a packet of 23 bytes.
    EXPECT_EQ(packet, U32(packet.size() - 4) + "\x03" + U32(7) + Str("/a") + U32(kFxfWrite) + U32(0));
    EXPECT_EQ(SftpWriter(kFxpSetstat, 1).Attrs(0644).Packet().substr(9), U32(kAttrPermissions) + U32(0644));
    // This packet has no request id, so its length is one type byte and four version bytes.
    EXPECT_EQ(SftpWriter::Init(3).Packet(), U32(5) + "\x01" + U32(3));

    // The offset needs 64 bits: 1 << 33 is sent as high word 2 and low word 0. The 23 header bytes
    // after the length field plus 100 of data make 123, though the data itself is not in the
    // header.
    const std::string header = SftpWriter::WriteHeader(9, "h1", 1ull << 33, 100);
    EXPECT_EQ(header, U32(static_cast<uint32_t>(header.size() - 4 + 100)) + "\x06" + U32(9) + Str("h1") +
                          U32(2) + U32(0) + U32(100));
}

TEST(SftpPacket, RepliesAreReadWithinTheirBytesWhateverTheyClaim) {
    // A name reply: one directory entry with size, permissions and times, then a file.
    const std::string attrs = U32(kAttrSize | kAttrPermissions | kAttrAcModTime) + U32(0) + U32(4096) +
                              U32(040755) + U32(1) + U32(1700000000);
    // The flag word decides which attribute fields follow. The second entry's is zero, so it has
    // no permissions to mark it as a directory.
    const std::string body =
        U32(2) + Str("docs") + Str("drwxr-xr-x ...") + attrs + Str("a.txt") + Str("-rw") + U32(0);
    auto names = ParseSftpName(body);
    ASSERT_TRUE(names);
    ASSERT_EQ(names->size(), 2u);
    EXPECT_EQ((*names)[0].name, "docs");
    EXPECT_TRUE((*names)[0].attrs.IsDirectory());
    EXPECT_EQ((*names)[0].attrs.size, 4096u);
    EXPECT_EQ((*names)[0].attrs.mtime, 1700000000u);
    EXPECT_FALSE((*names)[1].attrs.IsDirectory());

    // The first case holds one complete entry, yet the whole reply is refused rather than cut to
    // what could be read. In the third, the size flag calls for eight bytes and only four are
    // there.
    const struct {
        const char* what;
        std::string body;
    } broken[] = {
        {"a count far past the bytes", U32(0xFFFFFFFFu) + Str("x") + Str("x") + U32(0)},
        {"a name longer than the reply", U32(1) + U32(1000) + "abc"},
        {"attributes cut short", U32(1) + Str("a") + Str("a") + U32(kAttrSize) + U32(0)},
        {"extended pairs past the bytes",
         U32(1) + Str("a") + Str("a") + U32(kAttrExtended) + U32(0x7FFFFFFF)},
        {"nothing at all", ""},
    };
    for (const auto& c : broken) {
        EXPECT_FALSE(ParseSftpName(c.body)) << c.what;
    }

    auto status = ParseSftpStatus(U32(kFxPermissionDenied) + Str("Permission denied") + Str("en"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, kFxPermissionDenied);
    EXPECT_EQ(status->message, "Permission denied");
    // Some old servers send the code alone.
    EXPECT_EQ(ParseSftpStatus(U32(kFxFailure))->message, "");
    EXPECT_FALSE(ParseSftpStatus("\x00\x01"));

    auto extensions =
        ParseSftpExtensions(Str("posix-rename@openssh.com") + Str("1") + Str("fsync@openssh.com") + Str("1"));
    ASSERT_TRUE(extensions);
    EXPECT_EQ(extensions->count("posix-rename@openssh.com"), 1u);
    EXPECT_FALSE(ParseSftpExtensions(Str("posix-rename@openssh.com")));

    // The parser takes the packet without its length field: one type byte, a four-byte id, and the
    // rest as the body.
    auto reply = ParseSftpReply("\x65" + U32(42) + "rest");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->type, kFxpStatus);
    EXPECT_EQ(reply->id, 42u);
    EXPECT_EQ(reply->body, "rest");
    EXPECT_FALSE(ParseSftpReply("\x65\x00\x00"));
}

TEST(SftpKeyFiles, APassphraseIsSeenInOpenSshAndPemKeys) {
    test::TempDir dir;
    // For a private key, RFC4716 leaves ssh-keygen on OpenSSH's own format, while PEM and PKCS8
    // select the other two. An empty passphrase makes an unencrypted key.
    const struct {
        const char* type;
        const char* passphrase;
        const char* format;  // ssh-keygen -m
        bool encrypted;
    } cases[] = {
        {"ed25519", "", "RFC4716", false}, {"ed25519", "secret", "RFC4716", true}, {"rsa", "", "PEM", false},
        {"rsa", "secret", "PEM", true},    {"ecdsa", "secret", "PKCS8", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each key needs a new name, as ssh-keygen asks before it overwrites a file.
        const std::string file = dir.path() + "/key" + std::to_string(n++);
        test::RunCommand(std::string("ssh-keygen -q -t ") + c.type + " -m " + c.format + " -N '" +
                         c.passphrase + "' -f '" + file + "'");
        EXPECT_EQ(PrivateKeyIsEncrypted(test::ReadLocalFile(file)), c.encrypted)
            << c.type << " " << c.format << " " << c.passphrase;
    }
}

}  // namespace
}  // namespace harrowdale
