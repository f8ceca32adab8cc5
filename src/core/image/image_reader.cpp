/*
 * Chooses a decoder from the leading bytes, then hands over the file rewound to its start.
 */
#include "image/image_reader.h"

#include <cstring>

namespace harrowdale::image {

std::unique_ptr<ImageReader> OpenImageReader(std::FILE* file) {
    unsigned char magic[8] = {};
    std::size_t got = std::fread(magic, 1, sizeof magic, file);
    // The BMP and JPEG readers parse from the current position, so without the rewind they would
    // miss the signature.
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        return nullptr;
    }
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) {
        return MakeJpegReader(file);
    }
    if (got == 8 && std::memcmp(magic, kPng, 8) == 0) {
        return MakePngReader(file);
    }
    if (got >= 2 && magic[0] == 'B' && magic[1] == 'M') {
        return MakeBmpReader(file);
    }
    return nullptr;
}

}  // namespace harrowdale::image
