#include "kest_widgets/kest_theme.h"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>
#include <QStyleOptionSlider>

QColor KestTheme::accent() { return QColor(0x42, 0x42, 0x42); }
QColor KestTheme::accentHover() { return QColor(0x55, 0x55, 0x55); }
QColor KestTheme::accentPressed() { return QColor(0x30, 0x30, 0x30); }
QColor KestTheme::accentText() { return Qt::white; }
QColor KestTheme::onAccent(int alpha) { return QColor(255, 255, 255, alpha); }
QColor KestTheme::background() { return QColor(0xF3, 0xF3, 0xF4); }
QColor KestTheme::cardColor() { return Qt::white; }
QColor KestTheme::cardBorder() { return QColor(0xE6, 0xE6, 0xE6); }
QColor KestTheme::primaryText() { return QColor(0x21, 0x21, 0x21); }
QColor KestTheme::valueText() { return accent(); }
QColor KestTheme::labelText() { return QColor(0x61, 0x61, 0x61); }
QColor KestTheme::secondaryText() { return QColor(0x75, 0x75, 0x75); }
QColor KestTheme::mutedText() { return QColor(0x8A, 0x8A, 0x8A); }
QColor KestTheme::disabledText() { return QColor(0xA0, 0xA0, 0xA0); }
QColor KestTheme::disabledFill() { return QColor(0xBD, 0xBD, 0xBD); }
QColor KestTheme::border() { return QColor(0xC8, 0xC8, 0xC8); }
QColor KestTheme::strongBorder() { return QColor(0x9E, 0x9E, 0x9E); }
QColor KestTheme::hover() { return QColor(0xF0, 0xF0, 0xF0); }
QColor KestTheme::pressed() { return QColor(0xE3, 0xE3, 0xE3); }
QColor KestTheme::divider() { return QColor(0xE0, 0xE0, 0xE0); }
QColor KestTheme::shadow(int alpha) { return QColor(0, 0, 0, alpha); }
QColor KestTheme::danger() { return QColor(0xD3, 0x2F, 0x2F); }
QColor KestTheme::info() { return QColor(0x19, 0x76, 0xD2); }

QString KestTheme::css(const QColor &c) {
    if (c.alpha() == 255) return c.name();
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 2);
}

QString KestTheme::textStyle(int px, const QColor &color, int weight) {
    QString s = QStringLiteral("font-size: %1px; color: %2;").arg(px).arg(css(color));
    if (weight > 0) s += QStringLiteral(" font-weight: %1;").arg(weight);
    return s;
}

QString KestTheme::primaryButtonStyle() {
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 4px;"
                          " padding: 7px 22px; min-width: 64px; font-weight: 600; }"
                          "QPushButton:hover { background: %3; }"
                          "QPushButton:pressed { background: %4; }"
                          "QPushButton:focus { outline: none; }")
        .arg(css(accent()), css(accentText()), css(accentHover()), css(accentPressed()));
}

QString KestTheme::plainButtonStyle() {
    return QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 4px;"
                          " padding: 7px 18px; min-width: 64px; }"
                          "QPushButton:hover { background: %3; }"
                          "QPushButton:pressed { background: %4; }")
        .arg(css(accent()), css(border()), css(hover()), css(pressed()));
}

QString KestTheme::raisedButtonStyle() {
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 4px; font-size: 14px;"
                          " font-weight: 600; padding: 7px 12px; }"
                          "QPushButton:hover { background: %3; }"
                          "QPushButton:pressed { background: %4; }"
                          "QPushButton:disabled { background: %5; color: %6; }")
        .arg(css(accent()), css(accentText()), css(accentHover()), css(accentPressed()), css(disabledFill()),
             css(background()));
}

QString KestTheme::menuItemStyle() {
    return QStringLiteral("QPushButton { text-align: left; font-size: 16px; color: %1; background: transparent;"
                          " border: none; border-radius: 4px; padding: 9px 16px; min-width: 220px; }"
                          "QPushButton:hover { background: %2; } QPushButton:pressed { background: %3; }")
        .arg(css(primaryText()), css(hover()), css(pressed()));
}

QString KestTheme::dialogFrameStyle(const QString &objectName) {
    return QStringLiteral("QDialog#%1 { background: %2; border: 1px solid %3; }")
        .arg(objectName, css(cardColor()), css(disabledFill()));
}

QString KestTheme::toolButtonOnAccentStyle(int radius) {
    return QStringLiteral("QToolButton { color: %1; border: none; border-radius: %2px; background: transparent; }"
                          "QToolButton:hover { background: %3; }"
                          "QToolButton:pressed { background: %4; }"
                          "QToolButton:disabled { color: %5; }")
        .arg(css(accentText()))
        .arg(radius)
        .arg(css(onAccent(30)), css(onAccent(54)), css(onAccent(102)));
}

QString KestTheme::lineEditStyle() {
    return QStringLiteral("QLineEdit { border: none; border-bottom: 1px solid %1; background: transparent;"
                          " padding: 5px 2px; font-size: 15px; }"
                          "QLineEdit:focus { border-bottom: 2px solid %2; padding-bottom: 4px; }")
        .arg(css(border()), css(accent()));
}

QString KestTheme::boxedLineEditStyle() {
    return QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 4px; padding: 6px 8px; background: %2;"
                          " font-size: 15px; }"
                          "QLineEdit:focus { border: 2px solid %3; padding: 5px 7px; }"
                          "QLineEdit:disabled { border-color: %4; color: %5; background: %6; }")
        .arg(css(strongBorder()), css(cardColor()), css(accent()), css(divider()), css(disabledText()),
             css(background()));
}

