// The backup file: its exact text, export from one emulated gateway and import into another, and
// the files an import refuses before anything reaches the gateway.
#include "link_rig.h"

#include "core/dali_gw_flash_utils.h"
#include "core/backup_data.h"

#include <QDate>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace linktest;
using testsupport::run;
using Json = nlohmann::ordered_json;

namespace {
const QString kSourceIp = QStringLiteral("127.0.34.2");
const QString kTargetIp = QStringLiteral("127.0.34.3");

// One stretch of the EEPROM image, as a byte offset and a byte count. Tests use it to compare the
// same stretch in both emulated gateways.
struct Table {
    int address;
    int length;
};
// The six tables a backup carries, in pairs: the even entries belong to port 0 and the odd ones to
// port 1. First come the device lists, then the DMX patches, then the zelPatch data. The
// one-element import test steps through the list by two and depends on this pairing. This is also
// the order in which an export reads, but an import writes the three tables of port 0 before those
// of port 1.
const QList<Table> kTables{{15616, 1000}, {16616, 1000}, {7424, 128}, {7552, 128}, {11520, 128}, {11648, 128}};

// Builds one ten-byte device slot: index, port, the random address with its high byte first, short
// address, device type and three bytes of 255. For example, 0x0A0B0C becomes the bytes 10, 11, 12.
// The short address stands before the type here, while the file's device records name devType
// before shortAddr.
QByteArray slot(int k, int port, quint32 addr, int sa, int type) {
    return head({k, port, int(addr >> 16) & 0xFF, int(addr >> 8) & 0xFF, int(addr) & 0xFF, sa, type, 255, 255, 255});
}

// A gateway set up by hand: gear on both ports, every patch entry different.
QByteArray sourceEeprom() {
    QByteArray e = gwsim::GwSim::factoryEeprom();
    QByteArray list0 = slot(0, 0, 0x0A0B0C, 0, 6) + slot(1, 0, 0xFFFFFF, 1, 8) + slot(2, 0, 0x000001, 63, 255);
    QByteArray list1 = slot(0, 1, 0x123456, 5, 0) + slot(1, 1, 0x654321, 6, 1);
    // A device list takes 1000 bytes, so it has room for 100 slots. Three slots fill 30 bytes here
    // and the other 970 are set to 255. The padding must bring the replacement to exactly 1000
    // bytes, because QByteArray::replace would otherwise change the length of the image and shift
    // what lies behind it.
    e.replace(15616, 1000, list0 + QByteArray(1000 - list0.size(), char(255)));
    e.replace(16616, 1000, list1 + QByteArray(1000 - list1.size(), char(255)));
    // The seed is fixed because exportedText() calls this function again and compares the export
    // with the new result. A seed that changed from call to call would make that comparison fail.
    // The two loops cover both ports at once: 7424 to 7679 is two tables of 128 bytes, and so is
    // 11520 to 11775.
    QRandomGenerator rng(99);
    for (int a = 7424; a < 7680; ++a)
        e[a] = char(rng.bounded(256));
    for (int a = 11520; a < 11776; ++a)
        e[a] = char(rng.bounded(256));
    return e;
}

// The two port records of a file as objects, for tests that change one thing.
QList<Json> portObjects(const QByteArray &file) {
    QList<Json> out;
    for (const auto &element : Json::parse(file.toStdString()))
        out << Json::parse(element.get<std::string>());
    return out;
}
// The reverse of portObjects(): each record is dumped to text, and dumping the array then escapes
// that text as a string. It takes any number of records, which lets tests build files with one or
// three elements.
QByteArray fileOf(const QList<Json> &ports) {
    Json file = Json::array();
    for (const auto &p : ports)
        file.push_back(p.dump());
    return QByteArray::fromStdString(file.dump());
}
} // namespace

// Both emulators, the UDP link and the exported bytes are shared by the tests. The export is made
// once in initTestCase(), and init() puts the target back to its factory image, so a test can tell
// what an import changed by comparing with that image.
class TestBackup : public QObject {
    Q_OBJECT

