#pragma once

// Where users reach the makers of the program.
namespace harrowdale::gui {

inline const char kMakerWebAddress[] = "https://harrowdale.invalid/";
inline const char kSupportMailAddress[] = "support@harrowdale.invalid";

}  // namespace harrowdale::gui
