// What the bus monitor costs a search: a search of three gear against an in-process emulated
// gateway with the monitor window closed and open, in alternating rounds of the same run, and
// beside it the floor: the monitor's own work per datagram (tap, decode, table insert) measured
// directly, times the datagrams of one search. Run it inside the private network namespace
// (scripts/netns.sh); the window renders offscreen unless a display is asked for.
//   bench_monitor [--rounds N] [--scale S]     (defaults: 3 rounds, tool time scale 0.25)
#include "support/test_support.h"
#include "kest/kest_udp_dali.h"
#include "kest/kest_udp_observer.h"
#include "kest_widgets/kest_theme.h"
#include "screens/bus_monitor/bus_monitor_model.h"
#include "screens/bus_monitor/bus_monitor_window.h"
#include "sim/dali_line.h"
#include "sim/gw_sim.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QString kGwIp = QStringLiteral("127.0.8.3");

QCoro::Task<> searchOnce(KestUdpDali *link, int *found, QString *error, bool *done) {
    try {
        const KestUdpDali::ProgressCallback noProgress;
        auto searching = link->searchControlGearList(0, noProgress, false, false, false);
        const auto result = co_await searching;
        *found = int(result.second.size());
    } catch (const std::exception &e) {
        *error = QString::fromUtf8(e.what());
    }
    *done = true;
}

// One search; its time in ms, or -1.
qint64 timeSearch(KestUdpDali &link) {
    int found = 0;
    QString error;
    bool done = false;
    QElapsedTimer timer;
    timer.start();
    searchOnce(&link, &found, &error, &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 ms = timer.elapsed();
    if (found != 3) {
        std::printf("search failed: %s (found %d)\n", qPrintable(error), found);
        return -1;
    }
    return ms;
}

class Recorder : public KestUdpObserver {
public:
    void observe(const KestDatagram &d) override { seen.push_back(d); }
    std::vector<KestDatagram> seen;
};

double median(std::vector<qint64> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? double(v[n / 2]) : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    KestTheme::apply(app);  // the tool's style, as the window is painted in the tool
    int rounds = 3;
    double scale = 0.25;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--rounds")) rounds = std::max(1, args[i + 1].toInt());
        if (args[i] == QLatin1String("--scale")) scale = std::clamp(args[i + 1].toDouble(), 0.05, 1.0);
    }
    QTemporaryDir home;  // the search log lands here, not in the user's documents
    if (!testsupport::useTemporaryHome(home))
        qFatal("no temporary home");
    if (!qEnvironmentVariableIsSet("BENCH_LOG"))
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    Kest::setTimeScale(scale);

    gwsim::GwSimConfig cfg;
    cfg.ip = kGwIp;
    cfg.listenBroadcast = false;
    cfg.timeScale = std::max(scale, 0.5);  // the send-twice window stays wide against jitter
    cfg.dali.gear[0].clear();
    cfg.dali.gear[1].clear();
    for (qint64 a : {0x0F0F0FLL, 0x7A0000LL, 0xC31234LL}) {
        gwsim::DaliSide::GearSpec g;
        g.randomAddress = a;
        cfg.dali.gear[0] << g;
    }
    cfg.dali.keepRandomAddresses = true;
    gwsim::GwSim gw(cfg);
    if (const QString err = gw.start(); !err.isEmpty()) {
        std::printf("emulator: %s\n", qPrintable(err));
        return 1;
    }
    KestUdpDali link;
    link.init();
    link.defaultTargetIp = kGwIp;

    // Warm-up: decides the fast step once and records one search's datagrams for the floor.
    Recorder recorder;
    recorder.attach();
    if (timeSearch(link) < 0)
        return 1;
    recorder.detach();

    std::printf("3-gear search (fast step), tool time scale %.2f, %d rounds each, alternating\n", scale, rounds);
    std::vector<qint64> closed, open;
    for (int r = 0; r < rounds; ++r) {
        for (bool withMonitor : {false, true}) {
            if (withMonitor) {
                BusMonitorWindow *w = BusMonitorWindow::open();
                w->resize(1000, 600);
                QCoreApplication::processEvents();
            }
            const qint64 ms = timeSearch(link);
            if (withMonitor) {
                BusMonitorWindow *w = BusMonitorWindow::instance();
                std::printf("  round %d  monitor open    %6lld ms  (%d rows)\n", r + 1, static_cast<long long>(ms),
                            w ? w->model()->rowCount() : 0);
                if (w) w->close();
                QCoreApplication::processEvents();
            } else {
                std::printf("  round %d  monitor closed  %6lld ms\n", r + 1, static_cast<long long>(ms));
            }
            if (ms < 0)
                return 1;
            (withMonitor ? open : closed).push_back(ms);
        }
    }
    const double mClosed = median(closed), mOpen = median(open);
    std::printf("median: closed %.0f ms, open %.0f ms, difference %+.2f %%\n", mClosed, mOpen,
                100.0 * (mOpen - mClosed) / mClosed);

    // The floor: the monitor's own work for one search's datagrams, without the network.
    const int n = int(recorder.seen.size());
    constexpr int kRepeats = 50;
    BusMonitorModel model;
    model.detach();
    QElapsedTimer t;
    t.start();
    for (int k = 0; k < kRepeats; ++k) {
        for (const KestDatagram &d : recorder.seen)
            model.observe(d);
        model.flush();
    }
    const double perDatagramUs = t.nsecsElapsed() / 1000.0 / (double(n) * kRepeats);
    const double perSearchMs = perDatagramUs * n / 1000.0;
    std::printf("floor: %d datagrams per search, %.1f us of monitor work each (tap, decode, table row): "
                "%.2f ms per search = %.3f %% of the closed search time\n",
                n, perDatagramUs, perSearchMs, 100.0 * perSearchMs / mClosed);
    // With no observer the link's two hooks are one relaxed load each.
    {
        const ByteList bytes = recorder.seen.empty() ? ByteList{192, 16} : recorder.seen.front().bytes;
        const QString peer = kGwIp;
        constexpr int kCalls = 10'000'000;
        QElapsedTimer tap;
        tap.start();
        for (int k = 0; k < kCalls; ++k)
            KestUdpObserver::tapSent(bytes, peer, 57277);
        std::printf("tap with no observer attached: %.2f ns per datagram\n", double(tap.nsecsElapsed()) / kCalls);
    }

    // The window's part: one repaint of a full table, as after each flush.
    BusMonitorWindow *w = BusMonitorWindow::open();
    w->resize(1000, 600);
    for (const KestDatagram &d : recorder.seen)
        w->model()->observe(d);
    w->model()->flush();
    QCoreApplication::processEvents();
    constexpr int kPaints = 40;
    QElapsedTimer p;
    p.start();
    for (int k = 0; k < kPaints; ++k)
        w->table()->viewport()->repaint();
    const double paintMs = p.nsecsElapsed() / 1e6 / kPaints;
    std::printf("one repaint of the table: %.2f ms; at most %.0f per second (one per flush) = %.2f %% of the time\n",
                paintMs, 1000.0 / BusMonitorModel::kFlushMs, paintMs * 100.0 / BusMonitorModel::kFlushMs);
    w->close();
    Kest::setTimeScale(1.0);
    return 0;
}
