// Loss soak of the control gear search: 5-gear searches (RANDOMISE on) through an emulated
// gateway that loses a share of the datagrams it receives (seeded), for both modes (new
// installation, expansion), both search steps (the gateway's fast step, the general step), four
// kinds of line (addressed, partly addressed, partly addressed from short address 0 up ("low",
// so that an expansion must step over held addresses), unaddressed) and several loss rates. Each
// run is classified:
//   right          the search returned, and its list and the gear agree (see judge())
//   clean failure  the search failed with a message of its own
//   wrong success  the search returned, but its list or the gear are not what they should be
//   hang           the search did not end within the limit
// and counted apart when it left two gear sharing a short address or gear in the initialisation
// state (a lost last TERMINATE), whatever its class.
// Prints one line per run ("run ...") and a table. Needs the private network namespace:
//   bash scripts/netns.sh build/bench/bench_search_loss_soak [--seeds 1-10] [--loss 0.05,0.15,0.3]
//       [--modes new,expansion] [--steps fast,general] [--lines addressed,partly,low,unaddressed]
// scripts/loss-soak.sh runs it in two namespaces side by side and adds the tables up.
#include "support/test_support.h"
#include "kest/kest.h"
#include "kest/kest_udp_dali.h"
#include "sim/dali_line.h"
#include "sim/gw_sim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QTemporaryDir>
#include <QCoroTask>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

