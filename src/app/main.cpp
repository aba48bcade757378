#include "my_app.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    // The preferences store (gateway list, chosen language) is keyed by these names.
    QApplication::setOrganizationName(QStringLiteral("ZEL"));
    QApplication::setApplicationName(QStringLiteral("ZEL-2-DALI"));
    // The debug hotkey is an application shortcut owned by the main screen; none outlives a run,
    // so there is nothing left from an earlier run to unregister.
    MyApp window;
    window.show();
    return app.exec();
}
