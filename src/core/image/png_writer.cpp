#include <csetjmp>

#include <png.h>

#include "image/image_writer.h"

namespace harrowdale::image {
namespace {

struct PngWriteState {
    std::jmp_buf jump;
    std::string problem;
};

void OnPngWriteError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngWriteState*>(png_get_error_ptr(png));
    state->problem = message != nullptr ? message : "error";
    std::longjmp(state->jump, 1);
}

// Writing warnings concern optional chunks (a profile libpng finds odd): the picture is still good.
void OnPngWriteWarning(png_structp, png_const_charp) {}

// Copes with a half-built pair: libpng accepts null pointers here, so png is still released when
// creating info failed.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

int ColourType(int channels) {
    switch (channels) {
        case 1:
            return PNG_COLOR_TYPE_GRAY;
        case 2:
            return PNG_COLOR_TYPE_GRAY_ALPHA;
        case 3:
            return PNG_COLOR_TYPE_RGB;
        default:
            return PNG_COLOR_TYPE_RGB_ALPHA;
    }
}

}  // namespace

Expected<void, std::string> WritePng(const PixelImage& image, std::FILE* file) {
    PngWriteState state;
    PngWriter writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnPngWriteError, OnPngWriteWarning);
    if (writer.png == nullptr || (writer.info = png_create_info_struct(writer.png)) == nullptr) {
        return MakeUnexpected(std::string("PNG: out of memory"));
    }
    if (setjmp(state.jump) != 0) {
        return MakeUnexpected("PNG: " + state.problem);
    }
    // A profile libpng rejects is dropped with a warning instead of failing the whole picture.
    png_set_benign_errors(writer.png, 1);
    png_init_io(writer.png, file);
    // On photographs zlib's level 4 comes out as small as its default 6 (within a fraction of a
    // percent) in about a third of the time, and writing was most of a PNG reduction's time.
    png_set_compression_level(writer.png, 4);
    png_set_IHDR(writer.png, writer.info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, ColourType(image.channels), PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (ProfileMatches(image.iccProfile, image.IsColour())) {
        png_set_iCCP(writer.png, writer.info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE,
                     image.iccProfile.data(), static_cast<png_uint_32>(image.iccProfile.size()));
    }
    png_write_info(writer.png, writer.info);
    for (int32_t y = 0; y < image.height; ++y) {
        png_write_row(writer.png, image.Row(y));
    }
    png_write_end(writer.png, nullptr);
    return {};
}

}  // namespace harrowdale::image
