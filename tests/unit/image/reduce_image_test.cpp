/*
 * Runs ReduceImage and ReduceImageReport on small generated pictures that the fixture writes to
 * disk, then judges the outcome from the files left behind. Where a reduction should succeed, the
 * result is decoded again and its size, format or folder is compared with hand-worked values.
 * Where it should be refused, the tests expect a false return and, in most of them, no temporary
 * file. Bad input is made by patching bytes of valid pictures, so the header fields reach the
 * decoder as chosen. Two tests touch process-wide state: one forks a child to measure its memory,
 * the other lowers the file size limit and restores it before checking.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <zlib.h>

#include "image/reduce_image.h"
#include "image_test_support.h"

namespace harrowdale {
namespace {

using testing::JpegKind;
using testing::JpegOptions;
using testing::kBlue;
using testing::kRed;
using testing::MakeBmp;
using testing::MakeJpeg;
using testing::MakePng;
using testing::PngKind;
using testing::Rgba;

enum class Format { kJpeg, kPng, kBmp };

// The top-left quadrant is red in all three formats, which lets a test sample a pixel near the
// origin without knowing the format. BMP is made with 24 bits per pixel, so it needs no palette.
std::vector<uint8_t> MakePicture(Format format, int width, int height) {
    auto pixels = testing::Quadrants(kRed, kBlue, kBlue, kRed, width, height);
    switch (format) {
        case Format::kJpeg:
            return MakeJpeg(width, height, pixels);
        case Format::kPng:
            return MakePng(width, height, pixels, PngKind::kRgb);
        case Format::kBmp:
            return MakeBmp(width, height, pixels, 24);
    }
    return {};
}

// Looks at the leading bytes and not at the name, since the tests use misleading names on purpose.
// The size test stands first in each condition, so an empty or very short file falls through to
// "other" without an index past its end.
std::string Magic(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes = testing::ReadFileBytes(path);
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
        return "jpeg";
    }
    if (bytes.size() >= 8 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G') {
        return "png";
    }
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        return "bmp";
    }
    return "other";
}

// Adds nothing of its own. The scratch folders, Write and TempFileCount come from the base
// fixture, and the subclass gives these tests their own suite name.
class ReduceImageTest : public testing::ImageFolderTest {};

// The expected size is written out by hand, so the test does not repeat the formula it checks. A
// 1000 x 500 picture in 800 x 600 is scaled by the smaller of 0.8 and 1.2, giving 800 x 400; 500 x
// 1000 is scaled by 0.6, giving 300 x 600.
struct SizeCase {
    Format format;
    const char* name;
    int width, height, maxWidth, maxHeight;
    int newWidth, newHeight;
};

TEST_F(ReduceImageTest, ReducesEachFormatToTheComputedSizeInItsOwnFormat) {
    const SizeCase cases[] = {
        {Format::kJpeg, "photo.jpg", 4000, 3000, 800, 600, 800, 600},
        {Format::kJpeg, "wide.jpeg", 1000, 500, 800, 600, 800, 400},
        {Format::kPng, "tall.png", 500, 1000, 800, 600, 300, 600},
        {Format::kBmp, "pic.bmp", 400, 300, 80, 60, 80, 60},
        {Format::kJpeg, "PHOTO.JPG", 400, 300, 80, 60, 80, 60},
        {Format::kPng, "Mixed.PnG", 400, 300, 80, 60, 80, 60},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = Write(c.name, MakePicture(c.format, c.width, c.height));
        // An empty folder argument selects the temporary folder, which is why the result's parent
        // is compared with tmp_ below.
        ImageReduction result = ReduceImageReport(source, "", c.maxWidth, c.maxHeight);
        ASSERT_TRUE(result.reduced) << result.reason;
        EXPECT_EQ(result.width, c.newWidth);
        EXPECT_EQ(result.height, c.newHeight);
        EXPECT_EQ(std::filesystem::path(result.path).parent_path(), tmp_);
        std::string name = std::filesystem::path(result.path).filename();
        EXPECT_EQ(name.substr(0, 3), "hrd");
        EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
        struct stat status {};
        ASSERT_EQ(stat(result.path.c_str(), &status), 0);
        // Only the owner may read or write the reduced copy; the mask drops the file type bits
        // that st_mode also carries.
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        auto decoded = testing::DecodeFile(result.path);
        EXPECT_EQ(decoded.width, c.newWidth);
        EXPECT_EQ(decoded.height, c.newHeight);
        // Comparing with the source's own magic covers the upper-case and mixed-case names too:
        // "PHOTO.JPG" must still come out as a JPEG.
        EXPECT_EQ(Magic(result.path), Magic(source));
        std::filesystem::remove(result.path);
    }
}

// The extension picks the encoder while the leading bytes pick the decoder. PNG data called
// misnamed.jpg is therefore read as PNG and written as JPEG.
TEST_F(ReduceImageTest, EncodesByNameAndDecodesByContent) {
    struct Case {
        Format content;
        const char* name;
        const char* written;
    };
    for (const Case& c :
         {Case{Format::kPng, "misnamed.jpg", "jpeg"}, Case{Format::kJpeg, "misnamed.png", "png"},
          Case{Format::kBmp, "misnamed.jpeg", "jpeg"}, Case{Format::kJpeg, "misnamed.bmp", "bmp"}}) {
        SCOPED_TRACE(c.name);
        auto source = Write(c.name, MakePicture(c.content, 200, 100));
        std::string out;
        ASSERT_TRUE(ReduceImage(source, "", out, 100, 100));
        EXPECT_EQ(Magic(out), c.written);
        auto decoded = testing::DecodeFile(out);
        EXPECT_EQ(decoded.width, 100);
        EXPECT_EQ(decoded.height, 50);
        // 200 x 100 is halved to 100 x 50, so the red quadrant ends at (50, 25) and (10, 10) lies
        // well inside it. The tolerance of 40 leaves room for JPEG loss, as some of these cases
        // pass through JPEG twice.
        EXPECT_TRUE(testing::Near(testing::PixelAt(decoded, 10, 10), kRed, 40));
        std::filesystem::remove(out);
    }
}

TEST_F(ReduceImageTest, LeavesTheSourceToBeUploadedAndCreatesNoFile) {
    // One valid picture serves all the named cases below, so a refusal there can come only from
    // the name or the limits.
    auto jpeg = MakePicture(Format::kJpeg, 800, 600);
    struct Case {
        const char* name;
        int maxWidth, maxHeight;
    };
    // A picture exactly as large as its limits counts as fitting, and a limit of zero or below
    // means no reduction. In "dir.jpg/inner" the extension belongs to the folder, so it must not
    // be taken for the file's.
    for (const Case& c :
         {Case{"fits.jpg", 800, 600}, Case{"smaller.jpg", 1000, 1000}, Case{"anim.gif", 80, 60},
          Case{"scan.tif", 80, 60}, Case{"noext", 80, 60}, Case{"dir.jpg/inner", 80, 60},
          Case{"zero.jpg", 0, 60}, Case{"negative.jpg", 80, -1}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::path source = root_ / c.name;
        // Needed for "dir.jpg/inner", whose parent does not exist yet.
        std::filesystem::create_directories(source.parent_path());
        testing::WriteFileBytes(source, jpeg);
        std::string out = "unchanged";
        EXPECT_FALSE(ReduceImage(source, "", out, c.maxWidth, c.maxHeight));
        EXPECT_EQ(TempFileCount(), 0u);
    }
    std::string out;
    EXPECT_FALSE(ReduceImage((root_ / "missing.jpg").string(), "", out, 10, 10));
    // Opening a FIFO for reading would wait for a writer forever.
    ASSERT_EQ(mkfifo((root_ / "pipe.jpg").c_str(), 0600), 0);
    EXPECT_FALSE(ReduceImage((root_ / "pipe.jpg").string(), "", out, 10, 10));
    // A folder with a picture's extension passes a test of the name, so it has to be turned away
    // by its file type or by a failed read.
    std::filesystem::create_directory(root_ / "folder.png");
    EXPECT_FALSE(ReduceImage((root_ / "folder.png").string(), "", out, 10, 10));
}

TEST_F(ReduceImageTest, UsesTheGivenFolderAndCreatesAMissingTemporaryFolder) {
    auto source = Write("a.png", MakePicture(Format::kPng, 100, 100));
    std::string out;
    // A folder the caller names is taken as it is, not created.
    EXPECT_FALSE(ReduceImage(source, (root_ / "given").string(), out, 10, 10));
    std::filesystem::create_directory(root_ / "given");
    ASSERT_TRUE(ReduceImage(source, (root_ / "given").string(), out, 10, 10));
    EXPECT_EQ(std::filesystem::path(out).parent_path(), root_ / "given");

    // Two levels are missing, so creating just the last one would not be enough.
    std::filesystem::path missing = root_ / "gone" / "deeper";
    // The variable is changed after an earlier reduction in this same process, so the folder has
    // to be looked up again at the next call that passes an empty folder.
    setenv("TMPDIR", missing.c_str(), 1);
    ASSERT_TRUE(ReduceImage(source, "", out, 10, 10));
    EXPECT_EQ(std::filesystem::path(out).parent_path(), missing);
}

// Every damaged file must end in "upload the original": no crash, no temporary file left.
TEST_F(ReduceImageTest, DamagedFilesFailCleanly) {
    auto jpeg = MakePicture(Format::kJpeg, 300, 200);
    auto png = MakePicture(Format::kPng, 300, 200);
    auto bmp = MakePicture(Format::kBmp, 300, 200);
    // The three helpers take the bytes by value, so the valid pictures stay intact for the cases
    // that follow.
    auto half = [](std::vector<uint8_t> bytes) {
        bytes.resize(bytes.size() / 2);
        return bytes;
    };
    // The count must not exceed the size, or the unsigned subtraction wraps. Two bytes are exactly
    // a JPEG's end marker.
    auto withoutLast = [](std::vector<uint8_t> bytes, std::size_t count) {
        bytes.resize(bytes.size() - count);
        return bytes;
    };
    // The file keeps its length and its first bytes; the rest follows a fixed formula, so a
    // failure can be repeated. Keeping 40 bytes of a PNG preserves its 8-byte signature and
    // 25-byte IHDR chunk, so the damage begins after a valid header.
    auto scrambled = [](std::vector<uint8_t> bytes, std::size_t keep) {
        for (std::size_t i = keep; i < bytes.size(); ++i) {
            bytes[i] = static_cast<uint8_t>(i * 131 + 7);
        }
        return bytes;
    };
    // Claims 20000 x 20000, 400 megapixels, in a file of a few bytes.
    auto forgedPng = png;
    // PNG numbers are stored high byte first: 0x4E20 is 20000.
    forgedPng[16] = 0, forgedPng[17] = 0, forgedPng[18] = 0x4E, forgedPng[19] = 0x20;
    forgedPng[20] = 0, forgedPng[21] = 0, forgedPng[22] = 0x4E, forgedPng[23] = 0x20;
    // The checksum covers the chunk type and its 13 data bytes, 12 to 28. Without a new one the
    // picture could be refused for a bad checksum, and the claimed size would go untested.
    uint32_t crc = crc32(0, forgedPng.data() + 12, 17);
    forgedPng[29] = uint8_t(crc >> 24), forgedPng[30] = uint8_t(crc >> 16), forgedPng[31] = uint8_t(crc >> 8),
    forgedPng[32] = uint8_t(crc);
    auto forgedJpeg = jpeg;
    for (std::size_t i = 2; i + 8 < forgedJpeg.size(); ++i) {
        if (forgedJpeg[i] == 0xFF && forgedJpeg[i + 1] == 0xC0) {  // SOF0: height, width at +5
            // Both sides become 0xFFF0, which is 65520 pixels.
            forgedJpeg[i + 5] = 0xFF, forgedJpeg[i + 6] = 0xF0, forgedJpeg[i + 7] = 0xFF,
                           forgedJpeg[i + 8] = 0xF0;
            break;
        }
    }
    auto forgedBmp = bmp;
    // BMP numbers are stored low byte first, the reverse of the PNG above.
    forgedBmp[18] = 0x20, forgedBmp[19] = 0x4E, forgedBmp[20] = 0, forgedBmp[21] = 0;  // width 20000
    forgedBmp[22] = 0x20, forgedBmp[23] = 0x4E, forgedBmp[24] = 0, forgedBmp[25] = 0;  // height 20000
    // 1 bit per pixel, 2112 x 32305, an unknown compression code, and almost no pixel data.
    auto unknownCompressionBmp = MakeBmp(
        64, 64, [](int, int) { return kRed; }, 1);
    // 0x0840 is 2112 and 0x7E31 is 32305; the upper two bytes of both fields stay as MakeBmp wrote
    // them.
    unknownCompressionBmp[18] = 0x40, unknownCompressionBmp[19] = 0x08;
    unknownCompressionBmp[22] = 0x31, unknownCompressionBmp[23] = 0x7e;
    unknownCompressionBmp[30] = 0x02, unknownCompressionBmp[32] = 0xff, unknownCompressionBmp[33] = 0xff;
    auto negativeWidthBmp = bmp;
    // Byte 21 is the high byte of the width, so this sets the sign bit: 300 becomes 0xFF00012C, or
    // -16776916.
    negativeWidthBmp[21] = 0xFF;

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty.jpg", {}},
        {"magic-only.jpg", {0xFF, 0xD8, 0xFF}},
        {"half.jpg", half(jpeg)},
        {"no-end-marker.jpg", withoutLast(jpeg, 2)},
        {"scrambled.jpg", scrambled(jpeg, 400)},
        {"forged.jpg", forgedJpeg},
        {"half.png", half(png)},
        {"scrambled.png", scrambled(png, 40)},
        {"forged.png", forgedPng},
        {"half.bmp", half(bmp)},
        {"forged.bmp", forgedBmp},
        {"negative-width.bmp", negativeWidthBmp},
        {"unknown-compression.bmp", unknownCompressionBmp},
        {"header-only.bmp", std::vector<uint8_t>(bmp.begin(), bmp.begin() + 20)},
        {"text.png", {'h', 'e', 'l', 'l', 'o'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = Write(c.name, c.bytes);
        std::string out;
        EXPECT_FALSE(ReduceImage(source, "", out, 20, 20));
        EXPECT_EQ(TempFileCount(), 0u);
    }
}

// A chunk of a PNG, its length field as given (a forged one may claim more than follows).
std::vector<uint8_t> PngChunk(const char* type, const std::vector<uint8_t>& data, uint32_t claimed) {
    std::vector<uint8_t> out{uint8_t(claimed >> 24), uint8_t(claimed >> 16), uint8_t(claimed >> 8),
                             uint8_t(claimed)};
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(type[i]));
    }
    out.insert(out.end(), data.begin(), data.end());
    // The inner call covers the four type bytes, which start after the length, and the outer one
    // carries on over the data. The length itself is not part of a PNG checksum.
    const uint32_t crc = crc32(crc32(0, out.data() + 4, 4), data.data(), uInt(data.size()));
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(uint8_t(crc >> shift));
    }
    return out;
}

// The peak memory of one reduction, in a child process of its own, so that each case has its own
// peak; -1 when the child did not end normally.
long ReductionPeakKib(const std::filesystem::path& source, bool& reduced) {
    const pid_t child = fork();
    if (child == 0) {
        std::string out;
        // _exit skips the exit handlers and stream buffers copied from the parent, so the child
        // prints no test output a second time.
        _exit(ReduceImage(source, "", out, 20, 20) ? 1 : 0);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status)) {
        return -1;
    }
    reduced = WEXITSTATUS(status) == 1;
    return usage.ru_maxrss;
}

// Files of a few hundred bytes whose headers claim a chunk of 923 MB, or a picture whose every
// coefficient would be held: the decoders must refuse them (or skip what they claim) before
// allocating, so reading them costs no more memory than a small picture.
TEST_F(ReduceImageTest, ForgedLengthsCostNoMemory) {
    const uint32_t claimed = 0x37000000;
    const std::vector<uint8_t> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto pngWith = [&](const char* type, bool afterImage) {
        auto whole = MakePicture(Format::kPng, 64, 48);
        // The IHDR chunk ends at byte 33; the picture's own IEND is the last 12 bytes.
        std::vector<uint8_t> bytes(whole.begin(),
                                   whole.begin() + (afterImage ? long(whole.size()) - 12 : 33));
        auto forged = PngChunk(type, std::vector<uint8_t>(200, 'x'), claimed);
        bytes.insert(bytes.end(), forged.begin(), forged.end());
        // The 33 header bytes and a 212-byte chunk make 245, which zeros extend to 324; a longer
        // file is left as it is.
        bytes.resize(std::max<std::size_t>(bytes.size(), 324), 0);
        return bytes;
    };
    // A 100-megapixel progressive JPEG header in front of a 64 x 48 picture's few scans.
    JpegOptions progressive;
    progressive.progressive = true;
    auto forgedJpeg = MakeJpeg(64, 48, testing::Quadrants(kRed, kBlue, kBlue, kRed, 64, 48), progressive);
    for (std::size_t i = 2; i + 8 < forgedJpeg.size(); ++i) {
        if (forgedJpeg[i] == 0xFF && forgedJpeg[i + 1] == 0xC2) {  // SOF2: height, width at +5
            // 0x2710 is 10000, for both height and width.
            forgedJpeg[i + 5] = 0x27, forgedJpeg[i + 6] = 0x10, forgedJpeg[i + 7] = 0x27,
                           forgedJpeg[i + 8] = 0x10;
            break;
        }
    }
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"text.png", pngWith("tEXt", false)},
        {"compressed-text.png", pngWith("zTXt", false)},
        {"international-text.png", pngWith("iTXt", false)},
        {"profile.png", pngWith("iCCP", false)},
        {"private-chunk.png", pngWith("prVt", false)},
        {"text-after-image.png", pngWith("tEXt", true)},
        {"progressive.jpg", forgedJpeg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = Write(c.name, c.bytes);
        rusage self{};
        getrusage(RUSAGE_SELF, &self);
        // Starts as true, so the check below passes only if the child really reported a refusal.
        bool reduced = true;
        const long peak = ReductionPeakKib(source, reduced);
        ASSERT_GE(peak, 0);
        EXPECT_FALSE(reduced);
        // A forked child starts with its parent's pages, so the parent's own peak is subtracted
        // first. The margin is 64 MiB, far below the 880 MiB that honouring the claimed chunk
        // length would take.
        EXPECT_LT(peak - self.ru_maxrss, 64 * 1024) << "KiB more at the peak than this test's own";
        EXPECT_EQ(TempFileCount(), 0u);
    }
}

// A header that claims 100 megapixels (the most allowed) in a file of a few hundred bytes: its
// pixels could never be in it, and the decoder refuses it before a buffer of that size exists.
TEST_F(ReduceImageTest, APngTooShortForItsClaimedSizeIsRefusedBeforeDecoding) {
    auto png = MakePicture(Format::kPng, 64, 48);
    // IHDR at byte 16: width, height; its CRC covers type and data (bytes 12..28).
    const uint8_t size[] = {0, 0, 0x27, 0x10, 0, 0, 0x27, 0x10};  // 10000 x 10000
    std::copy(std::begin(size), std::end(size), png.begin() + 16);
    const uint32_t crc = crc32(0, png.data() + 12, 17);
    png[29] = uint8_t(crc >> 24), png[30] = uint8_t(crc >> 16), png[31] = uint8_t(crc >> 8),
    png[32] = uint8_t(crc);
    auto source = Write("claims-100-megapixels.png", png);
    const ImageReduction result = ReduceImageReport(source, "", 20, 20);
    EXPECT_FALSE(result.reduced);
    // The exact reason matters: a later decoding error would also give a refusal, but only after
    // the large buffer had been allocated.
    EXPECT_EQ(result.reason, "PNG: far too little data for its size");
    EXPECT_EQ(TempFileCount(), 0u);
}

// A write that fails after the temporary file exists (here: the file size limit, as a full disk
// would) must take the file away again.
TEST_F(ReduceImageTest, RemovesTheTemporaryFileWhenWritingFails) {
    auto source = Write("big.png", MakePng(
                                       600, 600,
                                       [](int x, int y) {
                                           // The three channels change from pixel to pixel and
                                           // wrap at 256, so the PNG does not shrink below the
                                           // limit of 1000 bytes set further down.
                                           return Rgba{uint8_t(x * 7), uint8_t(y * 13), uint8_t(x ^ y), 255};
                                       },
                                       PngKind::kRgb));
    // Passing the size limit raises SIGXFSZ, which by default ends the process. Ignored, it turns
    // into an ordinary write error.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered, so an unprivileged process may raise it again. The source
    // had to be written before this point.
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    std::string out;
    bool reduced = ReduceImage(source, "", out, 500, 500);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_FALSE(reduced);
    EXPECT_EQ(TempFileCount(), 0u);
}

}  // namespace
}  // namespace harrowdale
