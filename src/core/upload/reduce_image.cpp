#include "upload/reduce_image.h"

// Placeholder until the image codecs land: no image is reduced, the original is uploaded.
namespace harrowdale {

bool ReduceImage(const std::string&, const std::string&, std::string&, int32_t, int32_t) {
    return false;
}

ReducedDimensions ReducedSize(int32_t, int32_t, int32_t, int32_t) {
    return {};
}

bool GetTempFolder(const std::string&, std::string&) {
    return false;
}

bool CreateDirectoryPath(const std::string&) {
    return false;
}

}  // namespace harrowdale
