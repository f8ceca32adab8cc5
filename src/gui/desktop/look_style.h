#pragma once

// The style of the program's own looks: Qt's Fusion, with the outline of check boxes and radio
// buttons drawn from the look's text colour. Fusion derives that outline from the window colour,
// which leaves an unchecked box all but invisible on a dark window and faint on a light one.

#include <QProxyStyle>

namespace harrowdale::gui {

class LookStyle : public QProxyStyle {
    Q_OBJECT
public:
    LookStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

    // The outline an indicator gets in `palette`, for its state.
    static QColor IndicatorOutline(const QPalette& palette, bool enabled);
};

}  // namespace harrowdale::gui
