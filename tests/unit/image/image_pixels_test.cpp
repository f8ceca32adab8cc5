// What the reduced copy shows: the same picture as the original, whatever the source's pixel
// format, orientation tag or colour model.

#include <gtest/gtest.h>

#include <algorithm>

#include "image_test_support.h"
#include "image/reduce_image.h"

namespace harrowdale {
namespace {

using namespace testing;

constexpr Rgba kClear{0, 255, 0, 0};  // green, fully transparent: must never show

// Each test builds a source in memory, has it reduced on disk and looks at the decoded result.
class ReducedPixelsTest : public ImageFolderTest {
protected:
    // Writes the source under the given name, reduces it to fit the box and decodes the result. A
    // failed reduction is recorded and gives an empty picture, and path is then left as it was.
    image::PixelImage Reduce(const std::string& name, const std::vector<uint8_t>& bytes, int maxWidth,
                             int maxHeight, std::string* path = nullptr) {
        auto source = Write(name, bytes);
        ImageReduction result = ReduceImageReport(source, "", maxWidth, maxHeight);
        // Not an ASSERT, since fatal assertions need a function returning void; hence the separate
        // check below.
        EXPECT_TRUE(result.reduced) << result.reason;
        if (!result.reduced) {
            return {};
        }
        if (path != nullptr) {
            *path = result.path;
        }
        return DecodeFile(result.path);
    }
};

// White pixels select palette entry 1 (yellow) and black ones entry 0 (blue), so seeing black or
// white would mean the palette was ignored. 64x32 fits 16x16 as 16x8, and the sampled points keep
// clear of the seams at x = 8 and y = 4.
TEST_F(ReducedPixelsTest, OneBitBmpComesOutInItsPaletteColours) {
    auto bytes = MakeBmp(64, 32, Quadrants(kWhite, Rgba{}, Rgba{}, kWhite, 64, 32), 1, false, kBlue, kYellow);
    auto picture = Reduce("mono.bmp", bytes, 16, 16);
    ASSERT_EQ(picture.width, 16);
    ASSERT_EQ(picture.height, 8);
    EXPECT_TRUE(Near(PixelAt(picture, 2, 1), kYellow, 2));
    EXPECT_TRUE(Near(PixelAt(picture, 13, 1), kBlue, 2));
    EXPECT_TRUE(Near(PixelAt(picture, 2, 6), kBlue, 2));
    EXPECT_TRUE(Near(PixelAt(picture, 13, 6), kYellow, 2));
}

// Red is on top in the picture and, with topDown, first in the file. A reader that took the rows
// as bottom-up would show blue at y = 1.
TEST_F(ReducedPixelsTest, TopDownBmpStaysUpright) {
    auto bytes = MakeBmp(40, 20, Quadrants(kRed, kRed, kBlue, kBlue, 40, 20), 24, true);
    auto picture = Reduce("topdown.bmp", bytes, 20, 20);
    ASSERT_EQ(picture.width, 20);
    ASSERT_EQ(picture.height, 10);
    EXPECT_TRUE(Near(PixelAt(picture, 10, 1), kRed, 2));
    EXPECT_TRUE(Near(PixelAt(picture, 10, 8), kBlue, 2));
}

// Left half opaque red, right half transparent green.
TEST_F(ReducedPixelsTest, PaletteTransparencyBecomesAlphaOrWhite) {
    auto bytes =
        MakePng(64, 32, Quadrants(kRed, kClear, kRed, kClear, 64, 32), PngKind::kPaletteWithTransparency);
    struct Case {
        const char* name;
        bool keepsAlpha;
    };
    // The bytes are the same PNG each time; only the name changes, and the format of the result
    // goes with it. JPEG has no alpha, so the transparent half must turn white there.
    for (const Case& c : {Case{"p.png", true}, Case{"p.bmp", true}, Case{"p.jpg", false}}) {
        SCOPED_TRACE(c.name);
        auto picture = Reduce(c.name, bytes, 16, 16);
        ASSERT_EQ(picture.width, 16);
        ASSERT_EQ(picture.height, 8);
        EXPECT_EQ(picture.HasAlpha(), c.keepsAlpha);
        // JPEG is lossy and needs more room than PNG and BMP.
        int tolerance = c.keepsAlpha ? 2 : 12;
        EXPECT_TRUE(Near(PixelAt(picture, 2, 4), kRed, tolerance));
        if (c.keepsAlpha) {
            EXPECT_EQ(PixelAt(picture, 13, 4).a, 0);
        } else {
            EXPECT_TRUE(Near(PixelAt(picture, 13, 4), kWhite, tolerance));
        }
        // Next to the edge the hidden green must not bleed into the visible red.
        Rgba edge = PixelAt(picture, 7, 4);
        // Column 7 is the last red one before the seam at 8. In the JPEG, white from the other
        // side may blend in and raises green by itself, so the limit there is much looser.
        EXPECT_LT(edge.g, c.keepsAlpha ? 10 : 140);
    }
}

// Level 128 is stored as 0x8080, so a correct reduction to 8 bits gives 128 again.
TEST_F(ReducedPixelsTest, SixteenBitPngKeepsItsBrightness) {
    const Rgba grey{128, 128, 128, 255};
    auto picture = Reduce("deep.png",
                          MakePng(
                              40, 40, [&](int, int) { return grey; }, PngKind::kRgb16),
                          10, 10);
    ASSERT_EQ(picture.width, 10);
    EXPECT_TRUE(Near(PixelAt(picture, 5, 5), grey, 2));
}

TEST_F(ReducedPixelsTest, GreyJpegStaysGrey) {
    std::string path;
    JpegOptions grey;
    grey.kind = JpegKind::kGray;
    auto bytes = MakeJpeg(
        64, 64,
        [](int x, int) {
            // MakeJpeg takes the grey level from red, so this is a ramp from 0 to 252 over 64
            // columns.
            return Rgba{uint8_t(x * 4), 0, 0, 255};
        },
        grey);
    auto picture = Reduce("grey.jpg", bytes, 16, 16, &path);
    // Checked in the decoded picture and in the file itself.
    EXPECT_EQ(picture.channels, 1);
    EXPECT_EQ(JpegComponents(path), 1);
}

// Stored quadrants: red, green / blue, white. Each row: how a viewer that honours the tag shows it.
struct OrientationCase {
    int orientation;
    Rgba topLeft, topRight, bottomLeft, bottomRight;
};

TEST_F(ReducedPixelsTest, ExifOrientationIsAppliedAndNotWrittenAgain) {
    const OrientationCase cases[] = {
        {1, kRed, kGreen, kBlue, kWhite}, {2, kGreen, kRed, kWhite, kBlue}, {3, kWhite, kBlue, kGreen, kRed},
        {4, kBlue, kWhite, kRed, kGreen}, {5, kRed, kBlue, kGreen, kWhite}, {6, kBlue, kRed, kWhite, kGreen},
        {7, kWhite, kGreen, kBlue, kRed}, {8, kGreen, kWhite, kRed, kBlue},
    };
    for (const OrientationCase& c : cases) {
        SCOPED_TRACE(c.orientation);
        JpegOptions options;
        options.orientation = c.orientation;
        auto bytes = MakeJpeg(128, 64, Quadrants(kRed, kGreen, kBlue, kWhite, 128, 64), options);
        std::string path;
        auto picture = Reduce("turned.jpg", bytes, 32, 32, &path);
        // Orientations 5 to 8 swap the sides: 128x64 is shown as 64x128 and fits 32x32 as 16x32
        // instead of 32x16.
        const bool turned = c.orientation >= 5;
        ASSERT_EQ(picture.width, turned ? 16 : 32);
        ASSERT_EQ(picture.height, turned ? 32 : 16);
        int w = picture.width, h = picture.height;
        // The quarter points are the middles of the quadrants, far from the seams where JPEG blurs
        // the colours.
        EXPECT_TRUE(Near(PixelAt(picture, w / 4, h / 4), c.topLeft, 30));
        EXPECT_TRUE(Near(PixelAt(picture, 3 * w / 4, h / 4), c.topRight, 30));
        EXPECT_TRUE(Near(PixelAt(picture, w / 4, 3 * h / 4), c.bottomLeft, 30));
        EXPECT_TRUE(Near(PixelAt(picture, 3 * w / 4, 3 * h / 4), c.bottomRight, 30));
        auto out = ReadFileBytes(path);
        const char exif[] = "Exif";
        // A tag left in the file would make a viewer turn the picture a second time. The + 4
        // leaves out the string's closing NUL.
        EXPECT_EQ(std::search(out.begin(), out.end(), exif, exif + 4), out.end());
    }
}

// Orientation 6 shows 4000x3000 as 3000x4000, so the height decides: 600 / 4000 = 0.15 and 3000 *
// 0.15 = 450. Fitting the stored sides first would give 800x600, which turned is 600x800 and too
// tall for the box.
TEST_F(ReducedPixelsTest, PhoneFrameTaggedAsTurnedFitsAsShown) {
    JpegOptions options;
    options.orientation = 6;
    auto source = Write("phone.jpg", MakeJpeg(
                                         4000, 3000, [](int, int) { return kRed; }, options));
    ImageReduction result = ReduceImageReport(source, "", 800, 600);
    ASSERT_TRUE(result.reduced);
    EXPECT_EQ(result.width, 450);
    EXPECT_EQ(result.height, 600);
}

// The three kinds differ in whether ink values are inverted, stored as YCCK or announced by an
// Adobe marker, yet must look alike. Orange needs about half magenta, so it also shows errors that
// full or empty inks would hide.
TEST_F(ReducedPixelsTest, CmykJpegsShowTheirColours) {
    const Rgba orange{255, 128, 0, 255};
    for (JpegKind kind : {JpegKind::kAdobeCmyk, JpegKind::kAdobeYcck, JpegKind::kPlainCmyk}) {
        SCOPED_TRACE(static_cast<int>(kind));
        JpegOptions options;
        options.kind = kind;
        options.icc = MakeIccProfile("CMYK");
        std::string path;
        auto bytes = MakeJpeg(64, 64, Quadrants(kRed, orange, kBlue, kWhite, 64, 64), options);
        auto picture = Reduce("print.jpg", bytes, 16, 16, &path);
        ASSERT_EQ(picture.width, 16);
        EXPECT_TRUE(Near(PixelAt(picture, 3, 3), kRed, 20));
        EXPECT_TRUE(Near(PixelAt(picture, 12, 3), orange, 20));
        EXPECT_TRUE(Near(PixelAt(picture, 3, 12), kBlue, 20));
        EXPECT_TRUE(Near(PixelAt(picture, 12, 12), kWhite, 20));
        // The ink profile does not describe the RGB we wrote.
        EXPECT_TRUE(JpegProfile(path).empty());
    }
}

// Crosses JPEG and PNG sources with JPEG, PNG and BMP results. Each Reduce call overwrites path,
// so a profile has to be checked before the next call.
TEST_F(ReducedPixelsTest, IccProfileTravelsIntoFormatsThatCarryIt) {
    const auto rgbProfile = MakeIccProfile("RGB ");
    auto red = [](int, int) { return kRed; };
    JpegOptions withProfile;
    withProfile.icc = rgbProfile;
    auto jpeg = MakeJpeg(64, 64, red, withProfile);
    auto png = MakePng(64, 64, red, PngKind::kRgb, rgbProfile);

    std::string path;
    Reduce("j.jpg", jpeg, 16, 16, &path);
    EXPECT_EQ(JpegProfile(path), rgbProfile);
    Reduce("j.png", jpeg, 16, 16, &path);
    EXPECT_EQ(PngProfile(path), rgbProfile);
    Reduce("p.png", png, 16, 16, &path);
    EXPECT_EQ(PngProfile(path), rgbProfile);
    Reduce("p.jpg", png, 16, 16, &path);
    EXPECT_EQ(JpegProfile(path), rgbProfile);
    // For BMP the profile is taken from the decoded picture.
    auto bmp = Reduce("j.bmp", jpeg, 16, 16, &path);
    EXPECT_EQ(bmp.iccProfile, rgbProfile);
    // A BMP with its profile is read back as a source too.
    auto again = Reduce("again.png", ReadFileBytes(path), 8, 8, &path);
    // The source of this step was the BMP written just before, so the profile has now passed
    // through two conversions.
    EXPECT_EQ(PngProfile(path), rgbProfile);
    EXPECT_TRUE(Near(PixelAt(again, 4, 4), kRed, 20));

    // A colour profile on a grey picture would be misread: it is left out.
    JpegOptions greyWithRgb;
    // The file holds one grey component next to an RGB profile, a mismatch that MakeJpeg writes
    // without complaint.
    greyWithRgb.kind = JpegKind::kGray;
    greyWithRgb.icc = rgbProfile;
    Reduce("g.png", MakeJpeg(64, 64, red, greyWithRgb), 16, 16, &path);
    EXPECT_TRUE(PngProfile(path).empty());
}

}  // namespace
}  // namespace harrowdale
