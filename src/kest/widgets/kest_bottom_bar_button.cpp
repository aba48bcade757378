/*
 * Sets up a flat tool button of fixed size with a white icon above its text, and runs a
 * replaceable callback on click. The constructor does the fixed styling once and leaves icon, text
 * and callback to setParams, which can be called again later.
 */
#include "kest/widgets/kest_bottom_bar_button.h"

#include "kest/widgets/kest_icons.h"

KestBottomBarButton::KestBottomBarButton(const QString &icon, const QString &text, std::function<void()> onTap,
                                         QWidget *parent)
    : QToolButton(parent) {
    setObjectName(QStringLiteral("KestBottomBarButton"));
    setFixedSize(100, 50);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(22, 22));
    setCursor(Qt::PointingHandCursor);
    setAutoRaise(true);
    setStyleSheet(QStringLiteral(
        "QToolButton { color: white; border: none; border-radius: 6px; background: transparent;"
        " font-size: 12px; padding-top: 3px; }"
        "QToolButton:hover { background: rgba(255,255,255,0.10); }"
        "QToolButton:pressed { background: rgba(255,255,255,0.20); }"
        "QToolButton:disabled { color: rgba(255,255,255,0.4); }"));
    // The lambda looks up m_onTap at click time, so a new callback needs no reconnect and an empty
    // one makes the click do nothing.
    connect(this, &QToolButton::clicked, this, [this] {
        if (m_onTap) m_onTap();
    });
    setParams(icon, text, std::move(onTap));
}

void KestBottomBarButton::setParams(const QString &icon, const QString &text, std::function<void()> onTap) {
    setIcon(KestIcons::icon(icon, Qt::white, 22));
    setText(text);
    m_onTap = std::move(onTap);
}
