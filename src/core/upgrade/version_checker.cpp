/*
 * Makes one HTTPS request through the libcurl functions that LoadCurlLibrary provides, and ends
 * with either filled result fields or a classified error. Check clears the old results, refuses
 * other schemes, prepares the handle and the headers, and runs a blocking transfer that collects
 * the body in a local string. Only a complete transfer with status 200 reaches the parser.
 * Failures carry a kind, a text and a hint whether trying again may help.
 */
#include "upgrade/version_checker.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "upgrade/curl_library.h"
#include "upgrade/version_answer.h"

namespace harrowdale {
namespace {

// Clean-up goes through the same CurlLibrary that made the handle, so the deleter carries the
// pointer and the library object must outlive the handle.
struct CurlDeleter {
    const CurlLibrary* curl;
    void operator()(CURL* handle) const { curl->easy_cleanup(handle); }
};
struct SlistDeleter {
    const CurlLibrary* curl;
    void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

bool StartsWithHttps(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size()) {
        return false;
    }
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != scheme[i]) {
            return false;
        }
    }
    return true;
}

// libcurl may deliver the body in several pieces, so each is appended. Returning any other number
// than the bytes received would make libcurl abort the transfer.
size_t AppendBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

UpgradeCheckError Failure(UpgradeCheckError::Kind kind, std::string text, bool retry_may_help) {
    return UpgradeCheckError{kind, std::move(text), retry_may_help};
}

// Prefers the message libcurl wrote for this transfer, and falls back to the general text for the
// code when the buffer is null or empty.
std::string Describe(const CurlLibrary& curl, std::string_view what, CURLcode code, const char* detail) {
    std::string text(what);
    text += ": ";
    text += (detail != nullptr && detail[0] != '\0') ? detail : curl.easy_strerror(code);
    return text;
}

// Sorts a failed transfer into an error kind. The status is looked at before the code, so a
// time-out in the middle of a 200 body is kBrokenAnswer, not kTimeout. A status of 0 means no
// response arrived, and the code alone decides.
UpgradeCheckError TransferFailure(const CurlLibrary& curl, CURLcode code, long status, const char* detail) {
    using Kind = UpgradeCheckError::Kind;
    // Once a 200 status has arrived, anything that goes wrong is the body breaking off.
    if (status == 200) {
        return Failure(Kind::kBrokenAnswer,
                       Describe(curl, "The answer broke off while it was being read", code, detail), true);
    }
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return Failure(Kind::kTimeout, Describe(curl, "The server did not answer in time", code, detail),
                           true);
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return Failure(Kind::kCannotConnect,
                           Describe(curl, "The server name could not be resolved", code, detail), true);
        case CURLE_COULDNT_CONNECT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return Failure(Kind::kCannotConnect, Describe(curl, "Cannot connect to the server", code, detail),
                           true);
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return Failure(Kind::kSecureChannel,
                           Describe(curl, "No secure connection to the server", code, detail), false);
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return Failure(Kind::kBadAddress,
                           Describe(curl, "The upgrade address cannot be used", code, detail), false);
        // Codes not listed above land here, such as the one for too many redirects, with a general
        // wording and a retry suggested.
        default:
            return Failure(Kind::kCannotConnect, Describe(curl, "The version request failed", code, detail),
                           true);
    }
}

}  // namespace

// Works by exclusion: the three kinds named here need an answer from the server. A kind added to
// the enum counts as a connection failure until it is listed here too.
bool IsConnectionFailure(UpgradeCheckError::Kind kind) {
    return kind != UpgradeCheckError::Kind::kStatus && kind != UpgradeCheckError::Kind::kNoVersion &&
           kind != UpgradeCheckError::Kind::kUnreadableVersion;
}

VersionChecker::VersionChecker(std::string endpoint_url, UpgradeCheckOptions options)
    : endpoint_url_(std::move(endpoint_url)), options_(std::move(options)) {}

