// The site file through the command line: a site exported from one profile and imported into a
// fresh one brings its gateways, gear names and backups along; an import shows what it changes
// and changes nothing without --yes; a file that is not a site file, of a newer version or
// damaged is refused and nothing changes; a failed write keeps the file that was there. And the
// import straight into a site database: new gateways at the end, known ones kept in their entry,
// all of it or nothing.
#include "core/backup_data.h"
#include "core/dali_app_profile.h"
#include "core/dali_gear_labels.h"
#include "core/dali_gws_storage.h"
#include "core/dali_site_file.h"
#include "core/site_db.h"
#include "support/cli_run.h"
#include "support/test_support.h"
#include "zel_cli.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include <memory>

using testsupport::CliResult;
using testsupport::cli;
using testsupport::run;
using Json = nlohmann::ordered_json;

namespace {

// The uuid is derived from the MAC, so two gateways with different MACs never share one. Its form,
// for example "uuid-02-00-00-00-43-0A", is not that of a real UUID, which lets a test tell an
// entry made here from one that an import created.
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
    // The profile scope is declared first, so it is in force while the store is set up and read,
    // and it ends after the store is gone.
    const DaliAppProfile::Scope profile;
    DaliGwsStorage store;
    // A store that cannot be opened or loaded reads as an empty list here, not as a test failure.
    if (!run(store.init()).ok())
        return {};
    return run(store.load()).value.value_or(QList<DaliGwInfo>());
}

// Replaces the whole stored list. QVERIFY returns only from the function it stands in, so a
// failure here marks the test as failed but the calling test runs on.
void storeGateways(const QList<DaliGwInfo> &list) {
    const DaliAppProfile::Scope profile;
    DaliGwsStorage store;
    QVERIFY(run(store.init()).ok());
    QVERIFY(run(store.save(list)).ok());
}

// The desktop tool's site database, as the command line reaches it. Used at once, never kept:
// the next profile has a database of its own.
SiteDb &profileDb() {
    const DaliAppProfile::Scope profile;
    return SiteDb::shared();
}

// Names that were set aside are in this list too: after makeSite() it has three entries, although
// the line of the third was set aside.
QList<DaliGearLabel> storedNames() { return DaliGearLabels(profileDb()).all(); }

// Looks a name up by gateway MAC, port and the gear's random address; the short address plays no
// part in the call.
QString storedName(const QString &mac, int port, qint64 random) { return DaliGearLabels(profileDb()).label(mac, port, random); }

// A profile of its own: a new home (its site database) and no list of an earlier version.
std::unique_ptr<QTemporaryDir> freshProfile() {
    // The shared database is dropped before the home changes, so that the next profileDb() opens
    // the one of the new home and not the one still held from the test before.
    SiteDb::resetShared();
    auto home = std::make_unique<QTemporaryDir>();
    testsupport::useTemporaryHome(*home);
    const DaliAppProfile::Scope profile;
    // A QSettings without arguments takes the application's identity at the moment it is
    // constructed, so this line has to come after the profile scope.
    QSettings().clear();
    // The caller has to hold on to the result: QTemporaryDir deletes its directory when it is
    // destroyed, and the profile's home would go with it.
    return home;
}

// A and B are the gateways of makeSite(). C and X are not stored by it, so a test can use them for
// a gateway that is new or belongs only to its own database.
const QString kMacA = QStringLiteral("02-00-00-00-43-0A");
const QString kMacB = QStringLiteral("02-00-00-00-43-0B");
const QString kMacC = QStringLiteral("02-00-00-00-43-0C");
const QString kMacX = QStringLiteral("02-00-00-00-43-0F");

