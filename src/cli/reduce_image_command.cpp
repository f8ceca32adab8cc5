// harrowdale-cli reduce-image: runs the reduction an upload of the file would run, so a user can
// see what would reach the server.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "image/reduce_image.h"

namespace harrowdale::cli {
namespace {

constexpr char kUsage[] = "reduce-image FILE MAXW MAXH [--out PATH]";

// Succeeds only when the number is the whole text: "800" passes, "800px" and "" do not.
bool ParseLimit(const std::string& text, int32_t& value) {
    const char* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && ptr == end;
}

// rename() cannot cross file systems (/tmp is often its own); then the bytes are copied.
bool MoveFile(const std::string& from, const std::string& to, std::string& problem) {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        // Any other failure leaves the source in place, and the caller removes it.
        if (errno != EXDEV) {
            problem = std::strerror(errno);
            return false;
        }
        std::ifstream in(from, std::ios::binary);
        std::ofstream out(to, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        // Closing first writes out the buffered bytes, so a full disk shows in the check of the
        // stream below.
        out.close();
        // A source that could not be opened shows in the first stream, a failed write in the
        // second; the half-written target is removed so that nobody takes it for the picture.
        if (!in || !out) {
            problem = "cannot copy the reduced picture";
            std::remove(to.c_str());
            return false;
        }
        std::remove(from.c_str());
    }
    // The temporary file is private (0600); a file the user asked for gets the usual permissions.
    mode_t mask = umask(0);
    // umask() tells the old mask only while setting a new one, so the old one is put back at once.
    umask(mask);
    // With a mask of 022 this gives 0644.
    chmod(to.c_str(), 0666 & ~mask);
    return true;
}

// Prints the path and the size on stdout, or "not reduced" there and the reason on stderr. Without
// --out the reduced picture stays at the path ReduceImageReport gave, and the printed path tells
// the user where to find it.
int RunReduceImage(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    std::string outPath;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--out") {
            // An empty path is refused because an empty outPath later means that --out was not
            // given.
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                return UsageError(kUsage, "--out needs a path");
            }
            outPath = args[++i];
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 3) {
        return UsageError(kUsage);
    }
    int32_t maxWidth = 0;
    int32_t maxHeight = 0;
    if (!ParseLimit(positional[1], maxWidth) || !ParseLimit(positional[2], maxHeight)) {
        return UsageError(kUsage, "MAXW and MAXH must be whole numbers");
    }
    // Checked before the reduction so that an unreadable file is reported with the system's reason
    // and as a data error, not as a picture that could not be reduced.
    if (access(positional[0].c_str(), R_OK) != 0) {
        std::cerr << "harrowdale-cli: cannot read " << positional[0] << ": " << std::strerror(errno) << "\n";
        return kExitDataError;
    }

    ImageReduction result = ReduceImageReport(positional[0], std::string(), maxWidth, maxHeight);
    if (!result.reduced) {
        std::cout << "not reduced\n";
        std::cerr << "harrowdale-cli: " << result.reason << "; the original would be uploaded\n";
        return kExitFailed;
    }
    std::string path = result.path;
    if (!outPath.empty()) {
        std::string problem;
        if (!MoveFile(result.path, outPath, problem)) {
            std::remove(result.path.c_str());
            std::cerr << "harrowdale-cli: cannot write " << outPath << ": " << problem << "\n";
            return kExitDataError;
        }
        path = outPath;
    }
    std::cout << path << "\n" << result.width << "x" << result.height << "\n";
    return kExitOk;
}

const CliCommand kReduceImage("reduce-image", kUsage, RunReduceImage);

}  // namespace
}  // namespace harrowdale::cli
