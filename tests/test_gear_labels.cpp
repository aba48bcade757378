// Gear labels: what a label may be, names kept in the site database (seen at once by every
// connection to it, a failed write changing nothing), the labels file of earlier versions read in
// once and never written, and labels following their gear on an emulated line through a
// short-address change, an expansion search and a search that draws new random addresses.
#include "dali_search_run.h"

#include "core/dali_gear_labels.h"
#include "core/dali_gw_flash_utils.h"
#include "core/dali_line_report.h"
#include "core/dali_line_search.h"
#include "core/dali_short_address.h"
#include "core/site_db.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>

using namespace linktest;
using testsupport::run;

namespace {

const QString kMac = QStringLiteral("02-00-00-00-42-02");
constexpr double kToolScale = 0.1;
constexpr double kSimScale = 0.5;

// A site database of its own, in a folder that goes with it.
struct Site {
    QTemporaryDir dir;
    SiteDb db{dir.filePath(QStringLiteral("site.sqlite"))};
    Site() { db.open(); }
    QString path() const { return db.path(); }
};

QList<ControlGear> storedList(const gwsim::GwSim &gw, int port) {
    return DaliGwFlashUtils::controlGearListFromBytes(
        toByteList(gw.eeprom(DaliGwFlashUtils::deviceListAddress(port), DaliGwFlashUtils::kDeviceListLength)));
}

// The line's gear named "Hall east 1" ... by the order of the list.
void nameAll(DaliGearLabels &labels, const QList<ControlGear> &list) {
    for (int i = 0; i < list.size(); ++i)
        labels.set(kMac, list[i].daliPort, list[i], QStringLiteral("Hall east %1").arg(i + 1));
}

// The label of each listed gear, by short address.
QMap<int, QString> shownLabels(const DaliGearLabels &labels, const QList<ControlGear> &list) {
    QMap<int, QString> out;
    for (const ControlGear &g : list)
        out.insert(g.shortAddr, labels.label(kMac, g));
    return out;
}

DaliGearLabel gearName(int port, qint64 random, int shortAddr, const QString &text, const QString &setAside = {}) {
    return {.mac = kMac, .port = port, .addrHML = random, .shortAddr = shortAddr, .text = text, .setAside = setAside};
}

// An earlier version's labels file with these labels (JSON objects, comma-separated).
QByteArray legacyFile(const QByteArray &labels) {
    return R"({"format":"zel2dali-gear-labels","version":1,"labels":[)" + labels + "]}";
}

bool writeLegacy(const QByteArray &content) {
    const QString path = DaliGearLabels::legacyPath();
    return QDir().mkpath(QFileInfo(path).absolutePath()) && testsupport::writeFile(path, content);
}

} // namespace

