#pragma once

// The per-user settings store: a registry-like tree of keys and typed values kept in one text file
// in the format of registry export files. Key and value names compare without regard to ASCII
// letter case and keep the spelling they were created with.
//
// Paths given to this interface are relative to HKEY_CURRENT_USER and use backslashes, e.g.
// "Software\\Kestly\\Harrowdale\\Servers". Sections of the file outside that hive are kept as they
// are but cannot be addressed.
//
// Thread-safe: any number of threads and processes may read and modify the same file.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"

namespace harrowdale {

enum RegType : uint32_t {
    kRegNone = 0,
    kRegSz = 1,
    kRegExpandSz = 2,
    kRegBinary = 3,
    kRegDword = 4,
    kRegMultiSz = 7,
    kRegQword = 11,
};

struct RegValue {
    uint32_t type = kRegNone;
    std::vector<uint8_t> data;  // exactly the bytes the registry would hold (UTF-16LE for strings)

    // A REG_SZ (or REG_EXPAND_SZ) holding the UTF-8 text as UTF-16LE with its terminating zero unit.
    static RegValue Text(std::string_view utf8, uint32_t type = kRegSz);
    static RegValue Dword(uint32_t value);

    // The number when the value is a REG_DWORD of exactly four bytes.
    std::optional<uint32_t> AsDword() const;
    // The text up to its terminator when the value is a REG_SZ or REG_EXPAND_SZ whose size is even
    // and whose last unit is zero (size 0 reads as empty); otherwise nothing. No length limit.
    std::optional<std::string> AsText() const;

    bool operator==(const RegValue&) const = default;
};

struct StoreError {
    enum class Kind {
        kIo,          // the file, its folder or the lock could not be read or written
        kBadName,     // a key or value name the file format cannot carry
        kNotFound,    // no such key or value
        kHasSubkeys,  // a key with subkeys cannot be deleted
    };
    Kind kind = Kind::kIo;
    std::string message;
    bool retryable = false;  // true when trying again later may succeed (e.g. a full disk)
};

class RegKey {
public:
    RegKey() = default;
    explicit RegKey(std::string name) : name_(std::move(name)) {}
    RegKey(const RegKey& other);
    RegKey& operator=(const RegKey& other);
    RegKey(RegKey&&) = default;
    RegKey& operator=(RegKey&&) = default;

    const std::string& name() const { return name_; }

    // Subkeys in the order they were created or read.
    std::vector<std::string> SubkeyNames() const;
    const RegKey* Subkey(std::string_view name) const;
    RegKey* Subkey(std::string_view name);
    // Opens the subkey, creating it when missing; the name is a single component.
    Expected<RegKey*, StoreError> CreateSubkey(std::string_view name);
    // Not recursive: refused while the subkey has subkeys of its own.
    Expected<void, StoreError> DeleteSubkey(std::string_view name);

    struct NamedValue {
        std::string name;  // empty for the key's default value ("@" in the file)
        RegValue value;
    };
    const std::vector<NamedValue>& values() const { return values_; }
    const RegValue* Query(std::string_view name) const;
    // Replaces the value of that name (keeping the name's first spelling and its place) or appends it.
    Expected<void, StoreError> Set(std::string_view name, RegValue value);
    bool DeleteValue(std::string_view name);

private:
    std::string name_;
    std::vector<NamedValue> values_;
    std::vector<std::unique_ptr<RegKey>> subkeys_;
};

// The whole content of one store file.
class RegTree {
public:
    // Keys below HKEY_CURRENT_USER, by backslash-separated path. An empty path is the hive itself.
    const RegKey* Find(std::string_view path) const;
    RegKey* Find(std::string_view path);
    Expected<RegKey*, StoreError> Create(std::string_view path);
    // Deletes the last component of the path (not recursive).
    Expected<void, StoreError> Delete(std::string_view path);

    // Every hive read from the file (HKEY_CURRENT_USER and any other), in file order.
    RegKey& root() { return root_; }
    const RegKey& root() const { return root_; }

private:
    RegKey root_;
};

struct ParseProblem {
    int line = 0;  // 1-based line number in the file
    std::string text;
    std::string reason;
};

struct ParsedStore {
    RegTree tree;
    std::vector<ParseProblem> problems;  // lines that could not be read; the rest was read
};

// Reads the text of a store file: UTF-8 (with or without BOM) or UTF-16LE with BOM.
ParsedStore ParseStoreText(std::string_view bytes);
// Writes the tree as UTF-8 text that ParseStoreText reads back to the same tree.
std::string FormatStoreText(const RegTree& tree);

// "$HARROWDALE_CONFIG_DIR", else "$XDG_CONFIG_HOME/harrowdale", else "~/.config/harrowdale": the
// folder of the settings store and of the other files of ours that belong beside it.
std::string DefaultConfigFolder();

// "harrowdale.reg" in DefaultConfigFolder().
std::string DefaultStorePath();

class SettingsStore {
public:
    explicit SettingsStore(std::string filePath);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The store at DefaultStorePath(), created on first use; the path is taken at that moment.
    static SettingsStore& Default();

    const std::string& path() const { return path_; }

    // A consistent snapshot of the file. Cheap when the file's inode, size and modification time
    // are unchanged since the last read. A missing file reads as an empty tree.
    Expected<std::shared_ptr<const RegTree>, StoreError> Read();

    // Read-modify-write under the store's lock: `change` edits a copy of the current tree; when the
    // result differs, the file is replaced atomically (mode 0600). A file that had unreadable lines
    // is copied to a backup next to it before it is first rewritten.
    Expected<void, StoreError> Modify(const std::function<void(RegTree&)>& change);

    // Where unreadable lines are reported (once per version of the file). Default: standard error.
    void SetProblemSink(std::function<void(const std::string& message)> sink);

private:
    struct Cache;
    Expected<std::shared_ptr<const RegTree>, StoreError> ReadLocked();

    std::string path_;
    std::mutex mutex_;
    std::unique_ptr<Cache> cache_;
    std::function<void(const std::string&)> sink_;
};

}  // namespace harrowdale
