// Times a search of five gear against an in-process emulated gateway at real speed, with the fast
// step and with the general step, and sets each time beside the fixed schedule of that search: the
// pauses after transmissions, the pauses between steps, the settle after each answer and the full
// time-out of each unanswered round, worked out from the search procedure and the five random
// addresses alone. Nothing of the schedule is read from the bus, so an extra frame, an extra
// retry or the poll that notices a time-out late all show as time added by the implementation.
// The frames that reached the emulated bus are checked separately against the frames the
// procedure puts there. Run it inside the private network namespace (scripts/netns.sh).
#include "support/test_support.h"
#include "kest/kest_udp_dali.h"
#include "sim/dali_line.h"
#include "sim/gw_sim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

const QString kGwIp = QStringLiteral("127.0.8.2");
const QList<quint32> kRandomAddresses{0x0F0F0F, 0x0F0F10, 0x7A0000, 0xC31234, 0xC31235};

constexpr qint64 kTop = 0xFFFFFF;
constexpr qint64 kMiddle = 0x800000;
constexpr qint64 kBelowLowest = -1;

// A frame on the bus: its bytes and whether the gateway's fast step put it there.
struct Frame {
    QByteArray bytes;
    bool fastStep = false;
    bool operator==(const Frame &o) const { return bytes == o.bytes && fastStep == o.fastStep; }
};

QByteArray frameOf(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(char(quint8(v)));
    return out;
}

// What a run of the search must put on the bus, and the time its fixed pauses, settles and
// time-outs add up to, for gear with the given random addresses that answer at once.
class Schedule {
public:
    Schedule(QList<quint32> randomAddresses, bool general) : m_left(std::move(randomAddresses)), m_general(general) {}

    void newInstallationSearch() {
        for (int k = 0; k < 2; ++k)
            send(frameOf({255, 254, 29}), 2, 50);  // START QUIESCENT MODE, sent twice
        send(frameOf({161, 0}), 4, 50);            // TERMINATE
        query(frameOf({255, 145}));                // QUERY CONTROL GEAR PRESENT: the five collide
        for (int k = 0; k < 3; ++k) {              // every short address deleted
            send(frameOf({163, 255}), 2, 50);      // DTR0 = 255
            pause(100);
            send(frameOf({163, 255}), 2, 50);
            pause(100);
            send(frameOf({255, 128}), 2, 50);      // SET SHORT ADDRESS, broadcast
            send(frameOf({255, 128}), 2, 50);
            pause(100);
        }
        send(frameOf({165, 0}), 4, 50);            // INITIALISE, all gear

        int shortAddress = 0;
        while (step(kTop, 100, 150, 3, 3)) {
            const qint64 found = bisect();
            program(shortAddress);
            send(frameOf({171, 0}), 4, 50);        // WITHDRAW
            m_left.removeOne(quint32(found));
            query(frameOf({2 * shortAddress + 1, 153}));  // QUERY DEVICE TYPE: one type, answered
            ++shortAddress;
        }
        step(kTop, 100, 150, 3, 3);                // a NO counts only when it comes twice
        unanswered(frameOf({255, 150}), 4, 250);   // QUERY MISSING SHORT ADDRESS: none left
        send(frameOf({161, 0}), 8, 100);           // TERMINATE, spread
        for (int k = 0; k < 2; ++k)
            send(frameOf({255, 254, 30}), 2, 50);  // STOP QUIESCENT MODE
    }

    QList<Frame> frames;
    qint64 ms = 0;
    int steps = 0;
    bool consistent = true;  // false when the procedure would not have confirmed a gear

private:
    void pause(int p) { ms += p; }
    // A frame sent `times` times with `p` ms after each transmission (never less than 5 ms).
    void send(const QByteArray &frame, int times, int p) {
        for (int k = 0; k < times; ++k)
            frames << Frame{frame};
        ms += qint64(times) * std::max(5, p);
    }
    // A query sent at once and answered: the link settles for its 100 ms minimum duration.
    void query(const QByteArray &frame) {
        frames << Frame{frame};
        ms += 100;
    }
    // A query nobody answers: sent at once, each try waits out its whole time-out.
    void unanswered(const QByteArray &frame, int tries, int timeout) {
        for (int k = 0; k < tries; ++k)
            frames << Frame{frame};
        ms += qint64(tries) * timeout;
    }
    bool anyAtOrBelow(qint64 address) const {
        return std::any_of(m_left.begin(), m_left.end(), [address](quint32 a) { return qint64(a) <= address; });
    }
    // One fast step: one datagram with its 5 ms pause, then the 350 ms minimum duration.
    void fastRound(qint64 address) {
        frames << Frame{frameOf({177, int(address >> 16) & 255}), true} << Frame{frameOf({179, int(address >> 8) & 255}), true}
               << Frame{frameOf({181, int(address) & 255}), true} << Frame{frameOf({169, 0}), true};
        ms += 5 + 350;
        ++steps;
    }
    // One search step; an unanswered general step waits out each round's whole time-out.
    bool step(qint64 address, int p, int timeout, int transmitTimes, int retries) {
        const bool yes = anyAtOrBelow(address);
        if (!m_general) {
            if (!m_fastChecked) {
                fastRound(kTop);  // the first step asks whether the gateway has the fast step
                m_fastChecked = true;
            }
            fastRound(address);
            return yes;
        }
        send(frameOf({177, int(address >> 16) & 255}), transmitTimes, p);
        send(frameOf({179, int(address >> 8) & 255}), transmitTimes, p);
        send(frameOf({181, int(address) & 255}), transmitTimes, p);
        const int rounds = yes ? 1 : retries + 1;
        for (int k = 0; k < rounds; ++k) {
            send(frameOf({169, 0}), transmitTimes, 50);  // COMPARE
            ms += yes ? 100 : timeout;
        }
        ++steps;
        return yes;
    }
    static qint64 ceilHalf(qint64 sum) { return sum >= 0 ? (sum + 1) / 2 : -((-sum) / 2); }
    qint64 bisect() {
        qint64 cur = kMiddle, low = kBelowLowest, high = kTop;
        for (;;) {
            const bool r = step(cur, 50, 100, 2, 2);
            qint64 next;
            if (r) {
                high = cur;
                next = ceilHalf(cur + low);
            } else {
                low = cur;
                next = ceilHalf(cur + high);
            }
            if (next != cur) {
                cur = next;
                continue;
            }
            if (cur != 0) {
                const bool below = step(std::max<qint64>(cur - 1, 0), 50, 100, 2, 2);
                const bool at = !below && step(cur, 50, 100, 2, 2);
                consistent = consistent && at;
            }
            return cur;
        }
    }
    void program(int sa) {
        for (int k = 0; k < 4; ++k) {
            send(frameOf({183, 2 * sa + 1}), 2, 50);  // PROGRAM SHORT ADDRESS, sent twice
            pause(200);
        }
        pause(500);
        query(frameOf({2 * sa + 1, 161}));  // QUERY MAX LEVEL: the gear holds the address
    }

