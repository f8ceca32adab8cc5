/*
 * Checks the step from a stored Account to the login used for a connection. LoginForAccount
 * returns either a login or an error, and both outcomes are covered: known TLS numbers map to
 * their FtpTls value with the other fields carried over, while other numbers are refused.
 */
#include <gtest/gtest.h>

#include "servers/account_login.h"

namespace harrowdale {
namespace {

Account SomeAccount(uint32_t tls) {
    Account account;
    account.server = "ftp.example.com";
    account.username = "webmaster";
    account.password = "s3cret";
    account.passive = true;
    account.port = 2121;
    account.tls = tls;
    account.verify_certificate = false;
    return account;
}

TEST(AccountLogin, EveryKnownSecuritySettingIsSpokenAsStored) {
    const struct {
        uint32_t stored;
        FtpTls spoken;
    } cases[] = {
        {kTlsNone, FtpTls::None}, {kTlsExplicit, FtpTls::Explicit}, {kTlsImplicit, FtpTls::Implicit}};
    for (const auto& c : cases) {
        auto login = LoginForAccount(SomeAccount(c.stored));
        // The text after << is evaluated only when the assertion fails, so error() is read only
        // when there is an error to read.
        ASSERT_TRUE(login) << c.stored << ": " << login.error().text;
        EXPECT_EQ(login->tls, c.spoken) << c.stored;
        EXPECT_EQ(login->server, "ftp.example.com");
        EXPECT_EQ(login->port, 2121);
        EXPECT_EQ(login->username, "webmaster");
        EXPECT_EQ(login->password, "s3cret");
        EXPECT_TRUE(login->passive);
        EXPECT_FALSE(login->verifyCertificate);
    }
}

TEST(AccountLogin, AnUnknownSecuritySettingIsRefusedNotTakenForPlainFtp) {
    // One value just past small numbers, one in between and the largest uint32_t, so a range check
    // with a gap or a signed comparison would show up.
    for (uint32_t stored : {3u, 17u, 0xFFFFFFFFu}) {
        auto login = LoginForAccount(SomeAccount(stored));
        ASSERT_FALSE(login) << stored;
        EXPECT_EQ(login.error().kind, InternetErrorKind::Tls) << stored;
        EXPECT_EQ(login.error().code, kErrorInternetInvalidOption) << stored;
        // Trying again would read the same stored number, so the error must not invite a retry.
        EXPECT_FALSE(login.error().Retryable()) << stored;
        EXPECT_NE(login.error().text.find("ftp.example.com"), std::string::npos) << login.error().text;
        EXPECT_NE(login.error().text.find(std::to_string(stored)), std::string::npos) << login.error().text;
        // The message names the server and the number to help the user find the setting, but error
        // text can end up on screen or in logs, so the password stays out.
        EXPECT_EQ(login.error().text.find("s3cret"), std::string::npos) << login.error().text;
    }
}

}  // namespace
}  // namespace harrowdale