// Encodes a backup of two ports: the first with two gears at firstShort and firstShort + 1, the
// second with none. backupOf(0) gives short addresses 0 and 1 with the random addresses 0x100000
// and 0x200000, the same gears that makeSite() names on gateway A.
QByteArray backupOf(int firstShort) {
    BackupData port0;
    // daliPort starts at 1 in a backup, while the gear names of these tests use ports 0 and 1.
    port0.daliPort = 1;
    port0.daliDevs = {{0, 0x100000, 6, firstShort}, {0, 0x200000, 8, firstShort + 1}};
    port0.dmxPatch = QList<int>(64, 0);
    port0.zelPatch.zelZnNoPatchData = QList<int>(64, 0);
    port0.zelPatch.zelChNoPatchData = QList<int>(64, 0);
    // Copied only after the patch lists are filled, so the second port has lists of 64 entries as
    // well; just its number and its gears differ.
    BackupData port1 = port0;
    port1.daliPort = 2;
    port1.daliDevs.clear();
    return BackupData::encodeFile({port0, port1});
}

// The site of these tests: two gateways, three names (one set aside), A's backup.
void makeSite(const QString &backupDir) {
    // The order matters to the tests: A is entry 0 and B is entry 1, in the stored list and then
    // in the exported file.
    storeGateways({gateway(QStringLiteral("Hall"), QStringLiteral("10.0.0.10"), kMacA),
                   gateway(QStringLiteral("Stairs"), QStringLiteral("10.0.0.11"), kMacB)});
    DaliGearLabels labels(profileDb());
    labels.set(kMacA, 0, {0, 0x100000, 6, 0}, QStringLiteral("Hall east 1"));
    labels.set(kMacA, 0, {0, 0x200000, 8, 1}, QStringLiteral("大廳 東 2"));
    labels.set(kMacB, 1, {1, 0x300000, 6, 4}, QStringLiteral("Landing"));
    // Setting the line aside comes after the name is set, since it acts on the names the line has
    // at that moment. "Landing" then remains as a set-aside name.
    labels.setAsideLine(kMacB, 1);
    QVERIFY(QDir().mkpath(backupDir));
    // The backup's file name is the gateway's MAC plus ".json"; that is how the export matches it
    // to A. B gets no file, so the tests cover a gateway without a backup too.
    QVERIFY(testsupport::writeFile(QDir(backupDir).filePath(kMacA + QStringLiteral(".json")), backupOf(0)));
}

// Builds the raw JSON entry without any check, so that the refusal tests can put in a malformed
// MAC or IP which has to be caught on import.
Json siteGateway(const char *name, const char *ip, const char *mac) {
    Json g;
    g["name"] = name;
    g["ip"] = ip;
    g["mac"] = mac;
    return g;
}

// The MAC and port are fixed to C and 0; only what the refusal tests vary is a parameter. The text
// is passed on unchecked, control characters included.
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
    // Null and empty differ: Json() leaves the key out, while Json::array() writes an empty list.
    // So siteText(Json::array(), Json()) has "gateways": [] and no "labels" at all.
    Json doc;
    doc["format"] = format;
    if (version != 0)
        doc["version"] = version;
    if (!gateways.is_null())
        doc["gateways"] = gateways;
    if (!labels.is_null())
        doc["labels"] = labels;
    // dump() escapes control characters inside strings, so a label with U+0007 or an IP with a
    // line break still gives well-formed JSON. Such a file is refused for its values and not as
    // damaged.
    return QByteArray::fromStdString(doc.dump());
}

} // namespace

