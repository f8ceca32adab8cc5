/*
 * Finds out how a stored picture must be turned and produces the turned copy. The first half walks
 * the TIFF directory inside an Exif payload through a cursor that checks bounds and knows the byte
 * order, falling back to 1, upright, on damage. The second half fills each result pixel from the
 * stored pixel it maps to, so the caller passes the value found by the first on to it once the
 * pixels are decoded.
 */
#include "image/orientation.h"

#include <cstring>
#include <utility>

namespace harrowdale::image {
namespace {

class TiffCursor {
public:
    TiffCursor(const uint8_t* data, std::size_t size, bool bigEndian)
        : data_(data), size_(size), bigEndian_(bigEndian) {}

    bool U16(std::size_t offset, uint32_t& out) const {
        // Testing the offset first keeps the subtraction from wrapping, and no sum is formed that
        // could overflow. With 10 bytes, offset 9 leaves 1 and is refused.
        if (offset > size_ || size_ - offset < 2) {
            return false;
        }
        const uint8_t* p = data_ + offset;
        out = bigEndian_ ? (uint32_t{p[0]} << 8 | p[1]) : (uint32_t{p[1]} << 8 | p[0]);
        return true;
    }
    bool U32(std::size_t offset, uint32_t& out) const {
        if (offset > size_ || size_ - offset < 4) {
            return false;
        }
        const uint8_t* p = data_ + offset;
        out = bigEndian_ ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                         : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
        return true;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    bool bigEndian_;
};

}  // namespace

int ExifOrientation(const uint8_t* data, std::size_t size) {
    static const uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (data == nullptr || size < 6 + 8 || std::memcmp(data, kExif, 6) != 0) {
        return 1;
    }
    const uint8_t* tiff = data + 6;
    std::size_t tiffSize = size - 6;
    bool bigEndian;
    if (tiff[0] == 'I' && tiff[1] == 'I') {
        bigEndian = false;
    } else if (tiff[0] == 'M' && tiff[1] == 'M') {
        bigEndian = true;
    } else {
        return 1;
    }
    TiffCursor cursor(tiff, tiffSize, bigEndian);
    uint32_t magic = 0;
    uint32_t ifd = 0;
    uint32_t count = 0;
    // Offsets count from the TIFF header, not from the Exif prefix. The tests short-circuit, so
    // the entry count is read only once the directory offset is known.
    if (!cursor.U16(2, magic) || magic != 42 || !cursor.U32(4, ifd) || !cursor.U16(ifd, count)) {
        return 1;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // Entries of 12 bytes follow the 2-byte count: with the directory at 8, entry 1 starts at
        // 8 + 2 + 12 = 22.
        std::size_t entry = std::size_t{ifd} + 2 + std::size_t{i} * 12;
        uint32_t tag = 0;
        uint32_t type = 0;
        uint32_t value = 0;
        // A count larger than the data holds ends here, at the first entry outside the payload.
        if (!cursor.U16(entry, tag)) {
            return 1;
        }
        if (tag != 0x0112) {
            continue;
        }
        // SHORT, one value, stored in the first two bytes of the value field.
        if (!cursor.U16(entry + 2, type) || type != 3 || !cursor.U16(entry + 8, value)) {
            return 1;
        }
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

PixelImage ApplyOrientation(PixelImage source, int orientation) {
    if (orientation < 2 || orientation > 8) {
        return source;
    }
    const int32_t w = source.width;
    const int32_t h = source.height;
    const int channels = source.channels;
    PixelImage result;
    bool swap = SwapsAxes(orientation);
    // An image without pixels tells the caller that memory ran out; the source was taken by value
    // and is gone by then.
    if (!result.Allocate(swap ? h : w, swap ? w : h, channels)) {
        return PixelImage{};
    }
    result.iccProfile = std::move(source.iccProfile);
    for (int32_t y = 0; y < result.height; ++y) {
        uint8_t* out = result.Row(y);
        for (int32_t x = 0; x < result.width; ++x) {
            int32_t sx = x;
            int32_t sy = y;
            // Maps a result position back to its stored one. For orientation 6 and a stored 4 x 3
            // picture the result is 3 x 4: its top left pixel (0, 0) comes from (0, 2), the stored
            // bottom left, and (2, 0) from (0, 0), a clockwise quarter turn.
            switch (orientation) {
                case 2:
                    sx = w - 1 - x;
                    sy = y;
                    break;
                case 3:
                    sx = w - 1 - x;
                    sy = h - 1 - y;
                    break;
                case 4:
                    sx = x;
                    sy = h - 1 - y;
                    break;
                case 5:
                    sx = y;
                    sy = x;
                    break;
                case 6:
                    sx = y;
                    sy = h - 1 - x;
                    break;
                case 7:
                    sx = w - 1 - y;
                    sy = h - 1 - x;
                    break;
                case 8:
                    sx = w - 1 - y;
                    sy = x;
                    break;
                default:
                    break;
            }
            std::memcpy(out + static_cast<std::size_t>(x) * channels,
                        source.Row(sy) + static_cast<std::size_t>(sx) * channels, channels);
        }
    }
    return result;
}

}  // namespace harrowdale::image
