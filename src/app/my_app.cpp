#include "my_app.h"

#include "app_routes.h"
#include "global.h"
#include "kest/kest_i18n.h"
#include "kest_widgets/kest_focus_ring.h"
#include "kest_widgets/kest_navigator.h"
#include "kest_widgets/kest_theme.h"
#include "kest_widgets/kest_wheel_guard.h"
#include "screens/main_screen.h"
#include "store/my_store_notifier.h"

#include "kest/kest.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest_widgets/kest_progress.h"

#include <QApplication>
#include <QPointer>
#include <QShortcut>
#include <QCloseEvent>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmapCache>
#include <QLocale>
#include <QScreen>
#include <QSettings>
#include <algorithm>
#include <iterator>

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
    KestFocusRing::install(*qApp);
    global::myStore();

    m_navigator = new KestNavigator(this);
    m_navigator->setRoutes(appRoutes());
    m_navigator->setHome(new MainScreen);
    setCentralWidget(m_navigator);

    auto *quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    quit->setObjectName(QStringLiteral("quitShortcut"));
    quit->setContext(Qt::ApplicationShortcut);
    connect(quit, &QShortcut::activated, this, &QWidget::close);
}

namespace {

// The program's icon, read from its PNG of a size only when a window system asks for that size:
// QIcon::addFile decodes every file at once, about 1 MB and a millisecond of a start on systems that
// show no window icon (Wayland, the tests' offscreen windows). Every mode shows the same picture: the
// icon is only a window's.
class AssetIconEngine : public QIconEngine {
public:
    static constexpr int kSizes[] = {16, 24, 32, 48, 64, 128};

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(fileSize(size), std::min(size.width(), size.height()));
        return {side, side};
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override {
        const int file = fileSize(size);
        QPixmap pm;
        const QString key = QStringLiteral("zel2dali-icon-%1").arg(file);
        if (!QPixmapCache::find(key, &pm)) {
            // Read as the PNG it is: a reader left to detect the format first loads every image
            // format plug-in the system has to ask it (a few milliseconds of a first show on X11).
            QImageReader reader(QStringLiteral(":/assets/icons/zel2dali-%1.png").arg(file), "png");
            reader.setAutoDetectImageFormat(false);
            pm = QPixmap::fromImage(reader.read());
            QPixmapCache::insert(key, pm);
        }
        const QSize wanted = actualSize(size, QIcon::Normal, QIcon::On);
        return pm.size() == wanted ? pm : pm.scaled(wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (const int side : kSizes) sizes << QSize(side, side);
        return sizes;
    }
    QString key() const override { return QStringLiteral("ZelAssetIcon"); }
    QIconEngine *clone() const override { return new AssetIconEngine; }

private:
    // The smallest file at least as large as asked, else the largest.
    static int fileSize(const QSize &size) {
        const int side = std::max(size.width(), size.height());
        for (const int file : kSizes)
            if (file >= side) return file;
        return kSizes[std::size(kSizes) - 1];
    }
};

} // namespace

QIcon MyApp::windowIcon() { return QIcon(new AssetIconEngine); }

void MyApp::closeEvent(QCloseEvent *event) {
    // Gear left initialising, or a gateway left in its update mode, would outlive the window.
    if (!m_quitting && KestProgress::anyShown()) {
        event->ignore();
        if (!m_asking) Kest::detach(quitSafely(), QStringLiteral("quit"));
        return;
    }
    QMainWindow::closeEvent(event);
    if (!event->isAccepted()) return;
    QSettings settings;
    settings.setValue(kGeometryKey, saveGeometry());
}

QCoro::Task<> MyApp::quitSafely() {
    const QPointer<MyApp> self(this);
    m_asking = true;
    const bool sure = co_await KestDlgUtils::confirm(this, global::t("Quit_while_working"));
    if (!self) co_return;
    m_asking = false;
    if (!sure) co_return;
    m_quitting = true;
    KestProgress::askAllToEnd();
    const qint64 start = Kest::nowMs();
    while (KestProgress::anyShown() && Kest::nowMs() - start < kQuitWaitMs) {
        co_await Kest::sleep(50);
        if (!self) co_return;
    }
    if (KestProgress::anyShown()) Kest::logWarning(QStringLiteral("Quit: an operation did not end in time"));
    close();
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
