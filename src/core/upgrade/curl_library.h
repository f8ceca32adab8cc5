#pragma once

// libcurl, loaded the first time an upgrade check runs. Linking it would map libcurl and the
// libraries only it needs (GnuTLS, Kerberos, LDAP, SSH, ...) into every process, which costs a
// long-running watcher about 4 MB of memory for a check that runs at most once.

#include <curl/curl.h>

#include <string>

namespace harrowdale {

struct CurlLibrary {
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
    CURLcode (*easy_perform)(CURL* handle);
    CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
    void (*easy_cleanup)(CURL* handle);
    const char* (*easy_strerror)(CURLcode code);
    curl_slist* (*slist_append)(curl_slist* list, const char* text);
    void (*slist_free_all)(curl_slist* list);
};

// The loaded library with its global set-up done, or null with the reason in `why`. Loaded once
// per process; safe to call from any thread.
const CurlLibrary* LoadCurlLibrary(std::string& why);

}  // namespace harrowdale
