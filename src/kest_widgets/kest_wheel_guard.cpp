#include "kest_widgets/kest_wheel_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>

namespace {

bool isGuarded(const QObject *o) {
    if (qobject_cast<const QScrollBar *>(o)) return false;
    return qobject_cast<const QComboBox *>(o) || qobject_cast<const QAbstractSlider *>(o) ||
           qobject_cast<const QAbstractSpinBox *>(o);
}

} // namespace

void KestWheelGuard::install(QApplication &app) {
    if (app.findChild<KestWheelGuard *>(QString(), Qt::FindDirectChildrenOnly)) return;
    app.installEventFilter(new KestWheelGuard(&app));
}

bool KestWheelGuard::takesWheel(const QWidget *widget) { return !isGuarded(widget) || widget->hasFocus(); }

bool KestWheelGuard::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::Polish:
        // A wheel over a control that takes focus by the wheel would first give it the focus and
        // then change it: such controls take it by click and tab only.
        if (isGuarded(watched)) {
            auto *w = static_cast<QWidget *>(watched);
            if ((w->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) w->setFocusPolicy(Qt::StrongFocus);
        }
        break;
    case QEvent::Wheel:
        if (isGuarded(watched) && !static_cast<QWidget *>(watched)->hasFocus()) {
            // Ignored and not delivered: the application hands the wheel on to the parents, and
            // the scroll area around the page scrolls.
            event->ignore();
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}
