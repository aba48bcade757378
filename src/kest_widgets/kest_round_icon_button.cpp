/*
 * Paints the whole button itself: shadow layers first, then a disc whose colour follows the
 * button's state, then the icon. A click runs the callback given at construction, unless that is
 * empty.
 */
#include "kest_widgets/kest_round_icon_button.h"

#include "kest_widgets/kest_icons.h"
#include "kest_widgets/kest_theme.h"

#include <QPainter>

KestRoundIconButton::KestRoundIconButton(const QString &icon, std::function<void()> onPressed, QWidget *parent)
    : QToolButton(parent), m_onPressed(std::move(onPressed)) {
    setObjectName(QStringLiteral("KestRoundIconButton"));
    setFixedSize(48, 48);
    setIconSize(QSize(24, 24));
    setIcon(KestIcons::icon(icon, KestTheme::accentText(), 24));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QToolButton::clicked, this, [this] {
        if (m_onPressed) m_onPressed();
    });
}

void KestRoundIconButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // In the 48 by 48 button this is a 40 by 40 disc centred at (24, 23), which leaves more room
    // below for the shadow.
    const QRectF disc = QRectF(rect()).adjusted(4, 3, -4, -5);
    // A soft shadow under the disc makes it read as raised.
    for (int i = 3; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(KestTheme::shadow(16));
        p.drawEllipse(disc.translated(0, 1.2 * i).adjusted(-i * 0.6, -i * 0.6, i * 0.6, i * 0.6));
    }
    QColor fill = KestTheme::accent();
    // Disabled wins over pressed, and pressed over hovered.
    if (!isEnabled()) fill = KestTheme::disabledFill();
    else if (isDown()) fill = fill.darker(125);
    else if (underMouse()) fill = fill.lighter(118);
    p.setBrush(fill);
    p.drawEllipse(disc);
    const QSize s = iconSize();
    icon().paint(&p, QRect(disc.center().toPoint() - QPoint(s.width() / 2, s.height() / 2), s));
}
