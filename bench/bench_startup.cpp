// Start-up and idle cost of the tool, each beside a minimal Qt Widgets program built the same way:
// the time from starting the process to its first painted frame, and to the first frame that shows
// the stored gateways (0 and 10 stored), with the resident memory then; and the CPU time of a
// period connected to an emulated gateway with only the keep-alive running. Every start-up is
// timed several times, one program at a time (the median is shown, and the median of each round's
// ratio); the idle period runs both programs at once. The programs run as child processes of this
// one, on the offscreen platform (--platform xcb: the X server of $DISPLAY); the emulator runs
// here, so its work is not counted. Run it inside the private network namespace (scripts/netns.sh).
// Options: --rounds N (default 7), --idle SECONDS (default 60; 0: none), --platform NAME. A child
// started by hand ("--child tool N 0", for a profiler) needs "--store N" run before it.
#include "bench_measure.h"
#include "global.h"
#include "kest/kest.h"
#include "kest_widgets/kest_navigator.h"
#include "core/dali_gws_storage.h"
#include "core/site_db.h"
#include "my_app.h"
#include "screens/dali_gw_screen.h"
#include "screens/main_screen.h"
#include "sim/gw_sim.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>
#include <ctime>

namespace {

using bench::rssKiB;
using bench::cpuSeconds;

const QString kGwIp = QStringLiteral("127.0.9.2");

// What to do once the frame under way is in the window system's hands.
std::vector<std::function<void()>> g_afterFrame;

void frameDone() {
    for (auto &cb : std::exchange(g_afterFrame, {})) cb();
}

// A frame is painted and handed to the window system while the window's expose or update request
// is handled: the frame ends when that event has been. (A zero timer after the paint waited for
// whatever else was queued too, such as the cursor of a row under the pointer on an X server.)
class ChildApp : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *o, QEvent *e) override {
        const bool frameEvent = o->isWindowType() && (e->type() == QEvent::Expose || e->type() == QEvent::UpdateRequest);
        const bool handled = QApplication::notify(o, e);
        if (frameEvent) frameDone();
        return handled;
    }
};

// Reports on stdout once `widget` has been painted and its frame handed on.
class PaintProbe : public QObject {
public:
    std::function<void()> onPainted;
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Paint && onPainted) {
            g_afterFrame.push_back(std::exchange(onPainted, {}));
            // A paint outside a window's expose or update request (none here) ends with the next turn.
            QTimer::singleShot(0, [] { frameDone(); });
        }
        return QObject::eventFilter(o, e);
    }
};

