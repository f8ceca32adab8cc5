/*
 * Turns a picture that exceeds the given limits into a smaller temporary copy, or reports why the
 * source stays as it is. ReduceImageReport checks the name and limits, reads the header, computes
 * the size, then decodes, scales, turns upright and encodes. The output format follows the file
 * name while the reader is chosen from the stream alone, so a PNG named photo.jpg is written as
 * JPEG. The temporary file is kept only after it has been closed without error.
 */
#include "image/reduce_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "image/image_reader.h"
#include "image/image_writer.h"
#include "image/orientation.h"
#include "image/resample.h"
#include "image/temp_file.h"

namespace harrowdale {
namespace {

enum class OutputFormat { kJpeg, kPng, kBmp };

// The dot must lie in the last path component: "/a.png/readme" has none there and yields nullopt,
// while "/a/Photo.JPG" gives kJpeg.
std::optional<OutputFormat> FormatForName(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return std::nullopt;
    }
    std::string extension = path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".jpg" || extension == ".jpeg") {
        return OutputFormat::kJpeg;
    }
    if (extension == ".png") {
        return OutputFormat::kPng;
    }
    if (extension == ".bmp") {
        return OutputFormat::kBmp;
    }
    return std::nullopt;
}

Expected<void, std::string> Encode(const image::PixelImage& picture, OutputFormat format, std::FILE* file) {
    switch (format) {
        case OutputFormat::kJpeg:
            return image::WriteJpeg(picture, file);
        case OutputFormat::kPng:
            return image::WritePng(picture, file);
        case OutputFormat::kBmp:
            return image::WriteBmp(picture, file);
    }
    return MakeUnexpected(std::string("unknown output format"));
}

// A FIFO or device under a picture's name would block the upload thread on open or read.
image::UniqueFile OpenRegularFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status {};
    // Checked on the open descriptor, not the path, so the answer holds for the very file that
    // will be read.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return nullptr;
    }
    image::UniqueFile file(fdopen(fd, "rb"));
    // fdopen takes over the descriptor only when it succeeds.
    if (!file) {
        close(fd);
    }
    return file;
}

ImageReduction NotReduced(std::string reason) {
    ImageReduction result;
    result.reason = std::move(reason);
    return result;
}

}  // namespace

// The tighter ratio decides: 4000 x 2000 into 1000 x 1000 gives rw 0.25 and rh 0.5, so the width
// becomes 1000 and the height 2000 * 0.25 = 500. The cast cuts off fractions, and min keeps
// floating-point rounding from passing the limit. When the picture fits, needed stays false and
// the size 0 x 0.
ReducedDimensions ReducedSize(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight) {
    ReducedDimensions result;
    if (width <= maxWidth && height <= maxHeight) {
        return result;
    }
    result.needed = true;
    double rw = static_cast<double>(maxWidth) / width;
    double rh = static_cast<double>(maxHeight) / height;
    if (rh > rw) {
        result.width = maxWidth;
        result.height = std::min(maxHeight, static_cast<int32_t>(height * rw));
    } else {
        result.height = maxHeight;
        result.width = std::min(maxWidth, static_cast<int32_t>(width * rh));
    }
    // A very long, thin picture would otherwise come out 0 pixels high, which no format can hold.
    if (maxWidth > 0 && maxHeight > 0) {
        // 8000 x 2 into 1000 x 1000 computes a height of 0.25, which is cut to 0 and raised to 1
        // here.
        result.width = std::max(result.width, 1);
        result.height = std::max(result.height, 1);
    }
    return result;
}

