#pragma once
// A ring around the control that has the keyboard focus, shown when the focus came from the
// keyboard (Tab, Shift+Tab, a shortcut) and hidden again at the next mouse click. Many of the
// tool's controls paint themselves or are styled flat, so their own focus look is invisible; one
// ring for all of them, installed once on the application, also covers controls created later.
// Text fields keep their own focus look (a thicker line), so they get no ring.
#include <QObject>
#include <QPointer>
#include <QWidget>

class QApplication;

class KestFocusRing : public QObject {
    Q_OBJECT
public:
    static void install(QApplication &app);
    static KestFocusRing *instance();

    // The control the ring is drawn around; null while no ring shows.
    QWidget *target() const;
    // The ring itself (a sibling drawn over the control); null while no ring shows.
    QWidget *ring() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
    void follow(QWidget *widget);
    void place();
    void drop();

    QPointer<QWidget> m_target;
    // Lives among the control's siblings, so it scrolls and clips with it; made anew when a
    // screen that held it is gone.
    QPointer<QWidget> m_ring;
};
