#pragma once

// The program's looks, by the identifiers stored as "ApplicationLook". Every look but the desktop's
// own is Qt's Fusion style (with outlines of its own, see LookStyle) and a complete palette of its
// own, so text and controls stay readable in each.

#include <QList>
#include <QPalette>

namespace harrowdale::gui {

inline constexpr unsigned kLookDesktop = 219;

struct Look {
    unsigned id;
    const char* text;  // as the "Style" menu shows it
};

// The looks the "Style" menu offers, in its order.
const QList<Look>& OfferedLooks();

// A stored identifier the program does not know becomes the desktop's own look.
unsigned NormalizedLook(unsigned id);

// Call once, before the first look is applied: remembers the desktop's own style.
void RememberDesktopStyle();

// Switches the whole application to the look and repaints every window.
void ApplyLook(unsigned id);

// The palette of a look (the desktop's own for the desktop look).
QPalette LookPalette(unsigned id);

}  // namespace harrowdale::gui
