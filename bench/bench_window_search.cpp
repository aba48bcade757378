// A new installation search of 64 gear from the device list in the window, beside the same search
// from the command-line program, against one in-process emulated gateway at the same time scale.
// Both run as child processes of this one (the window on the offscreen platform), one after the
// other, so neither counts the emulator's work nor the other's. The gear keep their random
// addresses, so both searches put the same frames on the bus. Shown: the time from the first to
// the last frame of the search on the bus (the floor is the command line's), the window's CPU
// during its search, and its resident memory before the search, after it, and after leaving the
// screen. Run it inside the private network namespace (scripts/netns.sh).
//   bench_window_search [--gear N] [--scale S]     (defaults: 64 gear, tool time scale 0.25)
#include "bench_measure.h"
#include "device_list_support.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace {

using bench::rssKiB;
using bench::cpuSeconds;

const QString kGwIp = QStringLiteral("127.0.8.6");

void say(const QByteArray &line) {
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The window: the device list read, then a search as a user starts it, then back to the main screen.
int runWindow(double scale, int gear) {
    using screentest::Rig;
    screentest::initProgram();
    Kest::setTimeScale(scale);
    global::udp().defaultTargetIp = kGwIp;
    MyApp app;
    app.show();
    if (!testsupport::waitUntil([] { return global::udp().isInited && KestDlgUtils::translator; }, 10000)) return 2;
    global::udp().defaultTargetIp = kGwIp;
    auto *screen = new DeviceListScreen;
    auto pushing = app.navigator()->push(screen);
    testsupport::waitUntil([screen] { return screen->isVisible(); }, 5000);
    testsupport::waitUntil([&app] { return !app.findChildren<KestLoadingOverlay *>().isEmpty(); }, 1000);
    testsupport::waitUntil([&app] { return app.findChildren<KestLoadingOverlay *>().isEmpty(); }, 10000);
    QTest::qWait(500);
    say("rssBefore " + QByteArray::number(qint64(rssKiB())));
    if (!screentest::startSearch(screen, false)) return 3;
    const double cpuStart = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    const QString found = global::t(QStringLiteral("Found_")) + QString::number(gear);
    // Looked for four times a second, so that the looking costs the window nothing to speak of.
    {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, &found] {
            if (Rig::dialogText().contains(found)) loop.quit();
        });
        poll.start(250);
        loop.exec();
    }
    const double cpu = cpuSeconds() - cpuStart;
    const qint64 ms = wall.elapsed();
    say("cpuMs " + QByteArray::number(cpu * 1000.0, 'f', 1));
    say("wallMs " + QByteArray::number(ms));
    say("rssAfter " + QByteArray::number(qint64(rssKiB())));
    Rig::answer(true);
    app.navigator()->popToFirst();
    QTest::qWait(2000);
    say("rssLeft " + QByteArray::number(qint64(rssKiB())));
    return 0;
}

struct Child {
    int exitCode = -1;
    double wallMs = -1;
    QMap<QByteArray, double> figures;
};

Child runChild(const QString &program, const QStringList &args, double scale) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZEL_TIME_SCALE"), QString::number(scale));
    p.setProcessEnvironment(env);
    Child out;
    QObject::connect(&p, &QProcess::readyReadStandardOutput, &p, [&p, &out] {
        while (p.canReadLine()) {
            const QList<QByteArray> parts = p.readLine().trimmed().split(' ');
            if (parts.size() == 2) {
                bool ok = false;
                const double v = parts[1].toDouble(&ok);
                if (ok) out.figures[parts[0]] = v;
            }
        }
    });
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForStarted(10000)) return out;
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    loop.exec();
    out.wallMs = t.nsecsElapsed() / 1e6;
    out.exitCode = p.exitCode();
    return out;
}

// First to last frame of the search on the line.
double busMs(gwsim::GwSim &gw) {
    const auto &record = gw.dali().line(0).record();
    if (record.size() < 2) return -1;
    return double(record.last().timeMs - record.first().timeMs);
}

} // namespace

int main(int argc, char **argv) {
    double scale = 0.25;
    int gear = 64;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--scale") scale = QByteArray(argv[i + 1]).toDouble();
        if (QByteArray(argv[i]) == "--gear") gear = std::clamp(QByteArray(argv[i + 1]).toInt(), 1, 64);
    }
    if (argc >= 4 && QByteArray(argv[1]) == "--window") {
        QApplication app(argc, argv);
        QTemporaryDir home;
        if (!testsupport::useTemporaryHome(home)) return 2;
        if (!qEnvironmentVariableIsSet("BENCH_LOG"))
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return runWindow(QByteArray(argv[2]).toDouble(), QByteArray(argv[3]).toInt());
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    if (!testsupport::useTemporaryHome(home)) qFatal("no temporary home");

    gwsim::GwSimConfig cfg;
    cfg.ip = kGwIp;
    cfg.listenBroadcast = false;
    cfg.dali.gear[0].clear();
    cfg.dali.gear[1].clear();
    for (int i = 0; i < gear; ++i) cfg.dali.gear[0] << testsupport::gearByRandom(0x010203 + qint64(i) * 0x03F1E7, {6});
    cfg.dali.keepRandomAddresses = true;
    gwsim::GwSim gw(cfg);
    const QString error = gw.start();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "emulator: %s\n", qPrintable(error));
        return 1;
    }
    const QString cli = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../cli/zel2dali-cli"));
    const QStringList cliArgs{QStringLiteral("search"), kGwIp, QStringLiteral("--port"), QStringLiteral("0"),
                              QStringLiteral("--yes")};
    std::printf("New installation search of %d gear, tool time scale %.2f\n", gear, scale);

    gw.clearRecords();
    gw.dali().clearRecords();
    const Child cmd = runChild(cli, cliArgs, scale);
    const double cliBus = busMs(gw);
    gw.clearRecords();
    gw.dali().clearRecords();
    const Child window = runChild(QCoreApplication::applicationFilePath(),
                                  {QStringLiteral("--window"), QString::number(scale), QString::number(gear)}, scale);
    const double windowBus = busMs(gw);
    if (cmd.exitCode != 0 || window.exitCode != 0) {
        std::printf("failed: command line exit %d, window exit %d\n", cmd.exitCode, window.exitCode);
        return 1;
    }
    const double cpuMs = window.figures.value("cpuMs"), searchWall = window.figures.value("wallMs");
    std::printf("%-44s %12.0f\n", "command line: search on the bus (ms)", cliBus);
    std::printf("%-44s %12.0f   %.3fx\n", "window: search on the bus (ms)", windowBus, windowBus / cliBus);
    std::printf("%-44s %12.0f\n", "window: Search pressed to result (ms)", searchWall);
    std::printf("%-44s %12.1f %%\n", "window: CPU during the search, of one core", 100.0 * cpuMs / searchWall);
    std::printf("%-44s %12.1f\n", "window: memory before the search (MB)", window.figures.value("rssBefore") / 1024.0);
    std::printf("%-44s %12.1f\n", "window: memory after the search (MB)", window.figures.value("rssAfter") / 1024.0);
    std::printf("%-44s %12.1f\n", "window: memory after leaving the list (MB)", window.figures.value("rssLeft") / 1024.0);
    return 0;
}
