// The site database shared by the window and the command line, under the conditions of a real
// computer: a disk that fills up during each kind of write (a site import, a rename, a search's
// result, the first open's read-in of the earlier stores), two command-line programs and the window
// changing the site at once, and a large import killed at random moments. Afterwards nothing
// stored is lost, the file is whole, and a change is there completely or not at all.
#include "core/dali_gear_labels.h"
#include "core/dali_gw_flash_utils.h"
#include "core/dali_gw_line.h"
#include "core/dali_gws_storage.h"
#include "core/dali_site_file.h"
#include "core/site_db.h"
#include "kest/kest_udp_dali.h"
#include "sim/dali_gear.h"
#include "sim/dali_line.h"
#include "sim/gw_sim.h"
#include "support/emulated_gear.h"
#include "support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>
#include <unistd.h>
#endif

using testsupport::gearByRandom;
using testsupport::run;
using Json = nlohmann::ordered_json;

namespace {

const QString kIp = QStringLiteral("127.0.0.2");
// The search runs on a fast clock; the emulator's send-twice window stays wide (as in the search tests).
constexpr const char *kCliScale = "0.1";
constexpr double kSimScale = 0.5;

// Where the desktop tool keeps its things under a home folder, as the command line finds them
// (XDG folders, no test mode in the program).
QString dataDir(const QString &home) { return home + QStringLiteral("/data/ZEL/ZEL-2-DALI"); }
QString dbPath(const QString &home) { return dataDir(home) + QLatin1Char('/') + SiteDb::fileName; }
QString settingsPath(const QString &home) { return home + QStringLiteral("/config/ZEL/ZEL-2-DALI.conf"); }
QString labelsPath(const QString &home) { return dataDir(home) + QLatin1Char('/') + DaliGearLabels::legacyFileName; }

QProcessEnvironment homeEnv(const QString &home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    return env;
}

// One run of a real program, its output gathered as it comes.
class Proc {
public:
    Proc(const QString &program, const QStringList &args, const QProcessEnvironment &env) {
        m_process.setProcessEnvironment(env);
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                         [this] { err += QString::fromUtf8(m_process.readAllStandardError()); });
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                         [this] { out += QString::fromUtf8(m_process.readAllStandardOutput()); });
        m_process.start(program, args);
    }
    ~Proc() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    bool finish(int ms = 30000) {
        testsupport::waitUntil([this] { return !running(); }, ms);
        out += QString::fromUtf8(m_process.readAllStandardOutput());
        err += QString::fromUtf8(m_process.readAllStandardError());
        return !running();
    }
    void killHard() { ::kill(pid_t(m_process.processId()), SIGKILL); }
    bool crashed() const { return m_process.exitStatus() == QProcess::CrashExit; }
    int code() const { return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1; }
    QString describe() const {
        return QStringLiteral("exit %1\n--- stdout\n%2\n--- stderr\n%3").arg(code()).arg(out.left(3000), err.left(3000));
    }

    QString out;
    QString err;

private:
    QProcess m_process;
};

std::unique_ptr<Proc> startCli(const QStringList &args, const QString &home, bool fastClock = false) {
    QProcessEnvironment env = homeEnv(home);
    if (fastClock)
        env.insert(QStringLiteral("ZEL_TIME_SCALE"), QLatin1String(kCliScale));
    return std::make_unique<Proc>(QStringLiteral(ZEL_CLI_PATH), args, env);
}

// What a site database holds, read through a connection of its own.
struct DbState {
    bool exists = false;
    QString integrity;     // PRAGMA integrity_check, its lines joined
    QString error;         // why it could not be read; empty when it could
    bool hasSchema = false;
    QStringList gateways;  // in stored order
    QStringList names;     // by gear
    QStringList gear;      // by gear
    QStringList history;   // oldest first
    int positions = 0;     // distinct list positions
    bool migrated = false; // the earlier stores were read in
};

QStringList rows(QSqlQuery &q) {
    QStringList out;
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i)
            cells << q.value(i).toString();
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

