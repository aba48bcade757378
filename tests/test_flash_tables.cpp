// The three configuration tables of each DALI port: byte layouts in the emulator's EEPROM and round
// trips through the link; and the ControlGear record.
#include "link_rig.h"

#include "core/dali_gw_flash_utils.h"

#include <QSet>

using namespace linktest;
using testsupport::run;

namespace {
const QString kGwIp = QStringLiteral("127.0.33.2");

// Builds one ten-byte record: slot number, port, the address high byte first, short address, type,
// then three bytes of 255. Short address comes before type here, the reverse of the order in a
// ControlGear initializer, so {1, 0x123456, 6, 3} becomes slot(k, 1, 0x12, 0x34, 0x56, 3, 6).
QByteArray slot(int k, int port, int h, int m, int l, int sa, int type) {
    return head({k, port, h, m, l, sa, type, 255, 255, 255});
}
} // namespace

// One link and one emulator serve the whole run, and init() puts the emulator back to its factory
// state between tests. The round trips write through DaliGwFlashUtils, inspect the emulator's
// EEPROM directly, then read back through the link, so a writer and a reader that share the same
// layout mistake cannot hide it from each other.
class TestFlashTables : public QObject {
    Q_OBJECT

    std::unique_ptr<KestUdpExt> udp;
    std::unique_ptr<gwsim::GwSim> gw;

    // Each table's neighbours: a write must change its own table and nothing else.
    void expectOnlyChanged(const QByteArray &before, int address, const QByteArray &table) {
        // The snapshot must be taken before the write under test. A failed QCOMPARE returns from
        // this helper only: the test is marked as failed, but the caller carries on with its next
        // statement.
        QByteArray expected = before;
        expected.replace(address, table.size(), table);
        QCOMPARE(gw->eeprom(), expected);
    }

private Q_SLOTS:
    void initTestCase() {
        udp = std::make_unique<KestUdpExt>();
        QVERIFY(udp->init());
        gw = startGw(gwConfig(kGwIp));
        // The flash calls below are given a port but no address, so they depend on this default to
        // reach the emulator.
        udp->defaultTargetIp = kGwIp;
    }
    // Qt Test calls this before each test function and again before each data row, so tables,
    // faults and recorded frames do not carry over. The tests that expect an empty received() rely
    // on that.
    void init() {
        gw->setFaults(gwsim::Faults{});
        gw->setEeprom(gwsim::GwSim::factoryEeprom());
        gw->clearRecords();
    }
    void cleanupTestCase() {
        gw.reset();
        udp.reset();
    }

    // The distance between the two ports' tables is the table size: 0x80 is 128 bytes for 64
    // two-byte patch entries, and 0x40E8 - 0x3D00 is 1000 bytes for 100 ten-byte records. The
    // tests below use the same addresses in decimal, such as 15616 for 0x3D00.
    void addresses() {
        QCOMPARE(DaliGwFlashUtils::dmxPatchAddress(0), 0x1D00);
        QCOMPARE(DaliGwFlashUtils::dmxPatchAddress(1), 0x1D80);
        QCOMPARE(DaliGwFlashUtils::zelPatchAddress(0), 0x2D00);
        QCOMPARE(DaliGwFlashUtils::zelPatchAddress(1), 0x2D80);
        QCOMPARE(DaliGwFlashUtils::deviceListAddress(0), 0x3D00);
        QCOMPARE(DaliGwFlashUtils::deviceListAddress(1), 0x40E8);
    }

