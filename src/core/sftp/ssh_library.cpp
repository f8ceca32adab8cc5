#include "sftp/ssh_library.h"

#include "platform/library_symbol.h"

namespace harrowdale {
namespace {

constexpr char kName[] = "libssh";

template <class F>
bool Bind(void* handle, const char* symbol, F& slot, std::string& why) {
    return BindLibrarySymbol(handle, kName, symbol, slot, why);
}

LoadedLibrary<SshLibrary> Load() {
    LoadedLibrary<SshLibrary> loaded;
    // libssh's crypto set-up is process-wide: the library stays loaded for the rest of the process.
    void* handle = OpenLibrary("libssh.so.4", kName, loaded.why);
    if (handle == nullptr) {
        return loaded;
    }
    SshLibrary& api = loaded.api;
    std::string& why = loaded.why;
    int (*init)() = nullptr;
    if (!Bind(handle, "ssh_init", init, why) || !Bind(handle, "ssh_new", api.new_session, why) ||
        !Bind(handle, "ssh_free", api.free_session, why) ||
        !Bind(handle, "ssh_options_set", api.options_set, why) ||
        !Bind(handle, "ssh_connect", api.connect, why) ||
        !Bind(handle, "ssh_disconnect", api.disconnect, why) ||
        !Bind(handle, "ssh_get_error", api.get_error, why) ||
        !Bind(handle, "ssh_get_serverbanner", api.get_serverbanner, why) ||
        !Bind(handle, "ssh_get_server_publickey", api.get_server_publickey, why) ||
        !Bind(handle, "ssh_key_free", api.key_free, why) ||
        !Bind(handle, "ssh_key_type", api.key_type, why) ||
        !Bind(handle, "ssh_pki_export_pubkey_base64", api.pki_export_pubkey_base64, why) ||
        !Bind(handle, "ssh_pki_import_privkey_file", api.pki_import_privkey_file, why) ||
        !Bind(handle, "ssh_string_free_char", api.string_free_char, why) ||
        !Bind(handle, "ssh_userauth_none", api.userauth_none, why) ||
        !Bind(handle, "ssh_userauth_list", api.userauth_list, why) ||
        !Bind(handle, "ssh_userauth_agent", api.userauth_agent, why) ||
        !Bind(handle, "ssh_userauth_publickey", api.userauth_publickey, why) ||
        !Bind(handle, "ssh_userauth_password", api.userauth_password, why) ||
        !Bind(handle, "ssh_userauth_kbdint", api.userauth_kbdint, why) ||
        !Bind(handle, "ssh_userauth_kbdint_getnprompts", api.userauth_kbdint_getnprompts, why) ||
        !Bind(handle, "ssh_userauth_kbdint_setanswer", api.userauth_kbdint_setanswer, why) ||
        !Bind(handle, "ssh_channel_new", api.channel_new, why) ||
        !Bind(handle, "ssh_channel_open_session", api.channel_open_session, why) ||
        !Bind(handle, "ssh_channel_request_subsystem", api.channel_request_subsystem, why) ||
        !Bind(handle, "ssh_channel_write", api.channel_write, why) ||
        !Bind(handle, "ssh_channel_read_timeout", api.channel_read_timeout, why) ||
        !Bind(handle, "ssh_channel_poll_timeout", api.channel_poll_timeout, why) ||
        !Bind(handle, "ssh_channel_is_eof", api.channel_is_eof, why) ||
        !Bind(handle, "ssh_channel_is_open", api.channel_is_open, why) ||
        !Bind(handle, "ssh_channel_send_eof", api.channel_send_eof, why) ||
        !Bind(handle, "ssh_channel_close", api.channel_close, why) ||
        !Bind(handle, "ssh_channel_free", api.channel_free, why) ||
        !Bind(handle, "ssh_is_connected", api.is_connected, why)) {
        return loaded;
    }
    if (init() != SSH_OK) {
        why = "libssh could not be set up";
        return loaded;
    }
    loaded.ok = true;
    return loaded;
}

}  // namespace

const SshLibrary* LoadSshLibrary(std::string& why) {
    return LoadLibraryOnce<SshLibrary, Load>(why);
}

}  // namespace harrowdale
