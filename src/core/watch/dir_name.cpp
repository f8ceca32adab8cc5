/*
 * Keeps a name in a fixed byte array whose last byte tells how to read the rest: a count of bytes
 * in place, or a mark for an owned heap copy. Copies allocate afresh; moves take the raw bytes.
 */
#include "watch/dir_name.h"

#include <cstring>

namespace harrowdale {

static_assert(sizeof(DirName) == 16);

DirName::DirName(DirName&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    // The source now reads as empty, so its destructor won't free the pointer taken here.
    other.bytes_[kTag] = 0;
}

DirName& DirName::operator=(const DirName& other) {
    if (this != &other) {
        *this = other.View();
    }
    return *this;
}

DirName& DirName::operator=(DirName&& other) noexcept {
    if (this != &other) {
        Release();
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.bytes_[kTag] = 0;
    }
    return *this;
}

DirName& DirName::operator=(std::string_view name) {
    // 15 bytes still fit: they fill 0 to 14, and byte 15 holds the count.
    if (name.size() <= kTag) {
        // Copied aside before the old bytes go: name may be a view of them.
        unsigned char copy[kTag];
        std::memcpy(copy, name.data(), name.size());
        Release();
        std::memcpy(bytes_, copy, name.size());
        bytes_[kTag] = static_cast<unsigned char>(name.size());
        return *this;
    }
    // Filled before Release, as name may view the old bytes; if new throws, the old name stays
    // whole.
    char* data = new char[name.size()];
    std::memcpy(data, name.data(), name.size());
    const auto size = static_cast<uint32_t>(name.size());
    Release();
    std::memcpy(bytes_, &data, sizeof data);
    std::memcpy(bytes_ + sizeof data, &size, sizeof size);
    bytes_[kTag] = kOnHeap;
    return *this;
}

const char* DirName::HeapData() const noexcept {
    char* data = nullptr;
    std::memcpy(&data, bytes_, sizeof data);
    return data;
}

std::string_view DirName::View() const noexcept {
    if (OnHeap()) {
        uint32_t size = 0;
        std::memcpy(&size, bytes_ + sizeof(char*), sizeof size);
        return {HeapData(), size};
    }
    // This view points into the object itself, so it goes stale when the name is reassigned or
    // moved.
    return {reinterpret_cast<const char*>(bytes_), bytes_[kTag]};
}

void DirName::Release() noexcept {
    if (OnHeap()) {
        delete[] HeapData();
    }
    bytes_[kTag] = 0;
}

}  // namespace harrowdale
