// The site file through the command line: a site exported from one profile and imported into a
// fresh one brings its gateways, gear names and backups along; an import shows what it changes
// and changes nothing without --yes; a file that is not a site file, of a newer version or
// damaged is refused and nothing changes; a failed write keeps the file that was there.
#include "core/backup_data.h"
#include "core/dali_app_profile.h"
#include "core/dali_gear_labels.h"
#include "core/dali_gws_storage.h"
#include "core/dali_site_file.h"
#include "support/cli_run.h"
#include "support/test_support.h"
#include "zel_cli.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using testsupport::CliResult;
using testsupport::cli;
using testsupport::run;
using Json = nlohmann::ordered_json;

namespace {

DaliGwInfo gateway(const QString &name, const QString &ip, const QString &mac) {
    DaliGwInfo gw;
    gw.uuid = QStringLiteral("uuid-") + mac;
    gw.name = name;
    gw.ip = ip;
    gw.mac = mac;
    gw.submask = QStringLiteral("255.255.255.0");
    gw.gateway = QStringLiteral("192.168.1.1");
    gw.type = 12;
    gw.handshakeType = 17;
    return gw;
}

// The desktop tool's stored gateways and labels, as the command line reaches them.
QList<DaliGwInfo> storedGateways() {
    const DaliAppProfile::Scope profile;
    DaliGwsStorage store;
    if (!run(store.init()).ok())
        return {};
    return run(store.load()).value.value_or(QList<DaliGwInfo>());
}

void storeGateways(const QList<DaliGwInfo> &list) {
    const DaliAppProfile::Scope profile;
    DaliGwsStorage store;
    QVERIFY(run(store.init()).ok());
    QVERIFY(run(store.save(list)).ok());
}

QString labelsPath() {
    const DaliAppProfile::Scope profile;
    return DaliGearLabels::defaultPath();
}

DaliGearLabels storedLabels() {
    DaliGearLabels labels(labelsPath());
    labels.load();
    return labels;
}

// A profile of its own: a new home (the labels) and an empty gateway list.
std::unique_ptr<QTemporaryDir> freshProfile() {
    auto home = std::make_unique<QTemporaryDir>();
    testsupport::useTemporaryHome(*home);
    const DaliAppProfile::Scope profile;
    QSettings().clear();
    return home;
}

const QString kMacA = QStringLiteral("02-00-00-00-43-0A");
const QString kMacB = QStringLiteral("02-00-00-00-43-0B");

QByteArray backupOf(int firstShort) {
    BackupData port0;
    port0.daliPort = 1;
    port0.daliDevs = {{0, 0x100000, 6, firstShort}, {0, 0x200000, 8, firstShort + 1}};
    port0.dmxPatch = QList<int>(64, 0);
    port0.zelPatch.zelZnNoPatchData = QList<int>(64, 0);
    port0.zelPatch.zelChNoPatchData = QList<int>(64, 0);
    BackupData port1 = port0;
    port1.daliPort = 2;
    port1.daliDevs.clear();
    return BackupData::encodeFile({port0, port1});
}

// The site of these tests: two gateways, three names (one set aside), A's backup.
void makeSite(const QString &backupDir) {
    storeGateways({gateway(QStringLiteral("Hall"), QStringLiteral("10.0.0.10"), kMacA),
                   gateway(QStringLiteral("Stairs"), QStringLiteral("10.0.0.11"), kMacB)});
    DaliGearLabels labels(labelsPath());
    labels.set(kMacA, 0, {0, 0x100000, 6, 0}, QStringLiteral("Hall east 1"));
    labels.set(kMacA, 0, {0, 0x200000, 8, 1}, QStringLiteral("大廳 東 2"));
    labels.set(kMacB, 1, {1, 0x300000, 6, 4}, QStringLiteral("Landing"));
    labels.setAsideLine(kMacB, 1);
    labels.save();
    QVERIFY(QDir().mkpath(backupDir));
    QVERIFY(testsupport::writeFile(QDir(backupDir).filePath(kMacA + QStringLiteral(".json")), backupOf(0)));
}

Json siteGateway(const char *name, const char *ip, const char *mac) {
    Json g;
    g["name"] = name;
    g["ip"] = ip;
    g["mac"] = mac;
    return g;
}

Json siteLabel(int random, int shortAddr, const std::string &text) {
    Json l;
    l["mac"] = "02-00-00-00-43-0C";
    l["port"] = 0;
    l["random"] = random;
    l["short"] = shortAddr;
    l["label"] = text;
    return l;
}

// A site file's text; version 0 leaves the version out, a null list leaves that list out.
QByteArray siteText(const Json &gateways, const Json &labels, int version = 1, const char *format = "zel2dali-site") {
    Json doc;
    doc["format"] = format;
    if (version != 0)
        doc["version"] = version;
    if (!gateways.is_null())
        doc["gateways"] = gateways;
    if (!labels.is_null())
        doc["labels"] = labels;
    return QByteArray::fromStdString(doc.dump());
}

} // namespace

class TestSiteFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(testsupport::isolatePreferences()); }

    // A whole site moves to a fresh profile: the same gateways (new entries), names and backup.
    void exportThenImportOnFreshProfile() {
        QTemporaryDir work;
        auto first = freshProfile();
        const QString backups = work.filePath(QStringLiteral("backups"));
        makeSite(backups);
        const QList<DaliGwInfo> gateways = storedGateways();
        const QList<DaliGearLabel> labels = storedLabels().all();
        QCOMPARE(labels.size(), 3);

        const QString site = work.filePath(QStringLiteral("site.json"));
        const CliResult exported = cli({QStringLiteral("site"), QStringLiteral("export"), site, QStringLiteral("--backups"), backups});
        QVERIFY2(exported.code == 0, qPrintable(exported.err));
        QVERIFY2(exported.err.contains(QStringLiteral("2 gateway(s), 3 gear name(s), 1 backup(s)")), qPrintable(exported.err));
        const Json doc = Json::parse(testsupport::readFile(site).toStdString());
        QCOMPARE(doc["format"].get<std::string>(), std::string("zel2dali-site"));
        QCOMPARE(doc["version"].get<int>(), 1);
        QCOMPARE(doc["gateways"].size(), std::size_t(2));
        QVERIFY(doc["gateways"][0].contains("backup"));
        QVERIFY(!doc["gateways"][1].contains("backup"));

        auto second = freshProfile();
        QVERIFY(storedGateways().isEmpty());
        QVERIFY(storedLabels().all().isEmpty());

        // Without --yes: what would change, and nothing changed.
        const CliResult asked = cli({QStringLiteral("site"), QStringLiteral("import"), site});
        QCOMPARE(asked.code, 1);
        QVERIFY2(asked.out.contains(QStringLiteral("gateway added:   %1  10.0.0.10  Hall").arg(kMacA)), qPrintable(asked.out));
        QVERIFY2(asked.out.contains(QStringLiteral("name added:      %1 port 0 short address 1: 大廳 東 2").arg(kMacA)),
                 qPrintable(asked.out));
        QVERIFY2(asked.out.contains(QStringLiteral("Landing (set aside)")), qPrintable(asked.out));
        QVERIFY2(asked.err.contains(QStringLiteral("nothing was changed; --yes makes these changes")), qPrintable(asked.err));
        QVERIFY(storedGateways().isEmpty());
        QVERIFY(!QFile::exists(labelsPath()));

        const QString restoredBackups = work.filePath(QStringLiteral("restored"));
        const CliResult imported = cli({QStringLiteral("site"), QStringLiteral("import"), site, QStringLiteral("--yes"),
                                        QStringLiteral("--backups"), restoredBackups});
        QVERIFY2(imported.code == 0, qPrintable(imported.err + imported.out));
        const QList<DaliGwInfo> now = storedGateways();
        QCOMPARE(now.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QVERIFY(now[i].uuid != gateways[i].uuid && !now[i].uuid.isEmpty());
            DaliGwInfo same = now[i];
            same.uuid = gateways[i].uuid;
            QCOMPARE(same, gateways[i]);
        }
        QCOMPARE(storedLabels().all(), labels);
        QCOMPARE(storedLabels().label(kMacA, 0, 0x200000), QStringLiteral("大廳 東 2"));
        QCOMPARE(testsupport::readFile(QDir(restoredBackups).filePath(kMacA + QStringLiteral(".json"))), backupOf(0));
        QVERIFY(!QFile::exists(QDir(restoredBackups).filePath(kMacB + QStringLiteral(".json"))));

        // Again: nothing left to change.
        const CliResult again = cli({QStringLiteral("site"), QStringLiteral("import"), site, QStringLiteral("--yes")});
        QCOMPARE(again.code, 0);
        QVERIFY2(again.out.contains(QStringLiteral("nothing to change")), qPrintable(again.out));
    }

    // Importing over a profile that knows the site already: a renamed gateway and a renamed gear
    // are changed in place (the gateway keeps its entry), the rest stays.
    void importChangesInPlace() {
        QTemporaryDir work;
        auto profile = freshProfile();
        makeSite(work.filePath(QStringLiteral("b")));
        const QString site = work.filePath(QStringLiteral("site.json"));
        QCOMPARE(cli({QStringLiteral("site"), QStringLiteral("export"), site}).code, 0);
        QList<DaliGwInfo> renamed = storedGateways();
        const QString uuid = renamed[0].uuid;
        renamed[0].name = QStringLiteral("Old name");
        storeGateways(renamed);
        DaliGearLabels labels = storedLabels();
        labels.set(kMacA, 0, {0, 0x100000, 6, 0}, QStringLiteral("Wrong"));
        labels.save();

        const CliResult imported = cli({QStringLiteral("site"), QStringLiteral("import"), site, QStringLiteral("--yes")});
        QVERIFY2(imported.code == 0, qPrintable(imported.err));
        QVERIFY2(imported.out.contains(QStringLiteral("gateway changed: %1  10.0.0.10  Hall").arg(kMacA)), qPrintable(imported.out));
        QVERIFY2(imported.out.contains(QStringLiteral("name changed:    %1 port 0 short address 0: Hall east 1").arg(kMacA)),
                 qPrintable(imported.out));
        QVERIFY(!imported.out.contains(QStringLiteral("added")));
        const QList<DaliGwInfo> now = storedGateways();
        QCOMPARE(now.size(), 2);
        QCOMPARE(now[0].uuid, uuid);
        QCOMPARE(now[0].name, QStringLiteral("Hall"));
        QCOMPARE(storedLabels().label(kMacA, 0, 0x100000), QStringLiteral("Hall east 1"));
        QCOMPARE(storedLabels().all().size(), 3);
    }

    void refusedFileChangesNothing_data() {
        QTest::addColumn<QByteArray>("content");  // "@half": the first half of an exported site file
        QTest::addColumn<QString>("reason");
        const Json gw = siteGateway("N", "10.0.0.20", "02-00-00-00-43-0C");
        Json withBackup = gw;
        withBackup["backup"] = Json::array({"{}"});
        QTest::newRow("not JSON") << QByteArray("hello") << QStringLiteral("the file is damaged or not JSON");
        QTest::newRow("truncated") << QByteArray("@half") << QStringLiteral("the file is damaged or not JSON");
        QTest::newRow("a backup file") << backupOf(0) << QStringLiteral("the file is not a site file");
        QTest::newRow("another format") << siteText(Json::array(), Json::array(), 1, "x")
                                        << QStringLiteral("the file is not a site file");
        QTest::newRow("future version") << siteText(Json::array(), Json::array(), 2)
                                        << QStringLiteral("the site file is of version 2, made by a newer tool; this one reads version 1");
        QTest::newRow("no version") << siteText(Json::array(), Json::array(), 0)
                                    << QStringLiteral("the site file has no version");
        QTest::newRow("no labels") << siteText(Json::array(), Json()) << QStringLiteral("the site file has no list of labels");
        QTest::newRow("bad MAC") << siteText(Json::array({siteGateway("N", "10.0.0.20", "02-00")}), Json::array())
                                 << QStringLiteral("gateway 1: \"02-00\" is not a MAC address");
        QTest::newRow("bad IP") << siteText(Json::array({siteGateway("N", "10.0.0.300", "02-00-00-00-43-0C")}), Json::array())
                                << QStringLiteral("gateway 1: \"10.0.0.300\" is not an IPv4 address");
        QTest::newRow("MAC twice") << siteText(Json::array({gw, gw}), Json::array())
                                   << QStringLiteral("gateway 2: the MAC 02-00-00-00-43-0C is listed twice");
        QTest::newRow("damaged backup") << siteText(Json::array({withBackup}), Json::array())
                                        << QStringLiteral("gateway 1: the backup is damaged");
        QTest::newRow("label with a control character")
            << siteText(Json::array({gw}), Json::array({siteLabel(1, 0, "ok"), siteLabel(2, 1, "a\x07" "b")}))
            << QStringLiteral("label 2: A label is plain text: the control character U+0007 is not allowed");
        QTest::newRow("label of 65 characters") << siteText(Json::array(), Json::array({siteLabel(1, 0, std::string(65, 'x'))}))
                                                << QStringLiteral("label 1: A label has at most 64 characters");
        QTest::newRow("IP of another stored gateway")
            << siteText(Json::array({siteGateway("N", "10.0.0.10", "02-00-00-00-43-0C")}), Json::array())
            << QStringLiteral("the gateway N (02-00-00-00-43-0C) has the IP of the stored gateway Hall (02-00-00-00-43-0A)");
    }
    void refusedFileChangesNothing() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QTemporaryDir work;
        auto profile = freshProfile();
        makeSite(work.filePath(QStringLiteral("b")));
        const QString site = work.filePath(QStringLiteral("site.json"));
        if (content == "@half") {
            QCOMPARE(cli({QStringLiteral("site"), QStringLiteral("export"), site}).code, 0);
            content = testsupport::readFile(site);
            content.truncate(content.size() / 2);
        }
        QVERIFY(testsupport::writeFile(site, content));
        const QList<DaliGwInfo> gatewaysBefore = storedGateways();
        const QByteArray labelsBefore = testsupport::readFile(labelsPath());

        const CliResult r = cli({QStringLiteral("site"), QStringLiteral("import"), site, QStringLiteral("--yes"),
                                 QStringLiteral("--backups"), work.filePath(QStringLiteral("out"))});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(reason), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("nothing was changed")), qPrintable(r.err));
        QCOMPARE(storedGateways(), gatewaysBefore);
        QCOMPARE(testsupport::readFile(labelsPath()), labelsBefore);
        QVERIFY(!QFile::exists(work.filePath(QStringLiteral("out"))));
    }