class TestGearLabels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(testsupport::isolatePreferences()); }
    void cleanup() {
        Kest::setTimeScale(1.0);
        // A database opened by the next test reads in no labels file of this one.
        QFile::remove(DaliGearLabels::legacyPath());
    }

    void refusal_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");  // empty: accepted
        QTest::newRow("plain") << QStringLiteral("Hall east 3") << QString();
        QTest::newRow("Chinese") << QStringLiteral("大廳東 3") << QString();
        QTest::newRow("64 characters") << QString(64, QLatin1Char('x')) << QString();
        QTest::newRow("64 with blanks around") << QStringLiteral("  ") + QString(64, QLatin1Char('x')) + QStringLiteral(" ")
                                               << QString();
        QTest::newRow("65 characters") << QString(65, QLatin1Char('x'))
                                       << QStringLiteral("A label has at most 64 characters; this one has 65");
        QTest::newRow("line break") << QStringLiteral("Hall\neast")
                                    << QStringLiteral("A label is plain text: the control character U+000A is not allowed");
        QTest::newRow("tab") << QStringLiteral("Hall\teast")
                             << QStringLiteral("A label is plain text: the control character U+0009 is not allowed");
        QTest::newRow("escape") << QStringLiteral("Hall\x1b[31m")
                                << QStringLiteral("A label is plain text: the control character U+001B is not allowed");
        QTest::newRow("right-to-left override") << QStringLiteral("Hall\u202Eeast")
                                                << QStringLiteral("A label is plain text: the control character U+202E is not allowed");
    }
    void refusal() {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        QCOMPARE(DaliGearLabels::refusal(text), reason);
        Site site;
        DaliGearLabels labels(site.db);
        const ControlGear gear{0, 0x123456, 6, 3};
        if (reason.isEmpty()) {
            labels.set(kMac, 0, gear, text);
            QCOMPARE(labels.label(kMac, gear), text.trimmed());
        } else {
            QVERIFY_THROWS_EXCEPTION(DaliGearLabelError, labels.set(kMac, 0, gear, text));
            QVERIFY(labels.all().isEmpty());
        }
    }

    // A label belongs to one gear of one line of a gateway with a MAC; without one it is refused.
    void setRefusesWithoutGear_data() {
        QTest::addColumn<QString>("mac");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("random");
        QTest::addColumn<int>("shortAddr");
        QTest::addColumn<QString>("reason");
        const QString noMac = QStringLiteral("No gateway MAC to keep the label under");
        const QString noGear = QStringLiteral("No gear to keep the label under");
        QTest::newRow("no MAC") << QString() << 0 << 1 << 0 << noMac;
        QTest::newRow("MAC of two bytes") << QStringLiteral("02-00") << 0 << 1 << 0 << noMac;
        QTest::newRow("MAC with a blank inside") << QStringLiteral("02-00-00 00-42-02") << 0 << 1 << 0 << noMac;
        QTest::newRow("line 2") << kMac << 2 << 1 << 0 << noGear;
        QTest::newRow("line -1") << kMac << -1 << 1 << 0 << noGear;
        QTest::newRow("random address of 25 bits") << kMac << 0 << 0x1000000 << 0 << noGear;
        QTest::newRow("short address 64") << kMac << 0 << 1 << 64 << noGear;
    }
    void setRefusesWithoutGear() {
        QFETCH(QString, mac);
        QFETCH(int, port);
        QFETCH(int, random);
        QFETCH(int, shortAddr);
        QFETCH(QString, reason);
        Site site;
        DaliGearLabels labels(site.db);
        try {
            labels.set(mac, port, {port, random, 6, shortAddr}, QStringLiteral("Hall"));
            QFAIL("a label without a gear was kept");
        } catch (const DaliGearLabelError &e) {
            QCOMPARE(e.message(), reason);
        }
        QVERIFY(labels.all().isEmpty());
    }

    void normalMac_data() {
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("expected");
        QTest::newRow("as keyed") << kMac << kMac;
        QTest::newRow("colons") << QStringLiteral("02:00:00:00:42:02") << kMac;
        QTest::newRow("lower case, blanks around") << QStringLiteral(" 0a-bc-de:f0-12-3f\t") << QStringLiteral("0A-BC-DE-F0-12-3F");
        QTest::newRow("empty") << QString() << QString();
    }
    void normalMac() {
        QFETCH(QString, mac);
        QFETCH(QString, expected);
        QCOMPARE(DaliGearLabels::normalMac(mac), expected);
    }

    void withLabel_data() {
        QTest::addColumn<int>("shortAddr");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("expected");
        QTest::newRow("named") << 17 << QStringLiteral("Hall east 3") << QStringLiteral("17 Hall east 3");
        QTest::newRow("no name") << 17 << QString() << QStringLiteral("17");
        QTest::newRow("0, Chinese") << 0 << QStringLiteral("大廳") << QStringLiteral("0 大廳");
    }
    void withLabel() {
        QFETCH(int, shortAddr);
        QFETCH(QString, label);
        QFETCH(QString, expected);
        QCOMPARE(DaliGearLabels::withLabel(shortAddr, label), expected);
    }

    // Keyed by MAC (any case or separator), line and random address; blanks around a text are not
    // kept; an empty text removes a label. Nothing is held in memory: another object on another
    // connection to the file, as the command line or a second window has, sees each change at once.
    void namesSharedThroughTheDatabase() {
        Site site;
        DaliGearLabels labels(site.db);
        labels.set(QStringLiteral("02:00:00:00:42:02"), 0, {0, 0x100000, 6, 0}, QStringLiteral("Hall east 1"));
        labels.set(kMac.toLower(), 1, {1, 0x100000, 6, 0}, QStringLiteral("  Stairs \t"));
        labels.set(kMac, 0, {0, 0x200000, 6, 1}, QStringLiteral("gone soon"));
        labels.set(kMac, 0, {0, 0x200000, 6, 1}, QString());

        SiteDb other(site.path());
        other.open();
        DaliGearLabels again(other);
        QCOMPARE(again.all(), (QList<DaliGearLabel>{gearName(0, 0x100000, 0, QStringLiteral("Hall east 1")),
                                                    gearName(1, 0x100000, 0, QStringLiteral("Stairs"))}));
        QCOMPARE(again.label(kMac, 0, 0x100000), QStringLiteral("Hall east 1"));
        QCOMPARE(again.label(QStringLiteral("02:00:00:00:42:02"), 1, 0x100000), QStringLiteral("Stairs"));
        QCOMPARE(again.label(kMac, 0, 0x200000), QString());

        // Named anew there, with the short address it now has: seen here.
        again.set(kMac, 0, {0, 0x100000, 6, 7}, QStringLiteral("Hall west"));
        QCOMPARE(labels.label(kMac, 0, 0x100000), QStringLiteral("Hall west"));
        QCOMPARE(labels.byShortAddr(kMac, 0), (QMap<int, QString>{{7, QStringLiteral("Hall west")}}));
        QCOMPARE(labels.byRandom(kMac, 0), (QHash<qint64, QString>{{0x100000, QStringLiteral("Hall west")}}));
        QCOMPARE(labels.byRandom(kMac, 1), (QHash<qint64, QString>{{0x100000, QStringLiteral("Stairs")}}));
        QCOMPARE(labels.all().size(), 2);

        // The database lives in the user's data folder (here the test profile), beside the old file.
        QVERIFY(SiteDb::defaultPath().endsWith(QStringLiteral("/site.sqlite")));
        QVERIFY(SiteDb::defaultPath().startsWith(QDir::homePath()));
        QCOMPARE(QFileInfo(DaliGearLabels::legacyPath()).absolutePath(), QFileInfo(SiteDb::defaultPath()).absolutePath());
    }

    // put() replaces the label of the same gear and set-aside key, else adds one; what cannot be
    // stored is refused and changes nothing.
    void putReplacesSameGear() {
        Site site;
        DaliGearLabels labels(site.db);
        labels.put(gearName(0, 0x10, 0, QStringLiteral("A")));
        labels.put(gearName(0, 0x10, 3, QStringLiteral("B")));
        QCOMPARE(labels.all(), QList<DaliGearLabel>{gearName(0, 0x10, 3, QStringLiteral("B"))});
        const DaliGearLabel aside = gearName(0, 0x10, 3, QStringLiteral("Old B"), kMac + QStringLiteral("/0/20240101-120000"));
        labels.put(aside);
        QCOMPARE(labels.all(), (QList<DaliGearLabel>{gearName(0, 0x10, 3, QStringLiteral("B")), aside}));
        QCOMPARE(labels.inUseCount(kMac, 0), 1);

        DaliGearLabel broken = gearName(0, 0x10, 3, QStringLiteral("a\nb"));
        QVERIFY_THROWS_EXCEPTION(DaliGearLabelError, labels.put(broken));
        broken = gearName(0, 0x20, 3, QStringLiteral("C"));
        broken.mac = QStringLiteral("02:00:00:00:42:02");
        QVERIFY_THROWS_EXCEPTION(DaliGearLabelError, labels.put(broken));
        QCOMPARE(labels.all(), (QList<DaliGearLabel>{gearName(0, 0x10, 3, QStringLiteral("B")), aside}));
    }

