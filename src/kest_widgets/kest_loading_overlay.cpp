/*
 * Blocks a window while work runs by covering it with a child widget and filtering the
 * application's events. The constructor sizes, shows and focuses the overlay; setContent() and
 * setAction() then fill the box and centre it, and the circle either loops its animation or draws
 * a fixed arc. release() takes back the filters and the focus once, whether reached through
 * dismiss() or the destructor.
 */
#include "kest_widgets/kest_loading_overlay.h"

#include "kest_widgets/kest_shadow.h"
#include "kest_widgets/kest_theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

KestProgressCircle::KestProgressCircle(QWidget *parent) : QWidget(parent), m_spin(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("loadingIndicator"));
    setFixedSize(sizeHint());
    // It paints the box's white itself: a turn repaints this square alone, not the screen under the veil.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(1.0);
    m_spin->setDuration(1400);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_phase = v.toReal();
        update();
    });
    m_spin->start();
}

// Values out of range are clamped, so 150 shows as 100. A known value stops the animation and its
// repaints; none starts it again, but leaves a turn already running undisturbed.
void KestProgressCircle::setProgress(std::optional<int> progress) {
    if (progress) progress = std::clamp(*progress, 0, 100);
    m_progress = progress;
    if (m_progress)
        m_spin->stop();
    else if (m_spin->state() != QAbstractAnimation::Running)
        m_spin->start();
    update();
}

void KestProgressCircle::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), KestTheme::cardColor());
    p.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = 4;
    const QRectF r = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    QColor track = KestTheme::accent();
    track.setAlpha(40);
    p.setPen(QPen(track, stroke));
    p.drawEllipse(r);
    p.setPen(QPen(KestTheme::accent(), stroke, Qt::SolidLine, Qt::RoundCap));
    // drawArc() counts in sixteenths of a degree and a negative span runs clockwise: 25 gives
    // -1440, a quarter circle. At 0 only the track is drawn.
    if (m_progress) {
        // From twelve o'clock, clockwise.
        const int span = -int(360 * 16 * (*m_progress) / 100.0);
        if (span != 0) p.drawArc(r, 90 * 16, span);
    } else {
        // An arc that grows and shrinks while it turns.
        const qreal grow = 0.5 - 0.5 * std::cos(m_phase * 2 * M_PI);
        // The span is 40 degrees at phase 0, 260 at phase 0.5 and 40 again at phase 1, while the
        // start moves by 720 degrees, two whole rounds. Both ends of the loop draw the same arc,
        // so the restart does not show.
        const int span = int((40 + 220 * grow) * 16);
        const int start = int((90 - m_phase * 720) * 16);
        p.drawArc(r, start, -span);
    }
}

KestLoadingOverlay::KestLoadingOverlay(QWidget *window) : QWidget(window) {
    setObjectName(QStringLiteral("KestLoadingOverlay"));
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);

    m_box = new QWidget(this);
    m_box->setObjectName(QStringLiteral("loadingBox"));
    m_box->setAttribute(Qt::WA_StyledBackground);
    KestShadow::attach(m_box, {.blurRadius = 24, .offset = QPointF(0, 4), .color = KestTheme::shadow(90), .cornerRadius = 8});
    auto *col = new QVBoxLayout(m_box);
    col->setContentsMargins(32, 28, 32, 28);
    col->setSpacing(24);
    m_circle = new KestProgressCircle(m_box);
    col->addWidget(m_circle, 0, Qt::AlignHCenter);
    m_label = new QLabel(m_box);
    m_label->setObjectName(QStringLiteral("loadingMessage"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    m_label->setTextFormat(Qt::PlainText);
    KestTheme::setRole(m_label, "body");
    col->addWidget(m_label);
    m_action = new QPushButton(m_box);
    m_action->setObjectName(QStringLiteral("loadingAction"));
    KestTheme::setRole(m_action, "plain");
    m_action->setCursor(Qt::PointingHandCursor);
    m_action->hide();
    connect(m_action, &QPushButton::clicked, this, [this] {
        if (m_onAction) m_onAction();
    });
    col->addWidget(m_action, 0, Qt::AlignHCenter);

    setGeometry(window->rect());
    window->installEventFilter(this);
    // Keys and clicks meant for the window behind are swallowed while the overlay is up.
    qApp->installEventFilter(this);
    // Read before setFocus() below moves the focus; the QPointer turns null if that widget is
    // deleted meanwhile.
    m_previousFocus = QApplication::focusWidget();
    raise();
    show();
    setFocus();
}

KestLoadingOverlay::~KestLoadingOverlay() { release(); }

// Needs the parent still set to remove the window's filter, so dismiss() calls it before
// setParent(nullptr). The flag makes the destructor's later call do nothing.
void KestLoadingOverlay::release() {
    if (m_released) return;
    m_released = true;
    qApp->removeEventFilter(this);
    if (parentWidget()) parentWidget()->removeEventFilter(this);
    if (m_previousFocus) m_previousFocus->setFocus();
}

void KestLoadingOverlay::dismiss() {
    release();
    hide();
    setParent(nullptr);
    deleteLater();
}

void KestLoadingOverlay::setContent(const QString &msg, std::optional<int> progress) {
    m_circle->setProgress(progress);
    m_label->setText(msg);
    m_label->setVisible(!msg.isEmpty());
    m_box->setMinimumWidth(msg.isEmpty() ? 0 : 220);
    // Two thirds of the overlay's width, but no less than the 220 minimum: 600 wide gives 400,
    // while 300 wide gives 220 rather than 200.
    m_box->setMaximumWidth(std::max(220, width() * 2 / 3));
    m_box->adjustSize();
    m_box->move((width() - m_box->width()) / 2, (height() - m_box->height()) / 2);
    raise();
}

void KestLoadingOverlay::setAction(const QString &text, std::function<void()> onPressed, bool enabled) {
    m_onAction = std::move(onPressed);
    m_action->setText(text);
    m_action->setVisible(!text.isEmpty());
    m_action->setEnabled(enabled);
    // Showing or hiding the button changes the box's height, so it is measured and centred again.
    m_box->adjustSize();
    m_box->move((width() - m_box->width()) / 2, (height() - m_box->height()) / 2);
}

QString KestLoadingOverlay::message() const { return m_label->text(); }

std::optional<int> KestLoadingOverlay::progress() const { return m_circle->progress(); }

void KestLoadingOverlay::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), KestTheme::shadow(100));
}

// Accepted so that a key the overlay has no use for does not travel on to its parent, the window.
void KestLoadingOverlay::keyPressEvent(QKeyEvent *event) { event->accept(); }

bool KestLoadingOverlay::eventFilter(QObject *watched, QEvent *event) {
    // No layout manages the overlay, so it follows the window's size here; returning false lets
    // the window handle its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        m_box->move((width() - m_box->width()) / 2, (height() - m_box->height()) / 2);
        return false;
    }
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel: {
        auto *w = qobject_cast<QWidget *>(watched);
        // Events for the overlay and its children pass, or its button could not be pressed. So do
        // those of other top-level windows, such as a dialog.
        if (!w || w->window() != window() || w == this || isAncestorOf(w)) return false;
        // Ctrl+Q still reaches the window: quitting asks, then ends the work the safe way.
        if (auto *key = dynamic_cast<QKeyEvent *>(event);
            key && key->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Q))
            return false;
        // An accepted ShortcutOverride tells Qt that the key is taken, so it does not go on to
        // trigger a shortcut.
        event->accept();
        return true;
    }
    default:
        return false;
    }
}
