/*
 * Reads a PNG from an open stdio stream into 8-bit pixels, in two passes over the same bytes.
 * ReadHeader runs the full libpng API just far enough to copy the colour profile, rewinds, then
 * opens the image with the simplified API to learn its size. Decode continues from that opened
 * image, so it needs a successful ReadHeader before it. Warnings count as failures in both passes.
 */
#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>

#include "image/image_reader.h"

namespace harrowdale::image {
namespace {

struct PngHeaderPass {
    std::jmp_buf jump;
    std::string problem;
};

// libpng requires that an error handler does not return, so this jumps back to the setjmp in
// ReadIccProfile. The text is copied first because it may live in a stack frame the jump discards.
void OnPngHeaderError(png_structp png, png_const_charp message) {
    auto* pass = static_cast<PngHeaderPass*>(png_get_error_ptr(png));
    pass->problem = message != nullptr ? message : "error";
    std::longjmp(pass->jump, 1);
}

void OnPngHeaderWarning(png_structp png, png_const_charp message) {
    auto* pass = static_cast<PngHeaderPass*>(png_get_error_ptr(png));
    if (pass->problem.empty()) {
        pass->problem = message != nullptr ? message : "warning";
    }
}

// The simplified API has no access to iCCP, so one short pass with the full API reads the chunks
// in front of the image data. Returns false with a problem text on any error or warning.
bool ReadIccProfile(std::FILE* file, std::vector<uint8_t>& profile, std::string& problem) {
    PngHeaderPass pass;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &pass, OnPngHeaderError, OnPngHeaderWarning);
    if (png == nullptr) {
        problem = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        problem = "out of memory";
        return false;
    }
    // png and info are assigned before this point and not changed until they are destroyed, so
    // their values are still defined after a jump back here.
    if (setjmp(pass.jump) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        problem = pass.problem;
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep data = nullptr;
    png_uint_32 length = 0;
    // data points into memory owned by info, so the profile is copied before the structs are
    // destroyed.
    if (png_get_iCCP(png, info, &name, &compression, &data, &length) != 0 && data != nullptr) {
        profile.assign(data, data + length);
    }
    bool clean = pass.problem.empty();
    problem = pass.problem;
    png_destroy_read_struct(&png, &info, nullptr);
    return clean;
}

// Releases libpng's state on every exit. Copying is disabled because two copies would free the
// same state.
struct PngImage {
    png_image image{};
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

class PngReader final : public ImageReader {
public:
    explicit PngReader(std::FILE* file) : file_(file) {}

    Expected<ImageHeader, std::string> ReadHeader() override {
        std::string problem;
        if (!ReadIccProfile(file_, icc_, problem)) {
            return MakeUnexpected("PNG: " + problem);
        }
        // The profile pass has consumed the stream up to the image data, and the second pass
        // starts again at the signature.
        if (std::fseek(file_, 0, SEEK_SET) != 0) {
            return MakeUnexpected(std::string("PNG: cannot rewind"));
        }
        if (png_image_begin_read_from_stdio(&png_.image, file_) == 0 || Warned()) {
            return MakeUnexpected("PNG: " + std::string(png_.image.message));
        }
        // The unsigned sizes widen to 64 bits for this check, so once it passes, the casts to
        // int32_t below cannot overflow.
        if (!WithinPixelLimit(png_.image.width, png_.image.height)) {
            return MakeUnexpected(std::string("PNG: larger than 100 megapixels"));
        }
        headerRead_ = true;
        return ImageHeader{static_cast<int32_t>(png_.image.width), static_cast<int32_t>(png_.image.height),
                           1};
    }

    Expected<PixelImage, std::string> Decode(int32_t, int32_t) override {
        if (!headerRead_) {
            return MakeUnexpected(std::string("PNG: header not read"));
        }
        const bool colour = (png_.image.format & PNG_FORMAT_FLAG_COLOR) != 0;
        const bool alpha = (png_.image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
        // Leaving out the other format flags makes libpng expand to plain 8-bit samples: a palette
        // picture with transparency becomes RGBA, 4 channels.
        png_.image.format = (colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY) | (alpha ? PNG_FORMAT_FLAG_ALPHA : 0);
        // Without it libpng takes 16-bit samples for linear light and brightens them on the way
        // to 8 bits; files that say nothing about gamma are sRGB in practice.
        png_.image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
        PixelImage result;
        if (!result.Allocate(static_cast<int32_t>(png_.image.width), static_cast<int32_t>(png_.image.height),
                             (colour ? 3 : 1) + (alpha ? 1 : 0))) {
            return MakeUnexpected(std::string("PNG: out of memory"));
        }
        // Row stride 0 means tightly packed rows, as PixelImage expects. No background colour is
        // needed because alpha is kept.
        if (png_image_finish_read(&png_.image, nullptr, result.pixels.get(), 0, nullptr) == 0 || Warned()) {
            return MakeUnexpected("PNG: " + std::string(png_.image.message));
        }
        result.iccProfile = std::move(icc_);
        return result;
    }

private:
    bool Warned() const { return (png_.image.warning_or_error & PNG_IMAGE_WARNING) != 0; }

    // Borrowed: it must stay open for as long as the reader is used.
    std::FILE* file_;
    PngImage png_;
    std::vector<uint8_t> icc_;
    bool headerRead_ = false;
};

}  // namespace

std::unique_ptr<ImageReader> MakePngReader(std::FILE* file) {
    return std::make_unique<PngReader>(file);
}

}  // namespace harrowdale::image
