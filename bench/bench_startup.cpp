// Start-up and idle cost of the tool, each beside a minimal Qt Widgets program built the same way:
// the time from starting the process to the first painted main screen (with 10 stored gateways),
// the resident memory then, and the CPU time of 60 s connected to an emulated gateway with only the
// keep-alive running. Both programs run as child processes of this one, on the offscreen platform;
// the emulator runs here, so its work is not counted. Run it inside the private network namespace
// (scripts/netns.sh). Options: --idle SECONDS (default 60).
#include "global.h"
#include "kest/kest.h"
#include "kest_widgets/kest_navigator.h"
#include "my_app.h"
#include "screens/dali_gw_screen.h"
#include "screens/main_screen.h"
#include "sim/gw_sim.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>

namespace {

const QString kGwIp = QStringLiteral("127.0.9.2");

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

long rssKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Reports on stdout once `widget` has been painted, then idles and reports the CPU time spent.
class PaintProbe : public QObject {
public:
    std::function<void()> onPainted;
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Paint && onPainted) {
            auto cb = std::exchange(onPainted, {});
            QTimer::singleShot(0, cb);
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

int runTool(int idleSeconds) {
    // Ten stored gateways, the first one emulated by the parent.
    QStringList texts;
    for (int i = 0; i < 10; ++i) {
        DaliGwInfo gw;
        gw.uuid = QStringLiteral("bench-%1").arg(i);
        gw.ip = i == 0 ? kGwIp : QStringLiteral("10.0.9.%1").arg(10 + i);
        gw.name = QStringLiteral("Gateway %1").arg(i + 1);
        gw.type = 12;
        texts << QString::fromStdString(gw.toJson());
    }
    QSettings().setValue(QStringLiteral("@DaliGws"), texts);
    MyApp app;
    auto *main = qobject_cast<MainScreen *>(app.navigator()->screenAt(0));
    PaintProbe probe;
    QTimer poll;
    // The first paint of the main screen with its list filled.
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (main->gwList().size() != 10) return;
        poll.stop();
        main->installEventFilter(&probe);
        main->update();
    });
    poll.start(0);
    probe.onPainted = [&app, main, idleSeconds] {
        say("painted");
        say("rss " + QByteArray::number(qint64(rssKiB())));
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
    double startMs = -1;
    long rss = -1;
    double cpu = -1;
    bool connected = false;
};

QProcess *startChild(const QString &mode, int idleSeconds, QElapsedTimer &clock, Figures &out) {
    auto *p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(p, &QProcess::readyReadStandardOutput, p, [p, &clock, &out] {
        while (p->canReadLine()) {
            const QByteArray line = p->readLine().trimmed();
            if (line == "painted") out.startMs = clock.nsecsElapsed() / 1e6;
            else if (line.startsWith("rss ")) out.rss = line.mid(4).toLong();
            else if (line == "connected") out.connected = true;
            else if (line.startsWith("cpu ")) out.cpu = line.mid(4).toDouble();
        }
    });
    clock.start();
    p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), mode, QString::number(idleSeconds)});
    return p;
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 4 && QByteArray(argv[1]) == "--child") {
        QStandardPaths::setTestModeEnabled(true);
        QApplication app(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("zel2dali-bench"));
        const int idle = QByteArray(argv[3]).toInt();
        return QByteArray(argv[2]) == "tool" ? runTool(idle) : runMinimal(idle);
    }
    QCoreApplication app(argc, argv);
    int idleSeconds = 60;
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--idle") idleSeconds = QByteArray(argv[i + 1]).toInt();

    gwsim::GwSimConfig cfg;
    cfg.ip = kGwIp;
    cfg.listenBroadcast = false;
    gwsim::GwSim gw(cfg);
    const QString error = gw.start();
    if (!error.isEmpty()) {
        fprintf(stderr, "emulator: %s\n", qPrintable(error));
        return 1;
    }
    // Both children idle at the same time, so the run takes one idle period.
    QElapsedTimer toolClock, minimalClock;
    Figures tool, minimal;
    QProcess *a = startChild(QStringLiteral("tool"), idleSeconds, toolClock, tool);
    QProcess *b = startChild(QStringLiteral("minimal"), idleSeconds, minimalClock, minimal);
    int running = 2;
    for (QProcess *p : {a, b})
        QObject::connect(p, &QProcess::finished, &app, [&running] {
            if (--running == 0) qApp->quit();
        });
    app.exec();
    printf("%-46s %12s %12s\n", "", "ZEL-2-DALI", "minimal Qt");
    printf("%-46s %12.1f %12.1f\n", "start to first painted window (ms)", tool.startMs, minimal.startMs);
    printf("%-46s %12ld %12ld\n", "resident memory after it (KiB)", tool.rss, minimal.rss);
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
