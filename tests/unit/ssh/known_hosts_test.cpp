/*
 * Checks how OpenSSH known_hosts files are read, matched and written, along with the base64 coding
 * and key fingerprints involved. Most tests put a user's file and a file of ours into a fresh
 * temporary folder, pass both paths as one KnownHostsFiles, and compare the status, fingerprint or
 * file text that comes back. The keys are generated once and shared, so the tests only read them.
 * ssh-keygen serves as the reference in both directions: it hashes a file that the code must then
 * read, and it looks up a host in a file that the code wrote.
 */
#include "sftp/known_hosts.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/base64.h"
#include "support/ftp_servers.h"
#include "support/ssh_keygen.h"

namespace harrowdale {
namespace {

using test::GeneratedKey;
using test::GenerateKey;
using test::ReadLocalFile;
using test::RunCommand;
using test::ScopedEnv;
using test::TempDir;
using test::WriteLocalFile;

// Three keys made once per test process: two of one type and one of another.
struct Keys {
    // Declared before the keys because members are initialised in order and each GenerateKey call
    // needs the folder's path. Destruction runs in reverse, so the folder goes last.
    TempDir dir;
    GeneratedKey a = GenerateKey(dir.path(), "ed25519", "a");
    GeneratedKey b = GenerateKey(dir.path(), "ed25519", "b");
    // The second type lets a case tell a changed key of the same type from a key of another type.
    GeneratedKey c = GenerateKey(dir.path(), "ecdsa", "c");
};
const Keys& TheKeys() {
    // A function-local static is built at the first call, not at program start, so a run filtered
    // to tests that never call this generates no shared keys.
    static const Keys keys;
    return keys;
}

// Builds one file line and ends it with a newline, so results can be joined into a whole file. The
// hosts text goes in unchanged, which lets a caller pass a comma list, a bracketed port or a
// marker in front of the name.
std::string Line(const std::string& hosts, const GeneratedKey& key) {
    return hosts + " " + key.publicLine + "\n";
}

TEST(Base64, EncodesAndDecodesAsTheStandardSays) {
    // The last vector gives its length because a string made from the literal alone would end at
    // the zero byte. Its bytes ff fe 00 split into the six-bit groups 63, 63, 56 and 0, which are
    // the characters "//4A".
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(EncodeBase64(bytes), text);
        EXPECT_EQ(DecodeBase64(text), bytes) << text;
        // Strips the padding, so "Zg==" becomes "Zg". The decoder has to accept both forms, and
        // the encoder has to produce the short one when its second argument is false.
        std::string unpadded = text;
        while (!unpadded.empty() && unpadded.back() == '=') {
            unpadded.pop_back();
        }
        EXPECT_EQ(EncodeBase64(bytes, false), unpadded);
        EXPECT_EQ(DecodeBase64(unpadded), bytes) << unpadded;
    }
    // A lone "Z" carries six bits, less than a byte. "Zh==" has the right shape, but h is 33,
    // binary 100001, and its low four bits belong to no byte and must be zero. The others have the
    // wrong amount of padding, a character outside the alphabet, or padding anywhere but at the
    // end.
    for (const char* broken : {"Z", "Zg=", "Zg===", "Zm9v Yg==", "Zh==", "Zm9*", "=Zg=", "Zg==Zg=="}) {
        EXPECT_FALSE(DecodeBase64(broken).has_value()) << broken;
    }
}

TEST(HostKeyFingerprint, IsWhatSshKeygenPrintsForEveryKeyType) {
    TempDir dir;
    for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
        // The type doubles as the key's file name, so the three keys do not collide in one folder.
        // Each blob is also offered below under an RSA signature name, and ed25519 and ecdsa must
        // still be reported by the name inside the blob.
        const GeneratedKey key = GenerateKey(dir.path(), type, type);
        // Stops here if no key was made, so that a failed generation does not show up as a wrong
        // fingerprint.
        ASSERT_FALSE(key.key.blob.empty()) << type;
        EXPECT_EQ(HostKeyFingerprint(key.key), key.fingerprint) << type;
        // libssh may name an RSA key by its signature type; the blob's own name is what is recorded.
        EXPECT_EQ(HostKeyType(HostKey{"rsa-sha2-512", key.key.blob}), key.key.type) << type;
    }
}

