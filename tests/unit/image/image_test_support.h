/*
 * Gives image tests a folder of their own, a way to decode result files and a tolerant colour
 * comparison. ImageFolderTest redirects TMPDIR for the length of a test, DecodeFile reads a result
 * through the image reader, and PixelAt and Near turn single pixels into readable assertions.
 * TMPDIR belongs to the whole process, so these tests must not run in parallel threads of one
 * program.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "image_fixtures.h"
#include "image/image_reader.h"

namespace harrowdale::testing {

// A private folder per test, with $TMPDIR pointing into it, so each test sees exactly the
// temporary files it caused.
class ImageFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so this has to be a writable array.
        char pattern[] = "/tmp/hrdtestXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        tmp_ = root_ / "tmp";
        std::filesystem::create_directory(tmp_);
        const char* old = std::getenv("TMPDIR");
        if (old != nullptr) {
            // Copied, because the pointer from getenv may not survive the setenv below. An empty
            // optional means the variable was not set, which TearDown restores with unsetenv.
            oldTmpdir_ = old;
        }
        setenv("TMPDIR", tmp_.c_str(), 1);
    }
    void TearDown() override {
        if (oldTmpdir_) {
            setenv("TMPDIR", oldTmpdir_->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        // With an error_code, a failed removal neither throws nor fails the test.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // Sources go into root_, beside tmp_, so TempFileCount does not count them.
    std::filesystem::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::filesystem::path path = root_ / name;
        WriteFileBytes(path, bytes);
        return path;
    }
    // Looks into subfolders too, but counts only regular files.
    std::size_t TempFileCount() const {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp_)) {
            count += entry.is_regular_file() ? 1 : 0;
        }
        return count;
    }

    std::filesystem::path root_;
    std::filesystem::path tmp_;
    std::optional<std::string> oldTmpdir_;
};

// Decodes a result file by its content, as a second reader would.
inline image::PixelImage DecodeFile(const std::filesystem::path& path) {
    image::UniqueFile file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return {};
    }
    auto reader = image::OpenImageReader(file.get());
    // Any failure gives an empty picture, which a test notices through its size checks.
    if (!reader || !reader->ReadHeader()) {
        return {};
    }
    auto decoded = reader->Decode(INT32_MAX, INT32_MAX);
    return decoded ? std::move(*decoded) : image::PixelImage{};
}

// The pixel at (x, y) as RGBA, whatever the channel layout.
inline Rgba PixelAt(const image::PixelImage& picture, int x, int y) {
    // Channels are interleaved, so pixel x starts x * channels bytes into the row.
    const uint8_t* p = picture.Row(y) + static_cast<std::size_t>(x) * picture.channels;
    Rgba out;
    out.r = p[0];
    out.g = picture.IsColour() ? p[1] : p[0];
    out.b = picture.IsColour() ? p[2] : p[0];
    // Alpha is the last channel: index 1 for grey with alpha, 3 for RGBA.
    out.a = picture.HasAlpha() ? p[picture.channels - 1] : 255;
    return out;
}

inline ::testing::AssertionResult Near(Rgba actual, Rgba expected, int tolerance) {
    // The parameters are int, so a difference can go negative instead of wrapping. The limit is
    // inclusive: with a tolerance of 2, 253 still passes for 255 and 252 does not.
    auto off = [&](int a, int e) { return a - e > tolerance || e - a > tolerance; };
    if (off(actual.r, expected.r) || off(actual.g, expected.g) || off(actual.b, expected.b) ||
        off(actual.a, expected.a)) {
        return ::testing::AssertionFailure()
               << "got (" << int(actual.r) << "," << int(actual.g) << "," << int(actual.b) << ","
               << int(actual.a) << ") expected (" << int(expected.r) << "," << int(expected.g) << ","
               << int(expected.b) << "," << int(expected.a) << ") within " << tolerance;
    }
    return ::testing::AssertionSuccess();
}

inline constexpr Rgba kRed{255, 0, 0, 255};
inline constexpr Rgba kGreen{0, 255, 0, 255};
inline constexpr Rgba kBlue{0, 0, 255, 255};
inline constexpr Rgba kWhite{255, 255, 255, 255};
inline constexpr Rgba kYellow{255, 255, 0, 255};

}  // namespace harrowdale::testing
