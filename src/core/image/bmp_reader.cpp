#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/image_reader.h"
#include "image/stb_image_impl.h"

namespace harrowdale::image {
namespace {

uint32_t Le16(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8;
}
uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

constexpr uint32_t kProfileEmbedded = 0x4D424544;  // 'MBED'
constexpr uint32_t kUncompressed = 0;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kAlphaBitFields = 6;

// What stb_image does not tell us: the stored size with its sign, whether the file is long enough
// for its pixels (stb reads zeros past the end instead of failing) and the embedded profile.
struct BmpLayout {
    int64_t width = 0;
    int64_t height = 0;
    uint32_t dataOffset = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t compression = 0;
    uint32_t headerSize = 0;
    uint32_t profileOffset = 0;  // from the start of the info header
    uint32_t profileSize = 0;
};

bool ParseLayout(const uint8_t* bytes, std::size_t size, BmpLayout& layout, std::string& problem) {
    if (size < 14 + 12) {
        problem = "header cut short";
        return false;
    }
    layout.dataOffset = Le32(bytes + 10);
    layout.headerSize = Le32(bytes + 14);
    const uint8_t* info = bytes + 14;
    if (layout.headerSize == 12) {
        layout.width = Le16(info + 4);
        layout.height = Le16(info + 6);
        layout.bitsPerPixel = Le16(info + 10);
        return true;
    }
    if (layout.headerSize < 40 || size < 14 + 40) {
        problem = "unsupported header";
        return false;
    }
    layout.width = static_cast<int32_t>(Le32(info + 4));
    layout.height = static_cast<int32_t>(Le32(info + 8));
    layout.bitsPerPixel = Le16(info + 14);
    layout.compression = Le32(info + 16);
    if (layout.headerSize >= 124 && size >= 14 + 124 && Le32(info + 56) == kProfileEmbedded) {
        layout.profileOffset = Le32(info + 112);
        layout.profileSize = Le32(info + 116);
    }
    return true;
}

class BmpReader final : public ImageReader {
public:
    explicit BmpReader(std::FILE* file) : file_(file) {}

    Expected<ImageHeader, std::string> ReadHeader() override {
        struct stat status {};
        if (fstat(fileno(file_), &status) != 0) {
            return MakeUnexpected(std::string("BMP: cannot read the file's size"));
        }
        uint8_t bytes[14 + 124] = {};
        std::size_t got = std::fread(bytes, 1, sizeof bytes, file_);
        std::string problem;
        if (!ParseLayout(bytes, got, layout_, problem)) {
            return MakeUnexpected("BMP: " + problem);
        }
        int64_t height = layout_.height < 0 ? -layout_.height : layout_.height;
        if (!WithinPixelLimit(layout_.width, height)) {
            return MakeUnexpected(std::string("BMP: size out of range or larger than 100 megapixels"));
        }
        // stb_image decodes only uncompressed and bit-field pixels, but takes any other
        // compression code for uncompressed and reads zeros past the end of the file, so a
        // 100-byte file could stand for millions of pixels.
        if (layout_.compression != kUncompressed && layout_.compression != kBitFields &&
            layout_.compression != kAlphaBitFields) {
            return MakeUnexpected(std::string("BMP: unsupported compression"));
        }
        int64_t stride = (layout_.width * layout_.bitsPerPixel + 31) / 32 * 4;
        if (int64_t{layout_.dataOffset} + stride * height > static_cast<int64_t>(status.st_size)) {
            return MakeUnexpected(std::string("BMP: file cut short"));
        }
        if (layout_.profileSize > 0) {
            ReadProfile(static_cast<int64_t>(status.st_size));
        }
        if (std::fseek(file_, 0, SEEK_SET) != 0) {
            return MakeUnexpected(std::string("BMP: cannot rewind"));
        }
        headerRead_ = true;
        return ImageHeader{static_cast<int32_t>(layout_.width), static_cast<int32_t>(height), 1};
    }

    Expected<PixelImage, std::string> Decode(int32_t, int32_t) override {
        if (!headerRead_) {
            return MakeUnexpected(std::string("BMP: header not read"));
        }
        int width = 0;
        int height = 0;
        int channels = 0;
        unsigned char* data = StbLoadBmp(file_, &width, &height, &channels);
        if (data == nullptr) {
            const char* reason = StbFailureReason();
            return MakeUnexpected(std::string("BMP: ") + (reason != nullptr ? reason : "cannot decode"));
        }
        // The dimensions come from the load: a top-down file states a negative height.
        if (channels < 1 || channels > 4 || !WithinPixelLimit(width, height)) {
            StbFree(data);
            return MakeUnexpected(std::string("BMP: unexpected layout"));
        }
        PixelImage result;
        result.width = width;
        result.height = height;
        result.channels = channels;
        // stb_image allocates with malloc, as PixelImage does.
        result.pixels.reset(data);
        result.iccProfile = std::move(profile_);
        return result;
    }

private:
    // A profile that does not fit in the file is ignored rather than failing the picture.
    void ReadProfile(int64_t fileSize) {
        int64_t start = 14 + int64_t{layout_.profileOffset};
        if (start + layout_.profileSize > fileSize ||
            std::fseek(file_, static_cast<long>(start), SEEK_SET) != 0) {
            return;
        }
        profile_.resize(layout_.profileSize);
        if (std::fread(profile_.data(), 1, profile_.size(), file_) != profile_.size()) {
            profile_.clear();
        }
    }

    std::FILE* file_;
    BmpLayout layout_;
    std::vector<uint8_t> profile_;
    bool headerRead_ = false;
};

}  // namespace

std::unique_ptr<ImageReader> MakeBmpReader(std::FILE* file) {
    return std::make_unique<BmpReader>(file);
}

}  // namespace harrowdale::image
