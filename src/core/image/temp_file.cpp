/*
 * Manages a temporary file that is deleted when its owner goes away, unless Keep was called.
 * Create opens it under a fresh name, the caller writes through the stream, and Close reports
 * write errors. Discard does the cleanup for both the destructor and move assignment, and an empty
 * path_ means there is no file to remove.
 */
#include "image/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace harrowdale {

Expected<TempFile, std::string> TempFile::Create(const std::string& folder) {
    std::string pattern = folder;
    if (!pattern.empty() && pattern.back() != '/') {
        pattern += '/';
    }
    pattern += "hrdXXXXXX.tmp";
    // mkostemps replaces the six X in place, so it needs a writable, terminated copy. Its 4 is the
    // length of ".tmp".
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkostemps creates the file with mode 0600 and O_EXCL, so nobody else can slip in a link.
    int fd = mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd < 0) {
        return MakeUnexpected("cannot create a temporary file in " + folder + ": " + std::strerror(errno));
    }
    TempFile file;
    // Set before fdopen, so if that fails the destructor still unlinks the new file.
    file.path_ = name.data();
    file.stream_ = fdopen(fd, "wb");
    if (file.stream_ == nullptr) {
        int error = errno;
        close(fd);
        return MakeUnexpected("cannot open the temporary file: " + std::string(std::strerror(error)));
    }
    return file;
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), stream_(std::exchange(other.stream_, nullptr)), keep_(other.keep_) {
    // A moved-from string need not be empty, and a leftover path would let the old object delete
    // the file.
    other.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        Discard();
        path_ = std::move(other.path_);
        other.path_.clear();
        stream_ = std::exchange(other.stream_, nullptr);
        keep_ = other.keep_;
    }
    return *this;
}

TempFile::~TempFile() {
    Discard();
}

Expected<void, std::string> TempFile::Close() {
    if (stream_ == nullptr) {
        return {};
    }
    int error = 0;
    if (std::fflush(stream_) != 0) {
        error = errno;
    }
    // fclose runs even after a failed flush, to release the stream; the first error is the one
    // reported.
    if (std::fclose(stream_) != 0 && error == 0) {
        error = errno;
    }
    stream_ = nullptr;
    if (error != 0) {
        return MakeUnexpected("cannot write the temporary file: " + std::string(std::strerror(error)));
    }
    return {};
}

void TempFile::Discard() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!keep_ && !path_.empty()) {
        unlink(path_.c_str());
    }
    path_.clear();
}

}  // namespace harrowdale