    void deviceListRoundTrip_data() {
        QTest::addColumn<int>("port");
        QTest::newRow("port 0") << 0;
        QTest::newRow("port 1") << 1;
    }
    void deviceListRoundTrip() {
        QFETCH(int, port);
        const int other = 1 - port;
        // The records claim the other port: the port argument wins.
        const QList<ControlGear> list{{other, 0x123456, 6, 3}, {other, 0xFFFFFF, 8, 63}, {other, 0, 255, 0}};
        const QByteArray before = gw->eeprom();
        const auto written = run(DaliGwFlashUtils::writeControlGearListToFlash(*udp, list, port));
        QVERIFY2(written.ok(), qPrintable(written.error));
        QCOMPARE(*written.value, true);

        // Slot numbers follow the list order and the port byte is the argument, not the record's
        // own port. Three records take 30 bytes and the other 970 must be 255, so a shorter list
        // also wipes what an earlier, longer one left behind. Address 0 with type 255 is still
        // stored as a record.
        QByteArray table = slot(0, port, 0x12, 0x34, 0x56, 3, 6) + slot(1, port, 255, 255, 255, 63, 8) +
                           slot(2, port, 0, 0, 0, 0, 255);
        table += QByteArray(1000 - table.size(), char(255));
        expectOnlyChanged(before, 15616 + 1000 * port, table);
        // 1000 bytes go as 256, 256, 256, 232
        QList<int> sections;
        // The section length is the little-endian word at offset 22 of each write frame.
        for (const auto &w : eepromWrites(*gw))
            sections << le16(w, 22);
        QCOMPARE(sections, (QList<int>{256, 256, 256, 232}));

        const auto read = run(DaliGwFlashUtils::readControlGearListFromFlash(*udp, port));
        QVERIFY2(read.ok(), qPrintable(read.error));
        QList<ControlGear> expected = list;
        for (auto &g : expected)
            g.daliPort = port;
        QCOMPARE(*read.value, expected);
    }

    void deviceListOneRecordBytes() {
        const auto out = run(DaliGwFlashUtils::writeControlGearListToFlash(*udp, {{1, 18 * 65536 + 52 * 256 + 86, 6, 3}}, 1));
        QVERIFY2(out.ok(), qPrintable(out.error));
        QCOMPARE(gw->eeprom(16616, 1000), head({0, 1, 18, 52, 86, 3, 6, 255, 255, 255}) + QByteArray(990, char(255)));
    }

    void deviceListReading_data() {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QList<ControlGear>>("expected");
        QTest::newRow("all empty") << QByteArray(1000, char(255)) << QList<ControlGear>{};
        QByteArray gaps(1000, char(255));
        // Slot 1 sits at offset 10 and slot 99 at offset 990, the last record that fits in 1000
        // bytes. The latter carries port 1 inside port 0's table, and the expected list shows that
        // the reader takes the port from the record, not from its argument.
        gaps.replace(10, 10, slot(1, 0, 1, 2, 3, 7, 6));
        gaps.replace(990, 10, slot(99, 1, 0, 0, 9, 12, 8));
        QTest::newRow("empty slots do not end the list")
            << gaps << QList<ControlGear>{{0, 0x010203, 6, 7}, {1, 9, 8, 12}};
        QByteArray odd(1000, char(255));
        // slot number and the three trailing bytes are not examined
        odd.replace(0, 10, head({42, 1, 0xAB, 0xCD, 0xEF, 5, 1, 0, 0, 0}));
        QTest::newRow("slot number and tail ignored") << odd << QList<ControlGear>{{1, 0xABCDEF, 1, 5}};
    }
    void deviceListReading() {
        QFETCH(QByteArray, table);
        QFETCH(QList<ControlGear>, expected);
        // Puts the table straight into the EEPROM without the writer, so that the reader meets
        // gaps and odd slot numbers.
        gw->setEeprom(15616, table);
        const auto out = run(DaliGwFlashUtils::readControlGearListFromFlash(*udp, 0));
        QVERIFY2(out.ok(), qPrintable(out.error));
        QCOMPARE(*out.value, expected);
        // the whole table in one request
        QCOMPARE(eepromReads(*gw).size(), 1);
    }

    void deviceListTooLongSendsNothing() {
        // One record more than the table holds: 101 * 10 = 1010 bytes against 1000.
        const auto out = run(DaliGwFlashUtils::writeControlGearListToFlash(*udp, QList<ControlGear>(101), 0));
        QVERIFY(!out.ok());
        QVERIFY(gw->received().isEmpty());
    }

