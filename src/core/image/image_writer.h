#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/expected.h"
#include "image/pixel_image.h"

namespace harrowdale::image {

inline constexpr int kJpegQuality = 85;

// No EXIF block is written, so no viewer turns the already upright picture a second time.
// Alpha is flattened onto white.
Expected<void, std::string> WriteJpeg(const PixelImage& image, std::FILE* file, int quality = kJpegQuality);
Expected<void, std::string> WritePng(const PixelImage& image, std::FILE* file);
// 24-bit, or 32-bit with alpha; the profile goes into a version 5 header.
Expected<void, std::string> WriteBmp(const PixelImage& image, std::FILE* file);

// Whether an ICC profile describes the kind of pixels we write: an RGB profile on a grey image
// (or the other way round) would be misread, so such a profile is left out.
bool ProfileMatches(const std::vector<uint8_t>& profile, bool colour);

}  // namespace harrowdale::image
