#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QLabel placeholder(QStringLiteral("ZEL-2-DALI"));
    placeholder.setWindowTitle(QStringLiteral("ZEL-2-DALI"));
    placeholder.resize(1024, 800);
    placeholder.show();
    return app.exec();
}