    void dmxPatchRoundTrip_data() {
        QTest::addColumn<int>("port");
        QTest::newRow("port 0") << 0;
        QTest::newRow("port 1") << 1;
    }
    void dmxPatchRoundTrip() {
        QFETCH(int, port);
        QList<int> values;
        for (int i = 0; i < 64; ++i)
            values << (i * 7 + 1 + port);
        // Entries are two bytes, low byte first: 300 is 0x012C and is stored as 44, 1, while 512
        // becomes 0, 2. 65535 in the last entry fills both bytes and marks the end of the table.
        values[0] = 300;
        values[1] = 512;
        values[63] = 65535;
        const QByteArray before = gw->eeprom();
        const auto out = run(DaliGwFlashUtils::writeDmxPatchList(*udp, port, values));
        QVERIFY2(out.ok(), qPrintable(out.error));
        const QByteArray table = gw->eeprom(7424 + 128 * port, 128);
        QCOMPARE(table.left(4), head({44, 1, 0, 2}));
        QCOMPARE(table.mid(4, 2), head({(2 * 7 + 1 + port) & 0xFF, 0}));
        QCOMPARE(table.right(2), head({255, 255}));
        // The table was itself taken from the emulator, so this call proves only that the bytes
        // around it are untouched. The contents are covered by the entries checked above and by
        // the read below.
        expectOnlyChanged(before, 7424 + 128 * port, table);

        const auto read = run(DaliGwFlashUtils::readDmxPatchList(*udp, port));
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(*read.value, values);
    }

    void zelPatchRoundTrip_data() {
        QTest::addColumn<int>("port");
        QTest::newRow("port 0") << 0;
        QTest::newRow("port 1") << 1;
    }
    void zelPatchRoundTrip() {
        QFETCH(int, port);
        QList<int> zones;
        QList<int> channels;
        QByteArray expectedTable;
        for (int i = 0; i < 64; ++i) {
            zones << i + 1;
            channels << (10 * (i + 1)) % 256;
            // Each entry is a pair of bytes, zone then channel. The channel wraps to stay within a
            // byte: for i = 25 it is 260 % 256 = 4.
            expectedTable += head({zones.last(), channels.last()});
        }
        const QByteArray before = gw->eeprom();
        // channels first, zones second
        const auto out = run(DaliGwFlashUtils::writeZelPatchList(*udp, port, channels, zones));
        QVERIFY2(out.ok(), qPrintable(out.error));
        QCOMPARE(gw->eeprom(11520 + 128 * port, 128).left(4), head({1, 10, 2, 20}));
        expectOnlyChanged(before, 11520 + 128 * port, expectedTable);

        const auto read = run(DaliGwFlashUtils::readZelPatchList(*udp, port));
        QVERIFY2(read.ok(), qPrintable(read.error));
        // The pair comes back with zones first, although the writer takes channels first. The two
        // lists differ, so a swap on either side would fail here.
        QCOMPARE(read.value->first, zones);
        QCOMPARE(read.value->second, channels);
    }

    void patchOfWrongLengthSendsNothing_data() {
        QTest::addColumn<int>("table");  // 0 DMX, 1 Zel
        QTest::addColumn<int>("zones");
        QTest::addColumn<int>("channels");
        QTest::newRow("DMX 63") << 0 << 63 << 0;
        QTest::newRow("DMX 65") << 0 << 65 << 0;
        QTest::newRow("Zel zones 63") << 1 << 63 << 64;
        QTest::newRow("Zel channels 65") << 1 << 64 << 65;
    }
    void patchOfWrongLengthSendsNothing() {
        QFETCH(int, table);
        QFETCH(int, zones);
        QFETCH(int, channels);
        // For the DMX rows the "zones" column is the list length and "channels" is unused. Each
        // Zel row keeps one list at the correct 64, so the other length alone must cause the
        // refusal.
        const auto out = table == 0
                             ? run(DaliGwFlashUtils::writeDmxPatchList(*udp, 0, QList<int>(zones, 1)))
                             : run(DaliGwFlashUtils::writeZelPatchList(*udp, 0, QList<int>(channels, 1),
                                                                       QList<int>(zones, 1)));
        QVERIFY(!out.ok());
        QVERIFY(gw->received().isEmpty());
    }

    void failedTransferRaises() {
        gw->setSilent(true);
        Kest::setTimeScale(0.2);
        const auto out = run(DaliGwFlashUtils::readZelPatchList(*udp, 1));
        // Restored before the checks, because a failing QVERIFY returns at once and init() does
        // not reset the time scale; later tests would otherwise run with shortened time-outs.
        Kest::setTimeScale(1.0);
        QVERIFY(!out.ok());
        QVERIFY(out.error.startsWith(QStringLiteral("Unable to read auto generated key = ")));
    }

    // ControlGear

