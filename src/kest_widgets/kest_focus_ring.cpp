/*
 * Watches the events of the whole application through one filter and moves a single ring widget
 * from control to control. A keyboard focus leads to follow(), which puts the ring among the
 * control's siblings; moves and resizes of the control lead to place(); losing focus, hiding or a
 * mouse press leads to drop(). The filter returns false throughout, so it never swallows an event.
 */
#include "kest_widgets/kest_focus_ring.h"

#include "kest_widgets/kest_theme.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

constexpr int kGap = 3;  // pixels between the control and the ring's outer edge

class Ring : public QWidget {
public:
    explicit Ring(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("KestFocusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(KestTheme::focusRing(), 2));
        p.setBrush(Qt::NoBrush);
        // The pen is 2 pixels wide and centred on its line, so an inset of 1 keeps the stroke from
        // being clipped at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    }
};

bool hasOwnFocusLook(const QWidget *w) {
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
           qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QTextEdit *>(w);
}

bool fromKeyboard(Qt::FocusReason reason) {
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

QPointer<KestFocusRing> g_instance;

} // namespace

void KestFocusRing::install(QApplication &app) {
    if (g_instance) return;
    g_instance = new KestFocusRing(&app);
    app.installEventFilter(g_instance);
}

KestFocusRing *KestFocusRing::instance() { return g_instance; }

// isVisible() is also false when a parent is hidden, so this can be null while m_target is still
// set.
QWidget *KestFocusRing::target() const { return m_ring && m_ring->isVisible() ? m_target.data() : nullptr; }

QWidget *KestFocusRing::ring() const { return target() ? m_ring.data() : nullptr; }

bool KestFocusRing::eventFilter(QObject *watched, QEvent *event) {
    // Filters on the application also see objects that are not widgets; leaving them out here is
    // what allows the static_cast below.
    if (!watched->isWidgetType() || watched == m_ring) return false;
    switch (event->type()) {
    case QEvent::FocusIn: {
        auto *w = static_cast<QWidget *>(watched);
        if (fromKeyboard(static_cast<QFocusEvent *>(event)->reason()) && !hasOwnFocusLook(w) && !w->isWindow())
            follow(w);
        else
            drop();
        break;
    }
    case QEvent::FocusOut:
    case QEvent::Hide:
        if (watched == m_target) drop();
        break;
    case QEvent::MouseButtonPress:
        drop();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        if (watched == m_target) place();
        break;
    default:
        break;
    }
    return false;
}

void KestFocusRing::follow(QWidget *widget) {
    m_target = widget;
    QWidget *parent = widget->parentWidget();
    // The ring dies with the parent that held it, and the QPointer then reads null.
    if (!m_ring)
        m_ring = new Ring(parent);
    else if (m_ring->parentWidget() != parent)
        m_ring->setParent(parent);
    place();
    // setParent() hides a widget, so show() has to come after it; raise() then puts the ring above
    // siblings added later.
    m_ring->show();
    m_ring->raise();
}

void KestFocusRing::place() {
    // Control and ring share a parent, hence the same coordinates: a 100 x 30 control at (10, 10)
    // gets a 106 x 36 ring at (7, 7).
    if (m_ring && m_target) m_ring->setGeometry(m_target->geometry().adjusted(-kGap, -kGap, kGap, kGap));
}

void KestFocusRing::drop() {
    m_target = nullptr;
    if (m_ring) m_ring->hide();
}