Expected<void, UpgradeCheckError> VersionChecker::Check(std::string_view label) {
    using Kind = UpgradeCheckError::Kind;
    // Cleared before anything can fail, so a checker used twice does not show the first answer's
    // values after a second request that failed.
    version.clear();
    upgradeInfoUrl.clear();
    upgradeUrl.clear();
    title.clear();

    if (!StartsWithHttps(endpoint_url_)) {
        return MakeUnexpected(Failure(
            Kind::kBadAddress, "The upgrade address must begin with https://: " + endpoint_url_, false));
    }

    std::string why;
    const CurlLibrary* api = LoadCurlLibrary(why);
    if (api == nullptr) {
        return MakeUnexpected(Failure(Kind::kCannotConnect, why, false));
    }
    CurlHandle curl(api->easy_init(), CurlDeleter{api});
    if (!curl) {
        return MakeUnexpected(
            Failure(Kind::kCannotConnect, "The version request could not be prepared", true));
    }
    HeaderList headers(nullptr, SlistDeleter{api});
    // slist_append copies the text, so the temporary string may go at the end of the statement. On
    // failure it returns null and leaves the old list alone, which the holder still owns and
    // frees.
    for (std::string_view line : {kUpgradeAcceptHeader, kUpgradeUserAgentHeader}) {
        curl_slist* grown = api->slist_append(headers.get(), std::string(line).c_str());
        if (grown == nullptr) {
            return MakeUnexpected(
                Failure(Kind::kCannotConnect, "The version request could not be prepared", true));
        }
        // Ownership is given up before the reset because appending to a non-empty list returns the
        // same head. Without the release, reset would free the very list it is about to hold.
        headers.release();
        headers.reset(grown);
    }

    std::string ca_file = options_.ca_file;
    // A file named in the options wins over the environment. If both are empty, CURLOPT_CAINFO is
    // not set and libcurl keeps its default.
    if (ca_file.empty()) {
        if (const char* env = std::getenv("SSL_CERT_FILE"); env != nullptr) {
            ca_file = env;
        }
    }

    std::string body;
    // Starts out empty so that Describe can tell whether libcurl wrote a message.
    char detail[CURL_ERROR_SIZE] = {};
    CURL* h = curl.get();
    api->easy_setopt(h, CURLOPT_URL, endpoint_url_.c_str());
    // Only HTTPS, for the first request and for any redirect: the answer decides which web page
    // the user is offered, so it must come from the server the certificate names.
    api->easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    api->easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    api->easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    api->easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    api->easy_setopt(h, CURLOPT_HTTPGET, 1L);
    api->easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    api->easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names the host asked, in addition to the chain
    // check switched on above.
    api->easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file.empty()) {
        api->easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
    }
    // Signals would be the only way libcurl can time out name look-ups, and they are not safe
    // in a program with other threads.
    api->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    api->easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    // The total includes the connect phase: with the defaults, a connection that took 9 s leaves
    // 21 s for the rest. To libcurl a total of 0 means no limit, so an option of zero would let
    // the call wait without end.
    api->easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count()));
    api->easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
    api->easy_setopt(h, CURLOPT_WRITEFUNCTION, &AppendBody);
    api->easy_setopt(h, CURLOPT_WRITEDATA, &body);

    const CURLcode code = api->easy_perform(h);
    long status = 0;
    // Read even when the transfer failed, because TransferFailure needs it to tell a broken body
    // from a missing answer. After redirects it is the status of the last response.
    api->easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK) {
        // A body that broke off is a failed check like any other, never a half answer.
        return MakeUnexpected(TransferFailure(*api, code, status, detail));
    }
    // A server error such as 503 suggests a retry; a 404 does not.
    if (status != 200) {
        return MakeUnexpected(Failure(
            Kind::kStatus, "The server answered with status " + std::to_string(status), status >= 500));
    }

    VersionAnswer answer = ParseVersionAnswer(AnswerBytesToText(body), label);
    version = std::move(answer.version);
    upgradeInfoUrl = std::move(answer.upgradeInfoUrl);
    upgradeUrl = std::move(answer.upgradeUrl);
    title = std::move(answer.title);
    // Tested after all four fields are assigned, so the other three may hold values even when this
    // error is returned.
    if (version.empty()) {
        return MakeUnexpected(
            Failure(Kind::kNoVersion, "The answer holds no version for " + std::string(label), false));
    }
    return {};
}

}  // namespace harrowdale
