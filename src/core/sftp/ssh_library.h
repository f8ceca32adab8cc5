#pragma once

// libssh, loaded the first time an SFTP account connects, so that a process that only ever
// speaks FTP maps none of it (nor the Kerberos libraries it pulls in).

#include <libssh/libssh.h>

#include <string>

namespace harrowdale {

struct SshLibrary {
    ssh_session (*new_session)();
    void (*free_session)(ssh_session session);
    int (*options_set)(ssh_session session, enum ssh_options_e type, const void* value);
    int (*connect)(ssh_session session);
    void (*disconnect)(ssh_session session);
    const char* (*get_error)(void* error);
    const char* (*get_serverbanner)(ssh_session session);
    int (*get_server_publickey)(ssh_session session, ssh_key* key);
    void (*key_free)(ssh_key key);
    enum ssh_keytypes_e (*key_type)(const ssh_key key);
    int (*pki_export_pubkey_base64)(const ssh_key key, char** b64);
    int (*pki_import_privkey_file)(const char* filename, const char* passphrase, ssh_auth_callback auth_fn,
                                   void* auth_data, ssh_key* pkey);
    void (*string_free_char)(char* s);
    int (*userauth_none)(ssh_session session, const char* username);
    int (*userauth_list)(ssh_session session, const char* username);
    int (*userauth_agent)(ssh_session session, const char* username);
    int (*userauth_publickey)(ssh_session session, const char* username, const ssh_key privkey);
    int (*userauth_password)(ssh_session session, const char* username, const char* password);
    int (*userauth_kbdint)(ssh_session session, const char* user, const char* submethods);
    int (*userauth_kbdint_getnprompts)(ssh_session session);
    int (*userauth_kbdint_setanswer)(ssh_session session, unsigned int i, const char* answer);
    ssh_channel (*channel_new)(ssh_session session);
    int (*channel_open_session)(ssh_channel channel);
    int (*channel_request_subsystem)(ssh_channel channel, const char* subsystem);
    int (*channel_write)(ssh_channel channel, const void* data, uint32_t len);
    int (*channel_read_timeout)(ssh_channel channel, void* dest, uint32_t count, int is_stderr,
                                int timeout_ms);
    int (*channel_poll_timeout)(ssh_channel channel, int timeout, int is_stderr);
    int (*channel_is_eof)(ssh_channel channel);
    int (*channel_is_open)(ssh_channel channel);
    int (*channel_send_eof)(ssh_channel channel);
    int (*channel_close)(ssh_channel channel);
    void (*channel_free)(ssh_channel channel);
    int (*is_connected)(ssh_session session);
};

// The loaded library with its global set-up done, or null with the reason in `why`. Loaded once
// per process; safe to call from any thread.
const SshLibrary* LoadSshLibrary(std::string& why);

}  // namespace harrowdale