    std::unique_ptr<KestUdpExt> udp;
    std::unique_ptr<gwsim::GwSim> source;
    std::unique_ptr<gwsim::GwSim> target;
    QTemporaryDir dir;
    QByteArray exported;  // the file exported from the source gateway

    // The path is taken by value because a coroutine can suspend, and a reference to a caller's
    // temporary string might then be dangling. The link stays pointed at the source gateway
    // afterwards; init() points it at the target again for the next test.
    QCoro::Task<> exportTo(QString path) {
        udp->defaultTargetIp = kSourceIp;
        co_await BackupData::exportToFile(*udp, path);
    }

    // Imports the bytes from a file: refused with a reason that starts with `start` and holds
    // `holds`, before anything reaches the gateway.
    void importFileRefused(const QByteArray &file, const QString &start, const QString &holds) {
        const QString path = dir.filePath(QStringLiteral("refused.json"));
        {
            // The inner block closes the file before the import opens it, so the bytes are flushed
            // to disk. Truncating matters because the same name is used for every case and a
            // shorter file must not keep the tail of a longer one.
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(out.write(file), file.size());
        }
        const auto out = run(BackupData::importFromFile(*udp, path));
        QVERIFY(!out.ok());
        QVERIFY2(out.error.startsWith(start), qPrintable(out.error));
        QVERIFY2(out.error.contains(holds), qPrintable(out.error));
        // A datagram sent in spite of the refusal would arrive a little later, so the test waits
        // before it looks at what the target received. The image comparison below works because
        // init() has loaded the factory image.
        QTest::qWait(20);
        QVERIFY(target->received().isEmpty());
        QCOMPARE(target->eeprom(), gwsim::GwSim::factoryEeprom());
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir.isValid());
        udp = std::make_unique<KestUdpExt>();
        QVERIFY(udp->init());
        source = startGw(gwConfig(kSourceIp));
        target = startGw(gwConfig(kTargetIp));
        // The image has to be in place before the export runs, since the bytes exported here are
        // what the later tests compare with, import and alter.
        source->setEeprom(sourceEeprom());
        const QString path = dir.filePath(QStringLiteral("baseline.json"));
        const auto out = run(exportTo(path));
        QVERIFY2(out.ok(), qPrintable(out.error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        exported = file.readAll();
    }
    // Qt Test runs this before each test function and each data row. The time scale is reset here
    // because the tests with a silent gateway lower it and may return early on a failed check.
    // Clearing the records lets a test treat any received datagram as its own.
    void init() {
        Kest::setTimeScale(1.0);
        source->setFaults(gwsim::Faults{});
        target->setFaults(gwsim::Faults{});
        target->setEeprom(gwsim::GwSim::factoryEeprom());
        source->clearRecords();
        target->clearRecords();
        udp->defaultTargetIp = kTargetIp;
    }
    void cleanupTestCase() {
        source.reset();
        target.reset();
        udp.reset();
    }

    void exportedText() {
        const QString text = QString::fromUtf8(exported);
        // The random address is written as one decimal number: 0x0A0B0C is 10 * 65536 + 11 * 256 +
        // 12 = 658188. The record counts its ports from 1, while the devices inside it count from
        // 0, so both numbers appear for the same port. The inner quotes are escaped because the
        // record is a string.
        QVERIFY2(text.startsWith(QStringLiteral("[\"{\\\"daliPort\\\":1,\\\"daliDevs\\\":[{\\\"daliPort\\\":0,\\\"addrHML\\\":658188,")),
                 qPrintable(text.left(80)));
        // Read from the left, the ending closes the last channel list, zelPatch, the port record,
        // the string that holds it and the outer array.
        QVERIFY(text.endsWith(QStringLiteral("]}}\"]")));
        QVERIFY(!text.contains(QLatin1Char(' ')) && !text.contains(QLatin1Char('\n')));
        QVERIFY(text.contains(QStringLiteral("]}}\",\"{\\\"daliPort\\\":2,\\\"daliDevs\\\":[{\\\"daliPort\\\":1,")));

        const Json file = Json::parse(exported.toStdString());
        QVERIFY(file.is_array());
        QCOMPARE(file.size(), std::size_t(2));
        for (int port = 0; port < 2; ++port) {
            QVERIFY(file[port].is_string());
            const Json data = Json::parse(file[port].get<std::string>());
            QStringList keys;
            for (auto it = data.begin(); it != data.end(); ++it)
                keys << QString::fromStdString(it.key());
            // The order of the keys is compared too, not just their presence. That works only
            // because Json is the ordered variant; the default nlohmann type would sort them by
            // name.
            QCOMPARE(keys, (QStringList{"daliPort", "daliDevs", "dmxPatch", "zelPatch"}));
            QCOMPARE(data["daliPort"].get<int>(), port + 1);
            QStringList zelKeys;
            for (auto it = data["zelPatch"].begin(); it != data["zelPatch"].end(); ++it)
                zelKeys << QString::fromStdString(it.key());
            QCOMPARE(zelKeys, (QStringList{"zelZnNoPatchData", "zelChNoPatchData"}));
            const QByteArray e = sourceEeprom();
            for (int i = 0; i < 64; ++i) {
                // A DMX entry is two bytes with the low one first, so bytes 0x34, 0x12 give 52 +
                // 256 * 18 = 4660. The casts to quint8 are needed because char may be signed, and
                // a byte over 127 would then count as negative.
                const int dmx = quint8(e[7424 + 128 * port + 2 * i]) + 256 * quint8(e[7424 + 128 * port + 2 * i + 1]);
                QCOMPARE(data["dmxPatch"][i].get<int>(), dmx);
                // Zone and channel numbers alternate in one table, the zone at the even offset.
                // For port 1 and entry 3 the zone is at 11520 + 128 + 6 = 11654 and the channel at
                // 11655. The file splits them into two lists.
                QCOMPARE(data["zelPatch"]["zelZnNoPatchData"][i].get<int>(), int(quint8(e[11520 + 128 * port + 2 * i])));
                QCOMPARE(data["zelPatch"]["zelChNoPatchData"][i].get<int>(), int(quint8(e[11521 + 128 * port + 2 * i])));
            }
            QCOMPARE(data["daliDevs"].size(), std::size_t(port == 0 ? 3 : 2));
            // The second device of each port is compared as text, which fixes key order and number
            // format as well. 16777215 is 0xFFFFFF, the largest 24-bit address, and 6636321 is
            // 0x654321.
            QCOMPARE(QString::fromStdString(data["daliDevs"][1].dump()),
                     port == 0 ? QStringLiteral("{\"daliPort\":0,\"addrHML\":16777215,\"devType\":8,\"shortAddr\":1}")
                               : QStringLiteral("{\"daliPort\":1,\"addrHML\":6636321,\"devType\":1,\"shortAddr\":6}"));
        }
    }

    void exportReadsInOrderAndWritesNothing() {
        const auto out = run(exportTo(dir.filePath(QStringLiteral("again.json"))));
        QVERIFY2(out.ok(), qPrintable(out.error));
        QList<int> addresses;
        // The address is a little-endian number at byte 10 of a read request. One entry per table
        // in the list below also shows that a table is fetched with a single read, the 1000-byte
        // lists included.
        for (const auto &r : eepromReads(*source))
            addresses << int(le32(r, 10));
        QCOMPARE(addresses, (QList<int>{15616, 16616, 7424, 7552, 11520, 11648}));
        QVERIFY(eepromWrites(*source).isEmpty());
        QFile again(dir.filePath(QStringLiteral("again.json")));
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), exported);
    }

    void importReproducesEveryTable() {
        const QString path = dir.filePath(QStringLiteral("baseline.json"));
        QList<std::pair<int, int>> progress;
        const auto out = run(BackupData::importFromFile(*udp, path, [&](int d, int t) { progress << std::pair{d, t}; }));
        QVERIFY2(out.ok(), qPrintable(out.error));
        QByteArray expected = gwsim::GwSim::factoryEeprom();
        for (const Table &t : kTables) {
            QCOMPARE(target->eeprom(t.address, t.length), source->eeprom(t.address, t.length));
            // The expected image is the factory image with just the six tables replaced. Comparing
            // the whole EEPROM with it afterwards catches a stray write outside the tables, which
            // the comparisons table by table would miss.
            expected.replace(t.address, t.length, source->eeprom(t.address, t.length));
        }
        QCOMPARE(target->eeprom(), expected);
        // Progress is reported once before the first table and once after each of the six, from 0
        // of 6 to 6 of 6, which makes seven calls.
        QCOMPARE(progress.size(), 7);
        QCOMPARE(progress.first(), (std::pair{0, 6}));
        QCOMPARE(progress.last(), (std::pair{6, 6}));
        QCOMPARE(target->restartCount(), 0);
        // A datagram that starts with 195, 32 is an EEPROM write. The source must see none, or the
        // import went to the wrong gateway.
        QVERIFY(receivedStartingWith(*source, head({195, 32})).isEmpty());
    }

    void importRefused_data() {
        QTest::addColumn<QByteArray>("file");
        const QList<Json> ports = portObjects(exported);
        // Each call changes its own copy of the good records, so a row carries one fault and
        // nothing from the rows before it.
        auto changed = [&](int port, const std::function<void(Json &)> &change) {
            QList<Json> p = ports;
            change(p[port]);
            return fileOf(p);
        };
        Json objects = Json::array({ports[0], ports[1]});
        QTest::newRow("plain objects instead of strings") << QByteArray::fromStdString(objects.dump());
        QTest::newRow("three elements") << fileOf({ports[0], ports[1], ports[0]});
        QTest::newRow("no elements") << QByteArray("[]");
        // Dropping the last byte removes the bracket that closes the outer array.
        QTest::newRow("not JSON") << exported.left(exported.size() - 1);
        QTest::newRow("not an array") << QByteArray::fromStdString(Json::object({{"a", exported.toStdString()}}).dump());
        // The outer array parses here, but the string inside ends after a comma, so only the
        // second parse can fail. The next row goes one step further: its inner text is valid JSON
        // but not an object.
        QTest::newRow("element not JSON") << QByteArray("[\"{\\\"daliPort\\\":1,\"]");
        QTest::newRow("element an array") << QByteArray("[\"[1,2]\"]");
        // The record for port 0 is good, so an import that checked and wrote port by port would
        // already have changed the gateway. The row passes only if both records are checked before
        // the first write.
        QTest::newRow("second port bad, first good") << changed(1, [](Json &p) { p.erase("zelPatch"); });
        QTest::newRow("no daliDevs") << changed(0, [](Json &p) { p.erase("daliDevs"); });
        QTest::newRow("no dmxPatch") << changed(0, [](Json &p) { p.erase("dmxPatch"); });
        QTest::newRow("zelPatch a list") << changed(0, [](Json &p) { p["zelPatch"] = Json::array(); });
        QTest::newRow("device a number") << changed(0, [](Json &p) { p["daliDevs"][0] = 5; });
        QTest::newRow("device field a text") << changed(0, [](Json &p) { p["daliDevs"][0]["shortAddr"] = "5"; });
        // The modulo keeps the short addresses within 0 to 63, as entry 64 gets 0 again. The
        // number of devices is then the one thing wrong with the list.
        QTest::newRow("65 devices") << changed(0, [](Json &p) {
            Json devs = Json::array();
            for (int i = 0; i < 65; ++i)
                devs.push_back(Json::object({{"daliPort", 0}, {"addrHML", i}, {"devType", 6}, {"shortAddr", i % 64}}));
            p["daliDevs"] = devs;
        });
        QTest::newRow("short address 64") << changed(0, [](Json &p) { p["daliDevs"][0]["shortAddr"] = 64; });
        QTest::newRow("negative device type") << changed(1, [](Json &p) { p["daliDevs"][1]["devType"] = -1; });
        QTest::newRow("device type 256") << changed(1, [](Json &p) { p["daliDevs"][1]["devType"] = 256; });
        // 1 << 24 is 16777216, one more than the 0xFFFFFF that the good file holds and that
        // imports without complaint. The other range rows also sit right at the limit: 64, -1, 256
        // and 65536.
        QTest::newRow("random address over 24 bits") << changed(0, [](Json &p) { p["daliDevs"][2]["addrHML"] = 1 << 24; });
        QTest::newRow("65 DMX entries") << changed(1, [](Json &p) { p["dmxPatch"].push_back(1); });
        QTest::newRow("63 DMX entries") << changed(0, [](Json &p) { p["dmxPatch"].erase(63); });
        QTest::newRow("DMX 65536") << changed(0, [](Json &p) { p["dmxPatch"][5] = 65536; });
        QTest::newRow("DMX null") << changed(0, [](Json &p) { p["dmxPatch"][5] = nullptr; });
        QTest::newRow("65 zone numbers") << changed(0, [](Json &p) { p["zelPatch"]["zelZnNoPatchData"].push_back(1); });
        QTest::newRow("channel 256") << changed(1, [](Json &p) { p["zelPatch"]["zelChNoPatchData"][63] = 256; });
        QTest::newRow("zone a text") << changed(1, [](Json &p) { p["zelPatch"]["zelZnNoPatchData"][0] = "1"; });
        QTest::newRow("daliPort a text") << changed(0, [](Json &p) { p["daliPort"] = "1"; });
    }
    void importRefused() {
        QFETCH(QByteArray, file);
        const auto out = run(BackupData::importFromBytes(*udp, file));
        QVERIFY(!out.ok());
        QVERIFY(!out.error.isEmpty());
        QTest::qWait(20);
        QVERIFY(target->received().isEmpty());
        QCOMPARE(target->eeprom(), gwsim::GwSim::factoryEeprom());
    }

    // The JSON reader stops at a NUL byte, so each of these would import the part before it.
    void nulRefusedLikeUnparsable_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("reason");
        const QList<Json> ports = portObjects(exported);
        // The length is passed because QByteArray would otherwise stop at the NUL and append
        // nothing. It counts the NUL and the four letters.
        QTest::newRow("NUL and junk after the file") << exported + QByteArray("\0junk", 5)
                                                     << QStringLiteral("Backup file: not JSON: ");
        QTest::newRow("NUL right after the file") << exported + QByteArray(1, '\0')
                                                  << QStringLiteral("Backup file: not JSON: ");
        Json file = Json::array({ports[0].dump() + std::string("\0{\"daliPort\":9}", 15), ports[1].dump()});
        QTest::newRow("\\u0000 and junk inside the first element")
            << QByteArray::fromStdString(file.dump()) << QStringLiteral("Backup file: a port's record is not JSON: ");
        file = Json::array({ports[0].dump(), ports[1].dump() + std::string(1, '\0')});
        QTest::newRow("\\u0000 ending the second element")
            << QByteArray::fromStdString(file.dump()) << QStringLiteral("Backup file: a port's record is not JSON: ");
    }
    void nulRefusedLikeUnparsable() {
        QFETCH(QByteArray, file);
        QFETCH(QString, reason);
        // Checks the test data itself: if the NUL had been lost while the row was built, the file
        // would be a good one and prove nothing.
        QVERIFY(file.contains('\0') || file.contains("\\u0000"));
        importFileRefused(file, reason, QStringLiteral("parse_error.101"));
    }

    // Nesting deeper than the file needs is refused before anything of it is built (30,000
    // levels overflowed the stack); 16 levels still reach the file's own checks.
    void deepNestingRefused_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("start");  // of the reason
        QTest::addColumn<QString>("holds");
        const QString notJson = QStringLiteral("Backup file: not JSON: [json.exception.parse_error.101]");
        const QString tooDeep = QStringLiteral("syntax error while parsing value - nested deeper than 16 levels");
        QTest::newRow("30,000 arrays") << testsupport::deepJson(30000) << notJson << tooDeep;
        QTest::newRow("30,000 objects") << testsupport::deepJson(30000, true) << notJson << tooDeep;
        // The nested text is wrapped as a string, so the outer array is one level deep and passes.
        // The depth limit has to hold for the second parse as well.
        const Json deepRecord = Json::array({testsupport::deepJson(30000).toStdString()});
        QTest::newRow("a port's record 30,000 deep")
            << QByteArray::fromStdString(deepRecord.dump())
            << QStringLiteral("Backup file: a port's record is not JSON: [json.exception.parse_error.101]") << tooDeep;
        // These two rows enclose the limit. 17 levels fail in the parser, while 16 get through it
        // and are refused because element 0 is an array instead of a string.
        QTest::newRow("17 levels") << testsupport::deepJson(17) << notJson << tooDeep;
        const QString notString = QStringLiteral("Backup file: element 0 must be a string, but is array");
        QTest::newRow("16 levels") << testsupport::deepJson(16) << notString << notString;
    }
    void deepNestingRefused() {
        QFETCH(QByteArray, file);
        QFETCH(QString, start);
        QFETCH(QString, holds);
        importFileRefused(file, start, holds);
    }

    // The rows of importRefused() check only that some reason is given. If portObjects() or
    // fileOf() damaged the file, those rows would pass for the wrong cause, and this test would
    // fail.
    void refusalsNeedTheirFault() {
        // The file the refused cases are made from imports, once written back through the same helpers.
        const auto out = run(BackupData::importFromBytes(*udp, fileOf(portObjects(exported))));
        QVERIFY2(out.ok(), qPrintable(out.error));
    }

    void importAccepts_data() {
        QTest::addColumn<int>("kind");  // 0 lenient device, 1 one element, 2 swapped
        QTest::newRow("device without addrHML, short address 5.7") << 0;
        QTest::newRow("one element writes port 0 only") << 1;
        QTest::newRow("swapped elements swap ports") << 2;
    }
    void importAccepts() {
        QFETCH(int, kind);
        QList<Json> ports = portObjects(exported);
        if (kind == 0) {
            // A missing address is read as 0 and a fractional number loses its fraction, so 5.7
            // becomes 5; rounding would give 6. The expected ControlGear below lists port, random
            // address, device type and short address.
            ports[0]["daliDevs"][0].erase("addrHML");
            ports[0]["daliDevs"][0]["shortAddr"] = 5.7;
        } else if (kind == 1) {
            ports.removeLast();
        } else {
            // The position in the array decides the port, not the daliPort value in the record.
            // After the swap the first element still says 2, yet its tables go to port 0.
            std::swap(ports[0], ports[1]);
        }
        const auto out = run(BackupData::importFromBytes(*udp, fileOf(ports)));
        QVERIFY2(out.ok(), qPrintable(out.error));
        const auto read = [&](int port) {
            udp->defaultTargetIp = kTargetIp;
            return run(DaliGwFlashUtils::readControlGearListFromFlash(*udp, port));
        };
        if (kind == 0) {
            const auto devs = read(0);
            QVERIFY(devs.ok());
            QCOMPARE(devs.value->first(), (ControlGear{0, 0, 6, 5}));
        } else if (kind == 1) {
            for (int i = 0; i < 6; i += 2)
                QCOMPARE(target->eeprom(kTables[i].address, kTables[i].length),
                         source->eeprom(kTables[i].address, kTables[i].length));
            for (const auto &w : eepromWrites(*target)) {
                const int a = int(le32(w, 10));
                // Only writes that start in the tables of port 0 may appear. The first condition
                // has no lower bound, so it is the upper end, where the DMX table of port 1 starts
                // at 7552, that it guards.
                QVERIFY2(a < 7552 || (a >= 11520 && a < 11648) || (a >= 15616 && a < 16616), qPrintable(QString::number(a)));
            }
            QCOMPARE(target->eeprom(16616, 1000), gwsim::GwSim::factoryEeprom().mid(16616, 1000));
        } else {
            // port 1's tables now hold what port 0 had, with the port byte of each slot rewritten
            QCOMPARE(target->eeprom(7552, 128), source->eeprom(7424, 128));
            QCOMPARE(target->eeprom(7424, 128), source->eeprom(7552, 128));
            QCOMPARE(target->eeprom(11648, 128), source->eeprom(11520, 128));
            const auto devs = read(1);
            QVERIFY(devs.ok());
            QCOMPARE(devs.value->size(), 3);
            QCOMPARE(devs.value->at(1), (ControlGear{1, 0xFFFFFF, 8, 1}));
        }
    }

    void failedExportWritesNoFile() {
        const QString path = dir.filePath(QStringLiteral("kept.json"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        // With no answer from the gateway the export fails before it has data to save. The old
        // content must survive, so the export may not open or truncate the file until its reads
        // have succeeded.
        source->setSilent(true);
        Kest::setTimeScale(0.2);
        const auto out = run(exportTo(path));
        QVERIFY(!out.ok());
        QVERIFY(out.error.startsWith(QStringLiteral("Unable to read auto generated key = ")));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old"));
    }

    void failedWriteKeepsEarlierTables() {
        // The gateway stops answering after the first device list: later tables stay as they were.
        int seen = 0;
        // The connection ends when this object is destroyed. The lambda holds a reference to a
        // local counter, and without the context object a later datagram would call it after the
        // test has returned.
        QObject ctx;
        connect(target.get(), &gwsim::GwSim::datagramReceived, &ctx, [&](const gwsim::DatagramRecord &r) {
            // The counter goes up only for EEPROM writes, since && skips the increment for other
            // datagrams. The gateway falls silent when the fourth write arrives.
            if (r.bytes.startsWith(head({195, 32})) && ++seen == 4)
                target->setSilent(true);
        });
        Kest::setTimeScale(0.2);
        const auto out = run(BackupData::importFromBytes(*udp, exported));
        QVERIFY(!out.ok());
        // Just the first 744 of the 1000 bytes are compared, so nothing is claimed about the end
        // of the list, near the point where the gateway went silent. The DMX patch of port 0 is
        // next in write order and must still hold factory values.
        QCOMPARE(target->eeprom(15616, 1000).left(744), source->eeprom(15616, 1000).left(744));
        QCOMPARE(target->eeprom(7424, 128), gwsim::GwSim::factoryEeprom().mid(7424, 128));
    }

    // Asked before each table: a stop leaves the tables before it written and the rest untouched.
    void stoppedImportWritesWholeTablesOnly() {
        int asked = 0;
        // The counter makes the first two questions answer false and the third true, so two tables
        // are written and the third is never begun. These are the device list and the DMX patch of
        // port 0. Stopping is not an error: the result is ok and carries the number of tables
        // written, 2 instead of 6.
        const BackupData::ImportStop stopAfterTwo = [&asked] { return ++asked > 2; };
        const auto out = run(BackupData::importFromBytes(*udp, exported, {}, stopAfterTwo));
        QVERIFY2(out.ok(), qPrintable(out.error));
        QCOMPARE(*out.value, 2);
        QCOMPARE(asked, 3);
        QCOMPARE(target->eeprom(15616, 1000), source->eeprom(15616, 1000));
        QCOMPARE(target->eeprom(7424, 128), source->eeprom(7424, 128));
        QCOMPARE(target->eeprom(11520, 128), gwsim::GwSim::factoryEeprom().mid(11520, 128));
        QCOMPARE(target->eeprom(16616, 1000), gwsim::GwSim::factoryEeprom().mid(16616, 1000));
        const auto whole = run(BackupData::importFromBytes(*udp, exported));
        QVERIFY2(whole.ok(), qPrintable(whole.error));
        QCOMPARE(*whole.value, 6);
    }

    void missingFileSendsNothing() {
        const auto out = run(BackupData::importFromFile(*udp, dir.filePath(QStringLiteral("none.json"))));
        QVERIFY(!out.ok());
        QVERIFY(target->received().isEmpty());
    }

    void defaultFileName() {
        const QString name = BackupData::defaultFileName();
        QVERIFY(QRegularExpression(QStringLiteral("^dali-backup-\\d{6}\\.json$")).match(name).hasMatch());
        // the date may turn over between the two readings
        const QStringList today{QDate::currentDate().addDays(-1).toString(QStringLiteral("yyMMdd")),
                                QDate::currentDate().toString(QStringLiteral("yyMMdd"))};
        // The prefix "dali-backup-" is 12 characters long, so the six digits of the date start at
        // index 12.
        QVERIFY(today.contains(name.mid(12, 6)));
    }
};

// Runs the tests with a core application and no GUI. The moc output is included below because a
// class with Q_OBJECT that is defined in a .cpp file needs its meta-object code in the same file.
QTEST_GUILESS_MAIN(TestBackup)
#include "test_backup.moc"