void say(const QByteArray &line) {
    fputs(line.constData(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

void idleThenReport(int idleSeconds) {
    const double before = cpuSeconds();
    QTimer::singleShot(idleSeconds * 1000, qApp, [before] {
        say("cpu " + QByteArray::number((cpuSeconds() - before) * 1000.0, 'f', 3));
        qApp->quit();
    });
}

int runMinimal(int idleSeconds) {
    QMainWindow w;
    auto *label = new QLabel(QStringLiteral("Hello"));
    w.setCentralWidget(label);
    PaintProbe probe;
    label->installEventFilter(&probe);
    probe.onPainted = [idleSeconds] {
        say("painted");
        say("rss " + QByteArray::number(qint64(rssKiB())));
        idleThenReport(idleSeconds);
    };
    w.resize(1024, 800);
    w.show();
    return qApp->exec();
}

// The stored gateways the tool finds at its start, written by this process before the child starts
// (a user's preferences are on the disk before the program runs).
void storeGateways(int stored) {
    QList<DaliGwInfo> list;
    for (int i = 0; i < stored; ++i) {
        DaliGwInfo gw;
        gw.uuid = QStringLiteral("bench-%1").arg(i);
        gw.ip = i == 0 ? kGwIp : QStringLiteral("10.0.9.%1").arg(10 + i);
        gw.name = QStringLiteral("Gateway %1").arg(i + 1);
        gw.type = 12;
        list << gw;
    }
    // Into the site database the tool opens at its start, as a user's would be.
    SiteDb db;
    db.open();
    DaliGwsStorage::replaceAll(db, list);
}

// The first frame of the window, then the first with the stored list (its rows, or the hint
// of an empty list) on it.
int runTool(int idleSeconds, int stored) {
    QApplication::setWindowIcon(MyApp::windowIcon());   // as the program's main() does
    MyApp app;
    auto *main = qobject_cast<MainScreen *>(app.navigator()->screenAt(0));
    auto *emptyHint = main->findChild<QLabel *>(QStringLiteral("emptyHint"));
    PaintProbe first, probe;
    main->installEventFilter(&first);
    // When one paint shows the window and the list, both probes see it: the frame is said once, first.
    bool framed = false;
    const auto sayFrame = [&framed] {
        if (!std::exchange(framed, true)) say("frame");
    };
    first.onPainted = sayFrame;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        const bool shown = stored > 0 ? main->gwList().size() == stored : emptyHint && emptyHint->isVisible();
        if (!shown) return;
        poll.stop();
        main->installEventFilter(&probe);
        main->update();
    });
    poll.start(0);
    // A child started by hand without "--store N" never sees its list: it says so and ends
    // instead of polling for ever.
    QTimer::singleShot(20000, &app, [&poll, stored] {
        if (!poll.isActive()) return;
        fprintf(stderr, "the list of %d stored gateways did not appear (run --store %d first)\n", stored, stored);
        QCoreApplication::exit(1);
    });
    probe.onPainted = [&app, main, idleSeconds, stored, sayFrame] {
        sayFrame();
        say("painted");
        say("rss " + QByteArray::number(qint64(rssKiB())));
        if (idleSeconds <= 0 || stored == 0) {
            qApp->quit();
            return;
        }
        main->connectTo(0);
        auto *wait = new QTimer(&app);
        QObject::connect(wait, &QTimer::timeout, wait, [&app, wait, idleSeconds] {
            if (!qobject_cast<DaliGwScreen *>(app.navigator()->currentScreen())) return;
            wait->stop();
            say("connected");
            idleThenReport(idleSeconds);
        });
        wait->start(20);
    };
    app.show();
    return qApp->exec();
}

struct Figures {
    double frameMs = -1;
    double startMs = -1;
    long rss = -1;
    double cpu = -1;
    bool connected = false;
};

// The children's window system: offscreen, or with --platform xcb the X server of $DISPLAY (an
// Xvfb), where a window's icon and contents travel to the server as on a desktop.
QString g_platform = QStringLiteral("offscreen");

QProcess *startChild(const QStringList &mode, int idleSeconds, QElapsedTimer &clock, Figures &out) {
    auto *p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), g_platform);
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(p, &QProcess::readyReadStandardOutput, p, [p, &clock, &out] {
        while (p->canReadLine()) {
            const QByteArray line = p->readLine().trimmed();
            if (line == "frame") out.frameMs = clock.nsecsElapsed() / 1e6;
            else if (line == "painted") out.startMs = clock.nsecsElapsed() / 1e6;
            else if (line.startsWith("rss ")) out.rss = line.mid(4).toLong();
            else if (line == "connected") out.connected = true;
            else if (line.startsWith("cpu ")) out.cpu = line.mid(4).toDouble();
        }
    });
    clock.start();
    p->start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} << mode << QString::number(idleSeconds));
    return p;
}

// Runs the children at once and waits for all of them.
void runAll(const QList<QProcess *> &children) {
    int running = int(children.size());
    QEventLoop loop;
    for (QProcess *p : children)
        QObject::connect(p, &QProcess::finished, &loop, [&running, &loop] {
            if (--running == 0) loop.quit();
        });
    loop.exec();
}

