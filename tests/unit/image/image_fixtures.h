#pragma once

// Small pictures written by the tests themselves, with exactly the property each test is about.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace harrowdale::testing {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};
using PixelFn = std::function<Rgba(int x, int y)>;

// Four solid quadrants: top-left, top-right, bottom-left, bottom-right.
PixelFn Quadrants(Rgba topLeft, Rgba topRight, Rgba bottomLeft, Rgba bottomRight, int width, int height);

enum class JpegKind { kRgb, kGray, kAdobeCmyk, kAdobeYcck, kPlainCmyk };
struct JpegOptions {
    JpegKind kind = JpegKind::kRgb;
    int orientation = 0;  // 0: no EXIF block
    std::vector<uint8_t> icc;
    bool progressive = false;
};
// For the CMYK kinds the picture's RGB is turned into ink (K = 255 - max(R,G,B)).
std::vector<uint8_t> MakeJpeg(int width, int height, const PixelFn& pixel, const JpegOptions& options = {});

enum class PngKind { kRgb, kRgba, kPaletteWithTransparency, kRgb16, kGray };
std::vector<uint8_t> MakePng(int width, int height, const PixelFn& pixel, PngKind kind,
                             const std::vector<uint8_t>& icc = {});

// bitsPerPixel 1 (two-colour palette: colour 0 where pixel() is dark, colour 1 elsewhere) or 24.
std::vector<uint8_t> MakeBmp(int width, int height, const PixelFn& pixel, int bitsPerPixel,
                             bool topDown = false, Rgba colour0 = {}, Rgba colour1 = {255, 255, 255, 255});

// A minimal well-formed ICC header of the given colour space ("RGB ", "GRAY", "CMYK"), with a
// recognisable description byte pattern so copies can be compared.
std::vector<uint8_t> MakeIccProfile(const char* colourSpace);

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// Reads the iCCP profile of a PNG with libpng; empty when there is none.
std::vector<uint8_t> PngProfile(const std::filesystem::path& path);
// The ICC profile of a JPEG; empty when there is none.
std::vector<uint8_t> JpegProfile(const std::filesystem::path& path);
// Number of colour components of a JPEG.
int JpegComponents(const std::filesystem::path& path);

}  // namespace harrowdale::testing
