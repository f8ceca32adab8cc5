// The upgrade check against a real local HTTPS server: what each kind of answer leads to, that
// it always ends, that it trusts only verified certificates, and what harrowdale-cli prints.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "build_config.h"
#include "platform/app_settings.h"
#include "platform/settings_store.h"
#include "upgrade/upgrade_check.h"
#include "upgrade/upgrade_url.h"
#include "version_server.h"

namespace harrowdale {
namespace {

using Kind = UpgradeCheckError::Kind;
using test::ScopedEnv;
using test::VersionServer;

// One server process serves the whole suite, so answers set by one test stay in place and the
// request log keeps growing. Tests therefore use their own answer names. The environment members,
// by contrast, are built anew for each test, and a test that needs other values overrides them in
// a narrower scope.
class UpgradeCheckTest : public ::testing::Test {
protected:
    // The raw pointer takes over ownership from the unique_ptr; TearDownTestSuite gives it back by
    // deleting, which ends the server process.
    static void SetUpTestSuite() { server_ = VersionServer::Start().release(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    static VersionServer* server_;
    // A proxy named in the environment must not stand between us and 127.0.0.1.
    ScopedEnv no_proxy_{"no_proxy", std::string("127.0.0.1,localhost")};
    // Programs differ in which spelling of the variable they read, so both are set. The CLI runs
    // see them too, since execv passes the environment on.
    ScopedEnv no_proxy_upper_{"NO_PROXY", std::string("127.0.0.1,localhost")};
    test::TrustTestCertificate trust_;
};

VersionServer* UpgradeCheckTest::server_ = nullptr;

// One row of the table below. The name serves as failure label and as the served file's name, but
// the path is not derived from it: a row with an answer must spell the same name in both.
struct EndpointCase {
    const char* name;
    const char* answer;  // bytes served at /answer/<name>; nullptr: the path alone decides
    const char* path;
    UpgradeOutcome outcome;
    Kind error_kind;  // checked only when the outcome is kFailed
};

TEST_F(UpgradeCheckTest, EachKindOfAnswerGivesItsOutcome) {
    // The middle number makes 1.2.0 newer than this although 0 is less than 16. 1.1.9 is older
    // because 9 is less than 16, while a comparison as text would put "9" after "1" and call it
    // newer.
    const CKXVersion own(1, 1, 16);
    // The rows cover both line endings and several near misses. "other-product" holds a foreign
    // prefix, a lower-case name and a blank before the colon, all with 9.0.0, so accepting one of
    // them would show up as kNewerVersion. "words" has the right field with a value that is no
    // version, which must be told apart from a missing field. Rows that expect success carry
    // kNoVersion only as a filler.
    const EndpointCase cases[] = {
        {"newer",
         "HWDTitle: Spring\r\nHWDVersion: 1.2.0\r\nHWDUpgradeInfoURL: https://harrowdale.example/1.2\r\n",
         "/answer/newer?app=harrowdale", UpgradeOutcome::kNewerVersion, Kind::kNoVersion},
        {"same", "HWDVersion: 1.1.16\n", "/answer/same?app=harrowdale", UpgradeOutcome::kUpToDate,
         Kind::kNoVersion},
        {"older-as-text-newer", "HWDVersion: 1.1.9\n", "/answer/older-as-text-newer",
         UpgradeOutcome::kUpToDate, Kind::kNoVersion},
        {"garbage", "<html><body>\x01\xff Not found \xfe</body></html>", "/answer/garbage",
         UpgradeOutcome::kFailed, Kind::kNoVersion},
        {"other-product", "XYZVersion: 9.0.0\nhwdversion: 9.0.0\nHWDVersion : 9.0.0\n",
         "/answer/other-product", UpgradeOutcome::kFailed, Kind::kNoVersion},
        {"empty", "", "/answer/empty", UpgradeOutcome::kFailed, Kind::kNoVersion},
        {"words", "HWDVersion: soon\n", "/answer/words", UpgradeOutcome::kFailed, Kind::kUnreadableVersion},
        {"not-found", nullptr, "/status/404", UpgradeOutcome::kFailed, Kind::kStatus},
        {"server-error", nullptr, "/status/503", UpgradeOutcome::kFailed, Kind::kStatus},
        {"cut", nullptr, "/cut", UpgradeOutcome::kFailed, Kind::kBrokenAnswer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.answer != nullptr) {
            server_->SetAnswer(c.name, c.answer);
        }
        const UpgradeCheckResult result = CheckForUpgrade(server_->Url(c.path), own);
        EXPECT_EQ(result.outcome, c.outcome) << (result.error ? result.error->text : "");
        if (c.outcome == UpgradeOutcome::kFailed) {
            // The next line reads through the optional, so this has to be an ASSERT. It leaves the
            // whole test, and the rows after a failing one are then not run.
            ASSERT_TRUE(result.error.has_value());
            EXPECT_EQ(result.error->kind, c.error_kind) << result.error->text;
            // The user-facing message is the same for each failure; what went wrong is found only
            // in the error's kind and text.
            EXPECT_EQ(result.message, kUpgradeFailedText);
        } else {
            // The streamed text is evaluated only if the expectation fails, which means an error
            // is present, so an empty optional is not read here.
            EXPECT_FALSE(result.error.has_value()) << result.error->text;
        }
    }
}

TEST_F(UpgradeCheckTest, NewerVersionOffersTheQuestionAndTheInfoPage) {
    server_->SetAnswer("offer",
                       "HWDVersion: 1.2.0 beta\nHWDUpgradeInfoURL: https://harrowdale.example/1.2\n");
    const UpgradeCheckResult result = CheckForUpgrade(server_->Url("/answer/offer"), CKXVersion(1, 1, 16));
    ASSERT_EQ(result.outcome, UpgradeOutcome::kNewerVersion);
    // The text after the number is kept as sent, and it appears again in the message below. The
    // comparison still treats 1.2.0 beta as newer than 1.1.16.
    EXPECT_EQ(result.received_version, "1.2.0 beta");
    EXPECT_EQ(result.upgrade_info_url, "https://harrowdale.example/1.2");
    EXPECT_EQ(result.message,
              "Harrowdale 1.2.0 beta is available.  Would you like to visit the Harrowdale website for more "
              "information?\n\nYour current version is 1.1.16\n\n");
}

TEST_F(UpgradeCheckTest, InfoPageThatIsNoWebAddressIsNotOffered) {
    server_->SetAnswer("file-url", "HWDVersion: 7.0.0\nHWDUpgradeInfoURL: file:///etc/passwd\n");
    const UpgradeCheckResult result = CheckForUpgrade(server_->Url("/answer/file-url"), CKXVersion(1, 0, 1));
    ASSERT_EQ(result.outcome, UpgradeOutcome::kNewerVersion);
    // A rejected link does not spoil the check: the newer version is still reported, and the empty
    // string stands for "no page to offer".
    EXPECT_EQ(result.upgrade_info_url, "");
}

TEST_F(UpgradeCheckTest, RequestCarriesBothHeadersOnce) {
    server_->SetAnswer("headers", "HWDVersion: 1.0.0\n");
    // The result is of no interest here, only what reached the server. The probe parameter makes
    // the path unique, so the loop can pick this request out of the log shared by the suite.
    CheckForUpgrade(server_->Url("/answer/headers?app=harrowdale&probe=headers"), CKXVersion(1, 0, 0));
    // The constant is a whole header line, while the log keeps name and value apart, so the
    // leading "Accept: " is cut off before comparing.
    const std::string accept_value(kUpgradeAcceptHeader.substr(std::string_view("Accept: ").size()));
    bool seen = false;
    for (const auto& request : server_->Requests()) {
        if (request.path != "/answer/headers?app=harrowdale&probe=headers") {
            continue;
        }
        seen = true;
        // Counting starts again for each matching request, so two requests with one header each
        // cannot pass for one request with a doubled header, or the reverse.
        int accepts = 0;
        int agents = 0;
        for (const auto& [name, value] : request.headers) {
            if (name == "Accept") {
                ++accepts;
                EXPECT_EQ(value, accept_value);
            } else if (name == "User-Agent") {
                ++agents;
                EXPECT_EQ(value, "Harrowdale/1.0");
            }
        }
        EXPECT_EQ(accepts, 1);
        EXPECT_EQ(agents, 1);
    }
    // Without this, a request missing from the log would let the test pass with no header ever
    // compared.
    EXPECT_TRUE(seen) << server_->Log();
}

TEST_F(UpgradeCheckTest, RedirectsAreFollowedOnlyToHttps) {
    server_->SetAnswer("moved", "HWDVersion: 5.0.0\n");
    const std::string to_https = server_->Url("/answer/moved");
    const UpgradeCheckResult followed =
        CheckForUpgrade(server_->Url("/redirect?to=" + to_https), CKXVersion(1, 0, 1));
    // Only the body behind the redirect names 5.0.0, so this outcome shows that the target was
    // fetched and read.
    EXPECT_EQ(followed.outcome, UpgradeOutcome::kNewerVersion)
        << (followed.error ? followed.error->text : "");

    // Host, port and path equal those of the redirect that was followed; the scheme is the only
    // difference.
    const std::string to_http = "http://127.0.0.1:" + std::to_string(server_->port()) + "/answer/moved";
    const UpgradeCheckResult refused =
        CheckForUpgrade(server_->Url("/redirect?to=" + to_http), CKXVersion(1, 0, 1));
    ASSERT_EQ(refused.outcome, UpgradeOutcome::kFailed);
    EXPECT_TRUE(IsConnectionFailure(refused.error->kind)) << refused.error->text;
}

TEST_F(UpgradeCheckTest, PlainHttpAddressIsRefusedBeforeConnecting) {
    const std::string url = "http://127.0.0.1:" + std::to_string(server_->port()) + "/answer/same";
    const UpgradeCheckResult result = CheckForUpgrade(url, CKXVersion(1, 0, 1));
    ASSERT_EQ(result.outcome, UpgradeOutcome::kFailed);
    // The kind is the point: kBadAddress puts the blame on the address itself, where an attempted
    // connection would have ended in a connection, channel or status kind.
    EXPECT_EQ(result.error->kind, Kind::kBadAddress);
}

TEST_F(UpgradeCheckTest, UntrustedCertificateFailsTheCheck) {
    server_->SetAnswer("trusted-only", "HWDVersion: 9.0.0\n");
    const std::string url = server_->Url("/answer/trusted-only");
    {
        // Without SSL_CERT_FILE only the system's authorities count, and none signed ours.
        ScopedEnv system_store("SSL_CERT_FILE", std::nullopt);
        const UpgradeCheckResult result = CheckForUpgrade(url, CKXVersion(1, 0, 1));
        ASSERT_EQ(result.outcome, UpgradeOutcome::kFailed);
        EXPECT_EQ(result.error->kind, Kind::kSecureChannel) << result.error->text;
        // Asking again would meet the same certificate, so no retry is suggested, unlike the
        // timeout case further down.
        EXPECT_FALSE(result.error->retry_may_help);
    }
    // The same server is fine once its certificate is trusted: the failure above was the trust.
    EXPECT_EQ(CheckForUpgrade(url, CKXVersion(1, 0, 1)).outcome, UpgradeOutcome::kNewerVersion);
}

TEST_F(UpgradeCheckTest, ServersThatStopAnsweringEndTheCheckAtTheTimeLimit) {
    // Short limits keep the test quick. The connect limit lies below the total, leaving 500 ms for
    // the rest even when connecting uses up its full second.
    UpgradeCheckOptions quick;
    quick.connect_timeout = std::chrono::milliseconds(1000);
    quick.total_timeout = std::chrono::milliseconds(1500);

    const UpgradeCheckResult silent = CheckForUpgrade(server_->SilentUrl(), CKXVersion(1, 0, 1), quick);
    ASSERT_EQ(silent.outcome, UpgradeOutcome::kFailed);
    EXPECT_EQ(silent.error->kind, Kind::kTimeout) << silent.error->text;
    EXPECT_TRUE(silent.error->retry_may_help);

    // Headers and a version line arrived, the rest of the body never does: still no answer.
    const UpgradeCheckResult stalled = CheckForUpgrade(server_->Url("/stall"), CKXVersion(1, 0, 1), quick);
    ASSERT_EQ(stalled.outcome, UpgradeOutcome::kFailed);
    // An answer that began and never became complete counts as broken, like /cut, whereas the
    // silent server, which sent nothing, gives kTimeout.
    EXPECT_EQ(stalled.error->kind, Kind::kBrokenAnswer) << stalled.error->text;
}

TEST_F(UpgradeCheckTest, CliPrintsTheOutcomeAndExitsWithItsStatus) {
    server_->SetAnswer("cli-newer",
                       "HWDVersion: 999.0.0\nHWDUpgradeInfoURL: https://harrowdale.example/999\n");
    // The CLI compares against the version it was built with and cannot be handed another, so the
    // equal answer is made from the build's own string. In the same way 999.0.0 is chosen to lie
    // above the build's version.
    server_->SetAnswer("cli-same", std::string("HWDVersion: ") + HARROWDALE_VERSION_STRING + "\n");
    // The library's message ends in two line breaks. The CLI is expected to print one and then the
    // info page, so this text is not simply the message with a line added.
    const std::string question =
        "Harrowdale 999.0.0 is available.  Would you like to visit the Harrowdale website for more "
        "information?\n\nYour current version is " HARROWDALE_VERSION_STRING
        "\nMore information: https://harrowdale.example/999\n";
    // Scripts can rely on the status alone: 0 is up to date, 3 a failed check and 4 a newer
    // version. Output is compared in full, so the reason for a failure must not appear on stdout.
    struct CliCase {
        const char* path;
        int status;
        std::string out;
    } cases[] = {
        {"/answer/cli-newer", 4, question},
        {"/answer/cli-same", 0, "Your software is already up to date.\n"},
        {"/status/404", 3, "Failed to find version information\n"},
        {"/cut", 3, "Failed to find version information\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const test::CliRun run = test::RunCli({"check-upgrade", "--url", server_->Url(c.path)});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, c.out);
    }
}

TEST_F(UpgradeCheckTest, CliTellsWhyTheCheckFailed) {
    const test::CliRun status = test::RunCli({"check-upgrade", "--url", server_->Url("/status/404")});
    EXPECT_NE(status.err.find("404"), std::string::npos) << status.err;

    // The CLI inherits this change, so it has to come after the first run, which needs the trusted
    // certificate to get as far as the 404.
    ScopedEnv system_store("SSL_CERT_FILE", std::nullopt);
    // What the path would serve does not matter, because the certificate is rejected before a
    // request is sent.
    const test::CliRun untrusted = test::RunCli({"check-upgrade", "--url", server_->Url("/answer/cli-same")});
    EXPECT_EQ(untrusted.status, 3);
    EXPECT_EQ(untrusted.out, "Failed to find version information\n");
    EXPECT_NE(untrusted.err.find("secure connection"), std::string::npos) << untrusted.err;
}

TEST_F(UpgradeCheckTest, CliNeverPassesTheServersControlCharactersToTheTerminal) {
    // The literal is split after \x9b because a hex escape swallows all hex digits that follow,
    // and the "1" of "1m" would become part of it.
    server_->SetAnswer("escape",
                       "HWDVersion: 999.0.0 \x1b]0;owned\x07\x1b[2J\x9b"
                       "1m\nHWDUpgradeInfoURL: https://x.example/\x1b[8m\n");
    const test::CliRun run = test::RunCli({"check-upgrade", "--url", server_->Url("/answer/escape")});
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\x07'), std::string::npos) << run.out;
    // U+009B is a one-character form of ESC [, and these two bytes are its UTF-8 encoding. The
    // search catches the raw byte being converted instead of replaced.
    EXPECT_EQ(run.out.find("\xc2\x9b"), std::string::npos) << run.out;
    // Each control character turns into one question mark and the printable rest stays: ESC before
    // "]0;owned" gives one, BEL and ESC before "[2J" give two, and 0x9b before "1m" gives one.
    EXPECT_NE(run.out.find("Harrowdale 999.0.0 ?]0;owned??[2J?1m is available."), std::string::npos)
        << run.out;
}

TEST_F(UpgradeCheckTest, CliAsksTheAddressFromTheSettingsUnlessGivenOne) {
    test::TempDir config;
    // This must be set before DefaultStorePath is called, so that the store and the CLI runs below
    // use the empty temporary directory and not the user's own settings.
    ScopedEnv config_dir("HARROWDALE_CONFIG_DIR", config.path());
    SettingsStore store(DefaultStorePath());
    EXPECT_EQ(ConfiguredUpgradeUrl(store), kDefaultUpgradeUrl);

    server_->SetAnswer("from-settings", "HWDVersion: 999.0.0\n");
    // The CLI is a separate process, so the address must have reached the disk by the time this
    // returns.
    ASSERT_TRUE(AppSettings(store).SetUpgradeUrl(server_->Url("/answer/from-settings")));
    EXPECT_EQ(test::RunCli({"check-upgrade"}).status, 4);
    // The stored address would give 4, so a 3 proves that the argument wins. This is also the
    // joined spelling of the option; the other tests pass the address as a separate argument.
    EXPECT_EQ(test::RunCli({"check-upgrade", "--url=" + server_->Url("/status/404")}).status, 3);
}

// A missing value, an empty value and a stray word all give 1, which keeps a wrong call distinct
// from the 3 of a failed check.
TEST_F(UpgradeCheckTest, CliRefusesWrongArguments) {
    EXPECT_EQ(test::RunCli({"check-upgrade", "--url"}).status, 1);
    EXPECT_EQ(test::RunCli({"check-upgrade", "--url="}).status, 1);
    EXPECT_EQ(test::RunCli({"check-upgrade", "extra"}).status, 1);
}

}  // namespace
}  // namespace harrowdale
