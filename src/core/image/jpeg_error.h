#pragma once

// libjpeg reports errors through a callback that must not return; we jump back to the caller's
// setjmp point. Every libjpeg call sits in a function whose locals have trivial destructors, or
// were fully built before the setjmp, so the jump skips no destructor.

#include <csetjmp>
#include <cstdio>
#include <string>

#include <jpeglib.h>

namespace harrowdale::image {

struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Installs the handlers: every error and every corrupt-data warning ends the codec run, because
// libjpeg goes on after a warning with made-up pixels that we would otherwise upload.
jpeg_error_mgr* InstallJpegErrorManager(JpegErrorManager& manager);

}  // namespace harrowdale::image