DbState readDb(const QString &path) {
    static int counter = 0;
    DbState s;
    s.exists = QFileInfo::exists(path);
    if (!s.exists)
        return s;
    const QString name = QStringLiteral("site-db-check-%1").arg(++counter);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            s.error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA integrity_check")))
                s.error = q.lastError().text();
            s.integrity = rows(q).join(QLatin1Char('\n'));
            q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'gateways'"));
            s.hasSchema = q.next() && q.value(0).toInt() == 1;
            if (s.hasSchema) {
                const auto read = [&](const char *sql, QStringList &into) {
                    if (!q.exec(QLatin1String(sql)))
                        s.error += q.lastError().text();
                    into = rows(q);
                };
                read("SELECT uuid, position, ip, mac, name, submask, gateway, type, handshake_type FROM gateways "
                     "ORDER BY position, rowid",
                     s.gateways);
                read("SELECT mac, port, random, set_aside, short, text FROM names ORDER BY mac, port, random, set_aside", s.names);
                read("SELECT mac, port, random, short, listed FROM gear ORDER BY mac, port, random", s.gear);
                read("SELECT mac, port, action, detail, result FROM history ORDER BY id", s.history);
                q.exec(QStringLiteral("SELECT count(DISTINCT position) FROM gateways"));
                s.positions = q.next() ? q.value(0).toInt() : -1;
                q.exec(QStringLiteral("SELECT 1 FROM meta WHERE key = 'legacy_import'"));
                s.migrated = q.next();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return s;
}

QString describe(const DbState &s) {
    return QStringLiteral("file %1, integrity '%2', error '%3', %4 gateway(s), %5 name(s)")
        .arg(s.exists ? QStringLiteral("there") : QStringLiteral("missing"), s.integrity.left(300), s.error)
        .arg(s.gateways.size())
        .arg(s.names.size());
}

// The database with its -wal and -shm, as a killed program left them, copied to dir.
bool copyDb(const QString &path, const QString &dir) {
    if (!QDir().mkpath(dir))
        return false;
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QString from = path + QLatin1String(suffix);
        const QString to = QDir(dir).filePath(QFileInfo(path).fileName() + QLatin1String(suffix));
        QFile::remove(to);
        if (QFileInfo::exists(from) && !QFile::copy(from, to))
            return false;
    }
    return true;
}

