#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace harrowdale {
namespace {

namespace fs = std::filesystem;

const fs::path kCoreSources = fs::path(HARROWDALE_FIXTURES_DIR) / ".." / ".." / "src" / "core";

// Every `#include "…"` of the folder's sources, as "file: header".
std::vector<std::string> QuotedIncludes(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t at = line.find("#include \"");
            if (at == std::string::npos) {
                continue;
            }
            const std::size_t begin = at + 10;
            const std::size_t end = line.find('"', begin);
            found.push_back(entry.path().filename().string() + ": " + line.substr(begin, end - begin));
        }
    }
    return found;
}

// The platform layer is what everything else stands on: if it reached up into the engine, a change
// there could break the stand-ins every subsystem uses, and they could no longer be built alone.
TEST(CoreIncludes, PlatformUsesNothingAboveIt) {
    ASSERT_TRUE(fs::is_directory(kCoreSources / "platform")) << kCoreSources;
    std::vector<std::string> upward;
    for (const std::string& include : QuotedIncludes(kCoreSources / "platform")) {
        const std::string header = include.substr(include.find(": ") + 2);
        if (header.rfind("platform/", 0) != 0 && header != "build_config.h") {
            upward.push_back(include);
        }
    }
    EXPECT_TRUE(upward.empty()) << ::testing::PrintToString(upward);
}

}  // namespace
}  // namespace harrowdale
