/*
 * Turns a look's number into a style and a palette and puts both on the running application.
 * ApplyLook makes sure the desktop's own style name is held, normalizes the number, swaps the
 * style where the kind of look changes, and then sets what LookPalette returns. For a look with
 * colours of its own, ForLook picks a few base colours and Build derives the other roles from
 * them; the desktop look asks its own style instead. The held style name is shared by these steps
 * and has to be taken before a LookStyle is first installed.
 */
#include "gui/desktop/looks.h"

#include "gui/desktop/look_style.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace harrowdale::gui {
namespace {

// Empty means that no style has been remembered yet; RememberDesktopStyle and LookPalette both
// test for that.
QString& DesktopStyleName() {
    static QString name;
    return name;
}

// Light fills this by position, so the order of the colours matters: two members swapped here
// would swap two colours there without a compile error.
struct Colors {
    QColor window, windowText, base, alternateBase, text, button, buttonText, highlight, highlightedText,
        link;
    bool dark = false;
};

QPalette Build(const Colors& c) {
    QPalette p;
    // Active and Inactive get identical colours, so a selection keeps its look when the window
    // loses the focus.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, c.window);
        p.setColor(group, QPalette::WindowText, c.windowText);
        p.setColor(group, QPalette::Base, c.base);
        p.setColor(group, QPalette::AlternateBase, c.alternateBase);
        p.setColor(group, QPalette::Text, c.text);
        p.setColor(group, QPalette::Button, c.button);
        p.setColor(group, QPalette::ButtonText, c.buttonText);
        p.setColor(group, QPalette::BrightText, c.dark ? QColor(0xff, 0x80, 0x80) : QColor(Qt::red));
        p.setColor(group, QPalette::Highlight, c.highlight);
        p.setColor(group, QPalette::HighlightedText, c.highlightedText);
        p.setColor(group, QPalette::Link, c.link);
        // darker() with a factor under 100 brightens: on a dark look 80 acts like lighter(125),
        // while on a light one 130 deepens the link.
        p.setColor(group, QPalette::LinkVisited, c.link.darker(c.dark ? 80 : 130));
        p.setColor(group, QPalette::ToolTipBase,
                   c.dark ? QColor(0x20, 0x20, 0x24) : QColor(0xff, 0xff, 0xe1));
        p.setColor(group, QPalette::ToolTipText, c.dark ? QColor(0xe8, 0xe8, 0xe8) : QColor(Qt::black));
        p.setColor(group, QPalette::PlaceholderText,
                   c.dark ? QColor(0x90, 0x90, 0x90) : QColor(0x70, 0x70, 0x70));
        p.setColor(group, QPalette::Light, c.button.lighter(c.dark ? 160 : 150));
        p.setColor(group, QPalette::Midlight, c.button.lighter(c.dark ? 130 : 115));
        p.setColor(group, QPalette::Mid, c.button.darker(c.dark ? 120 : 130));
        p.setColor(group, QPalette::Dark, c.button.darker(c.dark ? 150 : 200));
        p.setColor(group, QPalette::Shadow, c.dark ? QColor(Qt::black) : c.button.darker(300));
    }
    // Disabled: the same surfaces, text halfway to the background, so it reads as unavailable but can
    // still be read.
    auto mix = [](const QColor& a, const QColor& b) {
        return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
    };
    const auto g = QPalette::Disabled;
    // Copies from the Active group, so it has to run after the loop above. The roles missing from
    // this list are the ones set right after it; a role newly added above needs a place in one of
    // the two.
    for (auto role :
         {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button, QPalette::Light,
          QPalette::Midlight, QPalette::Mid, QPalette::Dark, QPalette::Shadow, QPalette::ToolTipBase,
          QPalette::ToolTipText, QPalette::Link, QPalette::LinkVisited, QPalette::BrightText}) {
        p.setColor(g, role, p.color(QPalette::Active, role));
    }
    // Each text is mixed with the surface it is drawn on. The red channel of the dark look's text,
    // 0xee over a base of 0x1e, becomes (238 + 30) / 2 = 134.
    p.setColor(g, QPalette::WindowText, mix(c.windowText, c.window));
    p.setColor(g, QPalette::Text, mix(c.text, c.base));
    p.setColor(g, QPalette::ButtonText, mix(c.buttonText, c.button));
    p.setColor(g, QPalette::PlaceholderText, mix(c.text, c.base));
    p.setColor(g, QPalette::Highlight, mix(c.highlight, c.window));
    p.setColor(g, QPalette::HighlightedText, c.highlightedText);
    return p;
}

// The stripe colour of lists comes from the window colour, six per cent brighter. The list ends at
// the link, so `dark` keeps its default of false.
Colors Light(QColor window, QColor button, QColor highlight) {
    return {window, Qt::black, Qt::white, window.lighter(106), Qt::black,
            button, Qt::black, highlight, Qt::white,           QColor(0x00, 0x55, 0xcc)};
}

