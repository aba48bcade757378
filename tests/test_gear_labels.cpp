// Gear labels: what a label may be, the file they live in (read back, refused when damaged, never
// half written), and labels following their gear on an emulated line through a short-address
// change, an expansion search and a search that draws new random addresses.
#include "dali_search_run.h"

#include "core/dali_gear_labels.h"
#include "core/dali_gw_flash_utils.h"
#include "core/dali_line_report.h"
#include "core/dali_line_search.h"
#include "core/dali_short_address.h"

#include <QFile>
#include <QTemporaryDir>

using namespace linktest;
using testsupport::run;

namespace {

const QString kMac = QStringLiteral("02-00-00-00-42-02");
constexpr double kToolScale = 0.1;
constexpr double kSimScale = 0.5;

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

} // namespace

class TestGearLabels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(testsupport::isolatePreferences()); }
    void cleanup() { Kest::setTimeScale(1.0); }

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
        DaliGearLabels labels(QStringLiteral("unused.json"));
        const ControlGear gear{0, 0x123456, 6, 3};
        if (reason.isEmpty()) {
            labels.set(kMac, 0, gear, text);
            QCOMPARE(labels.label(kMac, gear), text.trimmed());
        } else {
            QVERIFY_THROWS_EXCEPTION(DaliGearLabelError, labels.set(kMac, 0, gear, text));
            QVERIFY(labels.all().isEmpty());
        }
    }

    // Saved and read back by another store: keyed by MAC (any case or separator), line and random
    // address; an empty text removes a label; the file names its format and version.
    void savedAndLoaded() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sub/labels.json"));
        DaliGearLabels labels(path);
        labels.set(QStringLiteral("02:00:00:00:42:02"), 0, {0, 0x100000, 6, 0}, QStringLiteral("Hall east 1"));
        labels.set(kMac, 1, {1, 0x100000, 6, 0}, QStringLiteral("Stairs"));
        labels.set(kMac, 0, {0, 0x200000, 6, 1}, QStringLiteral("gone soon"));
        labels.set(kMac, 0, {0, 0x200000, 6, 1}, QString());
        labels.save();

        DaliGearLabels again(path);
        again.load();
        QCOMPARE(again.all(), labels.all());
        QCOMPARE(again.all().size(), 2);
        QCOMPARE(again.label(QStringLiteral("02-00-00-00-42-02"), 0, 0x100000), QStringLiteral("Hall east 1"));
        QCOMPARE(again.label(kMac, 1, 0x100000), QStringLiteral("Stairs"));
        QCOMPARE(again.label(kMac, 0, 0x200000), QString());
        const auto doc = nlohmann::ordered_json::parse(testsupport::readFile(path).toStdString());
        QCOMPARE(doc["format"].get<std::string>(), std::string("zel2dali-gear-labels"));
        QCOMPARE(doc["version"].get<int>(), 1);
        QCOMPARE(doc["labels"][0].dump(),
                 std::string(R"({"mac":"02-00-00-00-42-02","port":0,"random":1048576,"short":0,"label":"Hall east 1"})"));

        // The default file lives in the user's data folder (here the test profile).
        QVERIFY(DaliGearLabels::defaultPath().endsWith(QStringLiteral("/gear-labels.json")));
        QVERIFY(DaliGearLabels::defaultPath().startsWith(QDir::homePath()));
    }

    void damagedFileIsLeftAlone_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("truncated") << QByteArray(R"({"format":"zel2dali-gear-labels","version":1,"labels":[{"mac")")
                                   << QStringLiteral("not JSON");
        QTest::newRow("another format") << QByteArray(R"({"format":"other","version":1,"labels":[]})")
                                        << QStringLiteral("not a labels file");
        QTest::newRow("future version") << QByteArray(R"({"format":"zel2dali-gear-labels","version":2,"labels":[]})")
                                        << QStringLiteral("made by a newer version of the tool");
        QTest::newRow("label with a line break")
            << QByteArray(R"({"format":"zel2dali-gear-labels","version":1,"labels":[{"mac":"02-00-00-00-42-02","port":0,"random":1,"short":0,"label":"a\nb"}]})")
            << QStringLiteral("A label is plain text: the control character U+000A is not allowed");
        QTest::newRow("short address 64")
            << QByteArray(R"({"format":"zel2dali-gear-labels","version":1,"labels":[{"mac":"02-00-00-00-42-02","port":0,"random":1,"short":64,"label":"a"}]})")
            << QStringLiteral("a label's \"short\" is 64, outside 0 to 63");
    }
    void damagedFileIsLeftAlone() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("labels.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        DaliGearLabels labels(path);
        labels.set(kMac, 0, {0, 1, 6, 0}, QStringLiteral("in memory"));
        try {
            labels.load();
            QFAIL("a damaged file was read");
        } catch (const DaliGearLabelError &e) {
            QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
            QVERIFY2(e.message().contains(path), qPrintable(e.message()));
        }
        QCOMPARE(labels.all().size(), 1);  // the store as it was
        // Nor is the damaged file written over by what is in memory.
        QVERIFY_THROWS_EXCEPTION(DaliGearLabelError, labels.save());
        QCOMPARE(testsupport::readFile(path), content);
    }