// Port 0 gives the same bare name as 22. Names are lower-cased, so the spelling a user typed does
// not make a second host. For "::1" the brackets also keep the address's own colons apart from the
// one before the port.
TEST(KnownHostsName, BracketsEveryPortButTheDefault) {
    EXPECT_EQ(KnownHostsName("Example.COM", 22), "example.com");
    EXPECT_EQ(KnownHostsName("example.com", 0), "example.com");
    EXPECT_EQ(KnownHostsName("example.com", 2222), "[example.com]:2222");
    EXPECT_EQ(KnownHostsName("::1", 2222), "[::1]:2222");
}

struct CheckCase {
    const char* what;
    std::string userFile;
    // When this is empty the file is not created at all, so the case also covers a missing file of
    // ours.
    std::string ourFile;
    std::string host;
    uint16_t port;
    // Points into the static keys, which outlive the table.
    const GeneratedKey* offered;
    HostKeyStatus status;
    const GeneratedKey* shown;  // the recorded key the check reports, or none
};

TEST(CheckHostKey, ReadsOpenSshLinesAsSshDoes) {
    const Keys& k = TheKeys();
    // One text serves most cases, so each odd line must be skipped without losing the lines after
    // it: blank lines, an entry with numbers where the key type belongs, a key that is not base64,
    // and unknown markers. broken.test appears twice, and only its second line is usable. The last
    // line ends in CR LF, and the CR must not become part of the key.
    const std::string mixed =
        "# comment\n\n   \n" + Line("example.com", k.a) + Line("[example.com]:2222", k.b) +
        Line("a.test,b.test,10.0.0.1", k.a) + Line("*.web.test,!secret.web.test", k.a) +
        Line("@cert-authority *.ca.test", k.a) + "@unknown-marker x.test " + k.a.publicLine +
        "\nold.test 1024 35 1234567\nbroken.test ssh-ed25519 AAAA*not-base64\n" + Line("broken.test", k.b) +
        "cr.test " + k.c.publicLine + "\r\n";
    // The rows fix a precedence: a revoked key beats a match, a match in either file beats a
    // differing key, and a differing key beats no entry. For two.test the file lists c first and
    // then a; the offered b is ed25519 like a, so a is the key reported. A revoked line is no
    // record of the host: offering b where only a is revoked gives kUnknown.
    const std::vector<CheckCase> cases = {
        {"plain name", mixed, "", "example.com", 22, &k.a, HostKeyStatus::kKnown, &k.a},
        {"case of the name", mixed, "", "EXAMPLE.com", 0, &k.a, HostKeyStatus::kKnown, &k.a},
        {"another key of the same type", mixed, "", "example.com", 22, &k.b, HostKeyStatus::kChanged, &k.a},
        {"a key of another type", mixed, "", "example.com", 22, &k.c, HostKeyStatus::kChanged, &k.a},
        {"port recorded in brackets", mixed, "", "example.com", 2222, &k.b, HostKeyStatus::kKnown, &k.b},
        {"another port is another host", mixed, "", "example.com", 2200, &k.a, HostKeyStatus::kUnknown,
         nullptr},
        {"unknown host", mixed, "", "other.test", 22, &k.a, HostKeyStatus::kUnknown, nullptr},
        {"comma list", mixed, "", "b.test", 22, &k.a, HostKeyStatus::kKnown, &k.a},
        {"address in a list", mixed, "", "10.0.0.1", 22, &k.a, HostKeyStatus::kKnown, &k.a},
        {"wildcard", mixed, "", "www.web.test", 22, &k.a, HostKeyStatus::kKnown, &k.a},
        {"negated name", mixed, "", "secret.web.test", 22, &k.a, HostKeyStatus::kUnknown, nullptr},
        {"cert-authority lines are no host keys", mixed, "", "x.ca.test", 22, &k.a, HostKeyStatus::kUnknown,
         nullptr},
        {"unknown markers are skipped", mixed, "", "x.test", 22, &k.a, HostKeyStatus::kUnknown, nullptr},
        {"a broken line does not end the file", mixed, "", "broken.test", 22, &k.b, HostKeyStatus::kKnown,
         &k.b},
        {"a line ending in CR", mixed, "", "cr.test", 22, &k.c, HostKeyStatus::kKnown, &k.c},
        {"our file alone", "", Line("ours.test", k.a), "ours.test", 22, &k.a, HostKeyStatus::kKnown, &k.a},
        {"a change shows the key of the same type", Line("two.test", k.c) + Line("two.test", k.a), "",
         "two.test", 22, &k.b, HostKeyStatus::kChanged, &k.a},
        {"ours trusts what the user's file has as changed", Line("moved.test", k.a), Line("moved.test", k.b),
         "moved.test", 22, &k.b, HostKeyStatus::kKnown, &k.b},
        {"revoked", "@revoked rev.test " + k.a.publicLine + "\n" + Line("rev.test", k.a), "", "rev.test", 22,
         &k.a, HostKeyStatus::kRevoked, nullptr},
        {"revoked in the user's file wins over ours", "@revoked * " + k.a.publicLine + "\n",
         Line("rev.test", k.a), "rev.test", 22, &k.a, HostKeyStatus::kRevoked, nullptr},
        {"another key of a host with a revoked one", "@revoked rev.test " + k.a.publicLine + "\n", "",
         "rev.test", 22, &k.b, HostKeyStatus::kUnknown, nullptr},
    };
    for (const CheckCase& c : cases) {
        // A new folder for each case keeps a file of ours written by one case from being found by
        // the next, which may rely on its absence.
        TempDir dir;
        const KnownHostsFiles files{dir.path() + "/user", dir.path() + "/ours"};
        WriteLocalFile(files.user, c.userFile);
        if (!c.ourFile.empty()) {
            WriteLocalFile(files.ours, c.ourFile);
        }
        const HostKeyCheck check = CheckHostKey(files, c.host, c.port, c.offered->key);
        EXPECT_EQ(check.status, c.status) << c.what;
        // Cases without a recorded key to show, such as unknown and revoked ones, must leave both
        // the fingerprint and the type empty.
        EXPECT_EQ(check.knownFingerprint, c.shown ? c.shown->fingerprint : "") << c.what;
        EXPECT_EQ(check.knownType, c.shown ? c.shown->key.type : "") << c.what;
    }
}

