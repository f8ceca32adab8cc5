#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/image_reader.h"
#include "image/jpeg_error.h"
#include "image/orientation.h"

namespace harrowdale::image {
namespace {

// A progressive file can hold thousands of tiny scans that each cost a full pass over the
// coefficients; real encoders write about ten.
constexpr int kMaxScans = 500;
// Ceiling for libjpeg's whole-image buffers (progressive and multi-scan files): four components
// of a 100-megapixel image fit, a forged component layout does not.
constexpr long kMaxCodecMemory = 1L << 30;

struct JpegProgress {
    jpeg_progress_mgr pub;
    JpegErrorManager* errors;
};

void OnProgress(j_common_ptr cinfo) {
    auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (dinfo->is_decompressor && dinfo->input_scan_number > kMaxScans) {
        auto* progress = reinterpret_cast<JpegProgress*>(cinfo->progress);
        std::snprintf(progress->errors->message, sizeof progress->errors->message, "more than %d scans",
                      kMaxScans);
        std::longjmp(progress->errors->jump, 1);
    }
}

// CMYK as Adobe writes it stores 255 - ink; without the Adobe marker the samples are ink amounts.
void CmykRowToRgb(const uint8_t* cmyk, uint8_t* rgb, int32_t width, bool inverted) {
    for (int32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        rgb[0] = static_cast<uint8_t>((c * k + 127) / 255);
        rgb[1] = static_cast<uint8_t>((m * k + 127) / 255);
        rgb[2] = static_cast<uint8_t>((y * k + 127) / 255);
    }
}

class JpegReader final : public ImageReader {
public:
    explicit JpegReader(std::FILE* file) : file_(file) {
        progress_.pub.progress_monitor = OnProgress;
        progress_.errors = &errors_;
    }
    ~JpegReader() override {
        if (created_) {
            jpeg_destroy_decompress(&cinfo_);
        }
    }

    Expected<ImageHeader, std::string> ReadHeader() override {
        if (setjmp(errors_.jump) != 0) {
            return MakeUnexpected(std::string("JPEG: ") + errors_.message);
        }
        cinfo_.err = InstallJpegErrorManager(errors_);
        jpeg_create_decompress(&cinfo_);
        created_ = true;
        cinfo_.progress = &progress_.pub;
        cinfo_.mem->max_memory_to_use = kMaxCodecMemory;
        jpeg_stdio_src(&cinfo_, file_);
        jpeg_save_markers(&cinfo_, JPEG_APP0 + 1, 0xFFFF);
        jpeg_save_markers(&cinfo_, JPEG_APP0 + 2, 0xFFFF);
        jpeg_read_header(&cinfo_, TRUE);
        if (!WithinPixelLimit(cinfo_.image_width, cinfo_.image_height)) {
            return MakeUnexpected(std::string("JPEG: larger than 100 megapixels"));
        }
        if (!PlausibleForItsSize()) {
            return MakeUnexpected(std::string("JPEG: far too little data for its size"));
        }
        switch (cinfo_.jpeg_color_space) {
            case JCS_GRAYSCALE:
            case JCS_YCbCr:
            case JCS_RGB:
            case JCS_CMYK:
            case JCS_YCCK:
                break;
            default:
                return MakeUnexpected(std::string("JPEG: unsupported colour space"));
        }
        ImageHeader header;
        header.width = static_cast<int32_t>(cinfo_.image_width);
        header.height = static_cast<int32_t>(cinfo_.image_height);
        for (jpeg_saved_marker_ptr marker = cinfo_.marker_list; marker != nullptr; marker = marker->next) {
            if (marker->marker == JPEG_APP0 + 1) {
                int orientation = ExifOrientation(marker->data, marker->data_length);
                if (orientation != 1) {
                    header.orientation = orientation;
                    break;
                }
            }
        }
        // Must happen before the decode: finishing it releases the saved markers.
        JOCTET* icc = nullptr;
        unsigned int iccSize = 0;
        if (jpeg_read_icc_profile(&cinfo_, &icc, &iccSize) && icc != nullptr) {
            icc_.assign(icc, icc + iccSize);
        }
        std::free(icc);
        headerRead_ = true;
        return header;
    }

