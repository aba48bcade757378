// Opening screens in the real window against an in-process emulated gateway, at real speed: the
// time from the push to the screen's first frame, and to the first frame that shows the data the
// screen reads on opening (the Zel patch, the DMX patch, the device list with 64 gear; the DALI
// command bench reads nothing). Beside them, measured in the same run: the first frame of an empty
// page, and the waits the screen cannot avoid: the overlay's delay (the read starts after it) plus
// the read itself, run straight on the link without a window. Each screen is opened several times; the first opening and the median of the
// rest are shown, with the resident memory the first opening added. Run it inside the private
// network namespace (scripts/netns.sh); the window renders offscreen unless a display is asked for.
//   bench_screens [--rounds N]     (default 5)
#include "bench_measure.h"
#include "screen_rig.h"
#include "device_list_support.h"
#include "core/dali_gear_labels.h"
#include "core/dali_gw_flash_utils.h"
#include "kest_widgets/kest_screen.h"
#include "screens/dali_cmd_screen.h"
#include "screens/device_list_screen.h"
#include "screens/dmx_patch_screen.h"
#include "screens/zel_patch_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using bench::rssKiB;

using screentest::Rig;

// Notes the end of the first frame of a screen, and of the first frame once `ready` holds.
class FrameWatch : public QObject {
public:
    QWidget *screen = nullptr;
    std::function<bool()> ready;
    QElapsedTimer clock;
    double firstFrameMs = -1;
    double dataFrameMs = -1;

    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Paint && screen) {
            auto *w = qobject_cast<QWidget *>(o);
            if (w && (w == screen || screen->isAncestorOf(w))) {
                // The frame ends when the event that paints it returns.
                if (firstFrameMs < 0 && !m_firstPending) {
                    m_firstPending = true;
                    QTimer::singleShot(0, this, [this] { firstFrameMs = clock.nsecsElapsed() / 1e6; });
                }
                if (dataFrameMs < 0 && !m_dataPending && ready && ready()) {
                    m_dataPending = true;
                    QTimer::singleShot(0, this, [this] { dataFrameMs = clock.nsecsElapsed() / 1e6; });
                }
            }
        }
        return QObject::eventFilter(o, e);
    }

private:
    bool m_firstPending = false;
    bool m_dataPending = false;
};

struct Opening {
    double firstFrameMs = -1;
    double dataFrameMs = -1;
    long addedKiB = 0;
};

// Pushes the screen, waits for its frames, pops it and lets it go.
Opening open(Rig &rig, KestScreen *screen, std::function<bool()> ready) {
    FrameWatch watch;
    watch.screen = screen;
    watch.ready = std::move(ready);
    qApp->installEventFilter(&watch);
    const long before = rssKiB();
    watch.clock.start();
    auto pushing = rig.nav()->push(screen);
    testsupport::waitUntil([&] { return watch.firstFrameMs >= 0 && (!watch.ready || watch.dataFrameMs >= 0); }, 20000);
    qApp->removeEventFilter(&watch);
    Opening out{watch.firstFrameMs, watch.dataFrameMs, rssKiB() - before};
    rig.waitIdle();
    rig.nav()->pop();
    QTest::qWait(50);
    return out;
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// How long a read takes on the link alone, the median of a few.
template <typename Read>
double readMs(Read read, int rounds) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        auto outcome = testsupport::run(read());
        if (!outcome.error.isEmpty()) {
            std::printf("read failed: %s\n", qPrintable(outcome.error));
            return -1;
        }
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    return median(times);
}

struct Row {
    QString name;
    std::vector<Opening> openings;
    double readFloorMs = -1;  // the overlay's delay plus the read alone; -1 when the screen reads nothing
};

