// The site file from the main screen's menu: exported, then imported on a fresh profile (it shows
// what it changes and asks first), bringing the gateway list and the gear names back; a file that
// is not a site file is refused with the reason and nothing changes.
#include "core/dali_gear_labels.h"
#include "core/site_db.h"
#include "kest_widgets/kest_file_dialog.h"
#include "screen_rig.h"
#include "screens/main_screen.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace screentest;

namespace {

// The uuid is made from the ip, so records with different addresses also differ in uuid. Fields
// not set here keep the defaults of DaliGwInfo.
DaliGwInfo stored(const QString &ip, const QString &name, const QString &mac) {
    DaliGwInfo gw;
    gw.uuid = QStringLiteral("uuid-") + ip;
    gw.ip = ip;
    gw.name = name;
    gw.mac = mac;
    gw.submask = QStringLiteral("255.255.255.0");
    gw.handshakeType = 16;
    gw.type = 12;
    return gw;
}

// The cast gives null when screen 0 is of another class, and the callers use the result unchecked,
// so the main screen has to be the navigator's first screen.
MainScreen *mainScreen(const Rig &rig) { return qobject_cast<MainScreen *>(rig.nav()->screenAt(0)); }

const QString kMac = QStringLiteral("02-00-00-00-44-02");

// No gateways and no names: what a new computer has.
void wipeProfile() {
    // Gateways and names are stored apart, so both have to be emptied for the import to count them
    // as added.
    Rig::storeGateways({});
    SiteDb::shared().exec(QStringLiteral("DELETE FROM names"));
}

} // namespace

class TestSiteScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initProgram(); }

    // The import runs three times: with no file, cancelled, and accepted. The two that must change
    // nothing come first, while the profile is empty, so an unwanted write would show as a
    // non-empty list.
    void exportThenImportOnFreshProfile() {
        QTemporaryDir dir;
        const QList<DaliGwInfo> gateways{stored(QStringLiteral("10.0.44.2"), QStringLiteral("Hall"), kMac),
                                         stored(QStringLiteral("10.0.44.3"), QStringLiteral("Stairs"), QStringLiteral("02-00-00-00-44-03"))};
        Rig rig(Rig::config(QStringLiteral("127.0.0.2")), Rig::kDefaultScale, gateways);
        MainScreen *s = mainScreen(rig);
        // Waits for the list to fill, since an export made before that would lack gateways.
        QTRY_COMPARE(s->gwList().size(), 2);
        DaliGearLabels labels(SiteDb::shared());
        // The last check looks the name up by kMac, 0 and 0x100000, so these three must match
        // there.
        labels.set(kMac, 0, {0, 0x100000, 6, 17}, QStringLiteral("Hall east 3"));

        const QString path = dir.filePath(QStringLiteral("site.json"));
        // The preset name serves one file request, so it is set again before each import that
        // needs a file.
        KestFileDialog::setNextFileName(path);
        s->exportSite();
        QTRY_VERIFY(Rig::dialogText().startsWith(global::t(QStringLiteral("Export_successfully"))));
        // Closes the success message, which would otherwise fail the check for no open dialog
        // further down.
        Rig::answer(true);
        QVERIFY(QFile::exists(path));

        wipeProfile();
        s->importSite();  // nothing picked: nothing happens
        // A dialog that must not appear cannot be polled for: the check would pass at once, so it
        // gets time to show up first.
        QTest::qWait(100);
        QVERIFY(!Rig::openDialog());
        QCOMPARE(Rig::storedGatewayTexts(), QStringList());

        KestFileDialog::setNextFileName(path);
        s->importSite();
        QTRY_VERIFY(Rig::dialogText().startsWith(global::t(QStringLiteral("Site_import_changes"))));
        const QString shown = Rig::dialogText();
        QVERIFY2(shown.contains(global::t(QStringLiteral("Site_gateway_added")) + QStringLiteral(": Hall (10.0.44.2, ") + kMac + QLatin1Char(')')),
                 qPrintable(shown));
        QVERIFY2(shown.contains(global::t(QStringLiteral("Site_labels_added")) + QStringLiteral(": 1")), qPrintable(shown));
        // Cancel changes nothing.
        Rig::answer(false);
        QTest::qWait(100);
        QCOMPARE(Rig::storedGatewayTexts(), QStringList());

        KestFileDialog::setNextFileName(path);
        s->importSite();
        QTRY_VERIFY(Rig::dialogText().startsWith(global::t(QStringLiteral("Site_import_changes"))));
        Rig::answer(true);
        QTRY_COMPARE(Rig::dialogText(), global::t(QStringLiteral("Import_successfully")));
        Rig::answer(true);
        QCOMPARE(s->gwList().size(), 2);
        QCOMPARE(s->gwList()[0].name, QStringLiteral("Hall"));
        QCOMPARE(s->gwList()[1].ip, QStringLiteral("10.0.44.3"));
        QCOMPARE(s->gwList()[0].mac, kMac);
        // A new object reads the name, so the check does not rest on what the one from before the
        // wipe holds.
        DaliGearLabels saved(SiteDb::shared());
        QCOMPARE(saved.label(kMac, 0, 0x100000), QStringLiteral("Hall east 3"));
    }

    void refusedFileChangesNothing() {
        QTemporaryDir dir;
        const QList<DaliGwInfo> gateways{stored(QStringLiteral("10.0.44.2"), QStringLiteral("Hall"), kMac)};
        Rig rig(Rig::config(QStringLiteral("127.0.0.2")), Rig::kDefaultScale, gateways);
        MainScreen *s = mainScreen(rig);
        QTRY_COMPARE(s->gwList().size(), 1);
        const QStringList before = Rig::storedGatewayTexts();
        const QString path = dir.filePath(QStringLiteral("site.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // This is well-formed JSON with both lists present, and the refusal is expected to name
        // the version.
        f.write("{\"format\":\"zel2dali-site\",\"version\":7,\"gateways\":[],\"labels\":[]}");
        // Closing flushes the buffered bytes, so the import finds the whole file on disk.
        f.close();
        KestFileDialog::setNextFileName(path);
        s->importSite();
        QTRY_VERIFY(Rig::dialogText().startsWith(global::t(QStringLiteral("Site_file_refused"))));
        QVERIFY2(Rig::dialogText().contains(QStringLiteral("version 7")), qPrintable(Rig::dialogText()));
        Rig::answer(true);
        QCOMPARE(Rig::storedGatewayTexts(), before);
    }
};

QTEST_MAIN(TestSiteScreen)
#include "test_site_screen.moc"
