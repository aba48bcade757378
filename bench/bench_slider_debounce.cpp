// Time from the last move of a level slider to its arc power datagram reaching the gateway, over
// 200 drags, on the gear setting screen and on the command bench. The floor is a bare 50 ms
// one-shot timer measured in the same run. Run inside the network namespace, e.g.
//   QT_QPA_PLATFORM=offscreen bash scripts/netns.sh build/bench/bench_slider_debounce
#include "global.h"
#include "kest/kest.h"
#include "kest/kest_i18n.h"
#include "kest/kest_udp_dali.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest_widgets/kest_navigator.h"
#include "kest_widgets/kest_slider.h"
#include "kest_widgets/kest_slider_row.h"
#include "my_app.h"
#include "screens/control_gears/control_gear_setting_test_screen.h"
#include "screens/dali_cmd_screen.h"
#include "sim/gw_sim.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace {

// floor() takes a quarter of this, 50 timers. In measure() the number matters to the start
// positions, which repeat after 200 drags.
constexpr int kDrags = 200;

void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Polls without sleeping, so a result is noticed promptly. The condition is tested once more after
// the limit, so an event handled in the last pass still counts.
bool spinUntil(const std::function<bool()> &done, int limitMs) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return done();
}

// The zeros also stand for "no samples": a median of 0 beside 200 missing means nothing arrived,
// not an instant answer.
struct Figures {
    double median = 0, worst = 0;
    int missing = 0;
};

// Takes the list by value because it sorts it. With 200 samples the median is v[100], the upper of
// the two middle ones; no mean is taken.
Figures summarise(QList<double> v, int missing) {
    Figures f;
    f.missing = missing;
    if (v.isEmpty()) return f;
    std::sort(v.begin(), v.end());
    f.median = v[v.size() / 2];
    f.worst = v.last();
    return f;
}

// Drags the slider over ten positions 5 ms apart and times the datagram after the last one.
Figures measure(gwsim::GwSim &gw, KestSlider *slider, const std::function<bool(const QByteArray &)> &isArcPower) {
    QList<double> latencies;
    int missing = 0;
    QElapsedTimer clock;
    // Negative means no matching datagram since the last reset.
    double arrived = -1;
    // The lambda holds references to locals of this function, so the connection must be cut before
    // returning; gw lives on and would call into a dead frame.
    auto conn = QObject::connect(&gw, &gwsim::GwSim::datagramReceived, &gw, [&](const gwsim::DatagramRecord &r) {
        if (arrived < 0 && isArcPower(r.bytes)) arrived = clock.nsecsElapsed() / 1e6;
    });
    for (int d = 0; d < kDrags; ++d) {
        // 37 and 200 share no factor, so the 200 drags start once from each of 0 to 199: drag 6
        // gives 222 % 200 = 22. The highest final value is 199 + 52 = 251.
        const int base = (d * 37) % 200;
        for (int step = 0; step < 10; ++step) {
            slider->setValue(base + step * 5);
            spin(5);
        }
        // Datagrams sent during the ramp have set this already; clearing it just before the clock
        // starts keeps them out of the figure.
        arrived = -1;
        clock.start();
        // The ramp ended at base + 45, so this last move really changes the value.
        slider->setValue(base + 52);
        if (spinUntil([&] { return arrived >= 0; }, 500))
            latencies << arrived;
        else
            ++missing;
        spin(20);
    }
    QObject::disconnect(conn);
    return summarise(latencies, missing);
}

// Waits through the same spinUntil() as measure(), so the cost of polling is in both figures.
Figures floor() {
    QList<double> v;
    for (int i = 0; i < kDrags / 4; ++i) {
        QElapsedTimer clock;
        double fired = -1;
        clock.start();
        // A coarse timer may be off by 5 %, here 2.5 ms, half the margin the target allows.
        QTimer::singleShot(50, Qt::PreciseTimer, [&] { fired = clock.nsecsElapsed() / 1e6; });
        spinUntil([&] { return fired >= 0; }, 500);
        v << fired;
    }
    return summarise(v, 0);
}

} // namespace

int main(int argc, char **argv) {
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("zel2dali-bench"));
    QTextStream out(stdout);

    gwsim::GwSimConfig cfg;
    cfg.listenBroadcast = false;
    cfg.dali.gear[0] = {gwsim::DaliSide::GearSpec{}};
    cfg.dali.gear[0][0].shortAddress = 0;
    gwsim::GwSim gw(cfg);
    if (const QString err = gw.start(); !err.isEmpty()) {
        out << "emulator: " << err << "\n";
        return 1;
    }
    MyApp window;
    window.show();
    // The window finishes starting inside the event loop, so both conditions are polled before any
    // screen is pushed.
    if (!spinUntil([] { return global::udp().isInited && KestDlgUtils::translator; }, 5000)) {
        out << "the link did not bind\n";
        return 1;
    }
    global::udp().defaultTargetIp = cfg.ip;

    const Figures base = floor();
    out << QStringLiteral("50 ms timer alone (floor):     median %1 ms, worst %2 ms\n").arg(base.median, 0, 'f', 2).arg(base.worst, 0, 'f', 2);
    out.flush();

    // Short address 0: arc power frames are "195 112 0 134 0 0 level".
    auto *setting = new ControlGearSettingTestScreen;
    auto pushing = window.navigator()->push(setting);
    spin(800);
    KestDlgUtils::closeAll();
    KestDlgUtils::hideLoading();
    spin(100);
    // The casts matter where char is signed: byte 134 would read as -122 and never match.
    const Figures s = measure(gw, setting->levelRow()->slider(), [](const QByteArray &b) {
        return b.size() == 7 && quint8(b[3]) == 134 && quint8(b[5]) == 0;
    });
    out << QStringLiteral("gear setting screen, %1 drags: median %2 ms, worst %3 ms, missing %4\n")
               .arg(kDrags).arg(s.median, 0, 'f', 2).arg(s.worst, 0, 'f', 2).arg(s.missing);
    out.flush();
    window.navigator()->pop();
    spin(100);

    // Broadcast: arc power frames are "195 112 0 134 0 254 level".
    auto *bench = new DaliCmdScreen;
    auto pushingBench = window.navigator()->push(bench);
    spin(300);
    const Figures c = measure(gw, bench->levelRow()->slider(), [](const QByteArray &b) {
        return b.size() == 7 && quint8(b[3]) == 134 && quint8(b[5]) == 254;
    });
    out << QStringLiteral("command bench, %1 drags:       median %2 ms, worst %3 ms, missing %4\n")
               .arg(kDrags).arg(c.median, 0, 'f', 2).arg(c.worst, 0, 'f', 2).arg(c.missing);
    out << QStringLiteral("target: 50 ms + at most 5 ms\n");
    // The figures do not affect the exit status; only a failed start returns 1.
    return 0;
}
