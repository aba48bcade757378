/*
 * Waits as an event filter for the widget's first Show event, then runs the callback from a zero
 * timer.
 */
#include "kest_widgets/kest_first_show.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

KestFirstShow::KestFirstShow(QWidget *widget, std::function<void()> callback)
    : QObject(widget), m_callback(std::move(callback)) {
    widget->installEventFilter(this);
}

KestFirstShow *KestFirstShow::install(QWidget *widget, std::function<void()> callback) {
    return new KestFirstShow(widget, std::move(callback));
}

bool KestFirstShow::eventFilter(QObject *watched, QEvent *event) {
    if (!m_done && event->type() == QEvent::Show) {
        m_done = true;
        // A widget hidden and shown again must not start the callback a second time.
        watched->removeEventFilter(this);
        const QPointer<KestFirstShow> self(this);
        // With this as the timer's context, a widget deleted before the next turn cancels the
        // call.
        QTimer::singleShot(0, this, [self] {
            if (self && self->m_callback) self->m_callback();
        });
    }
    return QObject::eventFilter(watched, event);
}
