#include "my_app.h"

#include "app_routes.h"
#include "global.h"
#include "kest/kest_i18n.h"
#include "kest_widgets/kest_navigator.h"
#include "kest_widgets/kest_theme.h"
#include "kest_widgets/kest_wheel_guard.h"
#include "screens/main_screen.h"
#include "store/my_store_notifier.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLocale>
#include <QScreen>
#include <QSettings>

MyApp::MyApp(QWidget *parent) : QMainWindow(parent) {
    // Window requests, issued one after the other.
    setWindowTitle(kTitle);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setMinimumSize(700, 600);
    move(0, 0);
    resize(1024, 800);
    restorePlace();

    // Number and date formats stay US English; the texts come from the translation tables, and
    // Qt's own dialogs follow the chosen language through Qt's translations.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    global::i18n().setQtTranslationsEnabled(true);
    KestTheme::apply(*qApp);
    KestWheelGuard::install(*qApp);
    global::myStore();

    m_navigator = new KestNavigator(this);
    m_navigator->setRoutes(appRoutes());
    m_navigator->setHome(new MainScreen);
    setCentralWidget(m_navigator);
}

void MyApp::closeEvent(QCloseEvent *event) {
    QMainWindow::closeEvent(event);
    if (!event->isAccepted()) return;
    QSettings settings;
    settings.setValue(kGeometryKey, saveGeometry());
}

void MyApp::restorePlace() {
    const QByteArray saved = QSettings().value(kGeometryKey).toByteArray();
    if (saved.isEmpty() || !restoreGeometry(saved)) return;
    // restoreGeometry() rescues only a lost window (a screen that is gone: the primary one; a
    // title bar off the screen); a window hanging over a screen's edge it leaves there. A
    // maximised window is fitted to its screen by the window manager.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary) return;
    QList<QRect> available;
    for (const QScreen *screen : QGuiApplication::screens())
        available << screen->availableGeometry();
    const QRect placed = fitOnScreens(geometry(), available, primary->availableGeometry());
    if (placed != geometry()) setGeometry(placed);
}

QRect MyApp::fitOnScreens(const QRect &window, const QList<QRect> &available, const QRect &primary) {
    QRect screen;
    qint64 most = 0;
    for (const QRect &area : available) {
        const QRect common = area.intersected(window);
        const qint64 size = qint64(common.width()) * common.height();
        if (size > most) {
            most = size;
            screen = area;
        }
    }
    if (screen.isNull()) screen = primary;
    QRect r(window.topLeft(), window.size().boundedTo(screen.size()));
    r.moveTo(qBound(screen.left(), r.left(), screen.right() - r.width() + 1),
             qBound(screen.top(), r.top(), screen.bottom() - r.height() + 1));
    return r;
}
