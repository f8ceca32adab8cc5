/*
 * Builds small picture files in memory and reads facts back from files on disk. The Make functions
 * for pictures ask a PixelFn for the colour at each position: JPEG and PNG go through libjpeg and
 * libpng, while BMP files and ICC profiles are put together byte by byte with Put16 and Put32.
 * PngProfile, JpegProfile and JpegComponents take a path and read only the header part of a file,
 * without decoding pixels.
 */
#include "image_fixtures.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdio.h>

#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace harrowdale::testing {
namespace {

// Appends the low 16 bits of v and drops the rest: 0x0112 becomes 01 12 in big-endian order and 12
// 01 otherwise.
void Put16(std::vector<uint8_t>& out, uint32_t v, bool bigEndian = false) {
    if (bigEndian) {
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    } else {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
}
// Writes two halves through Put16, the high half first only for big-endian: 40 becomes 28 00 00 00
// in the default order.
void Put32(std::vector<uint8_t>& out, uint32_t v, bool bigEndian = false) {
    if (bigEndian) {
        Put16(out, v >> 16, true);
        Put16(out, v & 0xFFFF, true);
    } else {
        Put16(out, v & 0xFFFF);
        Put16(out, v >> 16);
    }
}

// Big-endian TIFF with one IFD entry, the orientation.
std::vector<uint8_t> ExifWithOrientation(int orientation) {
    // TIFF offsets count from the "MM", not from the "Exif" prefix. The 8 written below therefore
    // points just past the eight-byte TIFF header, where the entry count stands.
    std::vector<uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M'};
    Put16(exif, 42, true);
    Put32(exif, 8, true);
    Put16(exif, 1, true);
    Put16(exif, 0x0112, true);
    Put16(exif, 3, true);
    Put32(exif, 1, true);
    // The value field is four bytes wide and a 16-bit value sits at its front, so two zero bytes
    // follow to fill it.
    Put16(exif, uint32_t(orientation), true);
    Put16(exif, 0, true);
    // A next-directory offset of 0 ends the chain.
    Put32(exif, 0, true);
    return exif;
}

// libpng demands that its error function does not return, and throwing meets that. PngProfile
// catches the exception; MakePng lets it through to its caller.
[[noreturn]] void ThrowingPngError(png_structp, png_const_charp message) {
    throw std::runtime_error(message);
}

}  // namespace

// The returned function holds copies of the colours and sizes, so it may outlive this call. With
// an odd size the extra column or row goes to the right or bottom: width 5 gives columns 0 and 1
// to the left, 2 to 4 to the right.
PixelFn Quadrants(Rgba topLeft, Rgba topRight, Rgba bottomLeft, Rgba bottomRight, int width, int height) {
    return [=](int x, int y) {
        bool right = x >= width / 2;
        bool bottom = y >= height / 2;
        return bottom ? (right ? bottomRight : bottomLeft) : (right ? topRight : topLeft);
    };
}

std::vector<uint8_t> MakeJpeg(int width, int height, const PixelFn& pixel, const JpegOptions& options) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    // A null buffer of size 0 makes jpeg_mem_dest allocate its own and grow it as needed. libjpeg
    // keeps the addresses of both variables and fills them in, so they must live until compression
    // is finished.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    const bool cmyk = options.kind == JpegKind::kAdobeCmyk || options.kind == JpegKind::kAdobeYcck ||
                      options.kind == JpegKind::kPlainCmyk;
    const int components = options.kind == JpegKind::kGray ? 1 : cmyk ? 4 : 3;
    cinfo.input_components = components;
    // Must be set before jpeg_set_defaults, which derives the colour space of the file from it.
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // CMYK input is stored as CMYK by default, so YCCK has to be asked for; libjpeg then converts
    // the rows itself.
    if (options.kind == JpegKind::kAdobeYcck) {
        jpeg_set_colorspace(&cinfo, JCS_YCCK);
    }
    // Comes after the calls above because they set this flag themselves. For plain CMYK it must be
    // switched off here, or the file would carry the marker.
    cinfo.write_Adobe_marker = options.kind == JpegKind::kAdobeCmyk || options.kind == JpegKind::kAdobeYcck;
    jpeg_set_quality(&cinfo, 95, TRUE);
    if (options.progressive) {
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    // Extra markers are accepted only between jpeg_start_compress and the first scanline.
    // Orientation 0 means no Exif block at all.
    if (options.orientation != 0) {
        std::vector<uint8_t> exif = ExifWithOrientation(options.orientation);
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), unsigned(exif.size()));
    }
    if (!options.icc.empty()) {
        jpeg_write_icc_profile(&cinfo, options.icc.data(), unsigned(options.icc.size()));
    }
    std::vector<uint8_t> row(size_t(width) * components);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Rgba p = pixel(x, y);
            uint8_t* out = &row[size_t(x) * components];
            if (components == 1) {
                // Grey takes the red channel alone, so a picture meant to be grey should have
                // equal channels. Alpha is ignored for all JPEG kinds.
                out[0] = p.r;
            } else if (components == 3) {
                out[0] = p.r;
                out[1] = p.g;
                out[2] = p.b;
            } else {
                // Black takes the ink common to all three channels, and the others are scaled to
                // what remains. For (128, 64, 0), k is 127, c is 0, m is 64 * 255 / 128 = 127 and
                // yl is 255. Pure black gives k = 255, where the divisor would be 0, so the other
                // inks are set to 0 directly.
                int k = 255 - std::max({p.r, p.g, p.b});
                int c = k == 255 ? 0 : (255 - p.r - k) * 255 / (255 - k);
                int m = k == 255 ? 0 : (255 - p.g - k) * 255 / (255 - k);
                int yl = k == 255 ? 0 : (255 - p.b - k) * 255 / (255 - k);
                // Adobe files store 255 - ink.
                bool inverted = options.kind != JpegKind::kPlainCmyk;
                out[0] = uint8_t(inverted ? 255 - c : c);
                out[1] = uint8_t(inverted ? 255 - m : m);
                out[2] = uint8_t(inverted ? 255 - yl : yl);
                out[3] = uint8_t(inverted ? 255 - k : k);
            }
        }
        JSAMPROW rowPointer = row.data();
        jpeg_write_scanlines(&cinfo, &rowPointer, 1);
    }
    // Flushes the last output and sets buffer and size to their final values, so the copy below
    // has to come after it.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    // libjpeg allocated the buffer with malloc and leaves it to the caller; destroying cinfo does
    // not release it.
    std::free(buffer);
    return bytes;
}