void removeDb(const QString &path) {
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

DaliGwInfo gateway(const QString &name, const QString &ip, const QString &mac) {
    DaliGwInfo gw;
    gw.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    gw.name = name;
    gw.ip = ip;
    gw.mac = mac;
    gw.submask = QStringLiteral("255.255.0.0");
    gw.gateway = QStringLiteral("10.0.0.1");
    gw.type = 12;
    gw.handshakeType = 16;
    return gw;
}

QString macOf(int family, int n) {
    return QStringLiteral("02-%1-00-%2-%3-%4")
        .arg(family, 2, 16, QLatin1Char('0'))
        .arg((n >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((n >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg(n & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString ipOf(int first, int n) { return QStringLiteral("10.%1.%2.%3").arg(first).arg(n / 250).arg(n % 250 + 1); }

// A site of `count` gateways of one family, each with `namesEach` named gear on line 0.
DaliSite bigSite(int family, int ipFirst, int count, int namesEach, const QString &tag) {
    DaliSite site;
    for (int i = 0; i < count; ++i) {
        DaliGwInfo gw = gateway(QStringLiteral("%1 gateway %2").arg(tag).arg(i), ipOf(ipFirst, i), macOf(family, i));
        gw.uuid.clear();
        site.gateways << gw;
        for (int k = 0; k < namesEach; ++k)
            site.labels << DaliGearLabel{.mac = gw.mac, .port = k % 2, .addrHML = 0x100000 + k, .shortAddr = k,
                                         .text = QStringLiteral("%1 light %2.%3").arg(tag).arg(i).arg(k)};
    }
    return site;
}

// A database with some gateways and names of its own, closed again.
void storeOldSite(const QString &path, int gateways, int namesEach) {
    SiteDb db(path);
    db.open();
    const DaliSite site = bigSite(0xE0, 200, gateways, namesEach, QStringLiteral("Old"));
    QList<DaliGwInfo> list = site.gateways;
    for (DaliGwInfo &gw : list)
        gw.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    db.write([&] {
        DaliGwsStorage::replaceAll(db, list);
        for (const DaliGearLabel &l : site.labels)
            DaliGearLabels::putRow(db, l);
    });
}

std::unique_ptr<gwsim::GwSim> startGw(const QList<testsupport::Gear> &line0, bool keepRandom) {
    gwsim::GwSim::Config c;
    c.ip = kIp;
    c.listenBroadcast = false;
    c.timeScale = kSimScale;
    c.dali.gear[0] = line0;
    c.dali.gear[1].clear();
    c.dali.keepRandomAddresses = keepRandom;
    auto gw = std::make_unique<gwsim::GwSim>(c);
    const QString error = gw->start();
    if (!error.isEmpty()) {
        qWarning().noquote() << error;
        return nullptr;
    }
    return gw;
}

// The addressed gear of a line as the gateway's stored device list, as an earlier search left it.
void storeListOf(gwsim::GwSim &gw, int port) {
    QList<ControlGear> list;
    for (const gwsim::DaliGear &g : gw.dali().line(port).allGear())
        if (g.shortAddress >= 0)
            list << ControlGear{port, int(g.randomAddress), 6, g.shortAddress};
    gw.setEeprom(DaliGwFlashUtils::deviceListAddress(port), Kest::toBytes(DaliGwFlashUtils::controlGearListToBytes(list, port)));
}

// Runs `program args` with the home folder `stage` copied onto a small disk of its own (tmpfs, in a
// mount namespace of its own) that has `room` bytes free when the program starts. The home as the
// program left it is copied to out/home; its stdout, stderr and exit code to out/.
const char *const kFullDiskScript = R"(
set -eu
mnt=$1 stage=$2 out=$3 room=$4
shift 4
mount -t tmpfs -o size=48m,mode=0700 zel-full-disk "$mnt"
cp -a "$stage/." "$mnt/"
head -c "$room" /dev/zero >"$mnt/.reserve"
dd if=/dev/zero of="$mnt/.filler" bs=64k 2>/dev/null || true
rm "$mnt/.reserve"
set +e
HOME="$mnt" XDG_DATA_HOME="$mnt/data" XDG_CONFIG_HOME="$mnt/config" XDG_CACHE_HOME="$mnt/cache" "$@" >"$out/stdout" 2>"$out/stderr"
echo $? >"$out/code"
rm -f "$mnt/.filler"
mkdir -p "$out/home"
cp -a "$mnt/." "$out/home/"
)";

struct FullDiskRun {
    int code = -1;
    QString out;
    QString err;
    QString home;  // the home folder as the program left it
    QString shell; // what the shell itself said
};

FullDiskRun runOnFullDisk(const QString &stage, const QString &work, qint64 room, const QStringList &cliArgs) {
    FullDiskRun r;
    const QString mnt = work + QStringLiteral("/mnt");
    const QString out = work + QStringLiteral("/out");
    QDir().mkpath(mnt);
    QDir().mkpath(out);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZEL_TIME_SCALE"), QLatin1String(kCliScale));
    QStringList args{QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("bash"),
                     QStringLiteral("-c"), QLatin1String(kFullDiskScript), QStringLiteral("full-disk"), mnt, stage, out,
                     QString::number(room), QStringLiteral(ZEL_CLI_PATH)};
    Proc shell(QStringLiteral("unshare"), args + cliArgs, env);
    if (!shell.finish(60000))
        r.shell = QStringLiteral("did not end");
    r.shell += shell.err;
    bool ok = false;
    r.code = QString::fromUtf8(testsupport::readFile(out + QStringLiteral("/code"))).trimmed().toInt(&ok);
    if (!ok)
        r.code = -1;
    r.out = QString::fromUtf8(testsupport::readFile(out + QStringLiteral("/stdout")));
    r.err = QString::fromUtf8(testsupport::readFile(out + QStringLiteral("/stderr")));
    r.home = out + QStringLiteral("/home");
    return r;
}

// Empty when this process may mount a tmpfs in a mount namespace of its own; else why not.
QString fullDiskUnavailable() {
#ifdef Q_OS_UNIX
    if (::geteuid() != 0)
        return QStringLiteral("a disk that fills up is a tmpfs mounted in a mount namespace, which needs root");
#endif
    for (const char *tool : {"unshare", "mount", "dd", "bash"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            return QStringLiteral("%1 is missing (util-linux, coreutils)").arg(QLatin1String(tool));
    QTemporaryDir dir;
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                            QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                            QStringLiteral("-o"), QStringLiteral("size=1m"), QStringLiteral("zel-probe"), dir.path()});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral("cannot mount a tmpfs in a mount namespace: ") + QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
    return {};
}

enum class Write { import, rename, search, migration };

// The earlier versions' stores of a large site: the gateway list in the tool's settings and the
// names in gear-labels.json (none: no such file, as for a user who never named a gear).
void writeLegacyStores(const QString &home, int gateways, int names) {
    QStringList texts;
    for (int i = 0; i < gateways; ++i)
        texts << QString::fromStdString(gateway(QStringLiteral("Legacy gateway %1").arg(i), ipOf(100, i), macOf(0xC0, i)).toJson());
    QDir().mkpath(QFileInfo(settingsPath(home)).absolutePath());
    {
        QSettings settings(settingsPath(home), QSettings::IniFormat);
        settings.setValue(DaliGwsStorage::storageKey, texts);
        settings.sync();
    }
    if (names == 0)
        return;
    Json labels = Json::array();
    for (int i = 0; i < names; ++i)
        labels.push_back(DaliGearLabel{.mac = macOf(0xC0, i / 2), .port = i % 2, .addrHML = 0x200000 + i, .shortAddr = i % 64,
                                       .text = QStringLiteral("Legacy light %1").arg(i)}
                             .toJson());
    Json doc;
    doc["format"] = DaliGearLabels::legacyFormatName;
    doc["version"] = 1;
    doc["labels"] = labels;
    QDir().mkpath(dataDir(home));
    testsupport::writeFile(labelsPath(home), QByteArray::fromStdString(doc.dump(1)));
}

} // namespace

class TestSiteDb : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    QString m_noFullDisk;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(testsupport::useTemporaryHome(m_home));
        m_noFullDisk = fullDiskUnavailable();
    }

    // The disk fills up during a write: the program exits 1 naming the system's reason, the
    // database is whole and holds what it held before. The free room is chosen so that the
    // program opens the database and fails at its write (the text after the reason tells which).
    void fullDiskLosesNothing_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("room");
        QTest::addColumn<QString>("failedAt");
        QTest::addColumn<int>("legacyNames");  // the first open's: names in the earlier store
        // Room for the shared-memory file (32 KiB) and a little of the log, not for the write.
        QTest::newRow("site import") << int(Write::import) << qint64(64 * 1024)
                                     << QStringLiteral("nothing was changed in the site database") << 0;
        QTest::newRow("rename") << int(Write::rename) << qint64(40 * 1024) << QStringLiteral("no name was changed") << 0;
        QTest::newRow("search result, names kept by short address")
            << int(Write::search) << qint64(40 * 1024) << QStringLiteral("The site database could not be updated") << 0;
        // Room for the schema too: the earlier stores' read-in is what fails.
        QTest::newRow("first open reads in the earlier stores")
            << int(Write::migration) << qint64(192 * 1024) << QStringLiteral("Cannot write the site database") << 4000;
        QTest::newRow("first open reads in the earlier gateway list, no names")
            << int(Write::migration) << qint64(192 * 1024) << QStringLiteral("Cannot write the site database") << 0;
    }
    void fullDiskLosesNothing() {
        QFETCH(int, kind);
        QFETCH(qint64, room);
        QFETCH(QString, failedAt);
        QFETCH(int, legacyNames);
        if (!m_noFullDisk.isEmpty())
            QSKIP(qPrintable(m_noFullDisk));
        const Write write = Write(kind);
        QTemporaryDir work;
        const QString stage = work.filePath(QStringLiteral("stage"));
        QDir().mkpath(dataDir(stage));
        QDir().mkpath(QFileInfo(settingsPath(stage)).absolutePath());

        std::unique_ptr<gwsim::GwSim> gw;
        QList<qint64> first;  // the gear's random addresses before the program ran
        QStringList args;
        if (write == Write::migration) {
            writeLegacyStores(stage, 8000, legacyNames);
            args = {QStringLiteral("site"), QStringLiteral("export"), work.filePath(QStringLiteral("export.json"))};
        } else {
            storeOldSite(dbPath(stage), 40, 3);
        }
        if (write == Write::import) {
            const QString file = work.filePath(QStringLiteral("big-site.json"));
            DaliSiteFile::writeFile(file, bigSite(0xA0, 50, 3000, 2, QStringLiteral("New")));
            args = {QStringLiteral("site"), QStringLiteral("import"), file, QStringLiteral("--yes")};
        }
        if (write == Write::rename || write == Write::search) {
            // Four addressed gear with names of an earlier visit.
            QList<testsupport::Gear> gear;
            for (int i = 0; i < 4; ++i) {
                first << 0x300000 + 0x10101 * i;
                gear << gearByRandom(first.last(), {}, i);
            }
            gw = startGw(gear, false);
            QVERIFY(gw);
            storeListOf(*gw, 0);
            SiteDb db(dbPath(stage));
            db.open();
            const QString mac = gwsim::hexText(gw->mac());
            DaliGwsStorage::insertRow(db, gateway(QStringLiteral("Hall"), kIp, mac));
            for (int i = 0; i < 4; ++i)
                DaliGearLabels(db).set(mac, 0, ControlGear{0, first[i], 6, i}, QStringLiteral("Hall light %1").arg(i));
            args = write == Write::rename
                       ? QStringList{QStringLiteral("names"), kIp, QStringLiteral("--port"), QStringLiteral("0"),
                                     QStringLiteral("--set"), QStringLiteral("2=Renamed"), QStringLiteral("--clear"), QStringLiteral("3")}
                       : QStringList{QStringLiteral("search"), kIp, QStringLiteral("--port"), QStringLiteral("0"),
                                     QStringLiteral("--names"), QStringLiteral("keep-by-short"), QStringLiteral("--yes")};
        }
        const DbState before = readDb(dbPath(stage));
        const QByteArray settingsBefore = testsupport::readFile(settingsPath(stage));
        const QByteArray labelsBefore = testsupport::readFile(labelsPath(stage));

        const FullDiskRun r = runOnFullDisk(stage, work.path(), room, args);
        const QString told = QStringLiteral("exit %1\n--- stderr\n%2\n--- shell\n%3").arg(r.code).arg(r.err.left(2000), r.shell);
        QVERIFY2(r.code == 1, qPrintable(told));

        const DbState after = readDb(dbPath(r.home));
        if (write == Write::migration) {
            // Nothing stored, and not marked as read in: the next start reads the stores again.
            QVERIFY2(!after.exists || (after.integrity == QStringLiteral("ok") && after.error.isEmpty()), qPrintable(describe(after)));
            QVERIFY2(after.gateways.isEmpty() && after.names.isEmpty() && !after.migrated,
                     qPrintable(QStringLiteral("a failed read-in left some of it stored (%1, read in: %2): %3 / %4")
                                    .arg(describe(after))
                                    .arg(after.migrated)
                                    .arg(after.gateways.mid(0, 3).join(QStringLiteral("; ")), after.names.mid(0, 3).join(QStringLiteral("; ")))));
            QVERIFY(!QFile::exists(work.filePath(QStringLiteral("export.json"))));
        } else {
            QVERIFY2(after.integrity == QStringLiteral("ok") && after.error.isEmpty(), qPrintable(describe(after)));
            QCOMPARE(after.gateways, before.gateways);
            QCOMPARE(after.names, before.names);
        }
        QCOMPARE(testsupport::readFile(settingsPath(r.home)), settingsBefore);
        QCOMPARE(testsupport::readFile(labelsPath(r.home)), labelsBefore);
        QCOMPARE(QFileInfo::exists(labelsPath(r.home)), QFileInfo::exists(labelsPath(stage)));
        // The reason in the system's words, from the write that met it.
        QVERIFY2(r.err.contains(QStringLiteral("No space left on device")), qPrintable(told));
        QVERIFY2(r.err.contains(failedAt), qPrintable(told));
        if (write == Write::search) {
            // The bus work is done and the gear drew new random addresses: stored, the names would
            // have moved. They wait under the old ones, as before.
            QVERIFY2(r.out.count(QLatin1Char('\n')) == 5, qPrintable(r.out));
            int drawn = 0;
            for (const gwsim::DaliGear &g : gw->dali().line(0).allGear())
                drawn += std::none_of(first.cbegin(), first.cend(), [&g](qint64 r) { return r == qint64(g.randomAddress); }) ? 1 : 0;
            QVERIFY(drawn > 0);
        }

        if (write == Write::migration) {
            // The next start, on a disk with room, reads the stores in whole.
            const QString exported = work.filePath(QStringLiteral("export.json"));
            auto again = startCli({QStringLiteral("site"), QStringLiteral("export"), exported}, r.home);
            QVERIFY(again->finish());
            QVERIFY2(again->code() == 0, qPrintable(again->describe()));
            QVERIFY2(again->err.contains(QStringLiteral("8000 gateway(s), %1 gear name(s)").arg(legacyNames)), qPrintable(again->describe()));
            QVERIFY2(!again->err.contains(QStringLiteral("not taken")), qPrintable(again->describe()));
            const DbState migrated = readDb(dbPath(r.home));
            QCOMPARE(migrated.integrity, QStringLiteral("ok"));
            QCOMPARE(migrated.gateways.size(), 8000);
            QCOMPARE(int(migrated.names.size()), legacyNames);
            QVERIFY(migrated.migrated);
            // In the list's own order.
            for (int i = 0; i < 8000; i += 997)
                QCOMPARE(migrated.gateways[i].section(QLatin1Char('|'), 2, 2), ipOf(100, i));
            QCOMPARE(testsupport::readFile(settingsPath(r.home)), settingsBefore);
            QCOMPARE(testsupport::readFile(labelsPath(r.home)), labelsBefore);
        }
    }

    // Two command-line programs and the window change one site at once, round after round: an
    // import adding gateways and names, renames and expansion searches on an emulated gateway,
    // and the window adding and renaming gateways and naming gear. Every change of each is there
    // afterwards, and the first round starts them all on a profile without a database.
    void concurrentWritersLoseNothing() {
        QTemporaryDir home;
        QList<testsupport::Gear> gear;
        for (int i = 0; i < 20; ++i)
            gear << gearByRandom(0x400000 + 0x1111 * i, {}, i);
        auto gw = startGw(gear, true);
        QVERIFY(gw);
        storeListOf(*gw, 0);
        const QString mac = gwsim::hexText(gw->mac());
        const QString path = dbPath(home.path());

        constexpr int kRounds = 12;
        SiteDb window(path);
        DaliGwsStorage store;
        store.db = &window;
        KestUdpDali unboundLink;  // the window's line is only named here, never searched
        DaliGwLine windowLine(&window, unboundLink, mac, 1);
        QList<DaliGwInfo> windowGateways;
        QList<std::pair<ControlGear, QString>> windowNames;
        QList<std::pair<int, QString>> cliNames;  // short address on line 0, name
        QList<qint64> searched;                    // random addresses the searches found on line 1
        int windowOps = 0;

        // One change of the window's, in turn: a gateway added, the one before renamed, a gear named.
        const auto windowChange = [&]() -> QString {
            const int n = windowOps++;
            switch (n % 3) {
            case 0: {
                const DaliGwInfo gwInfo = gateway(QStringLiteral("Window %1").arg(n), ipOf(60, n), macOf(0xB0, n));
                const auto added = run(store.add(gwInfo));
                if (!added.ok())
                    return QStringLiteral("add: ") + added.error;
                windowGateways << gwInfo;
                return {};
            }
            case 1: {
                DaliGwInfo renamed = windowGateways.last();
                renamed.name += QStringLiteral(" renamed");
                const auto updated = run(store.update(renamed));
                if (!updated.ok())
                    return QStringLiteral("update: ") + updated.error;
                windowGateways.last() = renamed;
                return {};
            }
            default: {
                const ControlGear g{1, 0x600000 + n, 6, n % 64};
                const QString text = QStringLiteral("Window light %1").arg(n);
                try {
                    windowLine.rename(g, text);
                } catch (const KestError &e) {
                    return QStringLiteral("rename: ") + e.message();
                }
                windowNames << std::make_pair(g, text);
                return {};
            }
            }
        };

        QList<DaliSite> imported;
        for (int round = 0; round < kRounds; ++round) {
            const QString file = home.filePath(QStringLiteral("site-%1.json").arg(round));
            imported << bigSite(0xA0 + round, 20 + round, 60, 2, QStringLiteral("Import %1").arg(round));
            DaliSiteFile::writeFile(file, imported.last());
            auto importer = startCli({QStringLiteral("site"), QStringLiteral("import"), file, QStringLiteral("--yes")}, home.path());
            std::unique_ptr<Proc> lineWriter;
            if (round % 3 == 2) {
                // A new gear on line 1 for the expansion to find.
                const qint64 random = 0x700000 + 0x2345 * round;
                gw->dali().addGear(1, gearByRandom(random));
                searched << random;
                lineWriter = startCli({QStringLiteral("search"), kIp, QStringLiteral("--port"), QStringLiteral("1"),
                                       QStringLiteral("--expansion")},
                                      home.path(), true);
            } else {
                const QString name = QStringLiteral("Line light %1").arg(round);
                cliNames << std::make_pair(round, name);
                lineWriter = startCli({QStringLiteral("names"), kIp, QStringLiteral("--port"), QStringLiteral("0"),
                                       QStringLiteral("--set"), QStringLiteral("%1=%2").arg(round).arg(name)},
                                      home.path(), true);
            }
            if (round == 0) {
                // The window opens the file while the programs may be making it.
                try {
                    window.open();
                } catch (const KestError &e) {
                    QFAIL(qPrintable(QStringLiteral("the window cannot open the site database: ") + e.message()));
                }
            }
            // The window works on while the programs do (at least one change a round).
            int changes = 0;
            do {
                const QString failed = windowChange();
                QVERIFY2(failed.isEmpty(), qPrintable(failed));
                ++changes;
                testsupport::waitUntil([&] { return !importer->running() && !lineWriter->running(); }, 25);
            } while ((importer->running() || lineWriter->running()) && changes < 80);
            QVERIFY(importer->finish());
            QVERIFY(lineWriter->finish());
            QVERIFY2(importer->code() == 0, qPrintable(QStringLiteral("round %1 import: ").arg(round) + importer->describe()));
            QVERIFY2(lineWriter->code() == 0, qPrintable(QStringLiteral("round %1 line: ").arg(round) + lineWriter->describe()));
        }

        const DbState s = readDb(path);
        QCOMPARE(s.integrity, QStringLiteral("ok"));
        // Gateways: every imported one and every one of the window's (as last renamed), nothing else.
        QHash<QString, QString> gatewayByMac;
        for (const QString &row : s.gateways) {
            const QStringList cells = row.split(QLatin1Char('|'));
            gatewayByMac.insert(cells[3], cells[2] + QLatin1Char(' ') + cells[4]);
        }
        int expectedGateways = 0;
        for (const DaliSite &site : imported)
            for (const DaliGwInfo &g : site.gateways) {
                ++expectedGateways;
                QCOMPARE(gatewayByMac.value(g.mac), g.ip + QLatin1Char(' ') + g.name);
            }
        for (const DaliGwInfo &g : windowGateways)
            QCOMPARE(gatewayByMac.value(g.mac), g.ip + QLatin1Char(' ') + g.name);
        expectedGateways += int(windowGateways.size());
        QCOMPARE(int(s.gateways.size()), expectedGateways);
        QCOMPARE(s.positions, expectedGateways);

        // Names: the imported ones, the command line's and the window's.
        SiteDb check(path);
        check.open();
        const DaliGearLabels labels(check);
        int expectedNames = 0;
        for (const DaliSite &site : imported)
            for (const DaliGearLabel &l : site.labels) {
                ++expectedNames;
                QCOMPARE(labels.label(l.mac, l.port, l.addrHML), l.text);
            }
        for (const auto &[shortAddr, text] : cliNames)
            QCOMPARE(labels.label(mac, 0, 0x400000 + 0x1111 * shortAddr), text);
        for (const auto &[g, text] : windowNames)
            QCOMPARE(labels.label(mac, 1, g.addrHML), text);
        expectedNames += int(cliNames.size() + windowNames.size());
        QCOMPARE(int(s.names.size()), expectedNames);

        // Each rename and each search left its history entry, and the searches their results.
        const auto entries = [&](int port, const QString &action) {
            return int(std::count_if(s.history.cbegin(), s.history.cend(), [&](const QString &row) {
                return row.startsWith(QStringLiteral("%1|%2|%3|").arg(mac).arg(port).arg(action));
            }));
        };
        QCOMPARE(entries(0, QStringLiteral("rename")), int(cliNames.size()));
        QCOMPARE(entries(1, QStringLiteral("rename")), int(windowNames.size()));
        QCOMPARE(entries(1, QStringLiteral("search")), int(searched.size()));
        for (const qint64 random : searched) {
            const QString listed = QStringLiteral("%1|1|%2|").arg(mac).arg(random);
            QVERIFY2(std::any_of(s.gear.cbegin(), s.gear.cend(),
                                 [&](const QString &row) { return row.startsWith(listed) && row.endsWith(QStringLiteral("|1")); }),
                     qPrintable(listed));
        }
    }

    // A large import killed (SIGKILL) at random moments, most of them after it showed what it
    // changes (when it writes): each time the file is whole and holds the old site or the whole
    // new one, and a later import completes.
    void killedImportIsAllOrNothing() {
        QTemporaryDir home;
        const QString path = dbPath(home.path());
        QVERIFY(QDir().mkpath(dataDir(home.path())));
        storeOldSite(path, 5, 2);
        const QString snapshot = home.filePath(QStringLiteral("old.sqlite"));
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
        QVERIFY(QFile::copy(path, snapshot));
        const DbState old = readDb(snapshot);
        QCOMPARE(old.integrity, QStringLiteral("ok"));
        QCOMPARE(old.gateways.size(), 5);
        QCOMPARE(old.names.size(), 10);

        const QString file = home.filePath(QStringLiteral("site.json"));
        DaliSiteFile::writeFile(file, bigSite(0xA1, 30, 3000, 2, QStringLiteral("New")));
        const QStringList args{QStringLiteral("site"), QStringLiteral("import"), file, QStringLiteral("--yes")};
        const auto shows = [](const Proc &p) { return p.out.contains(QStringLiteral("Importing ")); };

        // A whole import elsewhere tells how long the reading and the writing take here.
        qint64 writeMs = 0;
        {
            QTemporaryDir measure;
            QVERIFY(QDir().mkpath(dataDir(measure.path())));
            QVERIFY(QFile::copy(snapshot, dbPath(measure.path())));
            QElapsedTimer clock;
            clock.start();
            auto whole = startCli(args, measure.path());
            QVERIFY(testsupport::waitUntil([&] { return shows(*whole) || !whole->running(); }, 60000));
            const qint64 shown = clock.elapsed();
            QVERIFY(whole->finish(60000));
            QVERIFY2(whole->code() == 0, qPrintable(whole->describe()));
            writeMs = clock.elapsed() - shown;
            const DbState all = readDb(dbPath(measure.path()));
            QCOMPARE(all.gateways.size(), 3005);
            QCOMPARE(all.names.size(), 6010);
            qInfo("import: %lld ms reading, %lld ms writing", shown, writeMs);
        }

        QRandomGenerator rng(20240611);
        constexpr int kKills = 12;
        int unfinished = 0;
        int complete = 0;
        for (int k = 0; k < kKills; ++k) {
            auto p = startCli(args, home.path());
            // Every fourth in the reading, which a kill of the round before may have to recover from.
            if (k % 4 != 3)
                QVERIFY2(testsupport::waitUntil([&] { return shows(*p) || !p->running(); }, 60000), qPrintable(p->describe()));
            const int delay = int(rng.bounded(quint32(writeMs * 6 / 5 + 1)));
            testsupport::waitUntil([&] { return !p->running(); }, delay);
            const bool killed = p->running();
            if (killed)
                p->killHard();
            QVERIFY(p->finish());
            if (!killed)
                QVERIFY2(p->code() == 0, qPrintable(p->describe()));

            // Looked at in a copy: the next round meets the file as the kill left it.
            const QString copy = home.filePath(QStringLiteral("check-%1").arg(k));
            QVERIFY(copyDb(path, copy));
            const DbState s = readDb(QDir(copy).filePath(SiteDb::fileName));
            QVERIFY2(s.integrity == QStringLiteral("ok") && s.error.isEmpty(), qPrintable(describe(s)));
            if (s.gateways.size() == old.gateways.size()) {
                QCOMPARE(s.gateways, old.gateways);
                QCOMPARE(s.names, old.names);
                QVERIFY(killed);
                ++unfinished;
            } else {
                QVERIFY2(s.gateways.size() == 3005 && s.names.size() == 6010, qPrintable(describe(s)));
                QCOMPARE(s.gateways.mid(0, 5), old.gateways);
                ++complete;
                // Back to the old site for the next kill.
                removeDb(path);
                QVERIFY(QFile::copy(snapshot, path));
            }
        }
        qInfo("%d kill(s) before the import was complete, %d after", unfinished, complete);
        // Otherwise every kill came too late to test anything.
        QVERIFY2(unfinished >= kKills / 3, qPrintable(QString::number(unfinished)));

        auto last = startCli(args, home.path());
        QVERIFY(last->finish(60000));
        QVERIFY2(last->code() == 0, qPrintable(last->describe()));
        const DbState s = readDb(path);
        QCOMPARE(s.integrity, QStringLiteral("ok"));
        QCOMPARE(s.gateways.size(), 3005);
        QCOMPARE(s.names.size(), 6010);
        QCOMPARE(s.gateways.mid(0, 5), old.gateways);
    }
};

QTEST_GUILESS_MAIN(TestSiteDb)
#include "test_site_db.moc"
