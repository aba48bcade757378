/*
 * Wraps a push button in a wider, transparent host and places it by hand, centred, at a share of
 * the window's width. The host watches its window through an event filter, and its own parent
 * changes, shows and resizes through event(); both lead to followWindow(), which finds the current
 * window again and recomputes the geometry. setParams() goes the same way, so new factors and
 * margins take effect at once.
 */
#include "kest_widgets/kest_button.h"

#include "kest_widgets/kest_shadow.h"
#include "kest_widgets/kest_theme.h"

#include <QEvent>
#include <algorithm>
#include <QPushButton>

KestButton::KestButton(Params params, QWidget *parent) : QWidget(parent), m_button(new QPushButton(this)) {
    setObjectName(QStringLiteral("KestButton"));
    m_button->setObjectName(QStringLiteral("KestButtonButton"));
    m_button->setCursor(Qt::PointingHandCursor);
    KestTheme::setRole(m_button, "raised");
    KestShadow::attach(m_button, {.blurRadius = 6, .offset = QPointF(0, 2), .color = KestTheme::shadow(70), .cornerRadius = 4});
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_params.onPressed) m_params.onPressed();
    });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setParams(std::move(params));
}

KestButton::KestButton(const QString &text, std::function<void()> onPressed, QWidget *parent)
    : KestButton(Params{text, std::move(onPressed)}, parent) {}

void KestButton::setParams(Params params) {
    m_params = std::move(params);
    m_button->setText(m_params.text);
    // With the defaults this is 35 + 2 * 4 = 43: the margin is part of the host's height.
    setFixedHeight(m_params.height + 2 * m_params.margin);
    updateGeometry();
    followWindow();
}

QSize KestButton::sizeHint() const {
    // In a window 500 wide the default factor gives 400, plus 8 of margin. The 200 is used while
    // no window is known or the button is itself the window.
    const int w = m_window && m_window != this ? int(m_window->width() * m_params.widthFactor) : 200;
    return {w + 2 * m_params.margin, m_params.height + 2 * m_params.margin};
}

// A minimum width of 0 lets a layout squeeze the host, so it does not stop the window from getting
// narrower.
QSize KestButton::minimumSizeHint() const { return {0, m_params.height + 2 * m_params.margin}; }

bool KestButton::event(QEvent *event) {
    // Show is handled as well because a move of some ancestor to another window sends this widget
    // no ParentChange.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show || event->type() == QEvent::Resize)
        followWindow();
    return QWidget::event(event);
}

bool KestButton::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window && event->type() == QEvent::Resize) followWindow();
    return QWidget::eventFilter(watched, event);
}

void KestButton::followWindow() {
    QWidget *w = window();
    if (w != m_window) {
        // The filter has to leave the old window first, or its resizes would still arrive here.
        // The QPointer turns null if that window is already gone.
        if (m_window) m_window->removeEventFilter(this);
        m_window = w;
        if (m_window && m_window != this) m_window->installEventFilter(this);
    }
    // Placed by hand rather than by a layout: a button whose width is fixed from the window's
    // would otherwise hold the window at its old width when the user makes it narrower.
    const int wanted = (m_window && m_window != this) ? int(m_window->width() * m_params.widthFactor) : width();
    // Example: 400 wanted in a host 300 wide with margin 4 is cut to 292 and placed at x = 4. The
    // inner max keeps the upper bound from going below zero, which std::clamp requires.
    const int bw = std::clamp(wanted, 0, std::max(0, width() - 2 * m_params.margin));
    m_button->setGeometry((width() - bw) / 2, m_params.margin, bw, m_params.height);
}
