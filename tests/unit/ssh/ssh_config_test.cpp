/*
 * Checks how a host alias is turned into connection settings by the rules of an OpenSSH client
 * configuration. Pattern matching is tested by itself first, then the resolving of configuration
 * text held in memory, and last real files that include one another. The final test also covers
 * the step from resolved settings to an endpoint, where values given by the caller go before those
 * of the configuration.
 */
#include "sftp/ssh_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sftp/ssh_pattern.h"
#include "support/ftp_servers.h"

namespace harrowdale {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::WriteLocalFile;

// Supplies a fixed home folder and the local user name "me", so the expected paths do not depend
// on the machine. The configurations resolved with it contain no Include line.
SshConfigContext Context(const std::string& home) {
    return SshConfigContext{home, "me", [](const std::string& path, std::string& text) {
                                text = test::ReadLocalFile(path);
                                return true;
                            }};
}

TEST(SshPattern, MatchesAsSshDoes) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    };
    // The last row is about time as much as the result: a matcher that retries every split of the
    // a's among the stars would need a huge number of steps before giving up.
    const std::vector<Case> cases = {
        {"web.example.com", "*.example.com", true},
        {"example.com", "*.example.com", false},
        {"WEB.example.com", "web.EXAMPLE.com", true},
        {"host1", "host?", true},
        {"host12", "host?", false},
        {"anything", "*", true},
        {"", "*", true},
        {"a", "", false},
        {"abcabd", "*ab?", true},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*c", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchSshPattern(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
    }
    SshPatternList list("secret.example.com");
    list.Add("*.example.com");
    list.Add("!secret.*");
    // The name matches both patterns, and the negated one decides, whatever matched before it.
    EXPECT_EQ(list.result(), SshPatternMatch::kNegated);
}

// Port 0 and an empty user mean that the configuration sets neither.
struct ConfigCase {
    const char* what;
    std::string text;
    std::string alias;
    std::string hostName;
    uint16_t port;
    std::string user;
    std::vector<std::string> identityFiles;
};

TEST(ResolveSshHost, TakesTheFirstValueOfEveryBlockThatApplies) {
    const std::string config = R"(# comment
Host web
    HostName web.example.com
    Port 2222
    User deploy
    IdentityFile ~/.ssh/web_ed25519
Host web other
    HostName ignored.example.com
    Port 2200
    IdentityFile ~/.ssh/second
Host *.example.com !secret.example.com
    User wild
Host alias-%h
    HostName %h.internal
host=quoted
  hostname="name with space"
  port = 2022
Host bad-port
  Port 99999
  Port 2023
Match host web exec "touch /tmp/never"
  User matched
Match all
  User everyone
Host *
  Port 2024
  IdentityFile %d/.ssh/id_%r@%h:%p
)";
    // In HostName, %h is the alias itself, so "alias-%h" becomes "alias-%h.internal", and the %h
    // that came in with the alias is not expanded again. Port 99999 does not fit in 16 bits and
    // must not count as the first value, which leaves 2023. An unknown token such as %x stays as
    // written.
    const std::vector<ConfigCase> cases = {
        {"first value wins, identity files add up",
         config,
         "web",
         "web.example.com",
         2222,
         "deploy",
         {"/home/me/.ssh/web_ed25519", "/home/me/.ssh/second",
          "/home/me/.ssh/id_deploy@web.example.com:2222"}},
        {"alias case",
         config,
         "WEB",
         "web.example.com",
         2222,
         "deploy",
         {"/home/me/.ssh/web_ed25519", "/home/me/.ssh/second",
          "/home/me/.ssh/id_deploy@web.example.com:2222"}},
        {"wildcard block",
         config,
         "www.example.com",
         "www.example.com",
         2024,
         "wild",
         {"/home/me/.ssh/id_wild@www.example.com:2024"}},
        {"negated pattern",
         config,
         "secret.example.com",
         "secret.example.com",
         2024,
         "everyone",
         {"/home/me/.ssh/id_everyone@secret.example.com:2024"}},
        {"%h in HostName",
         config,
         "alias-%h",
         "alias-%h.internal",
         2024,
         "everyone",
         {"/home/me/.ssh/id_everyone@alias-%h.internal:2024"}},
        {"= and quotes",
         config,
         "quoted",
         "name with space",
         2022,
         "everyone",
         {"/home/me/.ssh/id_everyone@name with space:2022"}},
        {"a broken port is skipped",
         config,
         "bad-port",
         "bad-port",
         2023,
         "everyone",
         {"/home/me/.ssh/id_everyone@bad-port:2023"}},
        {"no file", "", "plain.test", "plain.test", 0, "", {}},
        {"no user anywhere: %r is the local user",
         "Host *\n IdentityFile ~/k_%u_%r_%n_%%_%x\n",
         "a.test",
         "a.test",
         0,
         "",
         {"/home/me/k_me_me_a.test_%_%x"}},
        {"IdentityFile none", "Host *\n IdentityFile none\n", "a.test", "a.test", 0, "", {}},
        {"an open quote spoils only its line",
         "Host *\n HostName \"open\n Port 2025\n",
         "a.test",
         "a.test",
         2025,
         "",
         {}},
        {"trailing comment", "Host a.test # the box\n User u # who\n", "a.test", "a.test", 0, "u", {}},
    };
    for (const ConfigCase& c : cases) {
        const SshHostConfig got = ResolveSshHostFromText(c.text, c.alias, Context("/home/me"));
        EXPECT_EQ(got.hostName, c.hostName) << c.what;
        EXPECT_EQ(got.port, c.port) << c.what;
        EXPECT_EQ(got.user, c.user) << c.what;
        EXPECT_EQ(got.identityFiles, c.identityFiles) << c.what;
    }
}