Figures startOnce(const QStringList &mode) {
    if (mode.first() == QLatin1String("tool")) storeGateways(mode.at(1).toInt());
    QElapsedTimer clock;
    Figures f;
    QProcess *p = startChild(mode, 0, clock, f);
    runAll({p});
    delete p;
    return f;
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 4 && QByteArray(argv[1]) == "--child") {
        QStandardPaths::setTestModeEnabled(true);
        ChildApp app(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("zel2dali-bench"));
        const int idle = QByteArray(argv[argc - 1]).toInt();
        if (QByteArray(argv[2]) == "tool") return runTool(idle, QByteArray(argv[3]).toInt());
        return runMinimal(idle);
    }
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("zel2dali-bench"));
    // "--store N": only the stored gateways a "--child tool N" start expects (for a profiler's run).
    if (argc == 3 && QByteArray(argv[1]) == "--store") {
        storeGateways(QByteArray(argv[2]).toInt());
        return 0;
    }
    int idleSeconds = 60, rounds = 7;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--idle") idleSeconds = QByteArray(argv[i + 1]).toInt();
        if (QByteArray(argv[i]) == "--rounds") rounds = std::max(1, QByteArray(argv[i + 1]).toInt());
        if (QByteArray(argv[i]) == "--platform") g_platform = QString::fromLocal8Bit(argv[i + 1]);
    }

    gwsim::GwSimConfig cfg;
    cfg.ip = kGwIp;
    cfg.listenBroadcast = false;
    gwsim::GwSim gw(cfg);
    const QString error = gw.start();
    if (!error.isEmpty()) {
        fprintf(stderr, "emulator: %s\n", qPrintable(error));
        return 1;
    }
    // One program at a time, in turn, so that each start has the machine to itself as much as the others do.
    const QList<QStringList> modes{{QStringLiteral("minimal")},
                                   {QStringLiteral("tool"), QStringLiteral("0")},
                                   {QStringLiteral("tool"), QStringLiteral("10")}};
    std::vector<std::vector<double>> frame(3), shown(3), rss(3);
    // Each round starts with the next program, so that none always follows the same one.
    for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < 3; ++k) {
            const int m = (r + k) % 3;
            const Figures f = startOnce(modes[m]);
            frame[m].push_back(m == 0 ? f.startMs : f.frameMs);
            shown[m].push_back(f.startMs);
            rss[m].push_back(double(f.rss));
        }
    // The ratios are the medians of each round's own ratio: the three starts of a round run back to
    // back, so a slow spell of the machine weighs on the minimal window as much as on the tool.
    const auto ratio = [](const std::vector<double> &tool, const std::vector<double> &minimal) {
        std::vector<double> each;
        for (std::size_t i = 0; i < tool.size() && i < minimal.size(); ++i)
            if (tool[i] > 0 && minimal[i] > 0) each.push_back(tool[i] / minimal[i]);
        return median(each);
    };
    const auto row = [&](const char *label, const std::vector<std::vector<double>> &v, int decimals) {
        printf("%-34s %12.*f %12.*f %12.*f %8.2fx %8.2fx\n", label, decimals, median(v[0]), decimals, median(v[1]),
               decimals, median(v[2]), ratio(v[1], v[0]), ratio(v[2], v[0]));
    };
    printf("Start-up, median of %d starts each (ratios: median of each round's ratio)\n", rounds);
    printf("%-34s %12s %12s %12s %9s %9s\n", "", "minimal Qt", "0 stored", "10 stored", "0/min", "10/min");
    row("start to first frame (ms)", frame, 1);
    row("start to the list shown (ms)", shown, 1);
    row("resident memory then (KiB)", rss, 0);
    fflush(stdout);
    if (idleSeconds <= 0) return 0;

    // Both children idle at the same time, so the run takes one idle period.
    QElapsedTimer toolClock, minimalClock;
    Figures tool, minimal;
    storeGateways(10);
    QProcess *a = startChild({QStringLiteral("tool"), QStringLiteral("10")}, idleSeconds, toolClock, tool);
    QProcess *b = startChild({QStringLiteral("minimal")}, idleSeconds, minimalClock, minimal);
    runAll({a, b});
    printf("%-46s %12s %12s\n", "", "ZEL-2-DALI", "minimal Qt");
    printf("%-46s %12.3f %12.3f\n", qPrintable(QStringLiteral("CPU time, %1 s idle (ms)").arg(idleSeconds)), tool.cpu,
           minimal.cpu);
    printf("(tool idle %s; keep-alive handshakes received by the emulator: %d)\n",
           tool.connected ? "connected to the emulated gateway" : "NOT connected", int([&] {
               int n = 0;
               for (const auto &r : gw.received())
                   if (!r.bytes.isEmpty() && quint8(r.bytes[0]) == 0xC0) ++n;
               return n;
           }()));
    delete a;
    delete b;
    return tool.connected ? 0 : 1;
}
