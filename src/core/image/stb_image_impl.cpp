/*
 * Compiles stb_image with static symbols and wraps its BMP loading, error text and release behind
 * functions with names of their own.
 */
#include "image/stb_image_impl.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_FAILURE_USERMSG
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace harrowdale::image {

// The final 0 keeps the file's own channel count. The result is null on failure and otherwise goes
// back through StbFree.
unsigned char* StbLoadBmp(std::FILE* file, int* width, int* height, int* channels) {
    return stbi_load_from_file(file, width, height, channels, 0);
}

const char* StbFailureReason() {
    return stbi_failure_reason();
}

void StbFree(void* pixels) {
    stbi_image_free(pixels);
}

}  // namespace harrowdale::image