TEST(ResolveSshHost, FollowsIncludesOnlyWhereTheyApply) {
    TempDir home;
    const std::string ssh = home.path() + "/.ssh";
    std::filesystem::create_directories(ssh + "/conf.d");
    WriteLocalFile(ssh + "/config",
                   "Include conf.d/*.conf\nHost inner\n  Include inner.conf\nHost *\n  User last\n"
                   "Include " +
                       ssh + "/loop\n");
    // Ends inside its own "Host *" block, which gives web its port 2201. That block must not carry
    // over into the lines after the Include.
    WriteLocalFile(ssh + "/conf.d/10-web.conf",
                   "Host web\n  HostName web.example.com\nHost *\n  Port 2201\n");
    WriteLocalFile(ssh + "/conf.d/20-db.conf", "Host db\n  HostName db.example.com\n");
    WriteLocalFile(ssh + "/conf.d/ignored.txt", "Host *\n  User never\n");
    // Included from an inactive block: its own Host lines must not switch it on.
    WriteLocalFile(ssh + "/inner.conf", "User from-inner\nHost *\n  IdentityFile ~/inner\n");
    WriteLocalFile(ssh + "/loop", "Include " + ssh + "/loop\n");

    // ResolveSshHost takes only the alias and finds the configuration through HOME, so this must
    // be set before the first call.
    ScopedEnv env("HOME", home.path());
    const SshHostConfig web = ResolveSshHost("web");
    EXPECT_EQ(web.hostName, "web.example.com");
    EXPECT_EQ(web.port, 2201);
    EXPECT_EQ(web.user, "last") << "the block after the Include applies again";
    // An identity file here would mean that the "Host *" inside inner.conf had taken effect for
    // web, although its Include stands in the block for inner.
    EXPECT_TRUE(web.identityFiles.empty());

    EXPECT_EQ(ResolveSshHost("db").hostName, "db.example.com");

    const SshHostConfig inner = ResolveSshHost("inner");
    EXPECT_EQ(inner.user, "from-inner");
    EXPECT_EQ(inner.identityFiles, std::vector<std::string>{home.path() + "/inner"});

    // Port 0 and an empty user leave the choice to the configuration.
    const SshEndpoint endpoint = ResolveSshEndpoint("web", 0, "");
    EXPECT_EQ(endpoint.host, "web.example.com");
    EXPECT_EQ(endpoint.port, 2201);
    EXPECT_EQ(endpoint.user, "last");
    const SshEndpoint accountWins = ResolveSshEndpoint("web", 2300, "owner");
    // The host name is still taken from the configuration, since the alias is not an address; only
    // the port and user are overridden.
    EXPECT_EQ(accountWins.host, "web.example.com");
    EXPECT_EQ(accountWins.port, 2300);
    EXPECT_EQ(accountWins.user, "owner");
    // With no port from the caller or the configuration, SSH's standard port 22 is used.
    EXPECT_EQ(ResolveSshEndpoint(SshHostConfig{"plain.test", 0, "", {}}, 0, "").port, 22);
}

}  // namespace
}  // namespace harrowdale
