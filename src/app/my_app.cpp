#include "my_app.h"

#include "app_routes.h"
#include "global.h"
#include "kest_widgets/kest_navigator.h"
#include "kest_widgets/kest_theme.h"
#include "kest_widgets/kest_wheel_guard.h"
#include "screens/main_screen.h"
#include "store/my_store_notifier.h"

#include <QApplication>
#include <QLocale>

MyApp::MyApp(QWidget *parent) : QMainWindow(parent) {
    // Window requests, issued one after the other.
    setWindowTitle(kTitle);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setMinimumSize(700, 600);
    move(0, 0);
    resize(1024, 800);

    // The toolkit's own texts stay US English; every user text comes from the translation tables.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    KestTheme::apply(*qApp);
    KestWheelGuard::install(*qApp);
    global::myStore();

    m_navigator = new KestNavigator(this);
    m_navigator->setRoutes(appRoutes());
    m_navigator->setHome(new MainScreen);
    setCentralWidget(m_navigator);
}