#ifdef Q_OS_UNIX
    // The disk fills up half way through a save: the save fails, and the file holds the labels it
    // held before, whole; no temporary file is left behind.
    void failedWriteKeepsOldFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("labels.json"));
        DaliGearLabels labels(path);
        nameAll(labels, {{0, 1, 6, 0}, {0, 2, 6, 1}});
        labels.save();
        const QByteArray before = testsupport::readFile(path);

        for (int i = 0; i < 40; ++i)
            labels.set(kMac, 0, {0, 100 + i, 6, i % 64}, QStringLiteral("A rather long name for gear %1").arg(i));
        QString failure;
        {
            const testsupport::FileSizeLimit full(before.size() + 200);
            QVERIFY(full.isSet());
            try {
                labels.save();
            } catch (const DaliGearLabelError &e) {
                failure = e.message();
            }
        }
        QVERIFY2(failure.startsWith(QStringLiteral("The labels were not saved: ")), qPrintable(failure));
        QCOMPARE(testsupport::readFile(path), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("labels.json")});
        DaliGearLabels again(path);
        again.load();
        QCOMPARE(again.all().size(), 2);
    }
#endif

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
        DaliGearLabels labels(QDir::home().filePath(QStringLiteral("follow.json")));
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
        DaliGearLabels labels(QDir::home().filePath(QStringLiteral("rekey.json")));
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
            const auto aside = std::find_if(labels.all().begin(), labels.all().end(),
                                            [](const DaliGearLabel &l) { return l.text == QStringLiteral("Hall east 4"); });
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
        }
        // Another gateway's labels are not touched.
        QCOMPARE(labels.label(QStringLiteral("02-00-00-00-99-99"), listed[0]), QStringLiteral("another gateway"));
        // And all of it survives the file.
        labels.save();
        DaliGearLabels again(labels.path());
        again.load();
        QCOMPARE(again.all(), labels.all());
    }

    // The handover report names each gear: the CSV's last column, the JSON rows, the printable table.
    void reportCarriesLabels() {
        const QList<ControlGear> listed{{0, 0x100000, 6, 0}, {0, 0x200000, 6, 1}};
        Rig rig(QStringLiteral("127.0.42.4"), {gearByRandom(0x100000, {}, 0), gearByRandom(0x200000, {}, 1)}, 0.2);
        rig.gw->setEeprom(DaliGwFlashUtils::deviceListAddress(0),
                          toArray(DaliGwFlashUtils::controlGearListToBytes(listed, 0)));
        DaliGearLabels labels(QDir::home().filePath(QStringLiteral("report.json")));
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