    Expected<PixelImage, std::string> Decode(int32_t minWidth, int32_t minHeight) override {
        if (!headerRead_) {
            return MakeUnexpected(std::string("JPEG: header not read"));
        }
        if (setjmp(errors_.jump) != 0) {
            image_ = PixelImage{};
            return MakeUnexpected(std::string("JPEG: ") + errors_.message);
        }
        cmyk_ = cinfo_.jpeg_color_space == JCS_CMYK || cinfo_.jpeg_color_space == JCS_YCCK;
        gray_ = cinfo_.jpeg_color_space == JCS_GRAYSCALE;
        cinfo_.out_color_space = cmyk_ ? JCS_CMYK : gray_ ? JCS_GRAYSCALE : JCS_RGB;
        ChooseScale(minWidth, minHeight);
        jpeg_start_decompress(&cinfo_);
        if (!image_.Allocate(static_cast<int32_t>(cinfo_.output_width),
                             static_cast<int32_t>(cinfo_.output_height), gray_ ? 1 : 3)) {
            return MakeUnexpected(std::string("JPEG: out of memory"));
        }
        if (cmyk_) {
            cmykRow_.resize(static_cast<std::size_t>(cinfo_.output_width) * 4);
        }
        while (cinfo_.output_scanline < cinfo_.output_height) {
            int32_t y = static_cast<int32_t>(cinfo_.output_scanline);
            JSAMPROW row = cmyk_ ? cmykRow_.data() : image_.Row(y);
            if (jpeg_read_scanlines(&cinfo_, &row, 1) != 1) {
                return MakeUnexpected(std::string("JPEG: no more scan lines"));
            }
            if (cmyk_) {
                CmykRowToRgb(cmykRow_.data(), image_.Row(y), image_.width, cinfo_.saw_Adobe_marker != 0);
            }
        }
        // Reads up to the end marker, so a file cut off after the last scan line is caught too.
        jpeg_finish_decompress(&cinfo_);
        // A CMYK profile describes ink, not the RGB we now hold.
        if (!cmyk_) {
            image_.iccProfile = std::move(icc_);
        }
        return std::move(image_);
    }

private:
    // A file of several scans is decoded into a buffer of every coefficient of the picture (128
    // bytes per 8x8 block and component), allocated and cleared before the first scan is read. Each
    // block costs its first scan at least one bit, so a file shorter than that cannot be the
    // picture its header claims: a few hundred bytes must not cost us hundreds of megabytes.
    bool PlausibleForItsSize() {
        if (!jpeg_has_multiple_scans(&cinfo_)) {
            return true;  // decoded a few rows at a time
        }
        struct stat status {};
        if (fstat(fileno(file_), &status) != 0 || !S_ISREG(status.st_mode)) {
            return true;
        }
        uint64_t blocks = 0;
        for (int c = 0; c < cinfo_.num_components; ++c) {
            blocks += uint64_t{cinfo_.comp_info[c].width_in_blocks} * cinfo_.comp_info[c].height_in_blocks;
        }
        return static_cast<uint64_t>(status.st_size) * 8 >= blocks;
    }

    // Smallest DCT scale M/8 whose output still covers the minimum, so the final filter always
    // has at least twice the target's pixels to work from.
    void ChooseScale(int32_t minWidth, int32_t minHeight) {
        for (unsigned int m = 1; m <= 8; ++m) {
            cinfo_.scale_num = m;
            cinfo_.scale_denom = 8;
            jpeg_calc_output_dimensions(&cinfo_);
            if (static_cast<int64_t>(cinfo_.output_width) >= minWidth &&
                static_cast<int64_t>(cinfo_.output_height) >= minHeight) {
                return;
            }
        }
    }

    std::FILE* file_;
    jpeg_decompress_struct cinfo_{};
    JpegErrorManager errors_{};
    JpegProgress progress_{};
    bool created_ = false;
    bool headerRead_ = false;
    bool cmyk_ = false;
    bool gray_ = false;
    PixelImage image_;
    std::vector<uint8_t> cmykRow_;
    std::vector<uint8_t> icc_;
};

}  // namespace

std::unique_ptr<ImageReader> MakeJpegReader(std::FILE* file) {
    return std::make_unique<JpegReader>(file);
}

}  // namespace harrowdale::image