#ifdef Q_OS_UNIX
    // The disk fills up while the site file is written: the file that was there stays whole.
    void failedWriteKeepsOldFile() {
        QTemporaryDir work;
        const QString path = work.filePath(QStringLiteral("site.json"));
        DaliSite small;
        small.gateways = {gateway(QStringLiteral("Hall"), QStringLiteral("10.0.0.10"), kMacA)};
        DaliSiteFile::writeFile(path, small);
        const QByteArray before = testsupport::readFile(path);
        DaliSite big = small;
        for (int i = 0; i < 60; ++i)
            big.labels.append({.mac = kMacA, .port = 0, .addrHML = i, .shortAddr = i, .text = QStringLiteral("Gear %1").arg(i)});

        QString failure;
        {
            const testsupport::FileSizeLimit full(before.size() + 100);
            QVERIFY(full.isSet());
            try {
                DaliSiteFile::writeFile(path, big);
            } catch (const KestError &e) {
                failure = e.message();
            }
        }
        QVERIFY(!failure.isEmpty());
        QCOMPARE(testsupport::readFile(path), before);
        QCOMPARE(DaliSiteFile::readFile(path).gateways.value(0).name, QStringLiteral("Hall"));
        QCOMPARE(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("site.json")});
    }
#endif
};

QTEST_GUILESS_MAIN(TestSiteFile)
#include "test_site_file.moc"
