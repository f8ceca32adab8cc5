/*
 * Draws Fusion's controls and then traces a clearer outline over check boxes and radio buttons.
 * drawPrimitive lets the base style paint first, so the fill and the mark stay Fusion's and only
 * the edge is covered. IndicatorOutline mixes that edge's colour from the palette the control is
 * drawn with.
 */
#include "gui/desktop/look_style.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

namespace harrowdale::gui {

LookStyle::LookStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
    setObjectName(QStringLiteral("LookStyle"));
}

// Each channel is 13 parts text to 7 parts window: text 255 on window 35 gives (3315 + 245) / 20 =
// 178.
QColor LookStyle::IndicatorOutline(const QPalette& palette, bool enabled) {
    const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
    const QColor ink = palette.color(group, QPalette::WindowText);
    const QColor ground = palette.color(group, QPalette::Window);
    // Most of the way to the text colour: it reads as an outline, not as text.
    const auto blend = [](int a, int b) { return (a * 13 + b * 7) / 20; };
    return QColor(blend(ink.red(), ground.red()), blend(ink.green(), ground.green()),
                  blend(ink.blue(), ground.blue()));
}

void LookStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) {
        return;
    }
    // Fusion's own outline in the highlight colour marks keyboard focus: it stays.
    if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)) {
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(IndicatorOutline(option->palette, option->state & State_Enabled), 1.0));
    if (element == PE_IndicatorCheckBox) {
        // A pen one pixel wide is centred on its path, so whole coordinates would smear it over
        // two pixels when antialiased. The half-pixel shift, with the rectangle one smaller, fills
        // exactly the outermost pixels.
        painter->translate(0.5, 0.5);
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    } else {
        // Where Fusion draws its ring.
        const QRect rect = option->rect;
        const QPointF centre = rect.center() + QPoint(1, 1);
        // An even width is rounded up to odd before halving: 13 gives 5.5, and 14 gives 15 / 2 - 1
        // = 6.5.
        const qreal radius = (rect.width() + (rect.width() + 1) % 2) / 2.0 - 1;
        QPainterPath ring;
        ring.addEllipse(centre, radius, radius);
        painter->drawPath(ring);
    }
    painter->restore();
}

}  // namespace harrowdale::gui
