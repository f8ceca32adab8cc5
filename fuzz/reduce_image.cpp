// Arbitrary bytes as a picture file: the first byte picks the file name's extension and the
// limits, the rest is the file. Any crash, sanitizer report or oversized allocation is a fault.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "image/reduce_image.h"

namespace {

std::string g_folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/hrdfuzzXXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        abort();
    }
    g_folder = pattern;
    setenv("TMPDIR", g_folder.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    static const char* const kExtensions[] = {".jpg", ".png", ".bmp", ".JPEG"};
    const uint8_t selector = data[0];
    const std::string source = g_folder + "/input" + kExtensions[selector & 3];
    FILE* file = std::fopen(source.c_str(), "wb");
    if (file == nullptr) {
        abort();
    }
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);
    // Small limits make nearly every decodable input go through scaling and encoding too.
    const int32_t limit = 1 + ((selector >> 2) & 0x3F);
    std::string out;
    if (harrowdale::ReduceImage(source, "", out, limit, limit)) {
        unlink(out.c_str());
    }
    unlink(source.c_str());
    return 0;
}
