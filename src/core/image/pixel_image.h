#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace harrowdale::image {

// A forged header must not make us allocate gigabytes: anything larger is refused before any
// pixel buffer exists. Real photos stay far below this.
inline constexpr int64_t kMaxImagePixels = 100'000'000;

inline bool WithinPixelLimit(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxImagePixels && height <= kMaxImagePixels &&
           width * height <= kMaxImagePixels;
}

struct FreeDeleter {
    void operator()(uint8_t* pixels) const { std::free(pixels); }
};

// 8 bits per sample, rows packed without padding. channels: 1 grey, 2 grey + alpha, 3 RGB,
// 4 RGBA; the alpha sample is always last and never premultiplied.
struct PixelImage {
    int32_t width = 0;
    int32_t height = 0;
    int channels = 0;
    // Uninitialised storage: decoders overwrite every byte, and zero-filling a 400 MB buffer for
    // a file that turns out to be damaged would cost more than the decode.
    // malloc'ed, so a decoder's own buffer can be adopted without a copy.
    std::unique_ptr<uint8_t[], FreeDeleter> pixels;
    // The embedded ICC colour profile, empty when the source had none.
    std::vector<uint8_t> iccProfile;

    bool HasAlpha() const { return channels == 2 || channels == 4; }
    bool IsColour() const { return channels >= 3; }
    std::size_t RowBytes() const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    }
    std::size_t ByteCount() const { return RowBytes() * static_cast<std::size_t>(height); }
    uint8_t* Row(int32_t y) { return pixels.get() + RowBytes() * static_cast<std::size_t>(y); }
    const uint8_t* Row(int32_t y) const { return pixels.get() + RowBytes() * static_cast<std::size_t>(y); }

    // False when the size is out of bounds or memory is short.
    bool Allocate(int32_t newWidth, int32_t newHeight, int newChannels) {
        if (!WithinPixelLimit(newWidth, newHeight) || newChannels < 1 || newChannels > 4) {
            return false;
        }
        width = newWidth;
        height = newHeight;
        channels = newChannels;
        pixels.reset(static_cast<uint8_t*>(std::malloc(ByteCount())));
        return pixels != nullptr;
    }
};

}  // namespace harrowdale::image
