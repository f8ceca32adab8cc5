/*
 * Stores two byte arrays as binary values under one settings key and hands them back unread.
 * Reading falls back to an empty array whether the store cannot be read, the key or value is
 * missing, or the value has another type, so a caller has one case to handle.
 */
#include "gui/desktop/workspace_state.h"

#include "platform/app_settings.h"
#include "platform/settings_store.h"

namespace harrowdale::gui {
namespace {

constexpr char kGeometryValue[] = "WindowGeometry";
constexpr char kLayoutValue[] = "WindowLayout";

RegValue Binary(const QByteArray& bytes) {
    RegValue value;
    value.type = kRegBinary;
    value.data.assign(bytes.begin(), bytes.end());
    return value;
}

}  // namespace

QByteArray WorkspaceState::Read(const char* name) const {
    auto tree = store_.Read();
    if (!tree) {
        return {};
    }
    const RegKey* key = (*tree)->Find(kWorkspaceKeyPath);
    const RegValue* value = key ? key->Query(name) : nullptr;
    if (!value || value->type != kRegBinary) {
        return {};
    }
    // This constructor copies the bytes, so the result does not depend on the tree, which is local
    // here.
    return QByteArray(reinterpret_cast<const char*>(value->data.data()), static_cast<qsizetype>(value->data.size()));
}

QByteArray WorkspaceState::Geometry() const { return Read(kGeometryValue); }

QByteArray WorkspaceState::Layout() const { return Read(kLayoutValue); }

void WorkspaceState::Save(const QByteArray& geometry, const QByteArray& layout) {
    // A failed write only costs the layout; the program ends either way.
    (void)store_.Modify([&](RegTree& tree) {
        // Without the key neither value is set.
        auto key = tree.Create(kWorkspaceKeyPath);
        if (!key) {
            return;
        }
        (void)(*key)->Set(kGeometryValue, Binary(geometry));
        (void)(*key)->Set(kLayoutValue, Binary(layout));
    });
}

}  // namespace harrowdale::gui
