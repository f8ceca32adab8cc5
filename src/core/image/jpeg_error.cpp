#include "image/jpeg_error.h"

#include <cstring>

namespace harrowdale::image {
namespace {

[[noreturn]] void OnJpegError(j_common_ptr cinfo) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    std::longjmp(manager->jump, 1);
}

void OnJpegMessage(j_common_ptr cinfo, int level) {
    // Level -1 is a corrupt-data warning; higher levels are trace output we do not want.
    if (level < 0) {
        OnJpegError(cinfo);
    }
}

}  // namespace

jpeg_error_mgr* InstallJpegErrorManager(JpegErrorManager& manager) {
    jpeg_error_mgr* pub = jpeg_std_error(&manager.pub);
    pub->error_exit = OnJpegError;
    pub->emit_message = OnJpegMessage;
    manager.message[0] = '\0';
    return pub;
}

}  // namespace harrowdale::image