#ifdef Q_OS_UNIX
    // The disk fills up in the middle of a change: the change fails whole, the names stay as they
    // were for this connection and another, and the next change after it works.
    void fullDiskKeepsNames() {
        Site site;
        DaliGearLabels labels(site.db);
        nameAll(labels, {{0, 1, 6, 0}, {0, 2, 6, 1}});
        const QList<DaliGearLabel> before = labels.all();
        QCOMPARE(before.size(), 2);
        // A change is appended to the write-ahead log (the shared-memory file is mapped, not written).
        const qint64 largest = std::max(QFileInfo(site.path()).size(), QFileInfo(site.path() + QStringLiteral("-wal")).size());

        QString failure;
        {
            const testsupport::FileSizeLimit full(largest + 100);
            QVERIFY(full.isSet());
            try {
                labels.rekeyByShortAddr(kMac, 0, {{0, 0x300000, 6, 0}, {0, 0x400000, 6, 1}});
            } catch (const SiteDbError &e) {
                failure = e.message();
            }
        }
        QVERIFY2(failure.startsWith(QStringLiteral("Cannot write the site database ")), qPrintable(failure));
        QCOMPARE(labels.all(), before);
        SiteDb other(site.path());
        other.open();
        QCOMPARE(DaliGearLabels(other).all(), before);

        QCOMPARE(labels.rekeyByShortAddr(kMac, 0, {{0, 0x300000, 6, 0}, {0, 0x400000, 6, 1}}), 2);
        QCOMPARE(DaliGearLabels(other).byRandom(kMac, 0),
                 (QHash<qint64, QString>{{0x300000, QStringLiteral("Hall east 1")}, {0x400000, QStringLiteral("Hall east 2")}}));
    }
