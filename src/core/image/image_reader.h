#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/expected.h"
#include "image/pixel_image.h"

namespace harrowdale::image {

// Size as stored in the file; orientation is the EXIF value 1..8 (1 = stored upright).
struct ImageHeader {
    int32_t width = 0;
    int32_t height = 0;
    int orientation = 1;
};

// One decode of one open file: ReadHeader first, then at most one Decode. Every failure is a
// text that says what was wrong with the file; a retry never helps.
class ImageReader {
public:
    virtual ~ImageReader() = default;
    virtual Expected<ImageHeader, std::string> ReadHeader() = 0;
    // May return a smaller image than stored when the format can shrink while decoding, but never
    // smaller than minWidth x minHeight (stored orientation).
    virtual Expected<PixelImage, std::string> Decode(int32_t minWidth, int32_t minHeight) = 0;
};

// Picks the decoder by the file's first bytes, whatever its name says; nullptr when the content
// is not JPEG, PNG or BMP. The reader uses the file but does not own it.
std::unique_ptr<ImageReader> OpenImageReader(std::FILE* file);

std::unique_ptr<ImageReader> MakeJpegReader(std::FILE* file);
std::unique_ptr<ImageReader> MakePngReader(std::FILE* file);
std::unique_ptr<ImageReader> MakeBmpReader(std::FILE* file);

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace harrowdale::image
