// The site database with a large site, each figure beside a floor measured in the same run, in a
// temporary folder (never the user's data folder):
//   1. importing a site file of 5,000 gateways and 10,000 names into an empty database, one
//      transaction (floor: writing the same site as one file, made durable), and a second import
//      of the same file into the filled database (all unchanged: compare only); CPU and peak
//      resident memory of both;
//   2. reading it back: the gateway list (5,000) and the names of one line of 64 gear among the
//      10,000, what the device list reads when it opens (floor: as many rows from a QList);
//   3. what a search of 64 gear writes when it ends: the gear rows, names following and handed on
//      by short address in one transaction, and the history row; beside the bus time of such a
//      search as bench_window_search measures it.
// Each of R rounds starts with a new database; median and min of the rounds are printed, a ratio
// is the median of each round's own ratio.
//   bench_site_db [--rounds N]     (default 5)
#include "bench_measure.h"
#include "core/dali_gear_labels.h"
#include "core/dali_gws_storage.h"
#include "core/dali_site_file.h"
#include "core/site_db.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <vector>

namespace {

using bench::cpuSeconds;
using bench::rssKiB;

constexpr int kGateways = 5000;
constexpr int kNames = 10000;
constexpr int kLineGear = 64;
// The command line's search of 64 gear at time scale 0.25, on the bus (README, bench_window_search).
constexpr double kSearchBusSeconds = 194.0;

// Peak resident memory since the last resetPeak(); -1 when it cannot be read.
long peakKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Lets the peak start again from what is resident now (Linux 4.0 and later), after the heap has
// given back what an earlier round freed; returns the resident memory it starts from.
long resetPeak() {
    malloc_trim(0);
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
    return rssKiB();
}

QString macOf(int i) {
    return QStringLiteral("02-00-00-%1-%2-%3")
        .arg((i >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((i >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg(i & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString nameText(int k) {
    static const char *const kinds[] = {"Hall", "Corridor", "Office", "Stair", "Lobby", "Store", "Lab", "Kitchen"};
    return QStringLiteral("%1 %2").arg(QLatin1String(kinds[k % 8])).arg(1 + k / 8 % 200);
}

// Line 0 of the first gateway has 64 named gear (the line the device list opens); the other names
// lie one to a line over the other gateways' two lines.
DaliSite makeSite() {
    DaliSite site;
    for (int i = 0; i < kGateways; ++i) {
        DaliGwInfo gw;
        gw.name = QStringLiteral("Floor %1 panel %2").arg(i / 50 + 1).arg(i % 50 + 1);
        gw.ip = QStringLiteral("10.%1.%2.%3").arg(1 + i / 40000).arg(i / 200 % 200).arg(i % 200 + 1);
        gw.mac = macOf(i);
        gw.submask = QStringLiteral("255.0.0.0");
        gw.gateway = QStringLiteral("10.0.0.254");
        gw.type = 12;
        site.gateways.append(gw);
    }
    for (int s = 0; s < kLineGear; ++s)
        site.labels.append(DaliGearLabel{.mac = macOf(0), .port = 0, .addrHML = 0x010000 + s * 0x2345, .shortAddr = s, .text = nameText(s)});
    for (int k = 0; site.labels.size() < kNames; ++k)
        site.labels.append(DaliGearLabel{.mac = macOf(1 + k % (kGateways - 1)),
                                         .port = k / (kGateways - 1) % 2,
                                         .addrHML = (k * 40503 + 12345) & 0xFFFFFF,
                                         .shortAddr = k % 64,
                                         .text = nameText(k + kLineGear)});
    return site;
}

// What a new installation search of the line leaves: 64 gear with new random addresses.
QList<ControlGear> searchResult(int n) {
    QList<ControlGear> list;
    for (int s = 0; s < kLineGear; ++s)
        list.append(ControlGear{.daliPort = 0, .addrHML = int(((n + 1) * 0x9E3779 + s * 0x3F1) & 0xFFFFFF), .devType = 6, .shortAddr = s});
    return list;
}

struct Series {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    double median() const {
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        const size_t n = s.size();
        return n == 0 ? 0 : n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    }
    double min() const { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
};

double msOf(const std::function<void()> &fn) {
    QElapsedTimer t;
    t.start();
    fn();
    return t.nsecsElapsed() / 1e6;
}

[[noreturn]] void fail(const QString &why) {
    std::fprintf(stderr, "bench_site_db: %s\n", qPrintable(why));
    std::exit(1);
}

void row(const char *what, const Series &s, const char *unit) {
    std::printf("  %-46s %10.3f %10.3f %s\n", what, s.median(), s.min(), unit);
}

void ratio(const char *what, const Series &s) { std::printf("  %-46s %10.2fx\n", what, s.median()); }

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    if (!home.isValid()) fail(QStringLiteral("no temporary folder"));
    // SiteDb::open() looks once for the stores of earlier versions: here, not in the user's folders.
    qputenv("XDG_DATA_HOME", QDir(home.path()).filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_CACHE_HOME", QDir(home.path()).filePath(QStringLiteral("cache")).toUtf8());
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("zel2dali-bench"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_site_db"));
    int rounds = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--rounds") rounds = std::max(1, QByteArray(argv[i + 1]).toInt());

    const DaliSite site = makeSite();
    // The device list's line, and the same rows in memory for the floors.
    const QString lineMac = macOf(0);
    QList<DaliGearLabel> lineLabels;
    for (const DaliGearLabel &l : site.labels)
        if (l.mac == lineMac && l.port == 0) lineLabels.append(l);

    Series importMs, importCpu, importPeak, fileMs, fileCpu, filePeak, importRatio;
    Series readFileMs, againMs, againCpu, againPeak, againRatio;
    Series openMs, openFloorMs, openRatio;
    Series gwReadMs, gwFloorMs, gwRatio, namesReadMs, namesFloorMs, namesRatio;
    Series searchWriteMs, historyMs, searchTotalMs, rssBefore;
    qint64 dbBytes = 0, fileBytes = 0;
    volatile qsizetype sink = 0;
    QString readFileRefusal;

    for (int r = 0; r < rounds; ++r) {
        const QString dir = QDir(home.path()).filePath(QStringLiteral("round-%1").arg(r));
        QDir().mkpath(dir);
        const QString dbPath = QDir(dir).filePath(SiteDb::fileName);
        const QString filePath = QDir(dir).filePath(QStringLiteral("site.json"));

        // 1. Import, beside the site file written.
        rssBefore.add(resetPeak() / 1024.0);
        double c0 = cpuSeconds();
        fileMs.add(msOf([&] { DaliSiteFile::writeFile(filePath, site); }));
        fileCpu.add(cpuSeconds() - c0);
        filePeak.add((peakKiB() - rssBefore.v.back() * 1024) / 1024.0);
        fileBytes = QFileInfo(filePath).size();

        {
            SiteDb db(dbPath);
            db.open();
            DaliSiteFile::Changes first;
            long base = resetPeak();
            c0 = cpuSeconds();
            importMs.add(msOf([&] { first = DaliSiteFile::importInto(db, site); }));
            importCpu.add(cpuSeconds() - c0);
            importPeak.add((peakKiB() - base) / 1024.0);
            importRatio.add(importMs.v.back() / fileMs.v.back());
            if (first.gatewaysAdded.size() != kGateways || first.labelsAdded.size() != kNames)
                fail(QStringLiteral("the first import added %1 gateways and %2 names")
                         .arg(first.gatewaysAdded.size())
                         .arg(first.labelsAdded.size()));

            // readFile takes at most KestFile::kMaxDocumentSize bytes; a larger site is decoded
            // from its bytes, and the refusal said below.
            DaliSite again;
            readFileMs.add(msOf([&] {
                try {
                    again = DaliSiteFile::readFile(filePath);
                } catch (const DaliSiteFileError &e) {
                    readFileRefusal = e.message();
                    QFile f(filePath);
                    if (!f.open(QIODevice::ReadOnly)) fail(QStringLiteral("the site file cannot be read"));
                    again = DaliSiteFile::decode(f.readAll());
                }
            }));
            DaliSiteFile::Changes second;
            base = resetPeak();
            c0 = cpuSeconds();
            againMs.add(msOf([&] { second = DaliSiteFile::importInto(db, again); }));
            againCpu.add(cpuSeconds() - c0);
            againPeak.add((peakKiB() - base) / 1024.0);
            againRatio.add(againMs.v.back() / fileMs.v.back());
            if (!second.isEmpty()) fail(QStringLiteral("the second import found changes"));
        }
        dbBytes = QFileInfo(dbPath).size() + QFileInfo(dbPath + QStringLiteral("-wal")).size();

        // 2. Reading back, from a database opened anew (as a program that starts does).
        SiteDb db(dbPath);
        openMs.add(msOf([&] { db.open(); }));
        openFloorMs.add(msOf([&] {
            QFile f(dbPath);
            if (f.open(QIODevice::ReadOnly)) sink = sink + f.readAll().size();
        }));
        openRatio.add(openMs.v.back() / openFloorMs.v.back());

        constexpr int gwReps = 20;
        qsizetype n = 0;
        gwReadMs.add(msOf([&] {
                         for (int i = 0; i < gwReps; ++i) n = DaliGwsStorage::read(db).size();
                     }) / gwReps);
        if (n != kGateways) fail(QStringLiteral("%1 gateways read back").arg(n));
        constexpr int gwFloorReps = 200;
        gwFloorMs.add(msOf([&] {
                          for (int i = 0; i < gwFloorReps; ++i) {
                              QList<DaliGwInfo> copy;
                              for (const DaliGwInfo &gw : site.gateways) copy.append(gw);
                              sink = sink + copy.size();
                          }
                      }) / gwFloorReps);
        gwRatio.add(gwReadMs.v.back() / gwFloorMs.v.back());

        DaliGearLabels labels(db);
        constexpr int namesReps = 500;
        namesReadMs.add(msOf([&] {
                            for (int i = 0; i < namesReps; ++i) n = labels.byRandom(lineMac, 0).size();
                        }) / namesReps);
        if (n != kLineGear) fail(QStringLiteral("%1 names of the line read back").arg(n));
        constexpr int namesFloorReps = 20000;
        namesFloorMs.add(msOf([&] {
                             for (int i = 0; i < namesFloorReps; ++i) {
                                 QHash<qint64, QString> byRandom;
                                 for (const DaliGearLabel &l : lineLabels) byRandom.insert(l.addrHML, l.text);
                                 sink = sink + byRandom.size();
                             }
                         }) / namesFloorReps);
        namesRatio.add(namesReadMs.v.back() / namesFloorMs.v.back());

        // 3. A new installation search of the line ends, names kept by short address: the line
        // object's transaction (its gear rows written with the same statements), then its history row.
        constexpr int searches = 10;
        double writeSum = 0, historySum = 0;
        for (int k = 0; k < searches; ++k) {
            const QList<ControlGear> list = searchResult(r * searches + k);
            const qint64 now = SiteDb::toStored(QDateTime::currentDateTimeUtc());
            int handedOn = 0;
            writeSum += msOf([&] {
                db.write([&] {
                    db.exec(QStringLiteral("UPDATE gear SET listed = 0 WHERE mac = ? AND port = ?"), {lineMac, 0});
                    for (const ControlGear &g : list)
                        db.exec(QStringLiteral("INSERT INTO gear(mac, port, random, short, dev_type, listed, seen) VALUES(?, ?, ?, ?, ?, 1, ?) "
                                               "ON CONFLICT(mac, port, random) DO UPDATE SET short = excluded.short, "
                                               "dev_type = excluded.dev_type, listed = 1, seen = excluded.seen"),
                                {lineMac, 0, g.addrHML, g.shortAddr, g.devType, now});
                    labels.follow(lineMac, 0, list);
                    handedOn = labels.rekeyByShortAddr(lineMac, 0, list);
                });
            });
            if (handedOn != kLineGear) fail(QStringLiteral("%1 names handed on").arg(handedOn));
            historySum += msOf([&] {
                db.logHistory(lineMac, 0, QStringLiteral("search"), QStringLiteral("new installation, names kept by short address"),
                              QStringLiteral("64 found, list of 64 gear"));
            });
        }
        searchWriteMs.add(writeSum / searches);
        historyMs.add(historySum / searches);
        searchTotalMs.add((writeSum + historySum) / searches);
    }

    std::printf("Site database: %d gateways, %d names; %d rounds, median and min (a ratio: median of the rounds' own)\n",
                kGateways, kNames, rounds);
    std::printf("Site file %.1f MB, database %.1f MB (with its WAL)\n", fileBytes / 1048576.0, dbBytes / 1048576.0);
    std::printf("\n1. Import                                           median        min\n");
    row("site file written, durable (floor)", fileMs, "ms");
    row("import into an empty database, one transaction", importMs, "ms");
    ratio("  import / floor", importRatio);
    row("site file read and checked", readFileMs, "ms");
    if (!readFileRefusal.isEmpty())
        std::printf("    readFile refused it (%s); decoded from its bytes instead\n", qPrintable(readFileRefusal));
    row("second import, all unchanged (compare only)", againMs, "ms");
    ratio("  second import / floor", againRatio);
    row("CPU: site file written", fileCpu, "s");
    row("CPU: import", importCpu, "s");
    row("CPU: second import", againCpu, "s");
    row("resident before (the site in memory)", rssBefore, "MB");
    row("peak added: site file written", filePeak, "MB");
    row("peak added: import", importPeak, "MB");
    row("peak added: second import", againPeak, "MB");

    std::printf("\n2. Reading back\n");
    row("database file read whole (floor)", openFloorMs, "ms");
    row("database opened (checked)", openMs, "ms");
    ratio("  open / floor", openRatio);
    row("5,000 gateways from a QList (floor)", gwFloorMs, "ms");
    row("DaliGwsStorage::read, 5,000 gateways", gwReadMs, "ms");
    ratio("  read / floor", gwRatio);
    row("64 names from a QList (floor)", namesFloorMs, "ms");
    row("byRandom, 64 of 10,000 names", namesReadMs, "ms");
    ratio("  byRandom / floor", namesRatio);

    std::printf("\n3. A search of 64 gear ends (names kept by short address)\n");
    row("gear rows, follow, rekey: one transaction", searchWriteMs, "ms");
    row("history row: one transaction", historyMs, "ms");
    row("together", searchTotalMs, "ms");
    std::printf("  the search on the bus (bench_window_search)   %10.1f s\n", kSearchBusSeconds);
    std::printf("  database / bus                                 %10.2e (%.4f %%)\n", searchTotalMs.median() / 1000.0 / kSearchBusSeconds,
                searchTotalMs.median() / 10.0 / kSearchBusSeconds);
    return sink < 0 ? 1 : 0;
}
