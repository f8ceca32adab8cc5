#pragma once

#include <cstdio>
#include <string>

#include "platform/expected.h"

namespace harrowdale {

// A new, empty file "hrdXXXXXX.tmp" (mode 0600) in a folder, removed again when this object
// goes away unless Keep() was called: a failed write must not leave a half file behind.
class TempFile {
public:
    // folder may lack the trailing "/". The error says what failed; retrying helps only when the
    // folder's state changes (disk full, permissions).
    static Expected<TempFile, std::string> Create(const std::string& folder);

    TempFile() = default;
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    const std::string& path() const { return path_; }
    // The open stream; Close() flushes it and reports a failed write (disk full).
    std::FILE* stream() const { return stream_; }
    Expected<void, std::string> Close();
    // From now on the file belongs to the caller.
    void Keep() { keep_ = true; }

private:
    void Discard();

    std::string path_;
    std::FILE* stream_ = nullptr;
    bool keep_ = false;
};

}  // namespace harrowdale
