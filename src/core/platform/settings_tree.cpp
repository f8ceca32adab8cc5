/*
 * Keeps an in-memory tree of registry-style keys whose values are a type number plus raw
 * little-endian bytes. RegTree takes backslash-separated paths relative to HKEY_CURRENT_USER,
 * splits them and walks down one RegKey per part; RegKey does the lookups, additions and removals
 * at its own level. Names match without regard to ASCII case and are checked when an entry is
 * first added, not when it is looked up. Failures that need a reason come back as a StoreError,
 * while plain lookups answer with a null pointer.
 */
#include <algorithm>

#include "platform/settings_store.h"
#include "platform/utf16.h"

namespace harrowdale {
namespace {

// The registry refuses deeper trees; keeping the same bound keeps every walk of a tree read from
// an outside file shallow.
constexpr std::size_t kMaxDepth = 512;

Unexpected<StoreError> Fail(StoreError::Kind kind, std::string message) {
    return MakeUnexpected(StoreError{kind, std::move(message), false});
}

// Key names are stricter than value names: SplitPath would take a backslash for a separator, and
// an empty key name is refused while an empty value name passes.
bool IsStorableName(std::string_view name, bool isKey) {
    if (isKey && (name.empty() || name.find('\\') != std::string_view::npos)) {
        return false;
    }
    // The length 3 is spelled out because the set ends in a NUL, which a plain literal would lose.
    return name.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos && IsValidUtf8(name);
}

// An empty path gives no parts, which the callers take as the hive itself. Empty parts are kept,
// so two backslashes in a row give an empty name that CreateSubkey refuses. The views point into
// path and must not outlive its text.
std::vector<std::string_view> SplitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    if (path.empty()) {
        return parts;
    }
    std::size_t start = 0;
    while (true) {
        std::size_t end = path.find('\\', start);
        parts.push_back(
            path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return parts;
}

constexpr std::string_view kUserHive = "HKEY_CURRENT_USER";

}  // namespace

// Stores the low byte first and adds the two-byte terminator that AsText insists on: "A" becomes
// 41 00 00 00. The type is taken as given, so one other than kRegSz or kRegExpandSz makes a value
// AsText will not read.
RegValue RegValue::Text(std::string_view utf8, uint32_t type) {
    RegValue value;
    value.type = type;
    std::u16string units = Utf8ToUtf16(utf8);
    value.data.reserve((units.size() + 1) * 2);
    for (char16_t unit : units) {
        value.data.push_back(static_cast<uint8_t>(unit & 0xFF));
        value.data.push_back(static_cast<uint8_t>(unit >> 8));
    }
    value.data.push_back(0);
    value.data.push_back(0);
    return value;
}

// Low byte first whatever the host order, to match AsDword: 0x12345678 is stored as 78 56 34 12.
RegValue RegValue::Dword(uint32_t number) {
    RegValue value;
    value.type = kRegDword;
    for (int shift = 0; shift < 32; shift += 8) {
        value.data.push_back(static_cast<uint8_t>(number >> shift));
    }
    return value;
}

std::optional<uint32_t> RegValue::AsDword() const {
    if (type != kRegDword || data.size() != 4) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
           static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
}

// Empty data counts as an empty text, but other data must be whole 16-bit units ending in a zero
// unit. So nullopt means a wrong type or malformed bytes, not an empty text.
std::optional<std::string> RegValue::AsText() const {
    if ((type != kRegSz && type != kRegExpandSz) || data.size() % 2 != 0) {
        return std::nullopt;
    }
    if (data.empty()) {
        return std::string();
    }
    if (data[data.size() - 1] != 0 || data[data.size() - 2] != 0) {
        return std::nullopt;
    }
    std::u16string units;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        char16_t unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        // Text stops at the first NUL, so 41 00 00 00 42 00 00 00 reads as "A".
        if (unit == 0) {
            break;
        }
        units.push_back(unit);
    }
    return Utf16ToUtf8(units);
}

// The children are owned through unique_ptr, so a copy has to clone them; make_unique calls this
// constructor again for each child and so descends the entire subtree.
RegKey::RegKey(const RegKey& other) : name_(other.name_), values_(other.values_) {
    subkeys_.reserve(other.subkeys_.size());
    for (const auto& child : other.subkeys_) {
        subkeys_.push_back(std::make_unique<RegKey>(*child));
    }
}

RegKey& RegKey::operator=(const RegKey& other) {
    if (this != &other) {
        // The full copy is made before this key changes, so an exception while copying leaves it
        // as it was, and assigning from one of its own descendants works too.
        RegKey copy(other);
        *this = std::move(copy);
    }
    return *this;
}

std::vector<std::string> RegKey::SubkeyNames() const {
    std::vector<std::string> names;
    names.reserve(subkeys_.size());
    for (const auto& child : subkeys_) {
        names.push_back(child->name_);
    }
    return names;
}

const RegKey* RegKey::Subkey(std::string_view name) const {
    for (const auto& child : subkeys_) {
        if (EqualsIgnoreAsciiCase(child->name_, name)) {
            return child.get();
        }
    }
    return nullptr;
}

RegKey* RegKey::Subkey(std::string_view name) {
    // as_const picks the const overload; without it this call would recurse into itself.
    return const_cast<RegKey*>(std::as_const(*this).Subkey(name));
}

// An existing key is returned with its stored spelling unchanged. The pointer stays good while
// siblings are added, since that moves at most the owning pointers and not the keys.
Expected<RegKey*, StoreError> RegKey::CreateSubkey(std::string_view name) {
    if (RegKey* existing = Subkey(name)) {
        return existing;
    }
    if (!IsStorableName(name, true)) {
        return Fail(StoreError::Kind::kBadName,
                    "a key name must not be empty nor hold a backslash or a line break");
    }
    subkeys_.push_back(std::make_unique<RegKey>(std::string(name)));
    return subkeys_.back().get();
}

Expected<void, StoreError> RegKey::DeleteSubkey(std::string_view name) {
    auto it = std::find_if(subkeys_.begin(), subkeys_.end(),
                           [&](const auto& child) { return EqualsIgnoreAsciiCase(child->name_, name); });
    if (it == subkeys_.end()) {
        return Fail(StoreError::Kind::kNotFound, "no key named \"" + std::string(name) + "\"");
    }
    // A key with children is refused, so a subtree has to be deleted from the leaves up. The key's
    // values go with it.
    if (!(*it)->subkeys_.empty()) {
        return Fail(StoreError::Kind::kHasSubkeys, "the key \"" + (*it)->name_ + "\" has subkeys");
    }
    subkeys_.erase(it);
    return {};
}

// The pointer refers to the stored entry, not to a copy, so it must not be used after that value
// is deleted.
const RegValue* RegKey::Query(std::string_view name) const {
    for (const auto& entry : values_) {
        if (EqualsIgnoreAsciiCase(entry.name, name)) {
            return &entry.value;
        }
    }
    return nullptr;
}

// An existing entry keeps its stored spelling and takes the new value; the name check is needed
// just for a new entry.
Expected<void, StoreError> RegKey::Set(std::string_view name, RegValue value) {
    for (auto& entry : values_) {
        if (EqualsIgnoreAsciiCase(entry.name, name)) {
            entry.value = std::move(value);
            return {};
        }
    }
    if (!IsStorableName(name, false)) {
        return Fail(StoreError::Kind::kBadName, "a value name must not hold a line break");
    }
    values_.push_back({std::string(name), std::move(value)});
    return {};
}

bool RegKey::DeleteValue(std::string_view name) {
    auto it = std::find_if(values_.begin(), values_.end(),
                           [&](const NamedValue& entry) { return EqualsIgnoreAsciiCase(entry.name, name); });
    if (it == values_.end()) {
        return false;
    }
    values_.erase(it);
    return true;
}

// An empty path yields the hive itself, or null while nothing has created it. A missing key makes
// the pointer null, and the test at the head of the loop stops the walk before it is used.
const RegKey* RegTree::Find(std::string_view path) const {
    const RegKey* key = root_.Subkey(kUserHive);
    for (std::string_view part : SplitPath(path)) {
        if (key == nullptr) {
            return nullptr;
        }
        key = key->Subkey(part);
    }
    return key;
}

RegKey* RegTree::Find(std::string_view path) {
    return const_cast<RegKey*>(std::as_const(*this).Find(path));
}

Expected<RegKey*, StoreError> RegTree::Create(std::string_view path) {
    std::vector<std::string_view> parts = SplitPath(path);
    // The hive takes one level, so at most 511 parts pass. Testing before the walk means that too
    // deep a path adds nothing.
    if (parts.size() + 1 > kMaxDepth) {
        return Fail(StoreError::Kind::kBadName, "the key path is too deep");
    }
    auto key = root_.CreateSubkey(kUserHive);
    // A refused part ends the loop and its error is returned; keys made for the parts before it
    // stay in the tree.
    for (std::string_view part : parts) {
        if (!key) {
            break;
        }
        key = (*key)->CreateSubkey(part);
    }
    return key;
}

Expected<void, StoreError> RegTree::Delete(std::string_view path) {
    std::vector<std::string_view> parts = SplitPath(path);
    if (parts.empty()) {
        return Fail(StoreError::Kind::kBadName, "the hive itself cannot be deleted");
    }
    // For a path of one part the parent path stays empty, which Find takes as the hive.
    std::string parentPath;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (i > 0) {
            parentPath += '\\';
        }
        parentPath += parts[i];
    }
    RegKey* parent = Find(parentPath);
    if (parent == nullptr) {
        return Fail(StoreError::Kind::kNotFound, "no key \"" + std::string(path) + "\"");
    }
    return parent->DeleteSubkey(parts.back());
}

}  // namespace harrowdale
