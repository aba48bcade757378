#pragma once
// The root of the user interface: the one window with its navigation stack, the main screen at
// the bottom and the named routes on top. The window opens where the user last left it.
#include <QList>
#include <QCoroTask>
#include <QIcon>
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
    // The program's icon for its windows, 16 to 128 pixels, each size read when first asked for. No
    // larger: an X11 window carries every size in a property the first time it is shown, and the
    // 256-pixel one alone cost about 8 ms of that first show; docks and launchers take the large
    // sizes from the installed icon theme.
    static QIcon windowIcon();
    KestNavigator *navigator() const { return m_navigator; }

    // The window moved, and shrunk when larger, until it lies inside the available area of the
    // screen it overlaps most (the primary one's when it overlaps none).
    static QRect fitOnScreens(const QRect &window, const QList<QRect> &available, const QRect &primary);

    // The longest a quit waits for the running operations to end the safe way (scaled time).
    static constexpr int kQuitWaitMs = 30000;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void restorePlace();
    // Asks whether to quit while work on a gateway is under way; if so, has every operation end
    // the safe way, waits for them, then closes.
    QCoro::Task<> quitSafely();
    bool m_asking = false;
    bool m_quitting = false;

    KestNavigator *m_navigator = nullptr;
};
