#pragma once

namespace harrowdale::gui {

// The icons are compiled into the static GUI library, whose resources must be registered by hand
// before the first window is built.
void InitResources();

}  // namespace harrowdale::gui