Colors ForLook(unsigned id) {
    switch (id) {
        case 205:  // the plain grey of old desktops
            return Light(QColor(0xd4, 0xd0, 0xc8), QColor(0xd4, 0xd0, 0xc8), QColor(0x0a, 0x24, 0x6a));
        case 206:
            return Light(QColor(0xf0, 0xee, 0xe6), QColor(0xe8, 0xe6, 0xde), QColor(0x31, 0x6a, 0xc5));
        case 207:
            return Light(QColor(0xec, 0xe9, 0xd8), QColor(0xf4, 0xf3, 0xee), QColor(0x31, 0x6a, 0xc5));
        case 208:
            return Light(QColor(0xdd, 0xe9, 0xf8), QColor(0xe3, 0xef, 0xff), QColor(0x31, 0x6a, 0xc5));
        case 209:
            return Light(QColor(0xee, 0xed, 0xe5), QColor(0xf7, 0xf6, 0xef), QColor(0x31, 0x6a, 0xc5));
        case 210:
            return Light(QColor(0xe9, 0xec, 0xf2), QColor(0xf0, 0xf2, 0xf7), QColor(0x1c, 0x6d, 0xd0));
        case 216: {  // black: a real dark theme
            Colors c;
            c.dark = true;
            c.window = QColor(0x2b, 0x2b, 0x2e);
            c.windowText = QColor(0xee, 0xee, 0xee);
            c.base = QColor(0x1e, 0x1e, 0x20);
            c.alternateBase = QColor(0x26, 0x26, 0x29);
            c.text = QColor(0xee, 0xee, 0xee);
            c.button = QColor(0x3a, 0x3a, 0x3e);
            c.buttonText = QColor(0xee, 0xee, 0xee);
            c.highlight = QColor(0xe3, 0x8b, 0x2c);
            c.highlightedText = Qt::black;
            c.link = QColor(0x7c, 0xb7, 0xff);
            return c;
        }
        case 217:  // silver
            return Light(QColor(0xe4, 0xe7, 0xeb), QColor(0xee, 0xf0, 0xf3), QColor(0x5a, 0x6e, 0x8c));
        case 218:  // aqua
            return Light(QColor(0xd9, 0xee, 0xf0), QColor(0xe6, 0xf6, 0xf7), QColor(0x16, 0x8e, 0x9a));
        // LookPalette answers 219 itself before it gets to ForLook, so from there 211 to 215 are
        // what is left for this case.
        default:  // 211 to 215: the blue of the 2007 office look
            return Light(QColor(0xd5, 0xe4, 0xf7), QColor(0xe4, 0xee, 0xfb), QColor(0x2a, 0x5d, 0xb0));
    }
}

}  // namespace

// Shorter than the range NormalizedLook accepts: a stored 205 or 212 still gets its palette,
// though the menu has no entry for it.
const QList<Look>& OfferedLooks() {
    static const QList<Look> looks = {
        {215, "Office 2007 (&Blue Style)"},
        {216, "Office 2007 (B&lack Style)"},
        {217, "Office 2007 (&Silver Style)"},
        {218, "Office 2007 (&Aqua Style)"},
        {219, "Win&dows 7"},
    };
    return looks;
}

// Both ends count as known: 205 and 219 come back unchanged, while 204 and 220 both become 219.
unsigned NormalizedLook(unsigned id) {
    return id >= 205 && id <= 219 ? id : kLookDesktop;
}

// Once a name is held, further calls change nothing. That lets ApplyLook call this every time
// without taking LookStyle for the desktop's style.
void RememberDesktopStyle() {
    if (DesktopStyleName().isEmpty() && QApplication::style()) {
        DesktopStyleName() = QApplication::style()->name();
    }
}

QPalette LookPalette(unsigned id) {
    id = NormalizedLook(id);
    if (id == kLookDesktop) {
        // A temporary style is created just to ask for its standard palette, so the application's
        // current style plays no part. The factory hands over ownership, hence the delete; a name
        // it does not know gives null and a default palette.
        QStyle* style = QStyleFactory::create(DesktopStyleName().isEmpty() ? QStringLiteral("Fusion")
                                                                           : DesktopStyleName());
        QPalette palette = style ? style->standardPalette() : QPalette();
        delete style;
        return palette;
    }
    return Build(ForLook(id));
}

void ApplyLook(unsigned id) {
    RememberDesktopStyle();
    id = NormalizedLook(id);
    if (id == kLookDesktop && !DesktopStyleName().isEmpty()) {
        // The name alone does not settle it: a LookStyle is recognized by its type, so it is
        // replaced even if it reports the same name as the desktop's style. If neither test holds,
        // the style already fits and is left alone.
        if (QApplication::style()->name().compare(DesktopStyleName(), Qt::CaseInsensitive) != 0 ||
            qobject_cast<LookStyle*>(QApplication::style()) != nullptr) {
            QApplication::setStyle(QStyleFactory::create(DesktopStyleName()));
        }
    } else if (qobject_cast<LookStyle*>(QApplication::style()) == nullptr) {
        QApplication::setStyle(new LookStyle);
    }
    // Comes after the style, because setStyle may reset the application's palette.
    QApplication::setPalette(LookPalette(id));
    for (QWidget* widget : QApplication::allWidgets()) {
        widget->update();
    }
}

}  // namespace harrowdale::gui
