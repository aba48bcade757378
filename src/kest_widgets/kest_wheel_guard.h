#pragma once
// The mouse wheel changes a drop-down, a slider or a spin box only when that control has the
// keyboard focus (the user clicked or tabbed into it); over any other one it scrolls the page, as
// if the control were not there. One filter on the application does it for every such control,
// also those created later.
#include <QObject>

class QApplication;

class KestWheelGuard : public QObject {
    Q_OBJECT
public:
    static void install(QApplication &app);

    // Whether the wheel would change `widget` now.
    static bool takesWheel(const QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
