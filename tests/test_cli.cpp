// zel2dali-cli against emulated gateways: discovery, backups (single and --all), restore with its
// checks, the control gear search, the handover report (CSV read back, PDF through pdftotext), and
// the one-line reasons and exit codes of bad input. Commands run in-process at a scaled time; one
// test starts the real program.
#include "core/dali_gw_flash_utils.h"
#include "core/dali_line_report.h"
#include "core/backup_data.h"
#include "dali_search_run.h"
#include "kest/kest_port_lock.h"
#include "kest/kest_udp_dali.h"
#include "kest/kest_udp_observer.h"
#include "sim/dali_gear.h"
#include "sim/dali_line.h"
#include "sim/gw_sim.h"
#include "support/test_support.h"
#include "zel_build_settings.h"
#include "zel_cli.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using testsupport::run;
using Json = nlohmann::ordered_json;

namespace {

struct CliResult {
    int code = -1;
    QString out;
    QString err;
};

// One run of the program's commands in this process; input answers its question.
CliResult cli(const QStringList &args, const QString &input = {}, bool terminal = false) {
    CliResult r;
    QString in = input;
    QTextStream out(&r.out), err(&r.err), inStream(&in);
    ZelCli::Io io;
    io.out = &out;
    io.err = &err;
    io.in = &inStream;
    io.errIsTerminal = terminal;
    ZelCli program(io);
    const auto done = run(program.run(QStringList{QStringLiteral("zel2dali-cli")} + args));
    out.flush();
    err.flush();
    r.code = done.ok() ? *done.value : -100;
    if (!done.ok())
        r.err += done.error;
    return r;
}

QString describe(const CliResult &r) {
    return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3").arg(r.code).arg(r.out, r.err);
}

gwsim::GwSim::Config config(const QString &ip, int type = 12, const QString &name = QStringLiteral("ZEL-2-DALI")) {
    gwsim::GwSim::Config c;
    c.ip = ip;
    c.type = type;
    c.name = name;
    c.dali.gear[0].clear();  // no demo gear: each test puts its own on the lines
    c.dali.gear[1].clear();
    return c;
}

std::unique_ptr<gwsim::GwSim> startGw(const gwsim::GwSim::Config &c) {
    auto gw = std::make_unique<gwsim::GwSim>(c);
    const QString error = gw->start();
    if (!error.isEmpty())
        qWarning().noquote() << error;
    return error.isEmpty() ? std::move(gw) : nullptr;
}

// Tables of both ports that differ from the factory ones and from each other (seeded).
QByteArray distinctEeprom(quint32 seed) {
    QByteArray e = gwsim::GwSim::factoryEeprom();
    QRandomGenerator rng(seed);
    for (int port = 0; port < 2; ++port) {
        QList<ControlGear> list;
        const int n = 1 + rng.bounded(4);
        for (int i = 0; i < n; ++i)
            list << ControlGear{port, int(rng.bounded(0x1000000)), int(rng.bounded(256)), i + port * 10};
        const ByteList bytes = DaliGwFlashUtils::controlGearListToBytes(list, port);
        e.replace(DaliGwFlashUtils::deviceListAddress(port), bytes.size(), Kest::toBytes(bytes));
    }
    for (int a = 7424; a < 7680; ++a)
        e[a] = char(rng.bounded(256));
    for (int a = 11520; a < 11776; ++a)
        e[a] = char(rng.bounded(256));
    return e;
}

struct Table {
    int address;
    int length;
};
const QList<Table> kTables{{15616, 1000}, {16616, 1000}, {7424, 128}, {7552, 128}, {11520, 128}, {11648, 128}};

int eepromWrites(const gwsim::GwSim &gw) {
    int n = 0;
    for (const auto &r : gw.received())
        if (r.bytes.startsWith(QByteArray("\xC3\x20", 2)))
            ++n;
    return n;
}

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// What the export code writes for the gateway at ip, read with a link of the test's own.
QByteArray exportedBy(const QString &ip) {
    KestUdpDali udp;
    udp.init();
    udp.defaultTargetIp = ip;
    const auto ports = run(BackupData::readFromGateway(udp));
    return ports.ok() ? BackupData::encodeFile(*ports.value) : QByteArray("read failed: ") + ports.error.toUtf8();
}

QString pdfText(const QString &path, bool layout) {
    QProcess p;
    QStringList args;
    if (layout)
        args << QStringLiteral("-layout");
    args << path << QStringLiteral("-");
    p.start(QStringLiteral("pdftotext"), args);
    if (!p.waitForFinished(20000))
        return QStringLiteral("pdftotext did not finish");
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT
    QTemporaryDir home;
    QTemporaryDir dir;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(home.isValid());
        QVERIFY(dir.isValid());
        QVERIFY(linktest::useTemporaryHome(home));  // the search writes its log into Documents
    }
    void init() { Kest::setTimeScale(0.2); }
    void cleanup() { Kest::setTimeScale(1.0); }

