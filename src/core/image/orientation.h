#pragma once

#include <cstddef>
#include <cstdint>

#include "image/pixel_image.h"

namespace harrowdale::image {

// The orientation tag (0x0112) of an APP1 "Exif" payload, starting at "Exif\0\0"; 1 when the
// payload is absent, damaged or holds a value outside 1..8.
int ExifOrientation(const uint8_t* data, std::size_t size);

// Orientations 5..8 turn the picture by a quarter, so width and height trade places.
inline bool SwapsAxes(int orientation) {
    return orientation >= 5 && orientation <= 8;
}

// Returns the picture as a viewer that honours the tag would show it. Keeps the ICC profile.
PixelImage ApplyOrientation(PixelImage source, int orientation);

}  // namespace harrowdale::image
