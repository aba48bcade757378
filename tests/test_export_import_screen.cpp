// The export/import screen against emulated gateways: a file exported from one gateway makes a
// second one hold identical tables; a malformed file writes nothing and says why; Cancel does
// nothing.
#include "screen_rig.h"
#include "core/dali_gw_flash_utils.h"
#include "core/backup_data.h"
#include "kest_widgets/kest_list_tile.h"
#include "screens/export_import_screen.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace screentest;
using Screen = ExportImportScreen;

namespace {

// The six tables of a gateway's EEPROM.
QByteArray tables(const gwsim::GwSim &gw) {
    // The tables are joined in a fixed order, port by port, so two gateways can be compared with
    // one ==. The rest of the EEPROM is left out, and a difference there does not count.
    QByteArray out;
    for (int port = 0; port < 2; ++port) {
        out += gw.eeprom(DaliGwFlashUtils::deviceListAddress(port), DaliGwFlashUtils::kDeviceListLength);
        out += gw.eeprom(DaliGwFlashUtils::dmxPatchAddress(port), DaliGwFlashUtils::kPatchLength);
        out += gw.eeprom(DaliGwFlashUtils::zelPatchAddress(port), DaliGwFlashUtils::kPatchLength);
    }
    return out;
}

// Fills both ports with fixed data that differs between them, so an import that swaps the ports
// cannot pass unnoticed.
void fillTables(gwsim::GwSim &gw) {
    for (int port = 0; port < 2; ++port) {
        QList<ControlGear> devs;
        // Port 0 gets three gear and port 1 gets four. The last value runs 0, 10, 20 on the first
        // port and 1, 11, 21, 31 on the second, so no two are alike and all stay below 64.
        for (int i = 0; i < 3 + port; ++i) devs << ControlGear{port, 0x123400 + 17 * i + port, i == 1 ? 8 : 6, 10 * i + port};
        gw.setEeprom(DaliGwFlashUtils::deviceListAddress(port), Kest::toBytes(DaliGwFlashUtils::controlGearListToBytes(devs, port)));
        QList<int> dmx, zones, channels;
        for (int i = 0; i < 64; ++i) {
            // The DMX values run from 512 down to 449 on port 0 and from 412 down to 349 on port
            // 1. The zones run from 1 to 64, shifted by one on port 1, where the last wraps round
            // to 1.
            dmx << 512 - i - 100 * port;
            zones << 1 + (i + port) % 64;
            channels << 200 - i;
        }
        gw.setEeprom(DaliGwFlashUtils::dmxPatchAddress(port), Kest::toBytes(DaliGwFlashUtils::dmxPatchToBytes(dmx)));
        gw.setEeprom(DaliGwFlashUtils::zelPatchAddress(port), Kest::toBytes(DaliGwFlashUtils::zelPatchToBytes(channels, zones)));
    }
}

void tap(QWidget *tile) { QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center()); }

} // namespace

class TestExportImportScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initProgram(); }

    void exportThenImportIntoSecondGateway() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("backup.json"));
        Rig rig;
        fillTables(*rig.gw);
        auto *s = rig.push(new Screen);
        // The name has to be set before the tile is tapped, because it stands in for the user's
        // choice in the file dialog. It is set anew before every tap.
        KestFileDialog::setNextFileName(path);
        tap(s->exportTile());
        QTRY_COMPARE_WITH_TIMEOUT(Rig::dialogText(), global::t(QStringLiteral("Export_successfully")), 10000);
        QVERIFY(!rig.overlayShown());
        Rig::answer();

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file is JSON inside JSON: the outer list holds one string per port, and each string
        // is a document of its own. That is why it is parsed twice.
        const QJsonArray top = QJsonDocument::fromJson(file.readAll()).array();
        QCOMPARE(top.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QVERIFY(top[i].isString());
            const QJsonObject port = QJsonDocument::fromJson(top[i].toString().toUtf8()).object();
            // Ports count from 1 in the file and from 0 in the code. The device counts 3 and 4 are
            // those from fillTables.
            QCOMPARE(port.value(QStringLiteral("daliPort")).toInt(), i + 1);
            QCOMPARE(port.value(QStringLiteral("daliDevs")).toArray().size(), 3 + i);
        }

        gwsim::GwSimConfig cfg;
        cfg.ip = QStringLiteral("127.0.0.3");
        cfg.listenBroadcast = false;
        gwsim::GwSim second(cfg);
        QCOMPARE(second.start(), QString());
        // The two gateways must differ at the start, or the equality after the import would prove
        // nothing.
        QVERIFY(tables(second) != tables(*rig.gw));
        // From here on the same screen works on the second gateway, since the target address is
        // read from the shared udp object.
        global::udp().defaultTargetIp = cfg.ip;
        const QByteArray untouched = tables(second);
        // Asked once, naming the gateway: No writes nothing.
        const QString question = global::t(QStringLiteral("Import_replaces_tables")) + cfg.ip + QLatin1Char('\n') +
                                 global::t(QStringLiteral("Are_you_sure_you_want_to_continue?"));
        KestFileDialog::setNextFileName(path);
        tap(s->importTile());
        QTRY_COMPARE_WITH_TIMEOUT(Rig::dialogText(), question, 5000);
        Rig::answer(false);
        // Nothing is supposed to happen, so there is no event to poll for. The fixed wait gives a
        // stray dialog or datagram time to show up.
        QTest::qWait(200);
        QVERIFY(!Rig::openDialog());
        // Stricter than comparing the tables: after No, not even a read request may have been
        // sent.
        QVERIFY(second.received().isEmpty());
        QCOMPARE(tables(second), untouched);

        KestFileDialog::setNextFileName(path);
        tap(s->importTile());
        QTRY_COMPARE_WITH_TIMEOUT(Rig::dialogText(), question, 5000);
        Rig::answer(true);
        QTRY_COMPARE_WITH_TIMEOUT(Rig::dialogText(), global::t(QStringLiteral("Import_successfully")), 15000);
        QVERIFY(!rig.overlayShown());
        QCOMPARE(tables(second), tables(*rig.gw));
        // Restarted after the last table, so the new patches are in use.
        QTRY_COMPARE(second.restartCount(), 1);
        Rig::answer();
        // The udp object is shared by the whole program and would otherwise keep pointing at a
        // gateway that ends with this test.
        global::udp().defaultTargetIp = rig.gw->config().ip;
    }

    void malformedFileWritesNothing_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("reason");
        // A valid one-port file, used as raw material for the row that has the right content in
        // the wrong nesting.
        const QByteArray good = BackupData::encodeFile({BackupData{1, {}, QList<int>(64, 1), {QList<int>(64, 1), QList<int>(64, 2)}}});
        QTest::newRow("not JSON") << QByteArray("[\"{") << QStringLiteral("not JSON");
        QTest::newRow("not a list") << QByteArray("{}") << QStringLiteral("must be a list");
        // Takes the port's string out of the valid file and puts it back as a plain object.
        // Everything in it is correct except that it is no longer wrapped in a string.
        QTest::newRow("objects, not strings")
            << QByteArray("[") + QJsonDocument::fromJson(QJsonDocument::fromJson(good).array()[0].toString().toUtf8()).toJson(QJsonDocument::Compact) + "]"
            << QStringLiteral("must be a string");
        QTest::newRow("no zelPatch") << QByteArray("[\"{\\\"daliPort\\\":1,\\\"daliDevs\\\":[],\\\"dmxPatch\\\":[]}\"]") << QStringLiteral("zelPatch");
        // The strings are empty and could not be parsed either. The expected reason therefore
        // shows that the number of ports is checked before their contents.
        QTest::newRow("three ports") << QByteArray("[\"\",\"\",\"\"]") << QStringLiteral("two DALI ports");
    }
    void malformedFileWritesNothing() {
        QFETCH(QByteArray, text);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bad.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        Rig rig;
        // Here the whole EEPROM is kept, not just the six tables, so a write to any address would
        // be noticed.
        const QByteArray before = rig.gw->eeprom();
        auto *s = rig.push(new Screen);
        KestFileDialog::setNextFileName(path);
        tap(s->importTile());
        QTRY_VERIFY_WITH_TIMEOUT(Rig::openDialog(), 5000);
        const QString shown = Rig::dialogText();
        QVERIFY2(shown.startsWith(global::t(QStringLiteral("Error!"))) && shown.contains(reason), qPrintable(shown));
        QVERIFY(!rig.overlayShown());
        // The file is checked completely before the gateway is contacted, so not a single datagram
        // may have gone out.
        QVERIFY(rig.gw->received().isEmpty());
        QCOMPARE(rig.gw->eeprom(), before);
    }

    void cancelDoesNothing() {
        Rig rig;
        auto *s = rig.push(new Screen);
        // An empty name is what a cancelled file dialog returns. Both tiles must then stop without
        // a message, an overlay or any traffic.
        KestFileDialog::setNextFileName(QString());
        tap(s->exportTile());
        KestFileDialog::setNextFileName(QString());
        tap(s->importTile());
        QTest::qWait(200);
        QVERIFY(!Rig::openDialog());
        QVERIFY(!rig.overlayShown());
        QVERIFY(rig.gw->received().isEmpty());
    }

    // Tables that import would refuse (a short address above 63, an over-full device list) make
    // no file: the reason is shown.
    void unimportableExportWritesNoFile_data() {
        QTest::addColumn<int>("gearCount");
        QTest::addColumn<int>("badShortAddress");  // -1: none
        QTest::addColumn<QString>("reason");
        QTest::newRow("short address 200") << 3 << 200 << QStringLiteral("does not fit the device list");
        QTest::newRow("65 gear") << 65 << -1 << QStringLiteral("at most 64 gear");
    }
    void unimportableExportWritesNoFile() {
        QFETCH(int, gearCount);
        QFETCH(int, badShortAddress);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("backup.json"));
        Rig rig;
        // Everything is valid at first. Only the device list of port 0 is replaced below, so the
        // refusal can have no other cause.
        fillTables(*rig.gw);
        QByteArray slots;
        // Builds the raw list from slots of ten bytes: five for the address, one for the short
        // address, one for the type and three filled with 255.
        for (int i = 0; i < gearCount; ++i) {
            // The bad value goes into the second slot only. With 65 gear the modulo gives the last
            // one (i = 64) short address 0 again, so every address is in range and only the count
            // is wrong.
            const int sa = i == 1 && badShortAddress >= 0 ? badShortAddress : i % 64;
            // The length is given because the bytes contain zeros, which would end an ordinary
            // string. The first of the five is then overwritten with the index, so each gear has a
            // different address.
            slots += QByteArray::fromRawData("\0\0\x12\x34\x56", 5);
            slots[slots.size() - 5] = char(i);
            slots += char(sa);
            slots += char(6);
            slots += QByteArray(3, char(255));
        }
        rig.gw->setEeprom(DaliGwFlashUtils::deviceListAddress(0), slots);
        auto *s = rig.push(new Screen);
        KestFileDialog::setNextFileName(path);
        tap(s->exportTile());
        QTRY_VERIFY_WITH_TIMEOUT(Rig::openDialog(), 10000);
        const QString shown = Rig::dialogText();
        QVERIFY2(shown.startsWith(global::t(QStringLiteral("Error!")) + QLatin1Char('\n')) && shown.contains(reason),
                 qPrintable(shown));
        // The tables were read without trouble, so the check has to come before the file is
        // created.
        QVERIFY(!QFile::exists(path));
    }

    // The gateway stops answering during the export: t("Error!"), no file.
    void failedExportWritesNoFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("backup.json"));
        Rig rig;
        rig.gw->setSilent(true);
        auto *s = rig.push(new Screen);
        KestFileDialog::setNextFileName(path);
        tap(s->exportTile());
        // Compared for equality: a gateway that does not answer gives only the bare heading, while
        // tables that cannot be imported also give a reason. The long limit leaves room for the
        // requests to time out.
        QTRY_COMPARE_WITH_TIMEOUT(Rig::dialogText(), global::t(QStringLiteral("Error!")), 15000);
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_MAIN(TestExportImportScreen)
#include "test_export_import_screen.moc"