TEST(CheckHostKey, FindsNamesThatSshKeygenHashed) {
    const Keys& k = TheKeys();
    TempDir dir;
    const KnownHostsFiles files{dir.path() + "/user", dir.path() + "/ours"};
    WriteLocalFile(files.user, Line("example.com", k.a) + Line("[h.test]:2200", k.b));
    // The -H option replaces the host names in the file with salted hashes, in place.
    RunCommand("ssh-keygen -q -H -f '" + files.user + "'");
    const std::string hashed = ReadLocalFile(files.user);
    // Proves that the hashing took place; with plain names left in the file, the checks below
    // would pass without testing hashed ones.
    ASSERT_EQ(hashed.find("example.com"), std::string::npos) << hashed;
    ASSERT_NE(hashed.find("|1|"), std::string::npos) << hashed;

    EXPECT_EQ(CheckHostKey(files, "example.com", 22, k.a.key).status, HostKeyStatus::kKnown);
    // kChanged shows that the entry was found, since a miss would give kUnknown. A hash cannot be
    // compared without regard to case, so the name has to be lower-cased before it is hashed.
    EXPECT_EQ(CheckHostKey(files, "Example.Com", 22, k.b.key).status, HostKeyStatus::kChanged);
    EXPECT_EQ(CheckHostKey(files, "h.test", 2200, k.b.key).status, HostKeyStatus::kKnown);
    // The hash covers the whole text "[h.test]:2200", so the same host on port 22 does not match
    // it.
    EXPECT_EQ(CheckHostKey(files, "h.test", 22, k.b.key).status, HostKeyStatus::kUnknown);
    EXPECT_EQ(CheckHostKey(files, "example.org", 22, k.a.key).status, HostKeyStatus::kUnknown);

    // Our hashing gives ssh-keygen's line back from its salt.
    const auto entries = ParseKnownHosts(hashed);
    ASSERT_EQ(entries.size(), 2u);
    const std::string& first = entries[0].hosts;
    // A hashed name reads "|1|salt|hash". The salt starts at index 3, and the next bar ends it,
    // because base64 text contains no bar.
    const std::size_t saltEnd = first.find('|', 3);
    const auto salt = DecodeBase64(first.substr(3, saltEnd - 3));
    ASSERT_TRUE(salt.has_value());
    EXPECT_EQ(HashKnownHostsName("example.com", *salt), first);
}

