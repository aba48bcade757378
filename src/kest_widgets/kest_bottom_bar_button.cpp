/*
 * Wires its click once, to a handler that looks up the stored callback at the time of the tap.
 * Icon, text and callback can therefore be swapped together through setParams() at any later time
 * without reconnecting.
 */
#include "kest_widgets/kest_bottom_bar_button.h"

#include "kest_widgets/kest_theme.h"

#include "kest_widgets/kest_icons.h"

KestBottomBarButton::KestBottomBarButton(const QString &icon, const QString &text, std::function<void()> onTap,
                                         QWidget *parent)
    : QToolButton(parent) {
    setObjectName(QStringLiteral("KestBottomBarButton"));
    setFixedSize(100, 50);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(22, 22));
    setCursor(Qt::PointingHandCursor);
    setAutoRaise(true);
    KestTheme::setRole(this, "bottomBarButton");
    connect(this, &QToolButton::clicked, this, [this] {
        // An empty callback is allowed and makes the tap do nothing.
        if (m_onTap) m_onTap();
    });
    setParams(icon, text, std::move(onTap));
}

void KestBottomBarButton::setParams(const QString &icon, const QString &text, std::function<void()> onTap) {
    setIcon(KestIcons::icon(icon, KestTheme::accentText(), 22));
    setText(text);
    m_onTap = std::move(onTap);
}
