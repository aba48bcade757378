/*
 * Keeps its whole look and behaviour in one Params value that setParams() replaces at once;
 * painting is done here entirely, without the style's button frame.
 */
#include "kest_widgets/kest_icon_button.h"

#include "kest_widgets/kest_icons.h"
#include "kest_widgets/kest_theme.h"

#include <QPainter>

KestIconButton::KestIconButton(Params params, QWidget *parent) : QToolButton(parent) {
    setObjectName(QStringLiteral("KestIconButton"));
    setFixedSize(36, 36);
    setIconSize(QSize(24, 24));
    setCursor(Qt::PointingHandCursor);
    // The callback is looked up at click time, so one connection serves each later setParams().
    connect(this, &QToolButton::clicked, this, [this] {
        if (m_params.onPressed) m_params.onPressed();
    });
    setParams(std::move(params));
}

void KestIconButton::setParams(Params params) {
    m_params = std::move(params);
    setIcon(KestIcons::icon(m_params.icon, m_params.iconColor, 24));
    setToolTip(m_params.label);
    setAccessibleName(m_params.label);
    update();
}

QColor KestIconButton::fillColor() const {
    QColor c = m_params.color.value_or(KestTheme::accent());
    // Opacity multiplies the colour's own alpha: 0.5 at opacity 0.5 gives 0.25.
    c.setAlphaF(c.alphaF() * m_params.opacity);
    return c;
}

void KestIconButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = fillColor();
    // Disabled wins over pressed, and pressed over hover.
    if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.4);
    else if (isDown()) fill = fill.darker(125);
    else if (underMouse()) fill = fill.lighter(118);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 4, 4);
    const QRect iconRect(QPoint(0, 0), iconSize());
    // QRect centres are whole pixels: 17 for the 36-pixel button, 11 for the 24-pixel icon, so the
    // icon starts at 6 and has 6 pixels on each side.
    icon().paint(&p, QRect(rect().center() - iconRect.center(), iconSize()), Qt::AlignCenter,
                 isEnabled() ? QIcon::Normal : QIcon::Disabled);
}