void print(const Row &row, double emptyFrameMs) {
    std::vector<double> first, data;
    for (size_t i = 1; i < row.openings.size(); ++i) {
        first.push_back(row.openings[i].firstFrameMs);
        data.push_back(row.openings[i].dataFrameMs);
    }
    const Opening &o = row.openings.front();
    const double firstMedian = median(first);
    std::printf("%-26s %9.1f %9.1f %7.1fx", qPrintable(row.name), o.firstFrameMs, firstMedian,
                emptyFrameMs > 0 ? firstMedian / emptyFrameMs : 0.0);
    if (row.readFloorMs >= 0) {
        const double dataMedian = median(data);
        std::printf(" %9.1f %9.1f %9.1f %7.2fx", o.dataFrameMs, dataMedian, row.readFloorMs, dataMedian / row.readFloorMs);
    } else {
        std::printf(" %9s %9s %9s %8s", "-", "-", "-", "-");
    }
    std::printf(" %9.1f\n", o.addedKiB / 1024.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rounds = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--rounds") rounds = std::max(2, QByteArray(argv[i + 1]).toInt());
    QTemporaryDir home;
    if (!testsupport::useTemporaryHome(home)) qFatal("no temporary home");
    screentest::initProgram();
    if (!qEnvironmentVariableIsSet("BENCH_LOG"))
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    // 64 addressed gear on the first line, and their table in the gateway's memory.
    QList<screentest::Gear> gear;
    QList<ControlGear> table;
    for (int sa = 0; sa < 64; ++sa) {
        gear << screentest::gearByShort(sa, {sa % 3 == 0 ? 6 : 8});
        table << ControlGear{0, 0x100000 + sa * 977, sa % 3 == 0 ? 6 : 8, sa};
    }
    Rig rig(Rig::config(QStringLiteral("127.0.8.5"), gear), 1.0);
    if (!rig.startError.isEmpty()) {
        std::printf("emulator: %s\n", qPrintable(rig.startError));
        return 1;
    }
    screentest::storeTable(rig, 0, table);
    // Stored patches that differ from what a screen shows before reading, so the data is seen to arrive.
    QList<int> dmx, zelChannels, zelZones;
    for (int sa = 0; sa < 64; ++sa) {
        dmx << 200 + sa;
        zelChannels << 64 - sa;
        zelZones << 1 + sa % 7;
    }
    Kest::setTimeScale(0.05);
    auto wroteDmx = testsupport::run(DaliGwFlashUtils::writeDmxPatchList(global::udp(), 0, dmx));
    auto wroteZel = testsupport::run(DaliGwFlashUtils::writeZelPatchList(global::udp(), 0, zelChannels, zelZones));
    Kest::setTimeScale(1.0);
    if (!wroteDmx.error.isEmpty() || !wroteZel.error.isEmpty()) {
        std::printf("could not store the patches: %s %s\n", qPrintable(wroteDmx.error), qPrintable(wroteZel.error));
        return 1;
    }

    std::printf("Push to frame, real speed, %d openings each (first / median of the rest)\n", rounds);
    std::printf("%-26s %9s %9s %8s %9s %9s %9s %8s %9s\n", "screen", "frame1st", "frame", "/empty", "data1st", "data",
                "waits", "/waits", "+MB 1st");
    Row empty{QStringLiteral("empty page")};
    for (int i = 0; i < rounds; ++i)
        empty.openings.push_back(open(rig, new KestScreen(QStringLiteral("EmptyScreen"), QStringLiteral("Empty")), {}));
    std::vector<double> emptyFrames;
    for (size_t i = 1; i < empty.openings.size(); ++i) emptyFrames.push_back(empty.openings[i].firstFrameMs);
    const double emptyFrameMs = median(emptyFrames);
    print(empty, emptyFrameMs);

    Row zel{QStringLiteral("Zel patch")};
    zel.readFloorMs = 500 + readMs([] { return DaliGwFlashUtils::readZelPatchList(global::udp(), 0); }, 3);
    for (int i = 0; i < rounds; ++i) {
        auto *s = new ZelPatchScreen;
        zel.openings.push_back(open(rig, s, [s, zelChannels, zelZones] {
            return s->state().channelNos == zelChannels && s->state().zoneNos == zelZones;
        }));
    }
    print(zel, emptyFrameMs);

    Row dmxRow{QStringLiteral("DMX patch")};
    dmxRow.readFloorMs = 500 + readMs([] { return DaliGwFlashUtils::readDmxPatchList(global::udp(), 0); }, 3);
    for (int i = 0; i < rounds; ++i) {
        auto *s = new DmxPatchScreen;
        dmxRow.openings.push_back(open(rig, s, [s, dmx] { return s->state().dmxPatch == dmx; }));
    }
    print(dmxRow, emptyFrameMs);

    Row bench{QStringLiteral("DALI command bench")};
    for (int i = 0; i < rounds; ++i) bench.openings.push_back(open(rig, new DaliCmdScreen, {}));
    print(bench, emptyFrameMs);

    Row plain{QStringLiteral("device list, 64 gear")};
    plain.readFloorMs = 100 + readMs([] { return DaliGwFlashUtils::readControlGearListFromFlash(global::udp(), 0); }, 3);
    for (int i = 0; i < rounds; ++i) {
        auto *s = new DeviceListScreen;
        plain.openings.push_back(open(rig, s, [s] { return s->hasCell(64, 0); }));
    }
    print(plain, emptyFrameMs);

    // The gateway picked, as on the main screen: each of its gear has a name and a remembered
    // health reading in the site database, which the list reads with the gateway's table.
    DaliGwInfo picked;
    picked.ip = rig.gw->config().ip;
    picked.mac = gwsim::hexText(rig.gw->mac());
    global::currentGw() = picked;
    {
        SiteDb &db = SiteDb::shared();
        DaliGearLabels names(db);
        db.write([&] {
            for (const ControlGear &g : table) {
                names.set(picked.mac, 0, g, QStringLiteral("Gear %1 east wing").arg(g.shortAddr));
                db.exec(QStringLiteral("INSERT OR REPLACE INTO gear(mac, port, random, short, dev_type, health, status_byte, health_time) "
                                       "VALUES(?, 0, ?, ?, ?, 'ok', 0, ?)"),
                        {DaliGearLabels::normalMac(picked.mac), g.addrHML, g.shortAddr, g.devType,
                         SiteDb::toStored(QDateTime::currentDateTimeUtc())});
            }
        });
    }
    Row list{QStringLiteral("device list, 64 gear, named")};
    list.readFloorMs = 100 + readMs([] { return DaliGwFlashUtils::readControlGearListFromFlash(global::udp(), 0); }, 3);
    for (int i = 0; i < rounds; ++i) {
        auto *s = new DeviceListScreen;
        list.openings.push_back(open(rig, s, [s] { return s->hasCell(64, 0); }));
    }
    print(list, emptyFrameMs);
    std::printf("frame: push to the end of the screen's first frame; data: to the end of the first frame showing "
                "what was read; waits: the overlay's delay (500, 500, 100 ms) plus the same read on the link alone\n");
    return 0;
}
