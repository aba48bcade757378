// The bus monitor during a control gear search against an emulated gateway, saved as a picture:
//   zel2dali-monitor-shot --locale en --out docs/screenshots/monitor-en.png
// The search uses the general step, so the picture shows the IEC 62386 frames one by one; the
// shot is taken shortly after the first gear got its short address, scrolled up to where it did. Runs only inside the private
// network namespace (scripts/netns.sh), under an X display (Xvfb) or offscreen.
#include "global.h"
#include "kest/kest.h"
#include "kest/kest_i18n.h"
#include "kest/kest_udp_dali.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest_widgets/kest_theme.h"
#include "my_app.h"
#include "screens/bus_monitor/bus_monitor_model.h"
#include "screens/bus_monitor/bus_monitor_window.h"
#include "sim/dali_line.h"
#include "sim/gw_sim.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>

namespace {

QCoro::Task<> search(bool *firstFound) {
    try {
        const KestUdpDali::ProgressCallback onProgress = [firstFound](const QList<ControlGear> &) { *firstFound = true; };
        auto searching = global::udp().searchControlGearList(0, onProgress, false, true, false);
        co_await searching;
    } catch (const std::exception &e) {
        qWarning("search: %s", e.what());
    }
}

QCoro::Task<> run(MyApp *main, QString locale, QString out, int width, int height) {
    while (!global::udp().isInited || !KestDlgUtils::translator) co_await Kest::sleep(50);
    co_await global::i18n().setLocale(locale);
    global::udp().defaultTargetIp = QStringLiteral("127.0.0.2");
    main->hide();
    BusMonitorWindow *monitor = BusMonitorWindow::open();
    monitor->move(0, 0);
    monitor->resize(width, height);
    monitor->table()->horizontalHeader()->resizeSection(BusMonitorModel::bytesColumn, 230);
    bool firstFound = false;
    search(&firstFound);
    while (!firstFound) co_await Kest::sleep(100);
    co_await Kest::sleep(2500);
    monitor->model()->flush();
    co_await Kest::sleep(300);  // the view lays the new rows out first
    // Scrolled up to the first gear's programming, as a user reading back would be.
    BusMonitorModel *model = monitor->model();
    for (int i = 0; i < model->rowCount(); ++i) {
        if (model->row(i).meaning.contains(QLatin1String("PROGRAM SHORT ADDRESS"))) {
            const QModelIndex at = monitor->shown()->mapFromSource(model->index(std::max(0, i - 4), 0));
            monitor->table()->scrollTo(at, QAbstractItemView::PositionAtTop);
            break;
        }
    }
    co_await Kest::sleep(300);
    if (!out.isEmpty()) {
        monitor->grab().save(out);
        QApplication::exit(0);
    }
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QTemporaryDir home;  // the search log lands here, not in the user's documents
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_DOCUMENTS_DIR");
    QStandardPaths::setTestModeEnabled(true);
    QApplication::setApplicationName(QStringLiteral("zel2dali-monitor-shot"));
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("locale"), QStringLiteral("en, cht or chs"), QStringLiteral("code"), QStringLiteral("en")});
    parser.addOption({QStringLiteral("width"), QStringLiteral("window width"), QStringLiteral("px"), QStringLiteral("1100")});
    parser.addOption({QStringLiteral("height"), QStringLiteral("window height"), QStringLiteral("px"), QStringLiteral("620")});
    parser.addOption({QStringLiteral("out"), QStringLiteral("PNG file to save, then quit"), QStringLiteral("file")});
    parser.process(app);

    KestTheme::apply(app);
    gwsim::GwSimConfig cfg;
    cfg.ip = QStringLiteral("127.0.0.2");
    cfg.listenBroadcast = false;
    cfg.dali.gear[0].clear();
    cfg.dali.gear[1].clear();
    for (const auto &[random, types] : QList<QPair<qint64, QList<int>>>{{0x2B1C0DLL, {}}, {0x6E4F31LL, {8}}, {0xB07A55LL, {}}}) {
        gwsim::DaliSide::GearSpec g;
        g.randomAddress = random;
        g.deviceTypes = types;
        cfg.dali.gear[0] << g;
    }
    cfg.dali.keepRandomAddresses = true;
    gwsim::GwSim gw(cfg);
    if (const QString error = gw.start(); !error.isEmpty()) {
        qCritical("emulator: %s", qPrintable(error));
        return 1;
    }
    MyApp window;
    window.show();
    auto task = run(&window, parser.value(QStringLiteral("locale")), parser.value(QStringLiteral("out")),
                    parser.value(QStringLiteral("width")).toInt(), parser.value(QStringLiteral("height")).toInt());
    return app.exec();
}
