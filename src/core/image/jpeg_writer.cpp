/*
 * Compresses a picture to JPEG row by row, blending away alpha first, and decides whether an ICC
 * profile suits the pixels it would go with. libjpeg failures jump back to the setjmp point in the
 * writer, which turns the stored message into the returned error. State that must survive the jump
 * sits in one struct, whose destructor releases the codec on return.
 */
#include <vector>

#include "image/image_writer.h"
#include "image/jpeg_error.h"

namespace harrowdale::image {
namespace {

// Onto white, because that is how a page without a background shows a transparent picture.
void FlattenRow(const uint8_t* in, uint8_t* out, int32_t width, int channels) {
    const int colours = channels - 1;
    for (int32_t x = 0; x < width; ++x, in += channels, out += colours) {
        unsigned alpha = in[colours];
        for (int c = 0; c < colours; ++c) {
            // Adding 127 rounds the division to nearest: a sample of 100 at alpha 128 gives (12800
            // + 32385 + 127) / 255 = 177, and alpha 0 gives 255 whatever the colour.
            out[c] = static_cast<uint8_t>((in[c] * alpha + 255u * (255u - alpha) + 127u) / 255u);
        }
    }
}

// Everything the compression touches after setjmp lives here, out of the registers a longjmp
// would restore.
struct JpegCompressor {
    int outChannels = 0;
    std::vector<uint8_t> flat;
    jpeg_compress_struct cinfo{};
    JpegErrorManager errors{};
    bool created = false;
    ~JpegCompressor() {
        if (created) {
            jpeg_destroy_compress(&cinfo);
        }
    }
};

}  // namespace

bool ProfileMatches(const std::vector<uint8_t>& profile, bool colour) {
    // Keeps the reads at offsets 16 to 19 in bounds; an empty profile therefore never matches.
    if (profile.size() < 132) {
        return false;
    }
    const uint8_t* space = profile.data() + 16;
    return colour ? (space[0] == 'R' && space[1] == 'G' && space[2] == 'B' && space[3] == ' ')
                  : (space[0] == 'G' && space[1] == 'R' && space[2] == 'A' && space[3] == 'Y');
}

Expected<void, std::string> WriteJpeg(const PixelImage& image, std::FILE* file, int quality) {
    JpegCompressor jpeg;
    jpeg.outChannels = image.HasAlpha() ? image.channels - 1 : image.channels;
    if (image.HasAlpha()) {
        jpeg.flat.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(jpeg.outChannels));
    }
    if (setjmp(jpeg.errors.jump) != 0) {
        return MakeUnexpected(std::string("JPEG: ") + jpeg.errors.message);
    }
    // Must precede the create call, which can already report an error through these handlers.
    jpeg.cinfo.err = InstallJpegErrorManager(jpeg.errors);
    jpeg_create_compress(&jpeg.cinfo);
    jpeg.created = true;
    jpeg_stdio_dest(&jpeg.cinfo, file);
    jpeg.cinfo.image_width = static_cast<JDIMENSION>(image.width);
    jpeg.cinfo.image_height = static_cast<JDIMENSION>(image.height);
    jpeg.cinfo.input_components = jpeg.outChannels;
    jpeg.cinfo.in_color_space = jpeg.outChannels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Picks its defaults from in_color_space and resets quality and coding options, so it goes
    // after the first and before the others.
    jpeg_set_defaults(&jpeg.cinfo);
    jpeg_set_quality(&jpeg.cinfo, quality, TRUE);
    jpeg.cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&jpeg.cinfo, TRUE);
    // libjpeg takes the profile only between the start of compression and the first scan line.
    if (ProfileMatches(image.iccProfile, jpeg.outChannels == 3)) {
        jpeg_write_icc_profile(&jpeg.cinfo, image.iccProfile.data(),
                               static_cast<unsigned>(image.iccProfile.size()));
    }
    while (jpeg.cinfo.next_scanline < jpeg.cinfo.image_height) {
        const uint8_t* source = image.Row(static_cast<int32_t>(jpeg.cinfo.next_scanline));
        JSAMPROW row;
        if (image.HasAlpha()) {
            FlattenRow(source, jpeg.flat.data(), image.width, image.channels);
            row = jpeg.flat.data();
        } else {
            row = const_cast<JSAMPROW>(source);
        }
        jpeg_write_scanlines(&jpeg.cinfo, &row, 1);
    }
    jpeg_finish_compress(&jpeg.cinfo);
    return {};
}

}  // namespace harrowdale::image
