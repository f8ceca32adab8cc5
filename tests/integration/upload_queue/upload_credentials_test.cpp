// Passwords handed to harrowdale-cli for one run: systemd's credentials folder and --password-file,
// in that order, before the store.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "servers/account_store.h"
#include "support/run_cli.h"
#include "upload_world.h"

namespace harrowdale::test {
namespace {

// Uploads one page per case with the password coming from the credentials folder, from
// --password-file or from the store, and tells by the exit status which of them was used. The
// store holds a wrong password throughout, so status 0 proves that a given one was taken. The
// cases share one server and one local page.
TEST(UploadCredentials, GivenPasswordsGoBeforeTheStoreCredentialsFirst) {
    auto server = FtpTestServer::StartPyftpdlib();
    TempDir config;
    TempDir local;
    TempDir credentials;
    // Set in the test's own environment, which the program started later inherits.
    ScopedEnv configDir("HARROWDALE_CONFIG_DIR", config.path());
    const FtpLogin login = server->Login();
    {
        // The stored password is wrong: only a given one can log in.
        Account account = AccountFor(login);
        account.password = "wrong";
        SettingsStore store(config.path() + "/harrowdale.reg");
        ASSERT_TRUE(StoreAccount(store, "site", account));
    }
    const std::string file = local.path() + "/page.html";
    WriteLocalFile(file, "<p>page</p>");
    const std::string right = local.path() + "/right";
    const std::string wrong = local.path() + "/wrong";
    WriteLocalFile(right, login.password + "\n");  // as `echo` writes it
    WriteLocalFile(wrong, "not it");
    // The file is named after the account it serves; the one for "other" sits beside it and must
    // not disturb the login.
    WriteLocalFile(credentials.path() + "/site", login.password);
    WriteLocalFile(credentials.path() + "/other", "x");

    struct Case {
        const char* what;
        bool credentialsDir;
        std::string passwordFile;  // "" for none
        int status;
    };
    // Order shows where the two sources disagree: with the right password in the folder and "not
    // it" in the file, status 0 means the folder went first.
    const Case cases[] = {
        {"the store's own password", false, "", 3},
        {"--password-file, its line end dropped", false, "site=" + right, 0},
        {"credentials before --password-file", true, "site=" + wrong, 0},
        {"credentials alone", true, "", 0},
        {"a wrong --password-file", false, "site=" + wrong, 3},
        {"an unreadable --password-file", false, "site=" + local.path() + "/missing", 2},
        {"a --password-file without a name", false, "=" + right, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so the folder given to "credentials alone" is not still there
        // for the wrong --password-file, which expects 3.
        ScopedEnv dir("CREDENTIALS_DIRECTORY",
                      c.credentialsDir ? std::optional<std::string>(credentials.path()) : std::nullopt);
        std::vector<std::string> args{"upload"};
        if (!c.passwordFile.empty()) {
            args.push_back("--password-file");
            args.push_back(c.passwordFile);
        }
        args.insert(args.end(), {"site", file, "/page.html"});
        // Without this, a page left by an earlier case would satisfy the content check below. In
        // the first case there is nothing to remove, and the result is ignored.
        std::remove(server->LocalPath("/page.html").c_str());
        const auto run = testing::RunHarrowdaleCli(args);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_EQ(run.out.find(login.password), std::string::npos) << "a given password is never shown";
        EXPECT_EQ(run.err.find(login.password), std::string::npos);
        if (c.status == 0) {
            EXPECT_EQ(ReadLocalFile(server->LocalPath("/page.html")), "<p>page</p>");
        }
    }
}

}  // namespace
}  // namespace harrowdale::test