void KestTheme::apply(QApplication &app) {
    app.setStyle(new KestStyle);

    QPalette p = app.style()->standardPalette();
    p.setColor(QPalette::Window, background());
    p.setColor(QPalette::WindowText, primaryText());
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xF7, 0xF7, 0xF7));
    p.setColor(QPalette::Text, primaryText());
    p.setColor(QPalette::Button, QColor(0xFA, 0xFA, 0xFA));
    p.setColor(QPalette::ButtonText, primaryText());
    p.setColor(QPalette::Highlight, accent());
    p.setColor(QPalette::HighlightedText, accentText());
    p.setColor(QPalette::ToolTipBase, QColor(0x61, 0x61, 0x61));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::PlaceholderText, secondaryText());
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0xA0, 0xA0, 0xA0));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xA0, 0xA0, 0xA0));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xA0, 0xA0, 0xA0));
    app.setPalette(p);

    // One sans-serif family list so Latin and CJK texts share a look; the system picks the first
    // one it has.
    QFont f = app.font();
    f.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
                   QStringLiteral("Microsoft JhengHei UI"), QStringLiteral("Noto Sans CJK TC"),
                   QStringLiteral("Noto Sans CJK SC")});
    f.setPointSizeF(10);
    app.setFont(f);

    // Pop-up menus (row actions, the search list's settings) in the same light style as the dialogs.
    app.setStyleSheet(QStringLiteral("QMenu { background: %1; border: 1px solid %2; padding: 4px 0; }"
                                     "QMenu::item { padding: 8px 32px 8px 20px; color: %3; }"
                                     "QMenu::item:selected { background: %4; }")
                          .arg(css(cardColor()), css(disabledFill()), css(primaryText()), css(hover())));
}

KestStyle::KestStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int KestStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const {
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        return 18;
    case PM_SliderThickness:
        return 22;
    case PM_SliderLength:
        return 18;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int KestStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                         QStyleHintReturn *returnData) const {
    // A click on the groove jumps there, as on touch-first tools the installers know.
    if (hint == SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void KestStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                              const QWidget *widget) const {
    const bool enabled = option->state & State_Enabled;
    const QColor on = enabled ? KestTheme::accent() : QColor(0xBD, 0xBD, 0xBD);
    const QColor off = enabled ? QColor(0x75, 0x75, 0x75) : QColor(0xC4, 0xC4, 0xC4);
    if (element == PE_IndicatorCheckBox) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
        const bool checked = option->state & State_On;
        const bool partial = option->state & State_NoChange;
        if (checked || partial) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(on);
            painter->drawRoundedRect(r, 2.5, 2.5);
            QPen pen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter->setPen(pen);
            if (partial) {
                painter->drawLine(QPointF(r.left() + 4, r.center().y()), QPointF(r.right() - 4, r.center().y()));
            } else {
                QPainterPath tick;
                tick.moveTo(r.left() + r.width() * 0.22, r.top() + r.height() * 0.52);
                tick.lineTo(r.left() + r.width() * 0.42, r.top() + r.height() * 0.72);
                tick.lineTo(r.left() + r.width() * 0.78, r.top() + r.height() * 0.30);
                painter->setBrush(Qt::NoBrush);
                painter->drawPath(tick);
            }
        } else {
            painter->setPen(QPen(off, 2.0));
            painter->setBrush(enabled ? QColor(Qt::white) : QColor(0xF5, 0xF5, 0xF5));
            painter->drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
        }
        painter->restore();
        return;
    }
    if (element == PE_IndicatorRadioButton) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
        const bool checked = option->state & State_On;
        painter->setPen(QPen(checked ? on : off, 2.0));
        painter->setBrush(Qt::white);
        painter->drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
        if (checked) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(on);
            const qreal inset = r.width() * 0.27;
            painter->drawEllipse(r.adjusted(inset, inset, -inset, -inset));
        }
        painter->restore();
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void KestStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                   const QWidget *widget) const {
    if (control != CC_Slider) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (!slider || slider->orientation != Qt::Horizontal) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // A flat track filled up to a round handle, in the accent colour.
    const bool enabled = option->state & State_Enabled;
    const QColor on = enabled ? KestTheme::accent() : QColor(0xBD, 0xBD, 0xBD);
    const QRect groove = subControlRect(CC_Slider, slider, SC_SliderGroove, widget);
    const QRect handle = subControlRect(CC_Slider, slider, SC_SliderHandle, widget);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const qreal cy = groove.center().y() + 0.5;
    const QRectF track(groove.left() + 2, cy - 2, groove.width() - 4, 4);
    painter->setPen(Qt::NoPen);
    QColor rest = on;
    rest.setAlpha(enabled ? 60 : 90);
    painter->setBrush(rest);
    painter->drawRoundedRect(track, 2, 2);
    const qreal hx = handle.center().x() + 0.5;
    painter->setBrush(on);
    painter->drawRoundedRect(QRectF(track.left(), track.top(), hx - track.left(), track.height()), 2, 2);
    const qreal radius = 8;
    if (slider->state & State_Sunken) {
        QColor halo = on;
        halo.setAlpha(40);
        painter->setBrush(halo);
        painter->drawEllipse(QPointF(hx, cy), radius + 6, radius + 6);
    }
    painter->setBrush(on);
    painter->drawEllipse(QPointF(hx, cy), enabled ? radius : radius - 2, enabled ? radius : radius - 2);
    painter->restore();
}
