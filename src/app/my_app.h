#pragma once
// The root of the user interface: the one window with its navigation stack, the main screen at
// the bottom and the named routes on top. The window opens where the user last left it.
#include <QList>
#include <QMainWindow>
#include <QRect>

class KestNavigator;

class MyApp : public QMainWindow {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("ZEL-2-DALI");
    // Preferences entry of the window's size, place and maximised state (saveGeometry()).
    static inline const QString kGeometryKey = QStringLiteral("@window_geometry");

    explicit MyApp(QWidget *parent = nullptr);
    KestNavigator *navigator() const { return m_navigator; }

    // The window moved, and shrunk when larger, until it lies inside the available area of the
    // screen it overlaps most (the primary one's when it overlaps none).
    static QRect fitOnScreens(const QRect &window, const QList<QRect> &available, const QRect &primary);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void restorePlace();

    KestNavigator *m_navigator = nullptr;
};
