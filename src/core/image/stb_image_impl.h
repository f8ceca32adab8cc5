#pragma once

// stb_image, limited to BMP and compiled with private symbols (stb_image_impl.cpp), so another
// part of the program may carry its own copy without a clash.

#include <cstdio>

namespace harrowdale::image {

unsigned char* StbLoadBmp(std::FILE* file, int* width, int* height, int* channels);
const char* StbFailureReason();
void StbFree(void* pixels);

}  // namespace harrowdale::image