// Each test builds its own profile or database in temporary directories, so none depends on what
// another left behind. The first tests go through the command line, the later ones call
// DaliSiteFile directly.
class TestSiteFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before the first test. If it fails, Qt Test runs none of the others, so no test touches
    // preferences that are not isolated.
    void initTestCase() { QVERIFY(testsupport::isolatePreferences()); }

    // A whole site moves to a fresh profile: the same gateways (new entries), names and backup.
    void exportThenImportOnFreshProfile() {
        // The site file and the backups lie here, outside both profiles, so they are still there
        // after the switch to the second one.
        QTemporaryDir work;
        auto first = freshProfile();
        const QString backups = work.filePath(QStringLiteral("backups"));
        makeSite(backups);
        // Read now, because after the next freshProfile() the helpers reach the new profile; these
        // copies are what the import is measured against.
        const QList<DaliGwInfo> gateways = storedGateways();
        const QList<DaliGearLabel> labels = storedNames();
        QCOMPARE(labels.size(), 3);

        const QString site = work.filePath(QStringLiteral("site.json"));
        const CliResult exported = cli({QStringLiteral("site"), QStringLiteral("export"), site, QStringLiteral("--backups"), backups});
        QVERIFY2(exported.code == 0, qPrintable(exported.err));
        // The three names include the one that was set aside, and the single backup is A's.
        QVERIFY2(exported.err.contains(QStringLiteral("2 gateway(s), 3 gear name(s), 1 backup(s)")), qPrintable(exported.err));
        const Json doc = Json::parse(testsupport::readFile(site).toStdString());
        QCOMPARE(doc["format"].get<std::string>(), std::string("zel2dali-site"));
        QCOMPARE(doc["version"].get<int>(), 1);
        QCOMPARE(doc["gateways"].size(), std::size_t(2));
        QVERIFY(doc["gateways"][0].contains("backup"));
        QVERIFY(!doc["gateways"][1].contains("backup"));

        auto second = freshProfile();
        // Makes sure the new profile really starts empty; otherwise data left from the first one
        // could pass for imported data.
        QVERIFY(storedGateways().isEmpty());
        QVERIFY(storedNames().isEmpty());

        // Without --yes: what would change, and nothing changed.
        const CliResult asked = cli({QStringLiteral("site"), QStringLiteral("import"), site});
        // An import that still waits for --yes ends with code 1, so a script cannot take it for
        // one that was carried out.
        QCOMPARE(asked.code, 1);
        QVERIFY2(asked.out.contains(QStringLiteral("gateway added:   %1  10.0.0.10  Hall").arg(kMacA)), qPrintable(asked.out));
        QVERIFY2(asked.out.contains(QStringLiteral("name added:      %1 port 0 short address 1: 大廳 東 2").arg(kMacA)),
                 qPrintable(asked.out));
        QVERIFY2(asked.out.contains(QStringLiteral("Landing (set aside)")), qPrintable(asked.out));
        QVERIFY2(asked.err.contains(QStringLiteral("nothing was changed; --yes makes these changes")), qPrintable(asked.err));
        QVERIFY(storedGateways().isEmpty());
        QVERIFY(storedNames().isEmpty());

        const QString restoredBackups = work.filePath(QStringLiteral("restored"));
        // With import, --backups names the directory the backups are written to. It does not exist
        // yet at this point.
        const CliResult imported = cli({QStringLiteral("site"), QStringLiteral("import"), site, QStringLiteral("--yes"),
                                        QStringLiteral("--backups"), restoredBackups});
        QVERIFY2(imported.code == 0, qPrintable(imported.err + imported.out));
        const QList<DaliGwInfo> now = storedGateways();
        QCOMPARE(now.size(), 2);
        for (int i = 0; i < 2; ++i) {
            // The entry has to have an id of its own. The old uuid is then put into a copy, so
            // that a single comparison covers all the other fields, including those a check field
            // by field might forget.
            QVERIFY(now[i].uuid != gateways[i].uuid && !now[i].uuid.isEmpty());
            DaliGwInfo same = now[i];
            same.uuid = gateways[i].uuid;
            QCOMPARE(same, gateways[i]);
        }
        QCOMPARE(storedNames(), labels);
        QCOMPARE(storedName(kMacA, 0, 0x200000), QStringLiteral("大廳 東 2"));
        // Compared byte for byte: the backup has to survive being embedded in the site file and
        // written out again.
        QCOMPARE(testsupport::readFile(QDir(restoredBackups).filePath(kMacA + QStringLiteral(".json"))), backupOf(0));
        QVERIFY(!QFile::exists(QDir(restoredBackups).filePath(kMacB + QStringLiteral(".json"))));

        // Again: nothing left to change.
        const CliResult again = cli({QStringLiteral("site"), QStringLiteral("import"), site, QStringLiteral("--yes")});
        // Unlike the import without --yes, having nothing to do counts as success.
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
        // Exported before the stored data is altered below, so the file holds the right names and
        // the profile the wrong ones.
        QCOMPARE(cli({QStringLiteral("site"), QStringLiteral("export"), site}).code, 0);
        QList<DaliGwInfo> renamed = storedGateways();
        const QString uuid = renamed[0].uuid;
        renamed[0].name = QStringLiteral("Old name");
        storeGateways(renamed);
        DaliGearLabels(profileDb()).set(kMacA, 0, {0, 0x100000, 6, 0}, QStringLiteral("Wrong"));

        const CliResult imported = cli({QStringLiteral("site"), QStringLiteral("import"), site, QStringLiteral("--yes")});
        QVERIFY2(imported.code == 0, qPrintable(imported.err));
        QVERIFY2(imported.out.contains(QStringLiteral("gateway changed: %1  10.0.0.10  Hall").arg(kMacA)), qPrintable(imported.out));
        QVERIFY2(imported.out.contains(QStringLiteral("name changed:    %1 port 0 short address 0: Hall east 1").arg(kMacA)),
                 qPrintable(imported.out));
        // Neither a gateway nor a name may be added: the gateway is recognised by its MAC and the
        // gear by its address, although both have other names in the profile.
        QVERIFY(!imported.out.contains(QStringLiteral("added")));
        const QList<DaliGwInfo> now = storedGateways();
        QCOMPARE(now.size(), 2);
        // The uuid and the position are checked together: the changed gateway is still entry 0
        // with the id it had before the import.
        QCOMPARE(now[0].uuid, uuid);
        QCOMPARE(now[0].name, QStringLiteral("Hall"));
        QCOMPARE(storedName(kMacA, 0, 0x100000), QStringLiteral("Hall east 1"));
        QCOMPARE(storedNames().size(), 3);
    }

    void refusedFileChangesNothing_data() {
        QTest::addColumn<QByteArray>("content");  // "@half": the first half of an exported site file
        QTest::addColumn<QString>("reason");
        // A valid gateway whose MAC and IP are not in the stored site. Rows that put it first are
        // therefore refused for their second entry, or for a label, and not for this one.
        const Json gw = siteGateway("N", "10.0.0.20", "02-00-00-00-43-0C");
        Json withBackup = gw;
        // The entry is well-formed JSON, but its text does not make a usable backup; the gateway
        // around it is valid, so only the backup can be the reason.
        withBackup["backup"] = Json::array({"{}"});
        QTest::newRow("not JSON") << QByteArray("hello") << QStringLiteral("the file is damaged or not JSON");
        QTest::newRow("truncated") << QByteArray("@half") << QStringLiteral("the file is damaged or not JSON");
        // A real backup file must be reported as the wrong kind of file and not as a damaged one.
        QTest::newRow("a backup file") << backupOf(0) << QStringLiteral("the file is not a site file");
        QTest::newRow("another format") << siteText(Json::array(), Json::array(), 1, "x")
                                        << QStringLiteral("the file is not a site file");
        QTest::newRow("future version") << siteText(Json::array(), Json::array(), 2)
                                        << QStringLiteral("the site file is of version 2, made by a newer tool; this one reads version 1");
        // Version 0 makes siteText() leave the key out, so this row tests a missing version and
        // not the number 0.
        QTest::newRow("no version") << siteText(Json::array(), Json::array(), 0)
                                    << QStringLiteral("the site file has no version");
        QTest::newRow("no labels") << siteText(Json::array(), Json()) << QStringLiteral("the site file has no list of labels");
        // Entries are counted from 1 in the messages, so the first gateway of the list is "gateway
        // 1".
        QTest::newRow("bad MAC") << siteText(Json::array({siteGateway("N", "10.0.0.20", "02-00")}), Json::array())
                                 << QStringLiteral("gateway 1: \"02-00\" is not a MAC address");
        QTest::newRow("bad IP") << siteText(Json::array({siteGateway("N", "10.0.0.300", "02-00-00-00-43-0C")}), Json::array())
                                << QStringLiteral("gateway 1: \"10.0.0.300\" is not an IPv4 address");
        // The two entries have different IPs, so only the MAC can clash; the next row turns this
        // round with one IP and two MACs.
        QTest::newRow("MAC twice")
            << siteText(Json::array({gw, siteGateway("M", "10.0.0.21", "02-00-00-00-43-0C")}), Json::array())
            << QStringLiteral("gateway 2: the MAC 02-00-00-00-43-0C is listed twice");
        QTest::newRow("IP twice")
            << siteText(Json::array({gw, siteGateway("M", "10.0.0.20", "02-00-00-00-43-0D")}), Json::array())
            << QStringLiteral("gateway 2: the IP 10.0.0.20 is listed twice");
        // The line break must not make the address count as a different one: the IP is still found
        // to be listed twice, and the message shows it without the break.
        QTest::newRow("IP twice, once with a line break")
            << siteText(Json::array({gw, siteGateway("M", "10.0.0.20\n", "02-00-00-00-43-0D")}), Json::array())
            << QStringLiteral("gateway 2: the IP 10.0.0.20 is listed twice");
        // Some address parsers read a leading zero as octal, where 010 is 8 and not 10, so this
        // spelling is refused instead of being taken for 10.0.0.20.
        QTest::newRow("IP with leading zeros")
            << siteText(Json::array({siteGateway("N", "010.000.000.020", "02-00-00-00-43-0C")}), Json::array())
            << QStringLiteral("gateway 1: \"010.000.000.020\" is not an IPv4 address in plain form");
        QTest::newRow("damaged backup") << siteText(Json::array({withBackup}), Json::array())
                                        << QStringLiteral("gateway 1: the backup is damaged");
        // The literal is split because \x takes every hex digit that follows: "\x07b" would be the
        // single character 0x7B, which is "{". The first label is valid, so the message has to
        // name label 2.
        QTest::newRow("label with a control character")
            << siteText(Json::array({gw}), Json::array({siteLabel(1, 0, "ok"), siteLabel(2, 1, "a\x07" "b")}))
            << QStringLiteral("label 2: A label is plain text: the control character U+0007 is not allowed");
        // One character over the limit of 64, the smallest length that has to be refused.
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
        // The data function has no profile to export from, so it passes a marker, and the real
        // content is made here once makeSite() has run.
        if (content == "@half") {
            QCOMPARE(cli({QStringLiteral("site"), QStringLiteral("export"), site}).code, 0);
            content = testsupport::readFile(site);
            // Half of the text leaves the outer JSON object unclosed, as a copy that broke off
            // would.
            content.truncate(content.size() / 2);
        }
        QVERIFY(testsupport::writeFile(site, content));
        const QList<DaliGwInfo> gatewaysBefore = storedGateways();
        const QList<DaliGearLabel> labelsBefore = storedNames();
        // Guards the comparison at the end: if the names could not be read, two empty lists would
        // be equal and the test would prove nothing.
        QCOMPARE(labelsBefore.size(), 3);

        // --yes is given so that a missing confirmation cannot be what stops the import, and
        // --backups so that a write of backups before the refusal would show.
        const CliResult r = cli({QStringLiteral("site"), QStringLiteral("import"), site, QStringLiteral("--yes"),
                                 QStringLiteral("--backups"), work.filePath(QStringLiteral("out"))});
        // The same code as for an import without --yes, so the checks on the message are what tell
        // the two apart.
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(reason), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("nothing was changed")), qPrintable(r.err));
        QCOMPARE(storedGateways(), gatewaysBefore);
        QCOMPARE(storedNames(), labelsBefore);
        // Not even the empty target directory may be left behind.
        QVERIFY(!QFile::exists(work.filePath(QStringLiteral("out"))));
    }

    // ---- straight into a site database ----

    // compare() shows what importInto() then does in one go: gateways new here go to the end of the
    // list with entries of their own, a known gateway (by MAC) is changed in its entry, names are
    // added or changed by gear. Imported again, nothing is left to change.
    void importIntoAddsAtTheEnd() {
        QTemporaryDir dir;
        SiteDb db(dir.filePath(QStringLiteral("site.sqlite")));
        db.open();
        const DaliGwInfo office = gateway(QStringLiteral("Office"), QStringLiteral("10.0.0.5"), kMacX);
        const DaliGwInfo oldHall = gateway(QStringLiteral("Old name"), QStringLiteral("10.0.0.10"), kMacA);
        // Hall is stored second, after a gateway that the file does not know. Office has to stay
        // untouched in front of it.
        DaliGwsStorage::replaceAll(db, {office, oldHall});
        DaliGearLabels(db).set(kMacA, 0, {0, 0x100000, 6, 0}, QStringLiteral("Wrong"));
        DaliGearLabels(db).set(kMacA, 0, {0, 0x200000, 8, 1}, QStringLiteral("Kept"));

        DaliSite file;
        // Hall stands between the two new gateways, so the file's order differs from the expected
        // result: Office, Hall, Stairs, Lift.
        file.gateways = {gateway(QStringLiteral("Stairs"), QStringLiteral("10.0.0.11"), kMacB),
                         gateway(QStringLiteral("Hall"), QStringLiteral("10.0.0.10"), kMacA),
                         gateway(QStringLiteral("Lift"), QStringLiteral("10.0.0.12"), kMacC)};
        const DaliGearLabel renamed{.mac = kMacA, .port = 0, .addrHML = 0x100000, .shortAddr = 0, .text = QStringLiteral("Hall east 1")};
        const DaliGearLabel kept{.mac = kMacA, .port = 0, .addrHML = 0x200000, .shortAddr = 1, .text = QStringLiteral("Kept")};
        // The current name and the set-aside one belong to the same gear: MAC, port and address
        // are equal. Both have to be kept, so being set aside is part of what tells two names
        // apart.
        const DaliGearLabel landing{.mac = kMacB, .port = 1, .addrHML = 0x300000, .shortAddr = 4, .text = QStringLiteral("Landing")};
        const DaliGearLabel aside{.mac = kMacB, .port = 1, .addrHML = 0x300000, .shortAddr = 4, .text = QStringLiteral("Old landing"),
                                  .setAside = kMacB + QStringLiteral("/1/20240101-120000")};
        file.labels = {renamed, kept, landing, aside};
        // As it comes out of a file: no uuids.
        const DaliSite site = DaliSiteFile::decode(DaliSiteFile::encode(file));

        const DaliSiteFile::Changes shown = DaliSiteFile::compare(site, db);
        // compare() must only look: the stored list is still the one from before.
        QCOMPARE(DaliGwsStorage::read(db), (QList<DaliGwInfo>{office, oldHall}));
        const DaliSiteFile::Changes made = DaliSiteFile::importInto(db, site);
        QCOMPARE(made.gatewaysAdded, shown.gatewaysAdded);
        QCOMPARE(made.gatewaysChanged, shown.gatewaysChanged);
        QCOMPARE(made.labelsAdded, shown.labelsAdded);
        QCOMPARE(made.labelsChanged, shown.labelsChanged);
        // The report gives the added gateways as they came from the file, without a uuid; their
        // new ids are only in the stored list.
        QCOMPARE(made.gatewaysAdded, (QList<DaliGwInfo>{site.gateways[0], site.gateways[2]}));
        // A changed gateway is reported with the values of the file and the uuid of the stored
        // entry.
        DaliGwInfo hall = site.gateways[1];
        hall.uuid = oldHall.uuid;
        QCOMPARE(made.gatewaysChanged, QList<DaliGwInfo>{hall});
        QCOMPARE(made.labelsAdded, (QList<DaliGearLabel>{landing, aside}));
        // "Kept" has the same text on both sides, so it appears neither as added nor as changed.
        QCOMPARE(made.labelsChanged, QList<DaliGearLabel>{renamed});

        const QList<DaliGwInfo> now = DaliGwsStorage::read(db);
        QCOMPARE(now.size(), 4);
        QCOMPARE(now[0], office);
        QCOMPARE(now[1], hall);
        // Starts with the ids already in use, so a new entry may repeat neither an old id nor that
        // of the other new entry.
        QSet<QString> uuids{office.uuid, hall.uuid};
        for (int i : {2, 3}) {
            const DaliGwInfo &added = now[i];
            // fromString() gives a null UUID for text that is not one, so an empty id or one in
            // the style of gateway() fails here.
            QVERIFY2(!QUuid::fromString(added.uuid).isNull(), qPrintable(added.uuid));
            QVERIFY2(!uuids.contains(added.uuid), qPrintable(added.uuid));
            uuids.insert(added.uuid);
            DaliGwInfo same = added;
            same.uuid.clear();
            // Entry 2 of the stored list comes from position 0 of the file and entry 3 from
            // position 2; position 1 is Hall, which kept its old place.
            QCOMPARE(same, site.gateways[i == 2 ? 0 : 2]);
        }
        QCOMPARE(DaliGearLabels(db).all(), (QList<DaliGearLabel>{renamed, kept, landing, aside}));

        // Seen the same on another connection to the file, and nothing more to do.
        SiteDb other(db.path());
        other.open();
        QCOMPARE(DaliGwsStorage::read(other), now);
        QVERIFY(DaliSiteFile::compare(site, other).isEmpty());
        QVERIFY(DaliSiteFile::importInto(other, site).isEmpty());
        // Read again through the first connection, to show that the second import wrote nothing,
        // neither new ids nor duplicates.
        QCOMPARE(DaliGwsStorage::read(db), now);
        QCOMPARE(DaliGearLabels(db).all().size(), 4);
    }

    // A gateway of the file that would take the IP of another stored gateway: importInto() fails
    // and nothing at all is changed, not even what the file holds before that gateway.
    void importIntoTakingAnIpChangesNothing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("holder");  // the stored gateway that has the IP
        QTest::newRow("a new gateway") << QStringLiteral("Lift") << QStringLiteral("10.0.0.11") << kMacC << QStringLiteral("Stairs");
        QTest::newRow("a known gateway moved") << QStringLiteral("Hall") << QStringLiteral("10.0.0.11") << kMacA
                                               << QStringLiteral("Stairs");
        // The stored gateway has an empty MAC, so it cannot be matched by MAC; its IP counts as
        // taken all the same.
        QTest::newRow("onto a gateway without MAC") << QStringLiteral("Lift") << QStringLiteral("10.0.0.13") << kMacC
                                                    << QStringLiteral("Unknown");
    }
    void importIntoTakingAnIpChangesNothing() {
        QFETCH(QString, name);
        QFETCH(QString, ip);
        QFETCH(QString, mac);
        QFETCH(QString, holder);
        QTemporaryDir dir;
        SiteDb db(dir.filePath(QStringLiteral("site.sqlite")));
        db.open();
        const QList<DaliGwInfo> before{gateway(QStringLiteral("Hall"), QStringLiteral("10.0.0.10"), kMacA),
                                       gateway(QStringLiteral("Stairs"), QStringLiteral("10.0.0.11"), kMacB),
                                       gateway(QStringLiteral("Unknown"), QStringLiteral("10.0.0.13"), QString())};
        DaliGwsStorage::replaceAll(db, before);
        DaliGearLabels(db).set(kMacA, 0, {0, 0x100000, 6, 0}, QStringLiteral("Hall east 1"));
        const QList<DaliGearLabel> namesBefore = DaliGearLabels(db).all();

        DaliSite file;
        // Office comes first and is valid by itself. An import that wrote entry by entry would
        // have stored it before reaching the one that clashes.
        file.gateways = {gateway(QStringLiteral("Office"), QStringLiteral("10.0.0.5"), kMacX), gateway(name, ip, mac)};
        // A rename and a new name go along as well, so the comparison of the names at the end
        // would show a partial import.
        file.labels = {{.mac = kMacA, .port = 0, .addrHML = 0x100000, .shortAddr = 0, .text = QStringLiteral("Renamed")},
                       {.mac = kMacX, .port = 0, .addrHML = 0x200000, .shortAddr = 1, .text = QStringLiteral("New")}};
        const DaliSite site = DaliSiteFile::decode(DaliSiteFile::encode(file));
        try {
            DaliSiteFile::importInto(db, site);
            // Reached only if the import did not throw. An exception of another type is not caught
            // here and fails the test too.
            QFAIL("imported a gateway onto another's IP");
        } catch (const DaliSiteFileError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("has the IP of the stored gateway %1").arg(holder)), qPrintable(e.message()));
        }
        // The preview refuses the same file, so a user learns of the clash before confirming
        // anything.
        QVERIFY_THROWS_EXCEPTION(DaliSiteFileError, DaliSiteFile::compare(site, db));
        QCOMPARE(DaliGwsStorage::read(db), before);
        QCOMPARE(DaliGearLabels(db).all(), namesBefore);
    }

    // What fromDb() exports, imported into an empty database, is the same site there: the list in
    // its order (with entries of its own) and every name, set aside or not.
    void fromDbCarriesTheSite() {
        QTemporaryDir dir;
        SiteDb db(dir.filePath(QStringLiteral("one.sqlite")));
        db.open();
        // B is stored before A, the reverse of their order by MAC and by IP, so a list that was
        // sorted on the way would be noticed.
        DaliGwsStorage::replaceAll(db, {gateway(QStringLiteral("Stairs"), QStringLiteral("10.0.0.11"), kMacB),
                                        gateway(QStringLiteral("Hall"), QStringLiteral("10.0.0.10"), kMacA)});
        DaliGearLabels labels(db);
        labels.set(kMacA, 0, {0, 0x100000, 6, 0}, QStringLiteral("Hall east 1"));
        labels.set(kMacB, 1, {1, 0x300000, 6, 4}, QStringLiteral("Landing"));
        labels.setAsideLine(kMacB, 1);
        // Named again after the line was set aside, the gear has two names: "Landing", set aside,
        // and "Landing, new". With Hall's name that makes the three expected below.
        labels.set(kMacB, 1, {1, 0x300000, 6, 4}, QStringLiteral("Landing, new"));

        const DaliSite site = DaliSiteFile::fromDb(db);
        QCOMPARE(site.gateways, DaliGwsStorage::read(db));
        QCOMPARE(site.labels.size(), 3);
        SiteDb other(dir.filePath(QStringLiteral("two.sqlite")));
        other.open();
        // Goes through encode() and decode() as a real file would; that is where the uuids are
        // dropped, so the other database has to make its own.
        const DaliSiteFile::Changes made = DaliSiteFile::importInto(other, DaliSiteFile::decode(DaliSiteFile::encode(site)));
        QCOMPARE(made.gatewaysAdded.size(), 2);
        QCOMPARE(made.labelsAdded.size(), 3);

        const DaliSite there = DaliSiteFile::fromDb(other);
        // The names carry no ids of their own, so they can be compared as they are, with their
        // order and their set-aside marks.
        QCOMPARE(there.labels, site.labels);
        QCOMPARE(there.gateways.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QVERIFY(there.gateways[i].uuid != site.gateways[i].uuid);
            DaliGwInfo same = there.gateways[i];
            same.uuid = site.gateways[i].uuid;
            QCOMPARE(same, site.gateways[i]);
        }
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
        // The 60 names repeat the MAC each time, 17 characters or 1020 bytes for the MACs alone,
        // so the new file is certain to exceed the 100 bytes of room allowed below.
        DaliSite big = small;
        for (int i = 0; i < 60; ++i)
            big.labels.append({.mac = kMacA, .port = 0, .addrHML = i, .shortAddr = i, .text = QStringLiteral("Gear %1").arg(i)});

        QString failure;
        {
            // The limit lies above the size of the old file, so the write can begin and fails on
            // the way. The inner block confines the limit to this one write, before the checks
            // read files again.
            const testsupport::FileSizeLimit full(before.size() + 100);
            QVERIFY(full.isSet());
            try {
                DaliSiteFile::writeFile(path, big);
            } catch (const KestError &e) {
                failure = e.message();
            }
        }
        // An empty text means that writeFile() did not report the failure.
        QVERIFY(!failure.isEmpty());
        QCOMPARE(testsupport::readFile(path), before);
        // value(0) gives a default gateway if the list is empty, so a lost entry shows as a failed
        // comparison and not as a crash.
        QCOMPARE(DaliSiteFile::readFile(path).gateways.value(0).name, QStringLiteral("Hall"));
        // Hidden files are listed as well, so a temporary file left behind by the failed write
        // would show up.
        QCOMPARE(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("site.json")});
    }
#endif
};

// Runs the tests with a QCoreApplication, so no display is needed. A slot ending in _data supplies
// the rows for the test of the same name and is not run as a test itself.
QTEST_GUILESS_MAIN(TestSiteFile)
#include "test_site_file.moc"