    QList<quint32> m_left;
    bool m_general;
    bool m_fastChecked = false;
};

// Frames on the bus against the schedule's: how many more, how many fewer, where they part.
struct FrameCheck {
    int expected = 0;
    int onBus = 0;
    int firstDifference = -1;
    QString detail;
    bool ok() const { return firstDifference < 0; }
};

QString frameText(const Frame &f) {
    QStringList parts;
    for (char c : f.bytes)
        parts << QString::number(quint8(c));
    return QStringLiteral("[") + parts.join(QLatin1Char(',')) + (f.fastStep ? QStringLiteral("] fast") : QStringLiteral("]"));
}

FrameCheck checkFrames(const QList<Frame> &expected, const QList<gwsim::DaliBusRecord> &bus) {
    FrameCheck c;
    c.expected = int(expected.size());
    c.onBus = int(bus.size());
    for (int i = 0; i < std::max(c.expected, c.onBus); ++i) {
        const bool haveE = i < c.expected, haveB = i < c.onBus;
        const Frame b = haveB ? Frame{bus[i].frame, bus[i].fastStep} : Frame{};
        if (haveE && haveB && expected[i] == b)
            continue;
        c.firstDifference = i;
        c.detail = QStringLiteral("frame %1: expected %2, bus %3")
                       .arg(i)
                       .arg(haveE ? frameText(expected[i]) : QStringLiteral("none"))
                       .arg(haveB ? frameText(b) : QStringLiteral("none"));
        break;
    }
    return c;
}

struct Result {
    bool ok = false;
    int found = 0;
    QString error;
    qint64 elapsedMs = 0;
    QList<gwsim::DaliBusRecord> bus;
};

QCoro::Task<> searchOnce(KestUdpDali *link, Result *out, bool general) {
    try {
        const KestUdpDali::ProgressCallback noProgress;
        const auto result = co_await link->searchControlGearList(0, noProgress, false, general, false);
        out->ok = true;
        out->found = int(result.second.size());
    } catch (const std::exception &e) {
        out->error = QString::fromUtf8(e.what());
    }
}

QCoro::Task<> searchAndFlag(KestUdpDali *link, Result *out, bool general, bool *done) {
    co_await searchOnce(link, out, general);
    *done = true;
}

Result measure(bool general) {
    gwsim::GwSimConfig cfg;
    cfg.ip = kGwIp;
    cfg.listenBroadcast = false;
    cfg.dali.gear[0].clear();  // no demo gear: exactly the five below
    cfg.dali.gear[1].clear();
    for (quint32 a : kRandomAddresses) {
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
    searchAndFlag(&link, &out, general, &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    out.elapsedMs = timer.elapsed();
    out.bus = gw.dali().line(0).record();
    return out;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir home;  // the search log lands here, not in the user's documents
    if (!testsupport::useTemporaryHome(home))
        qFatal("no temporary home");
    // The link logs every datagram; the figures are what matters here.
    if (!qEnvironmentVariableIsSet("BENCH_LOG"))
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    Kest::setTimeScale(1.0);

    std::printf("5-gear new installation search, scale 1\n");
    std::printf("%-8s %10s %14s %11s %8s %6s %15s\n", "step", "time [ms]", "schedule [ms]", "added [ms]", "added %",
                "steps", "frames bus/plan");
    int failures = 0;
    for (bool general : {false, true}) {
        Schedule plan(kRandomAddresses, general);
        plan.newInstallationSearch();
        const Result r = measure(general);
        const char *name = general ? "general" : "fast";
        if (!r.ok || r.found != 5 || !plan.consistent) {
            std::printf("%-8s failed: %s (found %d)\n", name, qPrintable(r.error), r.found);
            ++failures;
            continue;
        }
        const FrameCheck frames = checkFrames(plan.frames, r.bus);
        const qint64 added = r.elapsedMs - plan.ms;
        std::printf("%-8s %10lld %14lld %11lld %7.1f%% %6d %7d/%-7d\n", name, static_cast<long long>(r.elapsedMs),
                    static_cast<long long>(plan.ms), static_cast<long long>(added), 100.0 * double(added) / double(plan.ms),
                    plan.steps, frames.onBus, frames.expected);
        if (!frames.ok()) {
            std::printf("         the bus differs from the plan: %s\n", qPrintable(frames.detail));
            ++failures;
        }
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