TEST(TrustHostKey, WritesAPrivateFileThatSshReads) {
    const Keys& k = TheKeys();
    TempDir dir;
    // Neither parent folder exists yet, so trusting a key has to create the ones for our file.
    const KnownHostsFiles files{dir.path() + "/home/.ssh/known_hosts",
                                dir.path() + "/config/harrowdale/known_hosts"};

    const auto trusted = TrustHostKey(files, "127.0.0.1", 2222, k.a.key);
    ASSERT_TRUE(trusted) << trusted.error();
    struct stat st {};
    ASSERT_EQ(::stat(files.ours.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions: read and write
    // for the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir.path() + "/config/harrowdale").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(::stat(files.user.c_str(), &st), -1) << "the user's file is never written";

    // The quotes keep the shell from taking the square brackets as a file name pattern.
    const std::string found = RunCommand("ssh-keygen -F '[127.0.0.1]:2222' -f '" + files.ours + "'");
    EXPECT_NE(found.find(EncodeBase64(k.a.key.blob)), std::string::npos) << found;
    EXPECT_EQ(CheckHostKey(files, "127.0.0.1", 2222, k.a.key).status, HostKeyStatus::kKnown);
    EXPECT_EQ(CheckHostKey(files, "127.0.0.1", 22, k.a.key).status, HostKeyStatus::kUnknown);
}

TEST(TrustHostKey, ReplacesOnlyWhatOurFileRecordedForTheHost) {
    const Keys& k = TheKeys();
    TempDir dir;
    const KnownHostsFiles files{dir.path() + "/user", dir.path() + "/ours"};
    const std::string userText = Line("h.test", k.b);
    WriteLocalFile(files.user, userText);
    // The salt has 20 characters, the length of the SHA-1 digest used for hashed names. This line
    // names h.test without showing it, so replacing the host's key has to find it by hashing.
    const std::string hashedOld =
        HashKnownHostsName("h.test", "0123456789abcdefghij") + " " + k.a.publicLine + "\n";
    WriteLocalFile(files.ours, "# kept\n" + Line("other.test", k.a) + Line("h.test,alias.test", k.b) +
                                   hashedOld + Line("*.test", k.a) + "@revoked bad.test " + k.c.publicLine +
                                   "\n");

    // The capital H must still hit the lower-case entries, and the new line must carry the
    // lower-case name.
    const auto trusted = TrustHostKey(files, "H.test", 22, k.c.key);
    ASSERT_TRUE(trusted) << trusted.error();
    EXPECT_EQ(ReadLocalFile(files.user), userText);
    // The shared line loses h.test but keeps alias.test with its key, and the hashed line
    // disappears. The comment, the wildcard and the revoked line stay as they were, since none of
    // them records h.test by itself. The new entry comes last, written from the key's type and
    // blob.
    EXPECT_EQ(ReadLocalFile(files.ours), "# kept\n" + Line("other.test", k.a) + Line("alias.test", k.b) +
                                             Line("*.test", k.a) + "@revoked bad.test " + k.c.publicLine +
                                             "\n" + "h.test " + k.c.key.type + " " +
                                             EncodeBase64(k.c.key.blob) + "\n");
    // "*.test" still offers key a for these hosts as well. One matching line is enough for kKnown,
    // even when another line for the same host holds a different key.
    EXPECT_EQ(CheckHostKey(files, "h.test", 22, k.c.key).status, HostKeyStatus::kKnown);
    EXPECT_EQ(CheckHostKey(files, "alias.test", 22, k.b.key).status, HostKeyStatus::kKnown);
    EXPECT_EQ(CheckHostKey(files, "other.test", 22, k.a.key).status, HostKeyStatus::kKnown);

    // Trusting again what is recorded changes nothing.
    const std::string before = ReadLocalFile(files.ours);
    ASSERT_TRUE(TrustHostKey(files, "h.test", 22, k.c.key));
    EXPECT_EQ(ReadLocalFile(files.ours), before);
}

TEST(TrustHostKey, RefusesRevokedKeysAndNamesThatWouldSpoilTheFile) {
    const Keys& k = TheKeys();
    TempDir dir;
    const KnownHostsFiles files{dir.path() + "/user", dir.path() + "/ours"};
    WriteLocalFile(files.user, "@revoked bad.test " + k.a.publicLine + "\n");
    const auto revoked = TrustHostKey(files, "bad.test", 22, k.a.key);
    ASSERT_FALSE(revoked);
    EXPECT_NE(revoked.error().find(k.a.fingerprint), std::string::npos) << revoked.error();
    EXPECT_NE(revoked.error().find("revoked"), std::string::npos) << revoked.error();
    // Each name would damage the file in its own way: an empty one leaves no host field, a space
    // shifts the fields, a comma adds a second host, a star matches every host, and a newline
    // starts another entry.
    for (const char* host : {"", "a b", "a,b", "*", "a\nb"}) {
        EXPECT_FALSE(TrustHostKey(files, host, 22, k.b.key)) << host;
    }
    EXPECT_FALSE(TrustHostKey(files, "good.test", 22, HostKey{"ssh-ed25519", ""}));
    struct stat st {};
    // The refusals come before any writing, so our file must not even exist.
    EXPECT_EQ(::stat(files.ours.c_str(), &st), -1);
}

TEST(FindKnownHostKeys, ListsBothFilesWithoutRevokedOrRepeatedKeys) {
    const Keys& k = TheKeys();
    TempDir dir;
    const KnownHostsFiles files{dir.path() + "/user", dir.path() + "/ours"};
    // Key c has an ordinary line for the host, but the revoked "*" line covers it too, so it drops
    // out of the list.
    WriteLocalFile(files.user,
                   Line("h.test", k.a) + Line("h.test", k.c) + "@revoked * " + k.c.publicLine + "\n");
    WriteLocalFile(files.ours, Line("h.test", k.a) + Line("h.test", k.b));
    const auto found = FindKnownHostKeys(files, "h.test", 22);
    // Four ordinary lines leave two results: c is revoked, and a stands in both files but is
    // reported once, for the user's file, which comes first.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].fingerprint, k.a.fingerprint);
    EXPECT_EQ(found[0].file, files.user);
    EXPECT_EQ(found[0].key.type, "ssh-ed25519");
    EXPECT_EQ(found[1].fingerprint, k.b.fingerprint);
    EXPECT_EQ(found[1].file, files.ours);
    EXPECT_TRUE(FindKnownHostKeys(files, "h.test", 2222).empty());
}

TEST(DefaultKnownHostsFiles, FollowTheHomeAndTheSettingsFolder) {
    {
        // The inner block ends the life of these two variables before the second half sets its
        // own.
        ScopedEnv home("HOME", "/home/someone");
        ScopedEnv config("HARROWDALE_CONFIG_DIR", "/tmp/hd-config");
        const KnownHostsFiles files = DefaultKnownHostsFiles();
        EXPECT_EQ(files.user, "/home/someone/.ssh/known_hosts");
        EXPECT_EQ(files.ours, "/tmp/hd-config/known_hosts");
    }
    ScopedEnv home("HOME", "/home/someone");
    // nullopt removes the variable, so the XDG folder is used. That one gets a "harrowdale"
    // subfolder, while the folder named by HARROWDALE_CONFIG_DIR is used as it is.
    ScopedEnv config("HARROWDALE_CONFIG_DIR", std::nullopt);
    ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg");
    EXPECT_EQ(DefaultKnownHostsFiles().ours, "/xdg/harrowdale/known_hosts");
}

TEST(DefaultKnownHostsFiles, WithoutHomeSetTheAccountsHomeFolderIsTheUsers) {
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    // Copied at once, because getpwuid returns static storage that a later call may overwrite.
    const std::string accountHome = entry->pw_dir;
    // An empty HOME must count as unset; used as it is, it would give "/.ssh/known_hosts" at the
    // root.
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        SCOPED_TRACE(value ? "HOME empty" : "HOME unset");
        ScopedEnv home("HOME", value);
        EXPECT_EQ(DefaultKnownHostsFiles().user, accountHome + "/.ssh/known_hosts");
    }
}

}  // namespace
}  // namespace harrowdale
