/*
 * Scales a picture through stb_image_resize, compiled in here with static symbols. Resample
 * allocates the result with the source's channel count, scales into it and copies the profile
 * along.
 */
#include "image/resample.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>
#pragma GCC diagnostic pop

namespace harrowdale::image {

Expected<PixelImage, std::string> Resample(const PixelImage& source, int32_t width, int32_t height) {
    PixelImage result;
    if (!result.Allocate(width, height, source.channels)) {
        return MakeUnexpected(std::string("out of memory for the reduced image"));
    }
    // Alpha is the last sample: index 3 for RGBA, 1 for grey with alpha.
    int alphaChannel = source.HasAlpha() ? source.channels - 1 : STBIR_ALPHA_CHANNEL_NONE;
    // Zero strides mean packed rows. The final 0 sets no flags, so stb weights colours by alpha
    // itself.
    if (stbir_resize_uint8_srgb(source.pixels.get(), source.width, source.height, 0, result.pixels.get(),
                                width, height, 0, source.channels, alphaChannel, 0) == 0) {
        return MakeUnexpected(std::string("scaling failed"));
    }
    result.iccProfile = source.iccProfile;
    return result;
}

}  // namespace harrowdale::image
