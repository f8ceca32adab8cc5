#pragma once

#include <cstdint>

#include "platform/expected.h"
#include "image/pixel_image.h"

namespace harrowdale::image {

// Scales to exactly width x height with a Mitchell filter in linear light; colour under
// transparent pixels does not bleed into visible ones. Keeps the channel layout and the profile.
Expected<PixelImage, std::string> Resample(const PixelImage& source, int32_t width, int32_t height);

}  // namespace harrowdale::image
