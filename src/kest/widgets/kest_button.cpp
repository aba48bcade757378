/*
 * Wraps a push button whose width is a fraction of the top-level window's width. An event filter
 * on that window reports its resizes, and followWindow sets the width again then, and also after a
 * parameter change, a new parent or a show.
 */
#include "kest/widgets/kest_button.h"

#include "kest/widgets/kest_theme.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPushButton>

KestButton::KestButton(Params params, QWidget *parent) : QWidget(parent), m_button(new QPushButton(this)) {
    setObjectName(QStringLiteral("KestButton"));
    m_button->setObjectName(QStringLiteral("KestButtonButton"));
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setStyleSheet(QStringLiteral(
        "QPushButton { background: %1; color: white; border: none; border-radius: 4px; font-size: 14px;"
        " font-weight: 600; padding: 0 12px; }"
        "QPushButton:hover { background: #555555; }"
        "QPushButton:pressed { background: #303030; }"
        "QPushButton:disabled { background: #BDBDBD; color: #F5F5F5; }")
                                .arg(KestTheme::accent().name()));
    auto *shadow = new QGraphicsDropShadowEffect(m_button);
    shadow->setBlurRadius(6);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 70));
    m_button->setGraphicsEffect(shadow);
    auto *row = new QHBoxLayout(this);
    row->addWidget(m_button, 0, Qt::AlignHCenter);
    // The callback is read from m_params on each click, so setParams can replace it without
    // reconnecting.
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_params.onPressed) m_params.onPressed();
    });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // This must come after the row layout exists, because setParams sets the margins through
    // layout().
    setParams(std::move(params));
}

KestButton::KestButton(const QString &text, std::function<void()> onPressed, QWidget *parent)
    : KestButton(Params{text, std::move(onPressed)}, parent) {}

void KestButton::setParams(Params params) {
    m_params = std::move(params);
    m_button->setText(m_params.text);
    m_button->setFixedHeight(m_params.height);
    layout()->setContentsMargins(m_params.margin, m_params.margin, m_params.margin, m_params.margin);
    followWindow();
}

bool KestButton::event(QEvent *event) {
    // The constructor may run before the button has its final window, so the window is looked up
    // again at these moments.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) followWindow();
    return QWidget::event(event);
}

bool KestButton::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window && event->type() == QEvent::Resize) followWindow();
    return QWidget::eventFilter(watched, event);
}

void KestButton::followWindow() {
    QWidget *w = window();
    if (w != m_window) {
        // The filter leaves the old window first; otherwise that window's resizes would keep
        // arriving here.
        if (m_window) m_window->removeEventFilter(this);
        m_window = w;
        if (m_window && m_window != this) m_window->installEventFilter(this);
    }
    // A button that is its own window has nothing to measure against and keeps its width.
    if (!m_window || m_window == this) return;
    // A window 800 wide with a factor of 0.5 gives a button 400 wide.
    const int width = int(m_window->width() * m_params.widthFactor);
    m_button->setFixedWidth(std::max(0, width));
    // The row never asks for more than the button and its margin; a narrower parent lets the
    // layout squeeze it rather than grow the window.
    setMinimumWidth(0);
}