    void discoverJsonListsTwoGateways() {
        auto a = startGw(config(QStringLiteral("127.0.0.2"), 12, QStringLiteral("Hall")));
        auto b = startGw(config(QStringLiteral("127.0.0.3"), 13, QStringLiteral("Stage")));
        QVERIFY(a && b);
        const CliResult r = cli({QStringLiteral("discover"), QStringLiteral("--json")});
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QMap<QString, Json> byIp;
        for (const QString &line : lines) {
            const Json j = Json::parse(line.toStdString());
            byIp.insert(QString::fromStdString(j["ip"].get<std::string>()), j);
        }
        QCOMPARE(byIp.keys(), (QStringList{QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")}));
        const Json hall = byIp.value(QStringLiteral("127.0.0.2"));
        QCOMPARE(QString::fromStdString(hall["name"].get<std::string>()), QStringLiteral("Hall"));
        QCOMPARE(QString::fromStdString(hall["mac"].get<std::string>()), gwsim::hexText(a->mac()));
        QCOMPARE(hall["type"].get<int>(), 12);
        QCOMPARE(QString::fromStdString(hall["model"].get<std::string>()), QStringLiteral("AV-DUO2"));
        QCOMPARE(byIp.value(QStringLiteral("127.0.0.3"))["type"].get<int>(), 13);
        QVERIFY(r.err.contains(QStringLiteral("2 gateways answered")));

        // The table form lists the same two.
        const CliResult table = cli({QStringLiteral("discover")});
        QCOMPARE(table.code, 0);
        QVERIFY(table.out.contains(QStringLiteral("127.0.0.2")) && table.out.contains(QStringLiteral("Stage")));
    }

    void backupAllWritesEachAndSkipsSilent() {
        auto a = startGw(config(QStringLiteral("127.0.0.2")));
        auto b = startGw(config(QStringLiteral("127.0.0.3")));
        auto mute = startGw(config(QStringLiteral("127.0.0.4")));
        auto other = startGw(config(QStringLiteral("127.0.0.5"), 13));
        QVERIFY(a && b && mute && other);
        a->setEeprom(distinctEeprom(1));
        b->setEeprom(distinctEeprom(2));
        // It answers the search, then nothing more: its backup must fail, the others' not.
        QObject::connect(mute.get(), &gwsim::GwSim::datagramSent, mute.get(), [&mute](const gwsim::DatagramRecord &rec) {
            if (rec.bytes.startsWith(QByteArray("\xC0\x24", 2)))
                mute->setSilent(true);
        });
        const QString out = dir.filePath(QStringLiteral("all"));
        const CliResult r = cli({QStringLiteral("backup"), QStringLiteral("--all"), out});
        QVERIFY2(r.code == 1, qPrintable(describe(r)));
        QVERIFY2(r.err.contains(QStringLiteral("127.0.0.4")), qPrintable(describe(r)));
        QStringList files = QDir(out).entryList(QDir::Files);
        files.sort();
        QStringList expected = {gwsim::hexText(a->mac()) + QStringLiteral(".json"),
                                gwsim::hexText(b->mac()) + QStringLiteral(".json")};
        expected.sort();
        QCOMPARE(files, expected);
        mute->setSilent(false);
        QCOMPARE(readAll(QDir(out).filePath(gwsim::hexText(a->mac()) + QStringLiteral(".json"))),
                 exportedBy(QStringLiteral("127.0.0.2")));
        QCOMPARE(readAll(QDir(out).filePath(gwsim::hexText(b->mac()) + QStringLiteral(".json"))),
                 exportedBy(QStringLiteral("127.0.0.3")));
        QVERIFY(readAll(QDir(out).filePath(gwsim::hexText(a->mac()) + QStringLiteral(".json"))) !=
                readAll(QDir(out).filePath(gwsim::hexText(b->mac()) + QStringLiteral(".json"))));
    }

    void restoreRefusesMalformed_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("dryRun");
        QTest::addColumn<QString>("reason");
        const QByteArray valid = BackupData::encodeFile({BackupData{1, {}, QList<int>(64, 1), {QList<int>(64, 1), QList<int>(64, 2)}}});
        Json objects = Json::array({Json::parse(Json::parse(valid.toStdString())[0].get<std::string>())});
        Json shortDmx = Json::parse(Json::parse(valid.toStdString())[0].get<std::string>());
        shortDmx["dmxPatch"].erase(0);
        Json noZel = Json::parse(Json::parse(valid.toStdString())[0].get<std::string>());
        noZel.erase("zelPatch");
        for (bool dry : {true, false}) {
            const char *mode = dry ? "dry run" : "for real";
            QTest::addRow("not JSON, %s", mode) << QByteArray("[\"{") << dry << "not JSON";
            QTest::addRow("objects, %s", mode) << QByteArray::fromStdString(objects.dump()) << dry << "must be a string";
            QTest::addRow("63 DMX channels, %s", mode)
                << QByteArray::fromStdString(Json::array({shortDmx.dump()}).dump()) << dry << "must have 64 entries";
            QTest::addRow("no zelPatch, %s", mode)
                << QByteArray::fromStdString(Json::array({noZel.dump()}).dump()) << dry << "\"zelPatch\"";
            QTest::addRow("three ports, %s", mode) << QByteArray("[\"{}\",\"{}\",\"{}\"]") << dry << "holds 3 elements";
        }
    }
    void restoreRefusesMalformed() {
        QFETCH(QByteArray, file);
        QFETCH(bool, dryRun);
        QFETCH(QString, reason);
        auto gw = startGw(config(QStringLiteral("127.0.0.2")));
        QVERIFY(gw);
        const QByteArray before = gw->eeprom();
        const QString path = dir.filePath(QStringLiteral("bad.json"));
        writeFile(path, file);
        QStringList args = {QStringLiteral("restore"), QStringLiteral("127.0.0.2"), path};
        args << (dryRun ? QStringLiteral("--dry-run") : QStringLiteral("--yes"));
        const CliResult r = cli(args);
        QVERIFY2(r.code == 1, qPrintable(describe(r)));
        QVERIFY2(r.err.contains(reason), qPrintable(describe(r)));
        QVERIFY2(r.err.contains(QStringLiteral("nothing was written")), qPrintable(describe(r)));
        QCOMPARE(r.err.count(QLatin1Char('\n')), 1);  // one line
        QTest::qWait(50);
        QCOMPARE(eepromWrites(*gw), 0);
        QCOMPARE(gw->eeprom(), before);
    }

    void restoreDryRunSaysWhatItWouldWrite() {
        auto gw = startGw(config(QStringLiteral("127.0.0.2")));
        QVERIFY(gw);
        const QString path = dir.filePath(QStringLiteral("one-port.json"));
        writeFile(path, BackupData::encodeFile({BackupData{1, {ControlGear{0, 0x123456, 6, 7}}, QList<int>(64, 3),
                                                           {QList<int>(64, 1), QList<int>(64, 2)}}}));
        const CliResult r = cli({QStringLiteral("restore"), QStringLiteral("127.0.0.2"), path, QStringLiteral("--dry-run")});
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        QVERIFY(r.out.contains(QStringLiteral("port 0): device list of 1 gear (short addresses 7)")));
        QVERIFY(r.out.contains(QStringLiteral("port 1): left as it is")));
        QVERIFY(r.out.contains(QStringLiteral("Nothing was written")));
        QTest::qWait(50);
        QVERIFY(gw->received().isEmpty());
    }

    void restoreCopiesOneGatewayToAnother() {
        auto source = startGw(config(QStringLiteral("127.0.0.2")));
        auto target = startGw(config(QStringLiteral("127.0.0.3")));
        QVERIFY(source && target);
        source->setEeprom(distinctEeprom(7));
        const QString path = dir.filePath(QStringLiteral("copy.json"));
        const CliResult saved = cli({QStringLiteral("backup"), QStringLiteral("127.0.0.2"), path});
        QVERIFY2(saved.code == 0, qPrintable(describe(saved)));
        QCOMPARE(readAll(path), exportedBy(QStringLiteral("127.0.0.2")));

        // Asked and declined: nothing is written.
        const CliResult declined = cli({QStringLiteral("restore"), QStringLiteral("127.0.0.3"), path}, QStringLiteral("n\n"));
        QVERIFY2(declined.code == 1, qPrintable(describe(declined)));
        QVERIFY(declined.err.contains(QStringLiteral("[y/N]")));
        QCOMPARE(eepromWrites(*target), 0);

        const CliResult r = cli({QStringLiteral("restore"), QStringLiteral("127.0.0.3"), path}, QStringLiteral("y\n"));
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        for (const Table &t : kTables)
            QCOMPARE(target->eeprom(t.address, t.length), source->eeprom(t.address, t.length));
        QVERIFY(target->eeprom(15616, 1000) != gwsim::GwSim::factoryEeprom().mid(15616, 1000));
    }

    void progressLineOnTerminal() {
        auto gw = startGw(config(QStringLiteral("127.0.0.2")));
        QVERIFY(gw);
        const QString path = dir.filePath(QStringLiteral("terminal.json"));
        const CliResult r = cli({QStringLiteral("backup"), QStringLiteral("127.0.0.2"), path}, {}, true);
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        // One line that rewrites itself, closed before the program ends; the result stays on stdout.
        QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
        QVERIFY(r.err.endsWith(QLatin1Char('\n')));
        QVERIFY(r.err.count(QStringLiteral("\r\x1b[K")) >= 2);
        QCOMPARE(r.out, QStringLiteral("127.0.0.2\t%1\t%2\n").arg(gwsim::hexText(gw->mac()), path));
    }

    void searchFailuresReadAsText_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("search key")
            << "Unable_to_search_correctly!_Please_use_wired_connection_if_WIFI_connection_is_currently_applied!"
            << "Unable to search correctly! If you are connected over Wi-Fi, please use a wired connection.";
        QTest::newRow("all addresses used") << "shortAddress is over 63!" << "All 64 short addresses are already in use!";
        QTest::newRow("plain text") << "Cannot write x.json: denied" << "Cannot write x.json: denied";
    }
    void searchFailuresReadAsText() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ZelCli::readableReason(message), shown);
    }

    void searchFailureNamesItsNumbers() {
        // The failure that gear were left without a short address says how many were addressed.
        const KestError left(QStringLiteral("Control_gear_without_short_address_are_left!_Please_search_again,_using_"
                                            "wired_connection_if_WIFI_connection_is_currently_applied!"),
                             {QStringLiteral("3")});
        QCOMPARE(ZelCli::failureText(left),
                 QStringLiteral("3 control gear received a short address, but control gear without a short address "
                                "are still on this line. Please search again; if you are connected over Wi-Fi, please "
                                "use a wired connection."));
        QCOMPARE(ZelCli::failureText(std::runtime_error("plain")), QStringLiteral("plain"));
    }

    void searchAddressesFourGear() {
        // The search's own scale (see the search tests): long pauses shrink, the emulator's
        // send-twice window stays wide.
        Kest::setTimeScale(0.1);
        auto c = config(QStringLiteral("127.0.0.2"));
        c.timeScale = 0.5;
        c.listenBroadcast = false;
        for (quint32 addr : {0x0A0000u, 0x3F1234u, 0x800001u, 0xC0FFEEu})
            c.dali.gear[0] << linktest::gearByRandom(addr);
        auto gw = startGw(c);
        QVERIFY(gw);

        const CliResult declined = cli({QStringLiteral("search"), QStringLiteral("127.0.0.2"), QStringLiteral("--port"),
                                        QStringLiteral("0")}, QStringLiteral("\n"));
        QVERIFY2(declined.code == 1, qPrintable(describe(declined)));
        QVERIFY(gw->dali().line(0).record().isEmpty());

        const CliResult r = cli({QStringLiteral("search"), QStringLiteral("127.0.0.2"), QStringLiteral("--port"),
                                 QStringLiteral("0"), QStringLiteral("--yes")});
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        const QList<ControlGear> stored =
            DaliGwFlashUtils::controlGearListFromBytes(Kest::fromBytes(gw->eeprom(15616, 1000)));
        QCOMPARE(stored.size(), 4);
        QSet<int> shortAddresses;
        for (int i = 0; i < 4; ++i) {
            const gwsim::DaliGear &g = gw->dali().gear(0, i);
            QVERIFY(g.shortAddress >= 0 && g.shortAddress < 4);
            shortAddresses << g.shortAddress;
            const auto it = std::find_if(stored.cbegin(), stored.cend(), [&](const ControlGear &s) {
                return s.shortAddr == g.shortAddress;
            });
            QVERIFY(it != stored.cend());
            QCOMPARE(quint32(it->addrHML), g.randomAddress);
            QVERIFY2(r.out.contains(QStringLiteral("0\t%1\t%2\t").arg(g.shortAddress).arg(KestUdpDali::getAddrHMLString(g.randomAddress))),
                     qPrintable(describe(r)));
        }
        QCOMPARE(shortAddresses.size(), 4);
        QVERIFY(r.err.contains(QStringLiteral("Found control gear 4:")));  // plain progress lines off a terminal
    }

    void searchShowsGearWhenStoringFails() {
        Kest::setTimeScale(0.1);
        auto c = config(QStringLiteral("127.0.0.2"));
        c.timeScale = 0.5;
        c.dali.gear[1] << linktest::gearByRandom(0x200000) << linktest::gearByRandom(0x900000);
        auto gw = startGw(c);
        QVERIFY(gw);
        // The gateway stops answering at the device list's first write.
        QObject::connect(gw.get(), &gwsim::GwSim::datagramReceived, gw.get(), [&gw](const gwsim::DatagramRecord &rec) {
            if (rec.bytes.startsWith(QByteArray("\xC3\x20", 2)))
                gw->setSilent(true);
        });
        const CliResult r = cli({QStringLiteral("search"), QStringLiteral("127.0.0.2"), QStringLiteral("--port"),
                                 QStringLiteral("1"), QStringLiteral("--yes")});
        QVERIFY2(r.code == 1, qPrintable(describe(r)));
        QVERIFY2(r.err.trimmed().section(QLatin1Char('\n'), -1).contains(QStringLiteral("could not be stored")),
                 qPrintable(describe(r)));
        for (int i = 0; i < 2; ++i) {
            const gwsim::DaliGear &g = gw->dali().gear(1, i);
            QVERIFY(g.shortAddress >= 0);
            QVERIFY2(r.out.contains(QStringLiteral("1\t%1\t%2\t").arg(g.shortAddress).arg(KestUdpDali::getAddrHMLString(g.randomAddress))),
                     qPrintable(describe(r)));
        }
    }

    void reportOfThreeGear() {
        auto c = config(QStringLiteral("127.0.0.2"), 12, QStringLiteral("Atrium Level 2"));
        c.dali.gear[0] << linktest::gearByRandom(0x111111, {6}, 0) << linktest::gearByRandom(0x222222, {8}, 1);
        c.dali.gear[0][1].physicalCoolest = 160;
        c.dali.gear[0][1].physicalWarmest = 400;
        auto gw = startGw(c);
        QVERIFY(gw);
        // The device list names a third gear that is not on the bus.
        const QList<ControlGear> listed = {ControlGear{0, 0x111111, 6, 0}, ControlGear{0, 0x222222, 8, 1},
                                           ControlGear{0, 0x333333, 6, 2}};
        gw->setEeprom(DaliGwFlashUtils::deviceListAddress(0),
                      Kest::toBytes(DaliGwFlashUtils::controlGearListToBytes(listed, 0)));
        gwsim::DaliGear &plain = gw->dali().gear(0, 0);
        plain.maxLevel = 200;
        plain.minLevel = 10;
        plain.actualLevel = 120;
        plain.powerOnLevel = 150;
        plain.systemFailureLevel = 100;
        plain.fadeTime = 3;
        plain.fadeRate = 5;
        plain.groups = (1 << 1) | (1 << 9);
        plain.sceneLevel[0] = 100;
        plain.sceneLevel[15] = 0;
        gwsim::DaliGear &colour = gw->dali().gear(0, 1);
        colour.colourTemperature = 250;
        colour.sceneLevel[3] = 77;

        const QString csvPath = dir.filePath(QStringLiteral("report.csv"));
        const QString pdfPath = dir.filePath(QStringLiteral("report.pdf"));
        const CliResult r = cli({QStringLiteral("report"), QStringLiteral("127.0.0.2"), QStringLiteral("--port"),
                                 QStringLiteral("0"), QStringLiteral("--csv"), csvPath, QStringLiteral("--pdf"), pdfPath});
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        QVERIFY(r.err.contains(QStringLiteral("1 of them not answering")));

        const QStringList rows = QString::fromUtf8(readAll(csvPath)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 4);
        const QStringList header = rows[0].split(QLatin1Char(','));
        QCOMPARE(header, DaliGwReport::csvHeader());
        const auto field = [&](int row, const char *name) {
            return rows[row].split(QLatin1Char(',')).value(header.indexOf(QLatin1String(name)));
        };
        for (int i = 0; i < 2; ++i) {
            const gwsim::DaliGear &g = gw->dali().gear(0, i);
            const int row = i + 1;
            QCOMPARE(field(row, "short_address"), QString::number(g.shortAddress));
            QCOMPARE(field(row, "random_address"), KestUdpDali::getAddrHMLString(g.randomAddress));
            QCOMPARE(field(row, "status"), QStringLiteral("ok"));
            QCOMPARE(field(row, "actual_level"), QString::number(g.actualLevel));
            QCOMPARE(field(row, "max_level"), QString::number(g.maxLevel));
            QCOMPARE(field(row, "min_level"), QString::number(g.minLevel));
            QCOMPARE(field(row, "power_on_level"), QString::number(g.powerOnLevel));
            QCOMPARE(field(row, "failure_level"), QString::number(g.systemFailureLevel));
            QCOMPARE(field(row, "fade_time"), QString::number(g.fadeTime));
            QCOMPARE(field(row, "fade_rate"), QString::number(g.fadeRate));
            for (int s = 0; s < 16; ++s)
                QCOMPARE(field(row, qPrintable(QStringLiteral("scene_%1").arg(s))), QString::number(g.sceneLevel[s]));
        }
        QCOMPARE(field(1, "device_type"), QStringLiteral("6"));
        QCOMPARE(field(1, "groups"), QStringLiteral("1 9"));
        QCOMPARE(field(1, "colour_temperature_mirek"), QString());
        QCOMPARE(field(2, "device_type"), QStringLiteral("8"));
        QCOMPARE(field(2, "colour_temperature_mirek"), QStringLiteral("250"));
        QCOMPARE(field(2, "physical_coolest_mirek"), QStringLiteral("160"));
        QCOMPARE(field(2, "physical_warmest_mirek"), QStringLiteral("400"));
        QCOMPARE(field(3, "short_address"), QStringLiteral("2"));
        QCOMPARE(field(3, "random_address"), QStringLiteral("33-33-33"));
        QCOMPARE(field(3, "status"), QStringLiteral("no answer"));
        QCOMPARE(field(3, "max_level"), QString());

        const QString text = pdfText(pdfPath, false);
        QVERIFY2(text.contains(QStringLiteral("Atrium Level 2")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("127.0.0.2")) && text.contains(gwsim::hexText(gw->mac())), qPrintable(text));
        QVERIFY2(text.contains(gw->firmwareVersion()), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("does not answer")), qPrintable(text));
        // Every short address, in its row beside the random address.
        const QString layout = pdfText(pdfPath, true);
        for (const ControlGear &g : listed)
            QVERIFY2(layout.contains(QRegularExpression(QStringLiteral("(^|\\s)%1\\s+%2\\s")
                                                            .arg(g.shortAddr)
                                                            .arg(KestUdpDali::getAddrHMLString(g.addrHML)))),
                     qPrintable(layout));
    }

    void badInput_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("reason");
        const QString missing = QDir(dir.path()).filePath(QStringLiteral("no/such/folder/x.json"));
        QTest::newRow("no command") << QStringList{} << 2 << "a command is missing";
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2 << "unknown command 'frobnicate'";
        QTest::newRow("unknown option") << QStringList{"discover", "--colour"} << 2 << "Unknown option 'colour'";
        QTest::newRow("backup without file") << QStringList{"backup", "127.0.0.2"} << 2 << "expected IP and FILE";
        QTest::newRow("backup bad IP") << QStringList{"backup", "127.0.0", "x.json"} << 2 << "not an IPv4 address";
        QTest::newRow("search without port") << QStringList{"search", "127.0.0.2"} << 2 << "--port is missing";
        QTest::newRow("search port 2") << QStringList{"search", "127.0.0.2", "--port", "2"} << 2 << "--port takes 0 or 1";
        QTest::newRow("report without file") << QStringList{"report", "127.0.0.2"} << 2 << "--csv FILE or --pdf FILE";
        QTest::newRow("silent gateway") << QStringList{"backup", "127.0.0.9", "x.json"} << 1 << "127.0.0.9: the gateway does not answer";
        QTest::newRow("unwritable file") << QStringList{"backup", "127.0.0.2", missing} << 1 << "does not exist";
        QTest::newRow("unreadable backup") << QStringList{"restore", "127.0.0.2", missing, "--dry-run"} << 1 << "Cannot read";
        // 30,000 levels overflowed the stack of the reader.
        const QString deep = dir.filePath(QStringLiteral("deep.json"));
        QFile deepFile(deep);
        if (deepFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            deepFile.write(testsupport::deepJson(30000));
        deepFile.close();
        QTest::newRow("backup nested 30,000 deep") << QStringList{"restore", "127.0.0.2", deep, "--dry-run"} << 1
                                                   << "nested deeper than 16 levels";
        QTest::newRow("unsupported type") << QStringList{"report", "127.0.0.3", "--csv", "r.csv"} << 1 << "type 13";
        QTest::newRow("monitor without IP") << QStringList{"monitor"} << 2 << "IP address is missing";
        QTest::newRow("monitor bad seconds") << QStringList{"monitor", "127.0.0.2", "--seconds", "0"} << 2
                                             << "--seconds needs a positive number";
    }
    void badInput() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, reason);
        auto gw = startGw(config(QStringLiteral("127.0.0.2")));
        auto other = startGw(config(QStringLiteral("127.0.0.3"), 13));
        QVERIFY(gw && other);
        QDir::setCurrent(dir.path());
        const CliResult r = cli(args);
        QVERIFY2(r.code == code, qPrintable(describe(r)));
        // Progress lines may come first; the reason is the last line, or the one before the hint
        // of a usage error.
        QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (code == 2) {
            QVERIFY2(!lines.isEmpty() && lines.takeLast().startsWith(QStringLiteral("Try '")), qPrintable(describe(r)));
        }
        QVERIFY2(!lines.isEmpty() && lines.last().contains(reason), qPrintable(describe(r)));
        QVERIFY(r.out.isEmpty());
        QTest::qWait(20);
        QCOMPARE(eepromWrites(*gw), 0);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x.json"))));
    }

    void monitorPrintsDecodedLines() {
        auto gw = startGw(config(QStringLiteral("127.0.0.2"), 12, QStringLiteral("Hall")));
        QVERIFY(gw);
        const CliResult r = cli({QStringLiteral("monitor"), QStringLiteral("127.0.0.2"), QStringLiteral("--seconds"),
                                 QStringLiteral("1")});
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        QVERIFY2(r.err.contains(QStringLiteral("Monitoring Hall (127.0.0.2)")), qPrintable(describe(r)));
        // Connecting: the handshake and the information request with their answers, as the
        // monitor window words them.
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QStringList meanings;
        qint64 last = -1;
        for (const QString &line : lines) {
            const QStringList f = line.split(QLatin1Char('\t'));
            QCOMPARE(f.size(), 6);
            QVERIFY(f[0].toLongLong() >= last);
            last = f[0].toLongLong();
            QVERIFY(f[1] == QStringLiteral("sent") || f[1] == QStringLiteral("received"));
            QCOMPARE(f[3], QStringLiteral("57277"));
            QVERIFY(!f[5].startsWith(QStringLiteral("unknown")));
            meanings << f[1] + QLatin1Char(' ') + f[5].section(QLatin1Char(':'), 0, 0);
        }
        QVERIFY2(meanings.contains(QStringLiteral("sent Handshake request (type 16)")), qPrintable(r.out));
        QVERIFY2(meanings.contains(QStringLiteral("received Handshake answer")), qPrintable(r.out));
        QVERIFY2(meanings.contains(QStringLiteral("received Gateway information")), qPrintable(r.out));
        QVERIFY(r.out.contains(QStringLiteral("name \"Hall\"")));
        // Detached when done: the link is quiet for the next command.
        QVERIFY(!KestUdpObserver::anyAttached());

        // A silent gateway: the unanswered handshakes are shown, then the reason.
        const CliResult silent = cli({QStringLiteral("monitor"), QStringLiteral("127.0.0.9"), QStringLiteral("--seconds"),
                                      QStringLiteral("1")});
        QCOMPARE(silent.code, 1);
        QVERIFY2(silent.err.contains(QStringLiteral("127.0.0.9: the gateway does not answer")), qPrintable(describe(silent)));
        const QStringList tries = silent.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(tries.size(), 4);  // the first send and three repetitions
        for (const QString &line : tries)
            QVERIFY(line.endsWith(QStringLiteral("\tsent\t127.0.0.9\t57277\t") + line.section(QLatin1Char('\t'), 4, 4) +
                                  QStringLiteral("\tHandshake request (type 16)")));
        QVERIFY(!KestUdpObserver::anyAttached());
    }

    void programRunsOnItsOwn() {
        // The real program: quiet stderr (no link log), results on stdout, exit codes.
        auto a = startGw(config(QStringLiteral("127.0.0.2")));
        auto b = startGw(config(QStringLiteral("127.0.0.3"), 13));
        QVERIFY(a && b);
        QProcess p;
        p.start(QStringLiteral(ZEL_CLI_PATH), {QStringLiteral("discover"), QStringLiteral("--json")});
        QVERIFY(p.waitForStarted());
        // The emulators answer on this event loop, so wait without blocking it.
        QTRY_VERIFY_WITH_TIMEOUT(p.state() == QProcess::NotRunning, 20000);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(out.count(QLatin1Char('\n')), 2);
        QVERIFY2(!err.contains(QStringLiteral("Send:")), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("2 gateways answered")), qPrintable(err));

        QProcess bad;
        bad.start(QStringLiteral(ZEL_CLI_PATH), {QStringLiteral("backup"), QStringLiteral("--bogus")});
        QTRY_VERIFY_WITH_TIMEOUT(bad.state() == QProcess::NotRunning, 20000);
        QCOMPARE(bad.exitCode(), 2);
        QVERIFY(bad.readAllStandardOutput().isEmpty());

        QProcess version;
        version.start(QStringLiteral(ZEL_CLI_PATH), {QStringLiteral("--version")});
        QTRY_VERIFY_WITH_TIMEOUT(version.state() == QProcess::NotRunning, 20000);
        QCOMPARE(version.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(version.readAllStandardOutput()).trimmed(),
                 QStringLiteral("zel2dali-cli ") + QLatin1String(zel::build::appVersion));
    }

    // One program at a time on the port: a search started while a monitor runs is refused before
    // it sends anything, naming the monitor; the monitor goes on undisturbed; once it has ended,
    // the port is free again.
    void secondProgramOnThePortIsRefused() {
        auto gw = startGw(config(QStringLiteral("127.0.0.2"), 12, QStringLiteral("Hall")));
        QVERIFY(gw);
        gw->dali().line(0).addGear(gwsim::DaliGear(linktest::gearByRandom(0x123456), 0x123456));
        QProcess monitor;
        monitor.start(QStringLiteral(ZEL_CLI_PATH), {QStringLiteral("monitor"), QStringLiteral("127.0.0.2"),
                                                     QStringLiteral("--seconds"), QStringLiteral("3")});
        QVERIFY(monitor.waitForStarted());
        QString monitorErr;
        QTRY_VERIFY_WITH_TIMEOUT((monitorErr += QString::fromUtf8(monitor.readAllStandardError()))
                                     .contains(QStringLiteral("Monitoring Hall (127.0.0.2)")),
                                 10000);
        gw->clearRecords();
        gw->dali().clearRecords();

        QProcess search;
        search.start(QStringLiteral(ZEL_CLI_PATH), {QStringLiteral("search"), QStringLiteral("127.0.0.2"),
                                                    QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--yes")});
        QTRY_VERIFY_WITH_TIMEOUT(search.state() == QProcess::NotRunning, 10000);
        QCOMPARE(search.exitCode(), 1);
        QVERIFY(search.readAllStandardOutput().isEmpty());
        const QString refusal = QString::fromUtf8(search.readAllStandardError());
        QCOMPARE(refusal, QStringLiteral("zel2dali-cli: UDP port 57277 is in use by the monitor (process %1); one program "
                                         "at a time can use it\n")
                              .arg(monitor.processId()));
        QVERIFY(monitor.state() == QProcess::Running);
        QTest::qWait(50);
        // Only the monitor's keep-alive handshakes reached the gateway; nothing reached the line.
        for (const auto &r : gw->received())
            QVERIFY2(quint8(r.bytes.at(0)) == 0xC0, qPrintable(r.bytes.toHex()));
        QVERIFY(gw->dali().line(0).record().isEmpty());

        QTRY_VERIFY_WITH_TIMEOUT(monitor.state() == QProcess::NotRunning, 10000);
        QCOMPARE(monitor.exitCode(), 0);
        monitorErr += QString::fromUtf8(monitor.readAllStandardError());
        QVERIFY2(!monitorErr.contains(QStringLiteral("lost")), qPrintable(monitorErr));
        QVERIFY(monitor.readAllStandardOutput().contains("Handshake answer"));

        QProcess again;
        again.start(QStringLiteral(ZEL_CLI_PATH), {QStringLiteral("discover")});
        QTRY_VERIFY_WITH_TIMEOUT(again.state() == QProcess::NotRunning, 20000);
        QCOMPARE(again.exitCode(), 0);
        QVERIFY(!QFile::exists(KestPortLock::lockPath(KestUdpBase::kPort)));
    }
};

QTEST_MAIN(TestCli)
#include "test_cli.moc"
