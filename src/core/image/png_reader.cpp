#include <sys/stat.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>

#include "image/image_reader.h"

namespace harrowdale::image {
namespace {

// libpng allocates a chunk's buffer at the length the chunk claims, before reading it, and inflates
// compressed text and profiles without a ceiling of its own: a file of a few hundred bytes could make
// us allocate and touch a gigabyte. No chunk we keep is larger than this in a real picture (ICC
// profiles are kilobytes, rarely a few megabytes).
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;
// Ancillary chunks libpng stores (it keeps every sPLT and text chunk in memory).
constexpr png_uint_32 kMaxStoredChunks = 64;

// Chunks we have no use for: skipped as they are read, in a small buffer, whatever length they claim.
constexpr png_byte kIgnoredChunks[] = {
    't', 'E', 'X', 't', '\0', 'z', 'T', 'X', 't', '\0', 'i', 'T', 'X', 't', '\0',
    's', 'P', 'L', 'T', '\0', 'e', 'X', 'I', 'f', '\0', 'h', 'I', 'S', 'T', '\0',
};

struct PngErrors {
    std::jmp_buf jump;
    std::string problem;
};

void OnPngError(png_structp png, png_const_charp message) {
    auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
    errors->problem = message != nullptr ? message : "error";
    std::longjmp(errors->jump, 1);
}

// A warning means damage libpng worked around (a bad CRC in an ancillary chunk, a profile that
// does not match the picture): the picture is refused rather than shown differently from the
// original.
void OnPngWarning(png_structp png, png_const_charp message) {
    auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
    if (errors->problem.empty()) {
        errors->problem = message != nullptr ? message : "warning";
    }
}

class PngReader final : public ImageReader {
public:
    explicit PngReader(std::FILE* file) : file_(file) {}
    ~PngReader() override {
        if (png_ != nullptr) {
            png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
        }
    }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    Expected<ImageHeader, std::string> ReadHeader() override {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors_, OnPngError, OnPngWarning);
        if (png_ == nullptr || (info_ = png_create_info_struct(png_)) == nullptr) {
            return MakeUnexpected(std::string("PNG: out of memory"));
        }
        if (setjmp(errors_.jump) != 0) {
            return MakeUnexpected("PNG: " + errors_.problem);
        }
        // Checked by libpng when it reads the header, before any row buffer exists.
        png_set_user_limits(png_, static_cast<png_uint_32>(kMaxImagePixels),
                            static_cast<png_uint_32>(kMaxImagePixels));
        png_set_chunk_malloc_max(png_, kMaxChunkBytes);
        png_set_chunk_cache_max(png_, kMaxStoredChunks);
        png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
        png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks,
                                    static_cast<int>(sizeof kIgnoredChunks / 5));
        png_init_io(png_, file_);
        png_read_info(png_, info_);
        if (!errors_.problem.empty()) {
            return MakeUnexpected("PNG: " + errors_.problem);
        }
        const png_uint_32 width = png_get_image_width(png_, info_);
        const png_uint_32 height = png_get_image_height(png_, info_);
        if (!WithinPixelLimit(width, height)) {
            return MakeUnexpected(std::string("PNG: larger than 100 megapixels"));
        }
        // Deflate packs at most about 1,032 bytes into one, so a file shorter than its rows'
        // worth over that cannot hold the picture its header claims: refused before a buffer of
        // the claimed size exists, as the file would fail once its data ran out anyway.
        struct stat status {};
        const uint64_t rows = uint64_t{height} * (uint64_t{png_get_rowbytes(png_, info_)} + 1);
        if (fstat(fileno(file_), &status) == 0 && S_ISREG(status.st_mode) &&
            static_cast<uint64_t>(status.st_size) * 1100 + 65536 < rows) {
            return MakeUnexpected(std::string("PNG: far too little data for its size"));
        }
        png_charp name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 length = 0;
        if (png_get_iCCP(png_, info_, &name, &compression, &profile, &length) != 0 && profile != nullptr) {
            icc_.assign(profile, profile + length);
        }
        headerRead_ = true;
        return ImageHeader{static_cast<int32_t>(width), static_cast<int32_t>(height), 1};
    }

    Expected<PixelImage, std::string> Decode(int32_t, int32_t) override {
        if (!headerRead_) {
            return MakeUnexpected(std::string("PNG: header not read"));
        }
        // Members, not locals: a longjmp back here leaves locals changed since setjmp undefined.
        if (setjmp(errors_.jump) != 0) {
            image_ = PixelImage{};
            return MakeUnexpected("PNG: " + errors_.problem);
        }
        // Palettes, transparency and low bit depths all become 8-bit grey or RGB, with alpha where
        // the file has any transparency.
        png_set_expand(png_);
        // Files that say nothing about gamma are sRGB in practice: their 16-bit samples are scaled
        // as they are, not taken for linear light and brightened. A file with its own gAMA is
        // brought to sRGB.
        png_set_alpha_mode(png_, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
        png_set_scale_16(png_);
        const int passes = png_set_interlace_handling(png_);
        png_read_update_info(png_, info_);
        const int channels = png_get_channels(png_, info_);
        if (png_get_bit_depth(png_, info_) != 8 || channels < 1 || channels > 4 ||
            png_get_rowbytes(png_, info_) != static_cast<std::size_t>(png_get_image_width(png_, info_)) *
                                                 static_cast<std::size_t>(channels)) {
            return MakeUnexpected(std::string("PNG: unexpected layout"));
        }
        if (!image_.Allocate(static_cast<int32_t>(png_get_image_width(png_, info_)),
                             static_cast<int32_t>(png_get_image_height(png_, info_)), channels)) {
            return MakeUnexpected(std::string("PNG: out of memory"));
        }
        if (passes > 1) {
            rows_.resize(static_cast<std::size_t>(image_.height));
            for (int32_t y = 0; y < image_.height; ++y) {
                rows_[static_cast<std::size_t>(y)] = image_.Row(y);
            }
            png_read_image(png_, rows_.data());
        } else {
            for (int32_t y = 0; y < image_.height; ++y) {
                png_read_row(png_, image_.Row(y), nullptr);
            }
        }
        // The image data must end cleanly: a file cut off in its last rows fails above, and one
        // whose data stream ends early or runs on is caught here.
        png_read_end(png_, nullptr);
        if (!errors_.problem.empty()) {
            image_ = PixelImage{};
            return MakeUnexpected("PNG: " + errors_.problem);
        }
        image_.iccProfile = std::move(icc_);
        return std::move(image_);
    }

private:
    std::FILE* file_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    PngErrors errors_;
    std::vector<uint8_t> icc_;
    PixelImage image_;
    std::vector<png_bytep> rows_;
    bool headerRead_ = false;
};

}  // namespace

std::unique_ptr<ImageReader> MakePngReader(std::FILE* file) {
    return std::make_unique<PngReader>(file);
}

}  // namespace harrowdale::image