#endif

    // The first open of a database reads in an earlier version's labels file, each name with its
    // key, line and set-aside key; the file is only read, and read in only once.
    void legacyNamesReadInOnce() {
        const QString aside = kMac + QStringLiteral("/0/20240101-120000");
        const QByteArray content = legacyFile(
            R"({"mac":"02-00-00-00-42-02","port":0,"random":1048576,"short":0,"label":"Hall east 1"},)"
            R"({"mac":"02-00-00-00-42-02","port":0,"random":2097152,"short":1,"label":"大廳 東 2"},)"
            R"({"mac":"02-00-00-00-42-02","port":1,"random":1048576,"short":5,"label":"Stairs"},)"
            R"({"mac":"02-00-00-00-42-02","port":0,"random":1048576,"short":4,"label":"Old hall","setAside":")" +
            aside.toUtf8() + R"("},)"
            R"({"mac":"02-00-00-00-99-99","port":0,"random":1048576,"short":0,"label":"another gateway"})");
        QVERIFY(writeLegacy(content));

        Site site;
        const SiteDb::Migration &m = site.db.migration();
        QVERIFY(m.ran);
        QCOMPARE(m.names, 5);
        QCOMPARE(m.skipped, QStringList());
        DaliGearLabels labels(site.db);
        DaliGearLabel other = gearName(0, 0x100000, 0, QStringLiteral("another gateway"));
        other.mac = QStringLiteral("02-00-00-00-99-99");
        QCOMPARE(labels.all(), (QList<DaliGearLabel>{gearName(0, 0x100000, 0, QStringLiteral("Hall east 1")),
                                                     gearName(0, 0x200000, 1, QStringLiteral("大廳 東 2")),
                                                     gearName(1, 0x100000, 5, QStringLiteral("Stairs")),
                                                     gearName(0, 0x100000, 4, QStringLiteral("Old hall"), aside), other}));
        QCOMPARE(labels.byShortAddr(kMac, 0),
                 (QMap<int, QString>{{0, QStringLiteral("Hall east 1")}, {1, QStringLiteral("大廳 東 2")}}));
        QCOMPARE(labels.byShortAddr(kMac, 1), (QMap<int, QString>{{5, QStringLiteral("Stairs")}}));
        QCOMPARE(labels.label(kMac, 0, 0x100000), QStringLiteral("Hall east 1"));
        QCOMPARE(testsupport::readFile(DaliGearLabels::legacyPath()), content);

        // Changed here, then opened again: the file is not read a second time.
        labels.set(kMac, 0, {0, 0x100000, 6, 0}, QString());
        labels.set(kMac, 1, {1, 0x100000, 6, 5}, QStringLiteral("Stairs up"));
        SiteDb again(site.path());
        again.open();
        QVERIFY(!again.migration().ran);
        QCOMPARE(again.migration().names, 0);
        QCOMPARE(DaliGearLabels(again).label(kMac, 0, 0x100000), QString());
        QCOMPARE(DaliGearLabels(again).label(kMac, 1, 0x100000), QStringLiteral("Stairs up"));
        QCOMPARE(DaliGearLabels(again).all().size(), 4);
        QCOMPARE(testsupport::readFile(DaliGearLabels::legacyPath()), content);
    }

    // A labels file that cannot be read, or labels in it that cannot, are left out with the reason;
    // the rest is read in, the file stays as it is and the database works on.
    void legacyUnreadableSkipped_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("taken");
        QTest::addColumn<QString>("skipped");  // the start of the one entry of migration().skipped
        QTest::addColumn<QString>("reason");   // what it names after the file
        const QByteArray good = R"({"mac":"02-00-00-00-42-02","port":0,"random":1,"short":0,"label":"Hall"})";
        const QString whole = QStringLiteral("the labels file ");
        const QString second = QStringLiteral("label 2 of ");
        QTest::newRow("not JSON") << QByteArray("labels: Hall") << 0 << whole << QStringLiteral("[json.exception.parse_error.101]");
        QTest::newRow("truncated") << legacyFile(good).chopped(3) << 0 << whole << QStringLiteral("[json.exception.parse_error.101]");
        QTest::newRow("30,000 levels of objects") << testsupport::deepJson(30000, true) << 0 << whole
                                                  << QStringLiteral("nested deeper than 16 levels");
        QTest::newRow("30,000 levels in the list") << legacyFile(good + "," + testsupport::deepJson(30000)) << 0 << whole
                                                   << QStringLiteral("nested deeper than 16 levels");
        QTest::newRow("format a number") << QByteArray(R"({"format":7,"version":1,"labels":[]})") << 0 << whole
                                         << QStringLiteral("not a labels file");
        QTest::newRow("another format") << QByteArray(R"({"format":"other","version":1,"labels":[]})") << 0 << whole
                                        << QStringLiteral("not a labels file");
        QTest::newRow("a list") << QByteArray("[" + good + "]") << 0 << whole << QStringLiteral("not a labels file");
        QTest::newRow("future version") << QByteArray(R"({"format":"zel2dali-gear-labels","version":2,"labels":[]})") << 0
                                        << whole << QStringLiteral("not version 1");
        QTest::newRow("no list of labels") << QByteArray(R"({"format":"zel2dali-gear-labels","version":1,"labels":{}})") << 0
                                           << whole << QStringLiteral("no list of labels");
        QTest::newRow("label with a line break")
            << legacyFile(good + R"(,{"mac":"02-00-00-00-42-02","port":0,"random":2,"short":1,"label":"a\nb"})") << 1 << second
            << QStringLiteral("A label is plain text: the control character U+000A is not allowed");
        QTest::newRow("short address 64")
            << legacyFile(good + R"(,{"mac":"02-00-00-00-42-02","port":0,"random":2,"short":64,"label":"a"})") << 1 << second
            << QStringLiteral("a label's \"short\" is 64, outside 0 to 63");
        QTest::newRow("MAC with colons")
            << legacyFile(good + R"(,{"mac":"02:00:00:00:42:02","port":0,"random":2,"short":1,"label":"a"})") << 1 << second
            << QStringLiteral("is not six hex bytes joined by \"-\"");
    }
    void legacyUnreadableSkipped() {
        QFETCH(QByteArray, content);
        QFETCH(int, taken);
        QFETCH(QString, skipped);
        QFETCH(QString, reason);
        QVERIFY(writeLegacy(content));

        Site site;
        const SiteDb::Migration &m = site.db.migration();
        QVERIFY(m.ran);
        QCOMPARE(m.names, taken);
        QCOMPARE(m.skipped.size(), 1);
        QVERIFY2(m.skipped[0].startsWith(skipped + QDir::toNativeSeparators(DaliGearLabels::legacyPath()) + QStringLiteral(" (")),
                 qPrintable(m.skipped[0]));
        QVERIFY2(m.skipped[0].contains(reason), qPrintable(m.skipped[0]));
        DaliGearLabels labels(site.db);
        QCOMPARE(labels.all(), (taken ? QList<DaliGearLabel>{gearName(0, 1, 0, QStringLiteral("Hall"))} : QList<DaliGearLabel>{}));
        QCOMPARE(testsupport::readFile(DaliGearLabels::legacyPath()), content);

        labels.set(kMac, 0, {0, 3, 6, 2}, QStringLiteral("named after"));
        QCOMPARE(labels.label(kMac, 0, 3), QStringLiteral("named after"));
        QCOMPARE(testsupport::readFile(DaliGearLabels::legacyPath()), content);
    }

    // After a search that drew new random addresses, a name handed on by short address may take the
    // random address another name had before: each name still ends on the gear of its short address.
    void rekeyOntoAnotherNamesRandom_data() {
        QTest::addColumn<QList<ControlGear>>("named");  // "Name <short address>" each
        QTest::addColumn<QList<ControlGear>>("found");
        QTest::addColumn<int>("handedOn");
        QTest::addColumn<QList<int>>("setAside");  // the short addresses of names set aside
        QTest::newRow("one step along") << QList<ControlGear>{{0, 0x10, 6, 0}, {0, 0x20, 6, 1}}
                                        << QList<ControlGear>{{0, 0x20, 6, 0}, {0, 0x30, 6, 1}} << 2 << QList<int>{};
        QTest::newRow("swapped") << QList<ControlGear>{{0, 0x10, 6, 0}, {0, 0x20, 6, 1}, {0, 0x30, 6, 2}}
                                 << QList<ControlGear>{{0, 0x20, 6, 0}, {0, 0x10, 6, 1}, {0, 0x30, 6, 2}} << 3 << QList<int>{};
        QTest::newRow("the other's gear gone") << QList<ControlGear>{{0, 0x10, 6, 0}, {0, 0x20, 6, 5}}
                                               << QList<ControlGear>{{0, 0x20, 6, 0}} << 1 << QList<int>{5};
    }
    void rekeyOntoAnotherNamesRandom() {
        QFETCH(QList<ControlGear>, named);
        QFETCH(QList<ControlGear>, found);
        QFETCH(int, handedOn);
        QFETCH(QList<int>, setAside);
        Site site;
        DaliGearLabels labels(site.db);
        for (const ControlGear &g : named)
            labels.set(kMac, 0, g, QStringLiteral("Name %1").arg(g.shortAddr));
        QString key;
        QCOMPARE(labels.rekeyByShortAddr(kMac, 0, found, &key), handedOn);

        QHash<qint64, QString> expected;
        for (const ControlGear &g : found)
            expected.insert(g.addrHML, QStringLiteral("Name %1").arg(g.shortAddr));
        QCOMPARE(labels.byRandom(kMac, 0), expected);
        QCOMPARE(key.isEmpty(), setAside.isEmpty());
        QList<int> aside;
        const QList<DaliGearLabel> all = labels.all();
        for (const DaliGearLabel &l : all) {
            QVERIFY2(l.setAside.isEmpty() || l.setAside == key, qPrintable(l.setAside));
            if (!l.setAside.isEmpty())
                aside << l.shortAddr;
        }
        QCOMPARE(aside, setAside);
        QCOMPARE(all.size(), named.size());
    }

    // A line of four named gear: one moved to another short address, then an expansion search
    // that finds a fifth. Every name stays with its gear.
    void followShortAddressChangeAndExpansion() {
        const QList<ControlGear> listed{{0, 0x100000, 6, 0}, {0, 0x200000, 6, 1}, {0, 0x300000, 6, 2}, {0, 0x400000, 6, 3}};
        Rig rig(QStringLiteral("127.0.42.2"),
                {gearByRandom(0x100000, {}, 0), gearByRandom(0x200000, {}, 1), gearByRandom(0x300000, {}, 2),
                 gearByRandom(0x400000, {}, 3), gearByRandom(0x500000)},
                kToolScale, kSimScale);
        rig.gw->setEeprom(DaliGwFlashUtils::deviceListAddress(0),
                          toArray(DaliGwFlashUtils::controlGearListToBytes(listed, 0)));
        Site site;
        DaliGearLabels labels(site.db);
        nameAll(labels, listed);

        Kest::setTimeScale(0.25);
        const auto moved = run(DaliShortAddress::move(*rig.link, 0, listed, 1, 17));
        QVERIFY2(moved.ok(), qPrintable(moved.error));
        QCOMPARE(labels.follow(kMac, 0, *moved.value), 1);
        QCOMPARE(labels.byShortAddr(kMac, 0),
                 (QMap<int, QString>{{0, QStringLiteral("Hall east 1")}, {17, QStringLiteral("Hall east 2")},
                                     {2, QStringLiteral("Hall east 3")}, {3, QStringLiteral("Hall east 4")}}));

        Kest::setTimeScale(kToolScale);
        const DaliLineSearch::Options options{.port = 0, .isExpansion = true, .isRandomize = true};
        const auto searched = run(DaliLineSearch::run(*rig.link, DaliSearchStep{}, options));
        QVERIFY2(searched.ok(), qPrintable(searched.error));
        QCOMPARE(searched.value->written.size(), 5);
        QCOMPARE(labels.follow(kMac, 0, searched.value->written), 0);
        const ControlGear fifth = searched.value->found.value(0);
        QCOMPARE(fifth.addrHML, 0x500000);
        QCOMPARE(shownLabels(labels, searched.value->written),
                 (QMap<int, QString>{{0, QStringLiteral("Hall east 1")}, {17, QStringLiteral("Hall east 2")},
                                     {2, QStringLiteral("Hall east 3")}, {3, QStringLiteral("Hall east 4")},
                                     {fifth.shortAddr, QString()}}));
        QCOMPARE(storedList(*rig.gw, 0), searched.value->written);
    }

    // A new installation that draws new random addresses: kept by short address, each name goes to
    // the gear that now has its short address; set aside, none is in use and none is lost.
    void newRandomAddresses_data() {
        QTest::addColumn<bool>("keepByShort");
        QTest::newRow("kept by short address") << true;
        QTest::newRow("set aside") << false;
    }
    void newRandomAddresses() {
        QFETCH(bool, keepByShort);
        const QList<ControlGear> listed{{0, 0x100000, 6, 0}, {0, 0x200000, 6, 1}, {0, 0x300000, 6, 2}, {0, 0x400000, 6, 5}};
        Rig rig(QStringLiteral("127.0.42.3"),
                {gearByRandom(0x100000, {}, 0), gearByRandom(0x200000, {}, 1), gearByRandom(0x300000, {}, 2),
                 gearByRandom(0x400000, {}, 5)},
                kToolScale, kSimScale);
        rig.gw->dali().setKeepRandomAddresses(false);
        Site site;
        DaliGearLabels labels(site.db);
        nameAll(labels, listed);
        labels.set(QStringLiteral("02-00-00-00-99-99"), 0, listed[0], QStringLiteral("another gateway"));
        QString asideBefore;
        if (!keepByShort)
            asideBefore = labels.setAsideLine(kMac, 0);

        const DaliLineSearch::Options options{.port = 0, .isExpansion = false, .isRandomize = true};
        const auto searched = run(DaliLineSearch::run(*rig.link, DaliSearchStep{}, options));
        QVERIFY2(searched.ok(), qPrintable(searched.error));
        const QList<ControlGear> written = searched.value->written;
        QCOMPARE(written.size(), 4);
        for (const ControlGear &g : written)
            QVERIFY2(!QList<qint64>({0x100000, 0x200000, 0x300000, 0x400000}).contains(g.addrHML), "random address kept");

        if (keepByShort) {
            QString asideAfter;
            QCOMPARE(labels.rekeyByShortAddr(kMac, 0, written, &asideAfter), 3);
            // Short addresses 0, 1, 2 and 3 are given; the name kept at 5 has no gear any more.
            QCOMPARE(shownLabels(labels, written),
                     (QMap<int, QString>{{0, QStringLiteral("Hall east 1")}, {1, QStringLiteral("Hall east 2")},
                                         {2, QStringLiteral("Hall east 3")}, {3, QString()}}));
            QVERIFY(!asideAfter.isEmpty());
            const QList<DaliGearLabel> all = labels.all();
            const auto aside = std::find_if(all.begin(), all.end(),
                                            [](const DaliGearLabel &l) { return l.text == QStringLiteral("Hall east 4"); });
            QVERIFY(aside != all.end());
            QCOMPARE(aside->setAside, asideAfter);
        } else {
            QVERIFY(asideBefore.startsWith(kMac + QStringLiteral("/0/")));
            QCOMPARE(labels.inUseCount(kMac, 0), 0);
            QCOMPARE(shownLabels(labels, written).values(), QStringList(4, QString()));
            int keptAside = 0;
            for (const DaliGearLabel &l : labels.all())
                keptAside += l.setAside == asideBefore;
            QCOMPARE(keptAside, 4);
            // Setting aside again makes a new key: an earlier set is never written over.
            nameAll(labels, written);
            const QString second = labels.setAsideLine(kMac, 0);
            QVERIFY(!second.isEmpty() && second != asideBefore);
            QCOMPARE(labels.all().size(), 9);
            // Nothing in use: nothing to set aside, no key.
            QCOMPARE(labels.setAsideLine(kMac, 0), QString());
            QCOMPARE(labels.all().size(), 9);
        }
        // Another gateway's labels are not touched.
        QCOMPARE(labels.label(QStringLiteral("02-00-00-00-99-99"), listed[0]), QStringLiteral("another gateway"));
        // And all of it is in the file, for another connection.
        SiteDb other(site.path());
        other.open();
        QCOMPARE(DaliGearLabels(other).all(), labels.all());
    }

    // The handover report names each gear: the CSV's last column, the JSON rows, the printable table.
    void reportCarriesLabels() {
        const QList<ControlGear> listed{{0, 0x100000, 6, 0}, {0, 0x200000, 6, 1}};
        Rig rig(QStringLiteral("127.0.42.4"), {gearByRandom(0x100000, {}, 0), gearByRandom(0x200000, {}, 1)}, 0.2);
        rig.gw->setEeprom(DaliGwFlashUtils::deviceListAddress(0),
                          toArray(DaliGwFlashUtils::controlGearListToBytes(listed, 0)));
        Site site;
        DaliGearLabels labels(site.db);
        labels.set(kMac, 0, listed[1], QStringLiteral("Hall, east \"3\""));
        DaliGwInfo gw;
        gw.ip = QStringLiteral("127.0.42.4");
        gw.mac = kMac;
        auto read = run(DaliGwReport::read(*rig.link, gw, {0}));
        QVERIFY2(read.ok(), qPrintable(read.error));
        DaliGwReport report = *read.value;
        report.applyLabels(labels);

        const QStringList rows = QString::fromUtf8(report.toCsv()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 3);
        QVERIFY(rows[0].endsWith(QStringLiteral(",label")));
        QVERIFY2(rows[1].endsWith(QLatin1Char(',')), qPrintable(rows[1]));
        QVERIFY2(rows[2].endsWith(QStringLiteral(",\"Hall, east \"\"3\"\"\"")), qPrintable(rows[2]));
        const QList<nlohmann::ordered_json> json = report.toJsonRows();
        QVERIFY(json[0]["label"].is_null());
        QCOMPARE(json[1]["label"].get<std::string>(), std::string("Hall, east \"3\""));
        QVERIFY(report.toHtml().contains(QStringLiteral("<td>Hall, east &quot;3&quot;</td>")));
    }
};

QTEST_GUILESS_MAIN(TestGearLabels)
#include "test_gear_labels.moc"