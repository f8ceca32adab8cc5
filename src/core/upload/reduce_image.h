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
// outPath. False: the source is to be uploaded as it is.
bool ReduceImage(const std::string& sourcePath, const std::string& tempFolder, std::string& outPath,
                 int32_t maxWidth, int32_t maxHeight);

ReducedDimensions ReducedSize(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight);

bool GetTempFolder(const std::string& subfolder, std::string& outFolder);

bool CreateDirectoryPath(const std::string& path);

}  // namespace harrowdale