namespace {

const QString kGwIp = QStringLiteral("127.0.9.2");
constexpr int kGear = 5;
constexpr double kToolScale = 0.1;
constexpr double kSimScale = 0.5;   // the send-twice window stays well above the tool's scaled pauses
constexpr int kLimitMs = 600000;

struct Outcome {
    bool done = false;
    std::optional<QList<ControlGear>> found;
    QString error;
};

QCoro::Task<> runSearch(KestUdpDali *link, Outcome *out, bool expansion, bool general) {
    try {
        const KestUdpDali::ProgressCallback onProgress = [](const QList<ControlGear> &) {};
        auto searching = link->searchControlGearList(0, onProgress, expansion, general, true);
        const auto result = co_await searching;
        out->found = result.second;
    } catch (const std::exception &e) {
        out->error = QString::fromUtf8(e.what());
    }
    out->done = true;
}

struct Run {
    QString mode, step, line;
    double loss = 0;
    quint64 seed = 0;
};

// What a right run leaves: the list names every gear that should be found, by its random
// address, with the short address the gear now holds; no two gear share a short address; every
// gear of the line holds one; in an expansion, gear addressed before keep their addresses. Gear
// left in the initialisation state (a lost last TERMINATE) are counted apart.
QString judge(const Run &run, const gwsim::DaliLine &line, const QList<int> &before, const QList<ControlGear> &found) {
    const bool expansion = run.mode == QLatin1String("expansion");
    const int expected = expansion ? int(before.count(-1)) : kGear;
    if (found.size() != expected)
        return QStringLiteral("found %1 of %2").arg(found.size()).arg(expected);
    QList<int> shorts;
    for (int i = 0; i < line.gearCount(); ++i) {
        const gwsim::DaliGear &g = line.gear(i);
        if (g.shortAddress < 0)
            return QStringLiteral("gear %1 has no short address").arg(i);
        if (shorts.contains(g.shortAddress))
            return QStringLiteral("short address %1 twice").arg(g.shortAddress);
        shorts << g.shortAddress;
        if (expansion && before[i] >= 0 && g.shortAddress != before[i])
            return QStringLiteral("gear %1 moved from %2 to %3").arg(i).arg(before[i]).arg(g.shortAddress);
    }
    for (const ControlGear &c : found) {
        int matches = 0;
        for (int i = 0; i < line.gearCount(); ++i)
            if (qint64(line.gear(i).randomAddress) == c.addrHML) {
                ++matches;
                if (line.gear(i).shortAddress != c.shortAddr)
                    return QStringLiteral("gear %1 holds %2, the list says %3")
                        .arg(c.addrHML, 6, 16, QLatin1Char('0')).arg(line.gear(i).shortAddress).arg(c.shortAddr);
            }
        if (matches != 1)
            return QStringLiteral("%1 gear with random address %2").arg(matches).arg(c.addrHML, 6, 16, QLatin1Char('0'));
    }
    return {};
}

bool printLog = false;  // --log

// "partly": every other gear addressed, so that an expansion has gear to find beside gear to keep;
// "low": the same gear addressed 0, 1, 2, the first addresses an expansion would give.
int initialShortAddress(const QString &line, int i) {
    if (line == QLatin1String("addressed") || (line == QLatin1String("partly") && i % 2 == 0))
        return 10 + i;
    if (line == QLatin1String("low") && i % 2 == 0)
        return i / 2;
    return -1;
}

// Short addresses held by more than one gear of the line.
int sharedShortAddresses(const gwsim::DaliLine &line) {
    QMap<int, int> holders;
    for (const gwsim::DaliGear &g : line.allGear())
        if (g.shortAddress >= 0)
            ++holders[g.shortAddress];
    return int(std::count_if(holders.cbegin(), holders.cend(), [](int n) { return n > 1; }));
}

QString classify(const Run &run, QString &detail, bool &leftInitialising, bool &shared) {
    gwsim::GwSimConfig cfg;
    cfg.ip = kGwIp;
    cfg.listenBroadcast = false;
    cfg.timeScale = kSimScale;
    cfg.dali.seed = run.seed;
    cfg.dali.gear[0].resize(kGear);
    cfg.dali.gear[1].clear();
    for (int i = 0; i < kGear; ++i) {
        cfg.dali.gear[0][i].deviceTypes = {i % 2 ? 8 : 6};
        cfg.dali.gear[0][i].shortAddress = initialShortAddress(run.line, i);
    }
    gwsim::GwSim gw(cfg);
    if (const QString error = gw.start(); !error.isEmpty())
        qFatal("emulator: %s (run inside scripts/netns.sh)", qPrintable(error));
    gw.setDrop(run.loss, run.seed);
    KestUdpDali link;
    if (!link.init())
        qFatal("the link cannot bind its port (run inside scripts/netns.sh)");
    link.defaultTargetIp = kGwIp;

    QList<int> before;
    for (int i = 0; i < kGear; ++i)
        before << gw.dali().line(0).gear(i).shortAddress;
    Outcome out;
    runSearch(&link, &out, run.mode == QLatin1String("expansion"), run.step == QLatin1String("general"));
    if (!testsupport::waitUntil([&out] { return out.done; }, kLimitMs)) {
        detail = QStringLiteral("no end after %1 s").arg(kLimitMs / 1000);
        return QStringLiteral("hang");
    }
    // Let a last TERMINATE reach the bus before the gear are looked at.
    (void)testsupport::waitUntil([] { return false; }, 100);
    if (printLog) {
        for (const gwsim::DaliBusRecord &r : gw.dali().line(0).record())
            std::fprintf(stderr, "bus %lld %s pairing=%d answer=%d\n", r.timeMs, r.frame.toHex(' ').constData(),
                         int(r.pairing), r.answer);
    }
    int initialising = 0;
    for (const gwsim::DaliGear &g : gw.dali().line(0).allGear())
        initialising += g.initialising() ? 1 : 0;
    QString left = initialising ? QStringLiteral(" [%1 gear left initialising]").arg(initialising) : QString();
    leftInitialising = initialising > 0;
    const int sharedCount = sharedShortAddresses(gw.dali().line(0));
    shared = sharedCount > 0;
    if (shared)
        left += QStringLiteral(" [%1 short addresses shared]").arg(sharedCount);
    if (!out.found) {
        detail = out.error + left;
        return QStringLiteral("clean failure");
    }
    detail = judge(run, gw.dali().line(0), before, *out.found);
    const QString kind = detail.isEmpty() ? QStringLiteral("right") : QStringLiteral("wrong success");
    detail += left;
    return kind;
}

QList<quint64> seedRange(const QString &text) {
    QList<quint64> seeds;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList ends = part.split(QLatin1Char('-'));
        const quint64 lo = ends.first().toULongLong(), hi = ends.last().toULongLong();
        for (quint64 s = lo; s <= hi; ++s)
            seeds << s;
    }
    return seeds;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("seeds"), QStringLiteral("Seeds of loss and random addresses, e.g. 1-10 or 3,7."), QStringLiteral("list"), QStringLiteral("1-10")},
        {QStringLiteral("loss"), QStringLiteral("Shares of datagrams lost."), QStringLiteral("list"), QStringLiteral("0.05,0.15,0.3")},
        {QStringLiteral("modes"), QStringLiteral("new and/or expansion."), QStringLiteral("list"), QStringLiteral("new,expansion")},
        {QStringLiteral("steps"), QStringLiteral("fast and/or general."), QStringLiteral("list"), QStringLiteral("fast,general")},
        {QStringLiteral("lines"), QStringLiteral("addressed, partly, low and/or unaddressed."), QStringLiteral("list"), QStringLiteral("addressed,partly,low,unaddressed")},
        {QStringLiteral("log"), QStringLiteral("Print the link's log to stderr (to see why a run failed).")},
    });
    parser.process(app);
    // The search writes its log into the documents folder: keep it out of the user's own.
    QTemporaryDir home;
    if (!testsupport::useTemporaryHome(home))
        qFatal("no temporary home");
    printLog = parser.isSet(QStringLiteral("log"));
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (printLog || type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    Kest::setTimeScale(kToolScale);

    const auto list = [&](const char *name) { return parser.value(QLatin1String(name)).split(QLatin1Char(','), Qt::SkipEmptyParts); };
    std::map<QString, std::map<QString, int>> table;  // row -> class -> count
    QElapsedTimer total;
    total.start();
    for (const QString &mode : list("modes"))
        for (const QString &step : list("steps"))
            for (const QString &line : list("lines"))
                for (const QString &lossText : list("loss"))
                    for (const quint64 seed : seedRange(parser.value(QStringLiteral("seeds")))) {
                        const Run run{mode, step, line, lossText.toDouble(), seed};
                        QElapsedTimer clock;
                        clock.start();
                        QString detail;
                        bool leftInitialising = false;
                        bool shared = false;
                        const QString kind = classify(run, detail, leftInitialising, shared);
                        std::printf("run mode=%s step=%s line=%s loss=%s seed=%llu class=%s ms=%lld %s\n", qPrintable(mode),
                                    qPrintable(step), qPrintable(line), qPrintable(lossText), static_cast<unsigned long long>(seed),
                                    qPrintable(QString(kind).replace(QLatin1Char(' '), QLatin1Char('_'))),
                                    static_cast<long long>(clock.elapsed()), qPrintable(detail));
                        std::fflush(stdout);
                        auto &row = table[QStringLiteral("%1 %2 %3 %4").arg(mode, -9).arg(step, -7).arg(line, -11).arg(lossText, -4)];
                        row[kind]++;
                        if (leftInitialising)
                            row[QStringLiteral("left initialising")]++;
                        if (shared)
                            row[QStringLiteral("shared")]++;
                    }
    std::printf("\n%-36s %6s %14s %14s %5s %7s %18s\n", "mode      step    line        loss", "right", "clean failure",
                "wrong success", "hang", "shared", "left initialising");
    for (const auto &[row, counts] : table) {
        const auto count = [&](const char *k) { const auto it = counts.find(QLatin1String(k)); return it == counts.end() ? 0 : it->second; };
        std::printf("%-36s %6d %14d %14d %5d %7d %18d\n", qPrintable(row), count("right"), count("clean failure"),
                    count("wrong success"), count("hang"), count("shared"), count("left initialising"));
    }
    std::printf("total %lld s\n", static_cast<long long>(total.elapsed() / 1000));
    return 0;
}
