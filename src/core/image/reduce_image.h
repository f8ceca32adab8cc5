#pragma once

#include <cstdint>
#include <string>

namespace harrowdale {

struct ReducedDimensions {
    bool needed = false;
    int32_t width = 0;
    int32_t height = 0;
};

// Writes a copy of the image at sourcePath, scaled to fit maxWidth x maxHeight, to a new temporary
// file (tempFolder, or the user's temporary folder when empty) and returns true with its path in
// outPath. False: the source is to be uploaded as it is. The caller deletes the file.
bool ReduceImage(const std::string& sourcePath, const std::string& tempFolder, std::string& outPath,
                 int32_t maxWidth, int32_t maxHeight);

// The same reduction, telling also the new size or why the source stays as it is.
struct ImageReduction {
    bool reduced = false;
    std::string path;   // the temporary file, when reduced
    int32_t width = 0;  // its size, when reduced
    int32_t height = 0;
    std::string reason;  // when not reduced: "fits", an unsupported name, or what went wrong
};
ImageReduction ReduceImageReport(const std::string& sourcePath, const std::string& tempFolder,
                                 int32_t maxWidth, int32_t maxHeight);

// Whether width x height exceeds the limits, and the largest size with the same aspect that fits.
// A side never shrinks below one pixel.
ReducedDimensions ReducedSize(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight);

// $TMPDIR or /tmp, with a trailing "/", its path created if missing; only when that cannot be a
// path, subfolder under $XDG_DATA_HOME (default ~/.local/share).
bool GetTempFolder(const std::string& subfolder, std::string& outFolder);

// Creates every directory along path that is followed by a "/"; a last component without one is
// not created. False for an empty path or when a directory cannot be made.
bool CreateDirectoryPath(const std::string& path);

}  // namespace harrowdale
