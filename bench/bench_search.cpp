// Times a search of five gear against an in-process emulated gateway at real speed, with the fast
// step and with the general step, and sets each time beside the sum of the pauses and waits the
// search is made of (worked out from what reached the bus). The difference is what the
// implementation itself adds. Run it inside the private network namespace (scripts/netns.sh).
#include "kest/kest_udp_dali.h"
#include "sim/dali_line.h"
#include "sim/gw_sim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>

namespace {

const QString kGwIp = QStringLiteral("127.0.8.2");

// The fixed cost of the traffic on the bus, in ms: the pause after each transmission, the pauses
// between the steps, the answer waits' settle time and the time-outs of unanswered waits (which
// end at the first 10 ms poll after the time-out has passed).
struct Ledger {
    qint64 ms = 0;
    int generalSteps = 0;
    int fastSteps = 0;
};

using Record = gwsim::DaliBusRecord;

int runLength(const QList<Record> &bus, int i) {
    int n = 1;
    while (i + n < bus.size() && bus[i + n].frame == bus[i].frame && bus[i + n].fastStep == bus[i].fastStep)
        ++n;
    return n;
}

quint8 at(const Record &r, int k) { return quint8(r.frame.at(k)); }

Ledger ledger(const QList<Record> &bus) {
    Ledger l;
    int i = 0;
    int lastSearchRun = 2;  // transmissions of the step's search address frames
    while (i < bus.size()) {
        const Record &r = bus[i];
        if (r.fastStep) {
            // One fast request put four frames on the bus: 5 ms pause, then the 350 ms settle.
            l.ms += 5 + 350;
            ++l.fastSteps;
            i += 4;
            continue;
        }
        const int n = runLength(bus, i);
        if (r.frame.size() != 2) {  // quiescent mode frames
            l.ms += 50 * n;
            i += n;
            continue;
        }
        const quint8 a = at(r, 0), d = at(r, 1);
        if (a == 177 || a == 179 || a == 181) {
            lastSearchRun = n;
            l.ms += (n == 3 ? 100 : 50) * n;
        } else if (a == 169) {
            // COMPARE: rounds of lastSearchRun transmissions, 50 ms apart; an unanswered round
            // waits its time-out (seen at the 10 ms poll after it), an answered one the 100 ms settle.
            const int perRound = lastSearchRun;
            const int timeout = (perRound == 3 ? 150 : 100) + 10;
            const int rounds = n / perRound;
            bool answered = false;
            for (int k = i + n - perRound; k < i + n; ++k)
                answered = answered || bus[k].answer != Record::noAnswer;
            l.ms += 50 * n + (rounds - 1) * timeout + (answered ? 100 : timeout);
            ++l.generalSteps;
        } else if (a == 183) {
            // PROGRAM SHORT ADDRESS: four pairs, 200 ms after each, 500 ms before the check.
            l.ms += 50 * n + (n / 2) * 200 + 500;
        } else if (a == 255 && d == 128) {
            // SET SHORT ADDRESS closes a short address store: its two 100 ms pauses, and the
            // 100 ms pause of the search after each store.
            l.ms += 50 * n + 300;
        } else if (a == 193 && d == 8 && n == 2 && i + 2 < bus.size() && at(bus[i + 2], 1) == 255) {
            l.ms += 50 * n + 300;  // ENABLE DEVICE TYPE 8 twice, then a pause before the version query
        } else if (a < 128 && (a & 1) && (d == 161 || d == 153 || d == 255 || d == 145)) {
            // A query: the settle of an answered one, the time-out of an unanswered one.
            for (int k = i; k < i + n; ++k)
                l.ms += bus[k].answer != Record::noAnswer ? 100 : (d == 145 ? 100 : 250) + 10;
        } else {
            l.ms += 50 * n;  // TERMINATE, DTR0, INITIALISE, RANDOMISE, WITHDRAW, ENABLE DEVICE TYPE
        }
        i += n;
    }
    return l;
}

struct Result {
    bool ok = false;
    int found = 0;
    QString error;
    qint64 elapsedMs = 0;
    Ledger fixed;
};

QCoro::Task<> searchOnce(KestUdpDali *link, Result *out, bool general) {
    try {
        // Made before the co_await: g++ 12 may destroy temporaries of a co_await expression twice.
        const KestUdpDali::ProgressCallback noProgress;
        auto searching = link->searchControlGearList(0, noProgress, false, general, false);
        const auto result = co_await searching;
        out->ok = true;
        out->found = int(result.second.size());
    } catch (const std::exception &e) {
        out->error = QString::fromUtf8(e.what());
    }
}

Result measure(bool general) {
    gwsim::GwSimConfig cfg;
    cfg.ip = kGwIp;
    cfg.listenBroadcast = false;
    cfg.dali.gear[0].clear();  // no demo gear: exactly the five below
    cfg.dali.gear[1].clear();
    for (qint64 a : {0x0F0F0FLL, 0x0F0F10LL, 0x7A0000LL, 0xC31234LL, 0xC31235LL}) {
        gwsim::DaliSide::GearSpec g;
        g.randomAddress = a;
        g.deviceTypes = {8};
        cfg.dali.gear[0] << g;
    }
    cfg.dali.keepRandomAddresses = true;
    gwsim::GwSim gw(cfg);
    Result out;
    const QString err = gw.start();
    if (!err.isEmpty()) {
        out.error = err;
        return out;
    }
    KestUdpDali link;
    link.init();
    link.defaultTargetIp = kGwIp;
    QElapsedTimer timer;
    timer.start();
    bool done = false;
    [](KestUdpDali *l, Result *o, bool g, bool *d) -> QCoro::Task<> {
        co_await searchOnce(l, o, g);
        *d = true;
    }(&link, &out, general, &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    out.elapsedMs = timer.elapsed();
    out.fixed = ledger(gw.dali().line(0).record());
    return out;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir home;  // the search log lands here, not in the user's documents
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qunsetenv("XDG_DOCUMENTS_DIR");
    QStandardPaths::setTestModeEnabled(true);
    // The link logs every datagram; the figures are what matters here.
    if (!qEnvironmentVariableIsSet("BENCH_LOG"))
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    Kest::setTimeScale(1.0);

    std::printf("5-gear search, scale 1\n");
    std::printf("%-14s %10s %14s %12s %9s %6s\n", "step", "time [ms]", "fixed sum [ms]", "added [ms]", "added %",
                "steps");
    for (bool general : {false, true}) {
        const Result r = measure(general);
        if (!r.ok || r.found != 5) {
            std::printf("%-14s failed: %s (found %d)\n", general ? "general" : "fast", qPrintable(r.error), r.found);
            continue;
        }
        const qint64 added = r.elapsedMs - r.fixed.ms;
        std::printf("%-14s %10lld %14lld %12lld %8.1f%% %6d\n", general ? "general" : "fast",
                    static_cast<long long>(r.elapsedMs), static_cast<long long>(r.fixed.ms),
                    static_cast<long long>(added), 100.0 * double(added) / double(r.fixed.ms),
                    general ? r.fixed.generalSteps : r.fixed.fastSteps);
        std::fflush(stdout);
    }
    return 0;
}