std::vector<uint8_t> MakePng(int width, int height, const PixelFn& pixel, PngKind kind,
                             const std::vector<uint8_t>& icc) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, ThrowingPngError, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> bytes;
    // libpng hands its output over in pieces, and the callback appends each to bytes, which it
    // finds through the I/O pointer. bytes must therefore outlive png.
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + length);
        },
        nullptr);
    // These defaults describe kRgb; the cases below change only what differs.
    int colourType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    int bytesPerPixel = 3;
    switch (kind) {
        case PngKind::kRgb:
            break;
        case PngKind::kRgba:
            colourType = PNG_COLOR_TYPE_RGB_ALPHA;
            bytesPerPixel = 4;
            break;
        case PngKind::kPaletteWithTransparency:
            colourType = PNG_COLOR_TYPE_PALETTE;
            bytesPerPixel = 1;
            break;
        case PngKind::kRgb16:
            depth = 16;
            // Three channels of two bytes each.
            bytesPerPixel = 6;
            break;
        case PngKind::kGray:
            colourType = PNG_COLOR_TYPE_GRAY;
            bytesPerPixel = 1;
            break;
    }
    png_set_IHDR(png, info, width, height, depth, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The palette holds the distinct colours of the picture; alpha goes into tRNS.
    std::vector<Rgba> palette;
    // Collects colours in the order they first appear, row by row; the position becomes the index
    // stored for a pixel. The picture may hold at most 256 distinct colours, since an index is one
    // byte.
    if (kind == PngKind::kPaletteWithTransparency) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                Rgba p = pixel(x, y);
                auto same = [&](const Rgba& q) {
                    // Alpha is compared too, so one colour at two opacities takes two entries, and
                    // the lists for PLTE and tRNS stay in step.
                    return q.r == p.r && q.g == p.g && q.b == p.b && q.a == p.a;
                };
                if (std::find_if(palette.begin(), palette.end(), same) == palette.end()) {
                    palette.push_back(p);
                }
            }
        }
        std::vector<png_color> colours;
        std::vector<png_byte> alphas;
        for (const Rgba& p : palette) {
            colours.push_back({p.r, p.g, p.b});
            alphas.push_back(p.a);
        }
        png_set_PLTE(png, info, colours.data(), int(colours.size()));
        png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    }
    if (!icc.empty()) {
        png_set_iCCP(png, info, "test", 0, icc.data(), png_uint_32(icc.size()));
    }
    // Writes the header chunks set so far, so palette, transparency and profile must be in place
    // before it.
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(width) * bytesPerPixel);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Rgba p = pixel(x, y);
            uint8_t* out = &row[size_t(x) * bytesPerPixel];
            switch (kind) {
                case PngKind::kRgb:
                    out[0] = p.r;
                    out[1] = p.g;
                    out[2] = p.b;
                    break;
                case PngKind::kRgba:
                    out[0] = p.r;
                    out[1] = p.g;
                    out[2] = p.b;
                    out[3] = p.a;
                    break;
                case PngKind::kGray:
                    out[0] = p.r;
                    break;
                case PngKind::kRgb16:
                    for (int c = 0; c < 3; ++c) {
                        uint8_t v = c == 0 ? p.r : c == 1 ? p.g : p.b;
                        out[2 * c] = v;  // v * 257: the 16-bit value of the same level
                        out[2 * c + 1] = v;
                    }
                    break;
                case PngKind::kPaletteWithTransparency: {
                    auto same = [&](const Rgba& q) {
                        return q.r == p.r && q.g == p.g && q.b == p.b && q.a == p.a;
                    };
                    // The search succeeds as long as pixel gives the same colour for a position as
                    // it did while the palette was built.
                    out[0] = uint8_t(std::find_if(palette.begin(), palette.end(), same) - palette.begin());
                    break;
                }
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// bitsPerPixel has to be 1 or 24, since everything but 1 is written as three bytes per pixel.
// colour0 and colour1 are used only for 1-bit pictures.
std::vector<uint8_t> MakeBmp(int width, int height, const PixelFn& pixel, int bitsPerPixel, bool topDown,
                             Rgba colour0, Rgba colour1) {
    // Rows are padded to a multiple of four bytes. At 24 bits a width of 5 needs 15 bytes and gets
    // (120 + 31) / 32 * 4 = 16; at 1 bit a width of 10 gets 4.
    const uint32_t stride = (uint32_t(width) * bitsPerPixel + 31) / 32 * 4;
    const uint32_t paletteSize = bitsPerPixel == 1 ? 8 : 0;
    // Where the pixels start, after both headers and the palette: 54 for 24-bit files, 62 for
    // 1-bit ones with two four-byte palette entries.
    const uint32_t offset = 14 + 40 + paletteSize;
    std::vector<uint8_t> out = {'B', 'M'};
    Put32(out, offset + stride * height);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, uint32_t(width));
    // A negative height marks rows stored from the top down; the cast keeps its two's complement
    // bits.
    Put32(out, uint32_t(topDown ? -height : height));
    Put16(out, 1);
    Put16(out, uint32_t(bitsPerPixel));
    Put32(out, 0);
    Put32(out, stride * height);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, bitsPerPixel == 1 ? 2 : 0);
    Put32(out, 0);
    if (bitsPerPixel == 1) {
        for (const Rgba& c : {colour0, colour1}) {
            // Palette entries are stored blue first, with a fourth byte that is left at zero.
            out.insert(out.end(), {c.b, c.g, c.r, 0});
        }
    }
    for (int row = 0; row < height; ++row) {
        // Without topDown the bottom row comes first: with height 3, row 0 of the file is y = 2.
        int y = topDown ? row : height - 1 - row;
        std::vector<uint8_t> line(stride, 0);
        for (int x = 0; x < width; ++x) {
            Rgba p = pixel(x, y);
            if (bitsPerPixel == 1) {
                // Light means an average above 127: a grey of 127 sums to 381 and stays dark, 128
                // sums to 384 and picks colour1.
                bool light = p.r + p.g + p.b > 3 * 127;
                if (light) {
                    // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x20 in byte
                    // 1.
                    line[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
                }
            } else {
                line[size_t(x) * 3] = p.b;
                line[size_t(x) * 3 + 1] = p.g;
                line[size_t(x) * 3 + 2] = p.r;
            }
        }
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

// colourSpace must point to at least four characters, such as "RGB " with its trailing blank,
// because exactly four are copied.
std::vector<uint8_t> MakeIccProfile(const char* colourSpace) {
    std::vector<uint8_t> icc;
    // libpng ignores an iCCP chunk that compresses very small, so the profile carries padding
    // as real ones carry their curves.
    const uint32_t size = 132 + 12 + 16 + 1024;
    Put32(icc, size, true);
    Put32(icc, 0, true);                          // CMM
    Put32(icc, 0x02100000, true);                 // version 2.1
    icc.insert(icc.end(), {'m', 'n', 't', 'r'});  // class
    icc.insert(icc.end(), colourSpace, colourSpace + 4);
    icc.insert(icc.end(), {'X', 'Y', 'Z', ' '});  // connection space
    // resize pads with zeros up to a fixed offset, so each field that follows lands where the
    // format expects it. The fields before must not grow past that offset, or resize would cut
    // them off.
    icc.resize(36, 0);                            // date
    icc.insert(icc.end(), {'a', 'c', 's', 'p'});
    icc.resize(64, 0);             // platform, flags, maker, model, attributes
    Put32(icc, 0, true);           // intent
    Put32(icc, 0x0000F6D6, true);  // D50
    Put32(icc, 0x00010000, true);
    Put32(icc, 0x0000D32D, true);
    icc.resize(128, 0);
    Put32(icc, 1, true);                          // one tag
    icc.insert(icc.end(), {'d', 'm', 'n', 'd'});  // device maker description
    // Offset and length of the tag data: it starts right after the entry, at 128 + 4 + 12, and
    // takes 4 bytes of type and 12 of content.
    Put32(icc, 144, true);
    Put32(icc, 16, true);
    icc.insert(icc.end(), {'d', 'e', 's', 'c'});
    for (uint8_t i = 0; i < 12; ++i) {
        icc.push_back(uint8_t(0xA0 + i));
    }
    for (uint32_t i = 0; icc.size() < size; ++i) {
        // i * 37 alone would repeat every 256 bytes and compress well; the shifted term makes each
        // round differ from the last.
        icc.push_back(uint8_t(i * 37 + (i >> 5)));
    }
    return icc;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Returns an empty vector when the file cannot be opened, has no profile, or makes libpng report
// an error.
std::vector<uint8_t> PngProfile(const std::filesystem::path& path) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return {};
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ThrowingPngError, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> profile;
    try {
        png_init_io(png, file);
        png_read_info(png, info);
        png_charp name = nullptr;
        int compression = 0;
        png_bytep data = nullptr;
        png_uint_32 length = 0;
        if (png_get_iCCP(png, info, &name, &compression, &data, &length) != 0) {
            // data points into memory owned by info, so it is copied before the structs are
            // destroyed.
            profile.assign(data, data + length);
        }
    } catch (const std::exception&) {
        profile.clear();
    }
    // Reached with or without an exception, so the structs and the file are released on both
    // paths.
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(file);
    return profile;
}

namespace {
template <class Fn>
void WithJpegHeader(const std::filesystem::path& path, Fn fn) {
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    // libjpeg's standard error handler ends the whole process, so a missing file or one of another
    // type is reported as a test failure before libjpeg sees it. fn is not called then, and the
    // callers return their starting values.
    if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
        ADD_FAILURE() << path << " is not a JPEG file";
        return;
    }
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    // The source reads straight from bytes, which must stay alive until cinfo is destroyed.
    jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
    // Has to come before jpeg_read_header, which otherwise discards these markers. APP2 is where
    // ICC profiles are stored, and 0xFFFF keeps each segment whole.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    // cinfo is valid only during this call, so fn must copy out whatever it needs.
    fn(cinfo);
    jpeg_destroy_decompress(&cinfo);
}
}  // namespace

std::vector<uint8_t> JpegProfile(const std::filesystem::path& path) {
    std::vector<uint8_t> profile;
    WithJpegHeader(path, [&](jpeg_decompress_struct& cinfo) {
        JOCTET* data = nullptr;
        unsigned int size = 0;
        // Joins the profile from its APP2 segments into one malloc'ed block that belongs to the
        // caller, hence the free after copying. Without a profile it returns false and the result
        // stays empty.
        if (jpeg_read_icc_profile(&cinfo, &data, &size)) {
            profile.assign(data, data + size);
            std::free(data);
        }
    });
    return profile;
}

// Counts the components stored in the file, such as 1 for grey and 4 for CMYK or YCCK; 0 means
// that the file was not a JPEG.
int JpegComponents(const std::filesystem::path& path) {
    int components = 0;
    WithJpegHeader(path, [&](jpeg_decompress_struct& cinfo) { components = cinfo.num_components; });
    return components;
}

}  // namespace harrowdale::testing
