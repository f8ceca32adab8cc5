#pragma once

#include <cstdint>
#include <string_view>

namespace harrowdale {

// A watched folder's name within its parent, in 16 bytes: names of up to 15 bytes (nearly all)
// are kept in place, longer ones on the heap. A tree of 10,000 folders keeps one per folder for
// as long as it is watched, and a std::string takes twice the room.
class DirName {
public:
    DirName() noexcept { bytes_[kTag] = 0; }
    DirName(const DirName& other) : DirName() { *this = other.View(); }
    DirName(DirName&& other) noexcept;
    DirName& operator=(const DirName& other);
    DirName& operator=(DirName&& other) noexcept;
    DirName& operator=(std::string_view name);
    ~DirName() { Release(); }

    std::string_view View() const noexcept;
    operator std::string_view() const noexcept { return View(); }
    friend bool operator==(const DirName& name, std::string_view other) noexcept {
        return name.View() == other;
    }

private:
    static constexpr std::size_t kTag = 15;
    static constexpr unsigned char kOnHeap = 0xFF;

    bool OnHeap() const noexcept { return bytes_[kTag] == kOnHeap; }
    const char* HeapData() const noexcept;
    void Release() noexcept;

    // In place: the bytes and, in the last one, their count. On the heap: a pointer and a 32-bit
    // length at the start, and kOnHeap in the last byte.
    alignas(8) unsigned char bytes_[16];
};

}  // namespace harrowdale