    void controlGearMap() {
        const ControlGear g{1, 0x123456, 8, 17};
        QCOMPARE(QString::fromStdString(g.toJson()),
                 QStringLiteral(R"({"daliPort":1,"addrHML":1193046,"devType":8,"shortAddr":17})"));
        QCOMPARE(ControlGear::fromMap(g.toMap()), g);
        QCOMPARE(ControlGear::fromMap(nlohmann::ordered_json::object()), ControlGear{});
        // Fractions are cut off, not rounded (5.7 gives 5), null reads as 0, and the order of the
        // members does not matter.
        QCOMPARE(ControlGear::fromJson(R"({"shortAddr":5.7,"addrHML":null,"devType":6.2,"daliPort":1})"),
                 (ControlGear{1, 0, 6, 5}));
        QCOMPARE(g.toString(), QStringLiteral("ControlGear(daliPort: 1, addrHML: 1193046, devType: 8, shortAddr: 17)"));
        QCOMPARE(controlGearListToString({g, ControlGear{}}),
                 QStringLiteral("[ControlGear(daliPort: 1, addrHML: 1193046, devType: 8, shortAddr: 17), "
                                "ControlGear(daliPort: 0, addrHML: 0, devType: 0, shortAddr: 0)]"));
    }

    void controlGearRejects_data() {
        QTest::addColumn<QString>("json");
        QTest::newRow("text") << QStringLiteral(R"({"shortAddr":"5"})");
        QTest::newRow("bool") << QStringLiteral(R"({"devType":true})");
        QTest::newRow("too big") << QStringLiteral(R"({"addrHML":1e12})");
        QTest::newRow("array") << QStringLiteral(R"([1,2,3,4])");
        QTest::newRow("not json") << QStringLiteral(R"({"daliPort":)");
        // The outer object is itself one level, so 16 nested levels inside it make 17, one more
        // than is accepted. The test at the limit uses 15.
        QTest::newRow("17 levels") << QStringLiteral(R"({"daliPort":1,"x":)") + QString::fromLatin1(testsupport::deepJson(16)) + u'}';
        QTest::newRow("30,000 arrays") << QString::fromLatin1(testsupport::deepJson(30000));
        QTest::newRow("30,000 objects") << QString::fromLatin1(testsupport::deepJson(30000, true));
    }
    void controlGearRejects() {
        QFETCH(QString, json);
        QVERIFY_THROWS_EXCEPTION(KestError, ControlGear::fromJson(json.toStdString()));
    }
    // Nesting up to the limit reads; the members the record does not know are passed over.
    void controlGearNestingAtTheLimit() {
        const QString json = QStringLiteral(R"({"daliPort":1,"x":)") + QString::fromLatin1(testsupport::deepJson(15)) +
                             QStringLiteral(R"(,"shortAddr":3})");
        QCOMPARE(ControlGear::fromJson(json.toStdString()), (ControlGear{1, 0, 0, 3}));
        // Caught by hand because the message matters here, not just the exception type.
        try {
            ControlGear::fromJson(testsupport::deepJson(30000).toStdString());
            QFAIL("read without failure");
        } catch (const KestError &e) {
            QVERIFY2(e.message().endsWith(QStringLiteral("nested deeper than 16 levels")), qPrintable(e.message()));
        }
    }

    void controlGearEqualityAndHash() {
        const ControlGear a{0, 100, 6, 1};
        QVERIFY(a == (ControlGear{0, 100, 6, 1}));
        QVERIFY(!(a == ControlGear{1, 100, 6, 1}));
        QVERIFY(!(a == ControlGear{0, 101, 6, 1}));
        QVERIFY(!(a == ControlGear{0, 100, 7, 1}));
        QVERIFY(!(a == ControlGear{0, 100, 6, 2}));
        QCOMPARE(qHash(a), qHash(ControlGear{0, 100, 6, 1}));
        // The hash is a plain XOR of the four fields, so records with swapped values collide: {0,
        // 100, 6, 1} and {1, 100, 6, 0} hash alike. Sets therefore depend on operator== comparing
        // all four fields.
        QCOMPARE(qHash(a), qHash(0) ^ qHash(100) ^ qHash(6) ^ qHash(1));
        const QSet<ControlGear> set{a, a, ControlGear{0, 100, 6, 2}};
        QCOMPARE(set.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestFlashTables)
#include "test_flash_tables.moc"