ImageReduction ReduceImageReport(const std::string& sourcePath, const std::string& tempFolder,
                                 int32_t maxWidth, int32_t maxHeight) {
    std::optional<OutputFormat> format = FormatForName(sourcePath);
    if (!format) {
        return NotReduced("not a .jpg, .jpeg, .png or .bmp file");
    }
    if (maxWidth <= 0 || maxHeight <= 0) {
        return NotReduced("no size limit set");
    }
    image::UniqueFile source = OpenRegularFile(sourcePath);
    if (!source) {
        return NotReduced("cannot open the file, or it is not a regular file");
    }
    std::unique_ptr<image::ImageReader> reader = image::OpenImageReader(source.get());
    if (!reader) {
        return NotReduced("not a JPEG, PNG or BMP picture");
    }
    auto header = reader->ReadHeader();
    if (!header) {
        return NotReduced(header.error());
    }
    // Limits apply to the picture as shown, decoding to it as stored. Stored 4000 x 3000 with
    // swapped axes is shown as 3000 x 4000; limits of 1000 x 1000 give 750 x 1000, so Decode is
    // asked for 2000 x 1500, Resample makes 1000 x 750 and ApplyOrientation turns that into 750 x
    // 1000.
    const bool swap = image::SwapsAxes(header->orientation);
    const int32_t shownWidth = swap ? header->height : header->width;
    const int32_t shownHeight = swap ? header->width : header->height;
    ReducedDimensions size = ReducedSize(shownWidth, shownHeight, maxWidth, maxHeight);
    if (!size.needed) {
        return NotReduced("fits within the limits");
    }
    // Twice the target in the stored orientation leaves the filter enough pixels for a clean result.
    const int64_t minShownWidth = int64_t{size.width} * 2;
    const int64_t minShownHeight = int64_t{size.height} * 2;
    // A decoder may return more than asked, as the PNG one does, so the scaling step sets the
    // exact size.
    auto decoded = reader->Decode(
        static_cast<int32_t>(std::min<int64_t>(swap ? minShownHeight : minShownWidth, INT32_MAX)),
        static_cast<int32_t>(std::min<int64_t>(swap ? minShownWidth : minShownHeight, INT32_MAX)));
    // The reader was given the raw stream pointer, so it goes before the stream.
    reader.reset();
    source.reset();
    if (!decoded) {
        return NotReduced(decoded.error());
    }
    // Scaling first and turning the small result is cheaper than turning the large picture, and
    // gives the same pixels: the filter treats both axes alike.
    auto scaled = image::Resample(*decoded, swap ? size.height : size.width, swap ? size.width : size.height);
    // Frees the full-size pixels, which can reach 400 MB, before the next buffers are allocated.
    decoded = image::PixelImage{};
    if (!scaled) {
        return NotReduced(scaled.error());
    }
    image::PixelImage upright = image::ApplyOrientation(std::move(*scaled), header->orientation);
    if (upright.pixels == nullptr) {
        return NotReduced("out of memory");
    }

    std::string folder = tempFolder;
    if (folder.empty() && !GetTempFolder("harrowdale/temp", folder)) {
        return NotReduced("no temporary folder");
    }
    auto file = TempFile::Create(folder);
    if (!file) {
        return NotReduced(file.error());
    }
    auto written = Encode(upright, *format, file->stream());
    // A full disk may show only when buffered bytes are flushed, so closing counts as part of
    // writing.
    if (written) {
        written = file->Close();
    }
    if (!written) {
        return NotReduced(written.error());  // the TempFile removes the half-written file
    }
    // Comes after the last failure exit: an earlier return lets the destructor delete the file.
    file->Keep();
    ImageReduction result;
    result.reduced = true;
    result.path = file->path();
    result.width = size.width;
    result.height = size.height;
    return result;
}

// outPath is left untouched when nothing was reduced.
bool ReduceImage(const std::string& sourcePath, const std::string& tempFolder, std::string& outPath,
                 int32_t maxWidth, int32_t maxHeight) {
    ImageReduction result = ReduceImageReport(sourcePath, tempFolder, maxWidth, maxHeight);
    if (result.reduced) {
        outPath = result.path;
    }
    return result.reduced;
}

}  // namespace harrowdale
