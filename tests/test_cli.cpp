// zel2dali-cli against emulated gateways: discovery, backups (single and --all), restore with its
// checks, the control gear search, the handover report (CSV read back, PDF through pdftotext), and
// the one-line reasons and exit codes of bad input. Commands run in-process at a scaled time; one
// test starts the real program.
#include "core/dali_gw_flash_utils.h"
#include "core/dali_line_report.h"
#include "core/backup_data.h"
#include "core/dali_app_profile.h"
#include "core/dali_gear_labels.h"
#include "core/dali_gws_storage.h"
#include "core/site_db.h"
#include "dali_search_run.h"
#include "kest/dali_commands.h"
#include "kest/gw_frame_codes.h"
#include "kest/kest_port_lock.h"
#include "kest/kest_udp_dali.h"
#include "kest/kest_udp_observer.h"
#include "sim/dali_gear.h"
#include "sim/dali_line.h"
#include "sim/gw_sim.h"
#include "core/site_db.h"
#include "core/dali_app_profile.h"
#include "core/dali_gear_labels.h"
#include "support/cli_run.h"
#include "support/test_support.h"
#include "zel_build_settings.h"
#include "zel_cli.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>
#include <memory>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using testsupport::CliResult;
using testsupport::cli;
using testsupport::run;
using Json = nlohmann::ordered_json;

namespace {

using NameMap = QMap<int, QString>;

// Control characters a text holds besides its line feeds and tabs, as \xNN; empty when none.
QString rawControls(const QString &text) {
    QString found;
    // Covers the controls below 0x20, DEL at 0x7F and the range up to 0x9F. Two hex digits are
    // enough for all of them: an escape character is listed as \x1b.
    for (const QChar c : text)
        if ((c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\t')) ||
            (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            found += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    return found;
}

// Reads each line as a JSON document of its own. A malformed line makes the parser throw instead
// of being skipped. The ordered type keeps the keys as they were written, which lets tests compare
// their order.
QList<Json> jsonLines(const QString &out) {
    QList<Json> lines;
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines << Json::parse(line.toStdString());
    return lines;
}

// Throws when the value is null or a number, so a field of the wrong type cannot pass as an empty
// text.
QString str(const Json &j) { return QString::fromStdString(j.get<std::string>()); }

#ifdef Q_OS_UNIX
// False as well when the path does not exist. stat follows links, so it is the target that is
// judged.
bool isCharDevice(const QString &path) {
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}
// Asked after a command has run, to show that the FIFO was not replaced by a file of the same
// name.
bool isFifo(const QString &path) {
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}
#endif

// A gateway name that would act on a terminal and forge a line if printed raw.
const QString kHostileName = QStringLiteral("a\nFAKE\x1b[2J\x7f") + QChar(0x85);
// How the name above must appear on screen: each control character as \x and two upper-case hex
// digits, so the line feed becomes \x0A. The printable [2J stays, harmless without its escape
// character.
const QString kHostileShown = QStringLiteral("a\\x0AFAKE\\x1B[2J\\x7F\\x85");

// The search log files found anywhere under root, by name, sorted.
QStringList searchLogsUnder(const QString &root) {
    QStringList found;
    // With hidden entries included, dotted folders are searched too, so a log left in a settings
    // folder is found.
    QDirIterator it(root, {QStringLiteral("dali2-*-log.txt")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QFileInfo(it.next()).fileName();
    // The order in which a folder lists its files is not defined; sorting makes the lists
    // comparable.
    found.sort();
    return found;
}

// The gateway's name field holds any 16 bytes, and any host on the network may set it: here a
// neighbour at 127.0.0.50 sends the set-name frame, as the emulator's own start-up name is ASCII.
bool setNameFromNeighbour(gwsim::GwSim &gw, const QString &name) {
    // Latin-1 gives one byte per character, so U+0085 travels as the single byte 0x85.
    QByteArray field = name.toLatin1();
    // A longer name is refused instead of being cut, since a test would then look for a name that
    // was not set.
    if (field.size() > 16)
        return false;
    // The field has a fixed width: a name of 12 bytes is followed by 4 zero bytes.
    field.append(QByteArray(16 - field.size(), '\0'));
    QUdpSocket neighbour;
    // Port 0 lets the system choose a free port.
    if (!neighbour.bind(QHostAddress(QStringLiteral("127.0.0.50")), 0))
        return false;
    // The lengths are given because the first literal holds a zero byte, at which it would
    // otherwise end. The frame has 3 + 16 + 1 = 20 bytes.
    const QByteArray frame = QByteArray("\xC0\x04\x00", 3) + field + QByteArray("\x05", 1);
    if (neighbour.writeDatagram(frame, QHostAddress(gw.boundIp()), KestUdpBase::kPort) != frame.size())
        return false;
    // The emulator lives on this thread's event loop and takes the frame only while that loop
    // runs, so wait until the name is there. After 2 seconds without it the result is false.
    return QTest::qWaitFor([&] { return gw.nameBytes() == field; }, 2000);
}

// The text for failed checks. Both outputs go into one arg() call, which fills them in a single
// pass, so a %3 printed by the command is not taken for a placeholder.
QString describe(const CliResult &r) {
    return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3").arg(r.code).arg(r.out, r.err);
}

// The defaults describe a gateway that all commands work with. Tests pass type 13 for one that
// discover lists, but that backup --all passes over and report refuses.
gwsim::GwSim::Config config(const QString &ip, int type = 12, const QString &name = QStringLiteral("ZEL-2-DALI")) {
    gwsim::GwSim::Config c;
    c.ip = ip;
    c.type = type;
    c.name = name;
    c.dali.gear[0].clear();  // no demo gear: each test puts its own on the lines
    c.dali.gear[1].clear();
    return c;
}

// Gives null when the emulator cannot start, after logging why, so each caller checks the pointer
// first. The caller owns the gateway and must keep it for as long as it is to answer.
std::unique_ptr<gwsim::GwSim> startGw(const gwsim::GwSim::Config &c) {
    auto gw = std::make_unique<gwsim::GwSim>(c);
    const QString error = gw->start();
    if (!error.isEmpty())
        qWarning().noquote() << error;
    return error.isEmpty() ? std::move(gw) : nullptr;
}

// Tables of both ports that differ from the factory ones and from each other (seeded).
QByteArray distinctEeprom(quint32 seed) {
    // Starts from the factory image, so everything outside the tables stays as it is in a new
    // gateway.
    QByteArray e = gwsim::GwSim::factoryEeprom();
    // The same seed gives the same image again, so a test can call this a second time for the
    // expected bytes.
    QRandomGenerator rng(seed);
    for (int port = 0; port < 2; ++port) {
        QList<ControlGear> list;
        // bounded(4) gives 0 to 3, so a list has 1 to 4 gear and is not empty.
        const int n = 1 + rng.bounded(4);
        // Short addresses count from 0 on port 0 and from 10 on port 1, so the lists of the two
        // ports differ whatever the random numbers are.
        for (int i = 0; i < n; ++i)
            list << ControlGear{port, int(rng.bounded(0x1000000)), int(rng.bounded(256)), i + port * 10};
        const ByteList bytes = DaliGwFlashUtils::controlGearListToBytes(list, port);
        // Takes out as many bytes as it puts in; otherwise all later tables would move to other
        // addresses.
        e.replace(DaliGwFlashUtils::deviceListAddress(port), bytes.size(), Kest::toBytes(bytes));
    }
    // 256 bytes from 7424 are the two adjoining tables of 128 at 7424 and 7552; the loop below
    // does the same for 11520 and 11648.
    for (int a = 7424; a < 7680; ++a)
        e[a] = char(rng.bounded(256));
    for (int a = 11520; a < 11776; ++a)
        e[a] = char(rng.bounded(256));
    return e;
}

// A stretch of the gateway's EEPROM, by its first address and its length in bytes.
struct Table {
    int address;
    int length;
};
// What a restore has to carry over: the device lists of both ports, 1000 bytes each, then four
// tables of 128 bytes in adjoining pairs, as 7424 + 128 = 7552. The rest of the EEPROM is not
// compared.
const QList<Table> kTables{{15616, 1000}, {16616, 1000}, {7424, 128}, {7552, 128}, {11520, 128}, {11648, 128}};

// Counts write frames by their first two bytes. Zero shows that no write was tried, where
// comparing the memory would miss a write of the values already there.
int eepromWrites(const gwsim::GwSim &gw) {
    int n = 0;
    for (const auto &r : gw.received())
        if (r.bytes.startsWith(QByteArray("\xC3\x20", 2)))
            ++n;
    return n;
}

// Puts the list into the emulator's memory directly, without a command. It may name gear that are
// not on the line, which is how tests get gear that do not answer.
void storeDeviceList(gwsim::GwSim &gw, int port, const QList<ControlGear> &list) {
    gw.setEeprom(DaliGwFlashUtils::deviceListAddress(port), Kest::toBytes(DaliGwFlashUtils::controlGearListToBytes(list, port)));
}

// What the export code writes for the gateway at ip, read with a link of the test's own.
QByteArray exportedBy(const QString &ip) {
    KestUdpDali udp;
    udp.init();
    udp.defaultTargetIp = ip;
    const auto ports = run(BackupData::readFromGateway(udp));
    // A failed read gives its reason in place of the file, so the caller's comparison fails and
    // shows why.
    return ports.ok() ? BackupData::encodeFile(*ports.value) : QByteArray("read failed: ") + ports.error.toUtf8();
}

// Needs the pdftotext program. With layout set, text keeps its place on the page, so the cells of
// a table row are found on one line.
QString pdfText(const QString &path, bool layout) {
    QProcess p;
    QStringList args;
    if (layout)
        args << QStringLiteral("-layout");
    // The dash as output name sends the text to stdout, where it is read below.
    args << path << QStringLiteral("-");
    p.start(QStringLiteral("pdftotext"), args);
    // Also false when the program could not be started. The caller then finds this sentence in the
    // output of its failed check.
    if (!p.waitForFinished(20000))
        return QStringLiteral("pdftotext did not finish");
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// Most tests follow one path: start emulated gateways on loopback addresses, run a command, then
// check its exit code, its two outputs and what the gateways received or hold. Emulators and
// in-process commands share this thread's event loop, so a test must not block it while an answer
// is due.
class TestCli : public QObject {
    Q_OBJECT
    QTemporaryDir home;
    // Shared by all tests of the run, so a file stays there for the next one. A test that checks
    // for a missing file needs a name of its own or has to remove the old file first.
    QTemporaryDir dir;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(home.isValid());
        QVERIFY(dir.isValid());
        QVERIFY(linktest::useTemporaryHome(home));  // where a search must not leave its log files
    }
    // Shortens the waits of the commands for each test. The search tests set a smaller scale
    // themselves, and cleanup() puts it back to 1.0 so that it does not carry over.
    void init() { Kest::setTimeScale(0.2); }
    void cleanup() { Kest::setTimeScale(1.0); }

    void discoverJsonListsGatewaysByIp() {
        // Started out of order: the list is sorted by address, not by who answered first.
        auto c = startGw(config(QStringLiteral("127.0.0.10"), 12, QStringLiteral("Foyer")));
        auto b = startGw(config(QStringLiteral("127.0.0.3"), 13, QStringLiteral("Stage")));
        auto a = startGw(config(QStringLiteral("127.0.0.2"), 12, QStringLiteral("Hall")));
        QVERIFY(a && b && c);
        const CliResult r = cli({QStringLiteral("discover"), QStringLiteral("--json")});
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        const QList<Json> lines = jsonLines(r.out);
        QStringList ips;
        for (const Json &j : lines)
            ips << str(j["ip"]);
        QCOMPARE(ips, (QStringList{QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.10")}));
        const Json hall = lines[0];
        QStringList keys;
        for (auto it = hall.begin(); it != hall.end(); ++it)
            keys << QString::fromStdString(it.key());
        // The order of the keys is part of what is checked, and it shows here only because the
        // JSON type keeps it.
        QCOMPARE(keys, (QStringList{"ip", "mac", "name", "type", "model", "submask", "defaultGateway"}));
        QCOMPARE(str(hall["name"]), QStringLiteral("Hall"));
        QCOMPARE(str(hall["mac"]), gwsim::hexText(a->mac()));
        QCOMPARE(hall["type"].get<int>(), 12);
        QCOMPARE(str(hall["model"]), QStringLiteral("AV-DUO2"));
        QCOMPARE(str(hall["submask"]), a->submask());
        QCOMPARE(str(hall["defaultGateway"]), a->gateway());
        QCOMPARE(lines[1]["type"].get<int>(), 13);
        // The summary goes to stderr, so stdout holds nothing but JSON lines for a program that
        // reads it.
        QVERIFY(r.err.contains(QStringLiteral("3 gateways answered")));

        // The table form lists the same, in the same order.
        const CliResult table = cli({QStringLiteral("discover")});
        QCOMPARE(table.code, 0);
        const QStringList rows = table.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The header and three gateways.
        QCOMPARE(rows.size(), 4);
        QVERIFY(rows[1].startsWith(QStringLiteral("127.0.0.2 ")) && rows[3].startsWith(QStringLiteral("127.0.0.10 ")));
        QVERIFY(rows[2].endsWith(QStringLiteral("Stage")));

        // --quiet: the same results, nothing on stderr.
        const CliResult quiet = cli({QStringLiteral("discover"), QStringLiteral("--quiet")});
        QCOMPARE(quiet.code, 0);
        QCOMPARE(quiet.out, table.out);
        QCOMPARE(quiet.err, QString());
    }

    // Four gateways answer the search: two ordinary ones, one that falls silent afterwards and one
    // of type 13. Only the first two may leave a file.
    void backupAllWritesEachAndSkipsSilent() {
        auto a = startGw(config(QStringLiteral("127.0.0.2")));
        auto b = startGw(config(QStringLiteral("127.0.0.3")));
        auto mute = startGw(config(QStringLiteral("127.0.0.4")));
        auto other = startGw(config(QStringLiteral("127.0.0.5"), 13));
        QVERIFY(a && b && mute && other);
        // Different tables in the two gateways, so that files written under each other's name
        // would show.
        a->setEeprom(distinctEeprom(1));
        b->setEeprom(distinctEeprom(2));
        // It answers the search, then nothing more: its backup must fail, the others' not.
        QObject::connect(mute.get(), &gwsim::GwSim::datagramSent, mute.get(), [&mute](const gwsim::DatagramRecord &rec) {
            // Hooked to what the emulator sends, so the silence begins right after that reply and
            // does not depend on timing.
            if (rec.bytes.startsWith(QByteArray("\xC0\x24", 2)))
                mute->setSilent(true);
        });
        const QString out = dir.filePath(QStringLiteral("all"));
        const CliResult r = cli({QStringLiteral("backup"), QStringLiteral("--all"), out});
        // One gateway that fails makes the exit code 1, although the others are backed up.
        QVERIFY2(r.code == 1, qPrintable(describe(r)));
        QVERIFY2(r.err.contains(QStringLiteral("127.0.0.4")), qPrintable(describe(r)));
        QStringList files = QDir(out).entryList(QDir::Files);
        files.sort();
        // The files are named after the MAC address. The type 13 gateway has no file either and is
        // passed over.
        QStringList expected = {gwsim::hexText(a->mac()) + QStringLiteral(".json"),
                                gwsim::hexText(b->mac()) + QStringLiteral(".json")};
        expected.sort();
        QCOMPARE(files, expected);
        mute->setSilent(false);
        QCOMPARE(testsupport::readFile(QDir(out).filePath(gwsim::hexText(a->mac()) + QStringLiteral(".json"))),
                 exportedBy(QStringLiteral("127.0.0.2")));
        QCOMPARE(testsupport::readFile(QDir(out).filePath(gwsim::hexText(b->mac()) + QStringLiteral(".json"))),
                 exportedBy(QStringLiteral("127.0.0.3")));
        // Shows that the two comparisons above were made with different contents.
        QVERIFY(testsupport::readFile(QDir(out).filePath(gwsim::hexText(a->mac()) + QStringLiteral(".json"))) !=
                testsupport::readFile(QDir(out).filePath(gwsim::hexText(b->mac()) + QStringLiteral(".json"))));
    }

    void restoreRefusesMalformed_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("dryRun");
        QTest::addColumn<QString>("reason");
        // A valid backup of one port, from which the faulty ones are made: 64 DMX entries and two
        // Zel lists of 64.
        const QByteArray valid = BackupData::encodeFile({BackupData{1, {}, QList<int>(64, 1), {QList<int>(64, 1), QList<int>(64, 2)}}});
        // The file is an array of strings, each holding the JSON text of a port, so it is parsed
        // twice: first the array, then its element. Here the port goes back in as an object
        // instead of a string.
        Json objects = Json::array({Json::parse(Json::parse(valid.toStdString())[0].get<std::string>())});
        Json shortDmx = Json::parse(Json::parse(valid.toStdString())[0].get<std::string>());
        // Takes one of the 64 entries out, which leaves 63.
        shortDmx["dmxPatch"].erase(0);
        Json noZel = Json::parse(Json::parse(valid.toStdString())[0].get<std::string>());
        noZel.erase("zelPatch");
        // A dry run has to refuse the same files for the same reasons as a real restore.
        for (bool dry : {true, false}) {
            const char *mode = dry ? "dry run" : "for real";
            QTest::addRow("not JSON, %s", mode) << QByteArray("[\"{") << dry << "not JSON";
            QTest::addRow("objects, %s", mode) << QByteArray::fromStdString(objects.dump()) << dry << "must be a string";
            QTest::addRow("63 DMX channels, %s", mode)
                << QByteArray::fromStdString(Json::array({shortDmx.dump()}).dump()) << dry << "must have 64 entries";
            QTest::addRow("no zelPatch, %s", mode)
                << QByteArray::fromStdString(Json::array({noZel.dump()}).dump()) << dry << "\"zelPatch\"";
            // The ports are empty objects and would be refused for their fields as well, so this
            // reason shows that the number of elements is judged first.
            QTest::addRow("three ports, %s", mode) << QByteArray("[\"{}\",\"{}\",\"{}\"]") << dry << "holds 3 elements";
        }
    }
    void restoreRefusesMalformed() {
        QFETCH(QByteArray, file);
        QFETCH(bool, dryRun);
        QFETCH(QString, reason);
        auto gw = startGw(config(QStringLiteral("127.0.0.2")));
        QVERIFY(gw);
        // Kept to show below that the memory is untouched, besides the count of write frames.
        const QByteArray before = gw->eeprom();
        const QString path = dir.filePath(QStringLiteral("bad.json"));
        QVERIFY(testsupport::writeFile(path, file));
        QStringList args = {QStringLiteral("restore"), QStringLiteral("127.0.0.2"), path};
        // --yes answers the question in advance, so that what stops the real run is the file and
        // not a missing answer.
        args << (dryRun ? QStringLiteral("--dry-run") : QStringLiteral("--yes"));
        const CliResult r = cli(args);
        QVERIFY2(r.code == 1, qPrintable(describe(r)));
        QVERIFY2(r.err.contains(reason), qPrintable(describe(r)));
        QVERIFY2(r.err.contains(QStringLiteral("nothing was written")), qPrintable(describe(r)));
        QCOMPARE(r.err.count(QLatin1Char('\n')), 1);  // one line
        // A datagram sent by mistake could still be on its way; this lets the emulator receive it
        // before the writes are counted.
        QTest::qWait(50);
        QCOMPARE(eepromWrites(*gw), 0);
        QCOMPARE(gw->eeprom(), before);
    }

    void restoreDryRunSaysWhatItWouldWrite() {
        auto gw = startGw(config(QStringLiteral("127.0.0.2")));
        QVERIFY(gw);
        const QString path = dir.filePath(QStringLiteral("one-port.json"));
        // A backup of a single port with one gear at short address 7, so the plan for port 0 has
        // something to list and port 1 has nothing.
        QVERIFY(testsupport::writeFile(path, BackupData::encodeFile({BackupData{1, {ControlGear{0, 0x123456, 6, 7}}, QList<int>(64, 3),
                                                                                {QList<int>(64, 1), QList<int>(64, 2)}}})));
        const CliResult r = cli({QStringLiteral("restore"), QStringLiteral("127.0.0.2"), path, QStringLiteral("--dry-run")});
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        QVERIFY(r.out.contains(QStringLiteral("port 0): device list of 1 gear (short addresses 7)")));
        // The file holds one port, so the other is named as untouched instead of being written
        // empty.
        QVERIFY(r.out.contains(QStringLiteral("port 1): left as it is")));
        QVERIFY(r.out.contains(QStringLiteral("Nothing was written")));
        QTest::qWait(50);
        // No datagram at all, not merely no write: what the dry run says comes from the file.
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
        // The command's file must match what the export code writes byte for byte, so the two can
        // be exchanged.
        QCOMPARE(testsupport::readFile(path), exportedBy(QStringLiteral("127.0.0.2")));

        // Asked and declined: nothing is written.
        const CliResult declined = cli({QStringLiteral("restore"), QStringLiteral("127.0.0.3"), path}, QStringLiteral("n\n"));
        // Saying no ends with exit code 1, so a script does not take it for a finished restore.
        QVERIFY2(declined.code == 1, qPrintable(describe(declined)));
        QVERIFY(declined.err.contains(QStringLiteral("[y/N]")));
        QCOMPARE(eepromWrites(*target), 0);

        const CliResult r = cli({QStringLiteral("restore"), QStringLiteral("127.0.0.3"), path}, QStringLiteral("y\n"));
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        // Compares the memory of the two gateways table by table, independent of the backup code
        // that carried the data.
        for (const Table &t : kTables)
            QCOMPARE(target->eeprom(t.address, t.length), source->eeprom(t.address, t.length));
        // Shows that the tables now differ from the factory ones, so the equality above was not
        // there from the start.
        QVERIFY(target->eeprom(15616, 1000) != gwsim::GwSim::factoryEeprom().mid(15616, 1000));
    }

    // A complete restore restarts the gateway, as the window's import does, so that it takes the
    // new tables into use; with --no-restart it says they act after the next restart.
    void restoreRestartsTheGateway_data() {
        QTest::addColumn<bool>("noRestart");
        QTest::newRow("restart") << false;
        QTest::newRow("--no-restart") << true;
    }
    void restoreRestartsTheGateway() {
        QFETCH(bool, noRestart);
        auto gw = startGw(config(QStringLiteral("127.0.0.2")));
        QVERIFY(gw);
        gw->setEeprom(distinctEeprom(11));
        const QString path = dir.filePath(QStringLiteral("restart.json"));
        QVERIFY(testsupport::writeFile(path, exportedBy(QStringLiteral("127.0.0.2"))));
        // Back to the factory tables, so the restore has something to change and its result can be
        // told from the state before.
        gw->setEeprom(gwsim::GwSim::factoryEeprom());
        // Drops what was recorded while the file was made, so the loop below sees frames of the
        // restore alone.
        gw->clearRecords();
        QStringList args{QStringLiteral("restore"), QStringLiteral("127.0.0.2"), path, QStringLiteral("--yes")};
        if (noRestart)
            args << QStringLiteral("--no-restart");
        const CliResult r = cli(args);
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        QCOMPARE(gw->eeprom(15616, 1000), distinctEeprom(11).mid(15616, 1000));
        const QByteArray restart = Kest::toBytes(KestUdpBase::restartFrame());
        // Checks the frame that is searched for, so that a count of 0 below cannot come from
        // looking for something else.
        QCOMPARE(restart.left(2), QByteArray("\xC0\x03", 2));
        int restarts = 0;
        bool afterWrites = true;
        // A write that arrives after a restart clears the flag, since its table would not be in
        // use yet. Without a restart the count stays 0 and the flag stays true.
        for (const auto &received : gw->received()) {
            if (received.bytes == restart)
                ++restarts;
            else if (restarts > 0 && received.bytes.startsWith(QByteArray("\xC3\x20", 2)))
                afterWrites = false;
        }
        QCOMPARE(restarts, noRestart ? 0 : 1);
        QVERIFY(afterWrites);
        // The note has to appear exactly when no restart was sent.
        QCOMPARE(r.err.contains(QStringLiteral("The gateway was not restarted: the new tables act after its next restart.")),
                 noRestart);
    }

    // A gateway answering only handshakes of type 17 is reached with the type the site database
    // stores for it, or with --handshake, which wins over the stored type; otherwise the command
    // fails and says which type it sent.
    void handshakeTypeOfTheGateway_data() {
        QTest::addColumn<int>("stored");  // 0: not in the site database
        QTest::addColumn<QStringList>("option");
        QTest::addColumn<int>("sent");
        QTest::addColumn<bool>("reached");
        QTest::newRow("stored with 17") << 17 << QStringList() << 17 << true;
        QTest::newRow("--handshake 17, not stored") << 0 << QStringList{"--handshake", "17"} << 17 << true;
        QTest::newRow("--handshake 17 over a stored 16") << 16 << QStringList{"--handshake", "17"} << 17 << true;
        QTest::newRow("--handshake 16 over a stored 17") << 17 << QStringList{"--handshake", "16"} << 16 << false;
        QTest::newRow("not stored") << 0 << QStringList() << 16 << false;
        QTest::newRow("stored with 16") << 16 << QStringList() << 16 << false;
    }
    void handshakeTypeOfTheGateway() {
        QFETCH(int, stored);
        QFETCH(QStringList, option);
        QFETCH(int, sent);
        QFETCH(bool, reached);
        gwsim::GwSim::Config c = config(QStringLiteral("127.0.0.2"), 12, QStringLiteral("Hall"));
        // This emulator answers handshakes of type 17 and leaves type 16 unanswered.
        c.handshakeType = 17;
        auto gw = startGw(c);
        QVERIFY(gw);
        const DaliAppProfile::Scope profile;
        QList<DaliGwInfo> before;
        {
            // The database handle lives in this block alone, so the test does not hold it while
            // the command runs and opens the database itself.
            SiteDb db;
            db.open();
            // Remembers the stored gateways, to put them back after the command.
            before = DaliGwsStorage::read(db);
            DaliGwInfo entry;
            entry.uuid = QStringLiteral("uuid-hall");
            entry.name = QStringLiteral("Hall");
            entry.ip = QStringLiteral("127.0.0.2");
            entry.mac = gwsim::hexText(gw->mac());
            entry.type = 12;
            entry.handshakeType = stored;
            QList<DaliGwInfo> list;
            // With 0 the list stays empty, and replacing the table by an empty list makes sure
            // that no entry of an earlier row is found.
            if (stored != 0)
                list << entry;
            db.write([&] { DaliGwsStorage::replaceAll(db, list); });
        }
        const QString path = dir.filePath(QStringLiteral("handshake.json"));
        // An earlier row may have written this file, and the rows that fail check that there is
        // none.
        QFile::remove(path);
        const CliResult r = cli(QStringList{QStringLiteral("backup"), QStringLiteral("127.0.0.2"), path} + option);
        {
            // Put back before the checks, because a failed check leaves the function at once and
            // would skip it.
            SiteDb db;
            db.open();
            db.write([&] { DaliGwsStorage::replaceAll(db, before); });
        }
        QList<int> types;
        // A handshake is picked out by its length of 8 and its first byte; the second byte is the
        // type.
        for (const auto &received : gw->received())
            if (received.bytes.size() == 8 && quint8(received.bytes.at(0)) == 0xC0)
                types << quint8(received.bytes.at(1));
        // Without this, two empty lists would count as equal in the next line.
        QVERIFY(!types.isEmpty());
        // All handshakes, repeats included, must have the expected type. A second try with the
        // other type would show as a mixed list.
        QCOMPARE(types, QList<int>(types.size(), sent));
        if (reached) {
            QVERIFY2(r.code == 0, qPrintable(describe(r)));
            QCOMPARE(testsupport::readFile(path), exportedBy(QStringLiteral("127.0.0.2")));
        } else {
            QCOMPARE(r.code, 1);
            QVERIFY(!QFile::exists(path));
            // The reason names the type that was sent and the option that sends the other one, so
            // the user can act on it.
            QVERIFY2(r.err.contains(QStringLiteral("the gateway at 127.0.0.2 does not answer (request: handshake); the handshake "
                                                   "was of type 16, --handshake 17 sends the other")),
                     qPrintable(describe(r)));
        }
    }

    void progressLineOnTerminal() {
        auto gw = startGw(config(QStringLiteral("127.0.0.2")));
        QVERIFY(gw);
        const QString path = dir.filePath(QStringLiteral("terminal.json"));
        // The last argument makes the command treat its stderr as a terminal; the empty one before
        // it is its input.
        const CliResult r = cli({QStringLiteral("backup"), QStringLiteral("127.0.0.2"), path}, {}, true);
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        // One line that rewrites itself, closed before the program ends; the result stays on stdout.
        QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
        QVERIFY(r.err.endsWith(QLatin1Char('\n')));
        // Each update goes back to the start of the line and erases it. At least two of them show
        // that the line was really rewritten.
        QVERIFY(r.err.count(QStringLiteral("\r\x1b[K")) >= 2);
        // The result is one line of three fields parted by tabs: address, MAC and file.
        QCOMPARE(r.out, QStringLiteral("127.0.0.2\t%1\t%2\n").arg(gwsim::hexText(gw->mac()), path));
    }

    void searchFailuresReadAsText_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // The key has underscores for spaces, but the sentence shown is a wording of its own, so
        // replacing the underscores would not be enough.
        QTest::newRow("search key")
            << "Unable_to_search_correctly!_Please_use_wired_connection_if_WIFI_connection_is_currently_applied!"
            << "Unable to search correctly! If you are connected over Wi-Fi, please use a wired connection.";
        QTest::newRow("all addresses used") << "shortAddress is over 63!" << "All 64 short addresses are already in use!";
        // A text that is no known key passes through unchanged, so a reason from the system is not
        // lost.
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
        // The key itself holds no number: the 3 travels as the error's argument and is put into
        // the sentence here.
        QCOMPARE(ZelCli::failureText(left),
                 QStringLiteral("3 control gear received a short address, but control gear without a short address "
                                "are still on this line. Please search again; if you are connected over Wi-Fi, please "
                                "use a wired connection."));
        // An exception of another type gives its own text.
        QCOMPARE(ZelCli::failureText(std::runtime_error("plain")), QStringLiteral("plain"));
    }

    void searchAddressesFourGear() {
        // The search's own scale (see the search tests): long pauses shrink, the emulator's
        // send-twice window stays wide.
        Kest::setTimeScale(0.1);
        auto c = config(QStringLiteral("127.0.0.2"));
        c.timeScale = 0.5;
        c.listenBroadcast = false;
        // Four 24-bit random addresses that differ in their first byte, spread over the range the
        // search has to divide.
        for (quint32 addr : {0x0A0000u, 0x3F1234u, 0x800001u, 0xC0FFEEu})
            c.dali.gear[0] << linktest::gearByRandom(addr);
        auto gw = startGw(c);
        QVERIFY(gw);

        // An empty line counts as no, so pressing Enter by accident does not re-address a line.
        const CliResult declined = cli({QStringLiteral("search"), QStringLiteral("127.0.0.2"), QStringLiteral("--port"),
                                        QStringLiteral("0")}, QStringLiteral("\n"));
        QVERIFY2(declined.code == 1, qPrintable(describe(declined)));
        // Nothing may have reached the DALI line, since a search takes the old short addresses
        // away from the gear.
        QVERIFY(gw->dali().line(0).record().isEmpty());

        const CliResult r = cli({QStringLiteral("search"), QStringLiteral("127.0.0.2"), QStringLiteral("--port"),
                                 QStringLiteral("0"), QStringLiteral("--yes")});
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        // Read from the gateway's own memory, so this checks what was stored and not what was
        // printed.
        const QList<ControlGear> stored =
            DaliGwFlashUtils::controlGearListFromBytes(Kest::fromBytes(gw->eeprom(15616, 1000)));
        QCOMPARE(stored.size(), 4);
        QSet<int> shortAddresses;
        // Which gear gets which short address is left open. Each one is looked up in the stored
        // list by its short address, then the random addresses must agree.
        for (int i = 0; i < 4; ++i) {
            const gwsim::DaliGear &g = gw->dali().gear(0, i);
            QVERIFY(g.shortAddress >= 0 && g.shortAddress < 4);
            shortAddresses << g.shortAddress;
            const auto it = std::find_if(stored.cbegin(), stored.cend(), [&](const ControlGear &s) {
                return s.shortAddr == g.shortAddress;
            });
            // Has to stand before the iterator is used: without a match it points past the end.
            QVERIFY(it != stored.cend());
            QCOMPARE(quint32(it->addrHML), g.randomAddress);
            // The row on stdout begins with port, short address and random address, parted by
            // tabs.
            QVERIFY2(r.out.contains(QStringLiteral("0\t%1\t%2\t").arg(g.shortAddress).arg(KestUdpDali::getAddrHMLString(g.randomAddress))),
                     qPrintable(describe(r)));
        }
        // Four different values in the set: no two gear share a short address.
        QCOMPARE(shortAddresses.size(), 4);
        QVERIFY(r.err.contains(QStringLiteral("Found control gear 4:")));  // plain progress lines off a terminal
        // Not asked for a log: no log file anywhere under the home folder (Documents included).
        QCOMPARE(searchLogsUnder(home.path()), QStringList());
    }

    // An expansion as JSON: the kept gear first (found false), then the one it addressed; the
    // search's log files go where --log says.
    void searchJsonAndLogWhereAsked() {
        Kest::setTimeScale(0.1);
        auto c = config(QStringLiteral("127.0.0.2"));
        c.timeScale = 0.5;
        c.listenBroadcast = false;
        // The first two gear hold short addresses 0 and 1 already, and the third has none, so the
        // expansion has one gear to address.
        c.dali.gear[0] << linktest::gearByRandom(0x0A0000, {6}, 0) << linktest::gearByRandom(0x3F1234, {8}, 1)
                       << linktest::gearByRandom(0x800001, {6});
        auto gw = startGw(c);
        QVERIFY(gw);
        // The list in the gateway must describe the two addressed gear, as an expansion keeps what
        // it finds listed there.
        const QList<ControlGear> kept{ControlGear{0, 0x0A0000, 6, 0}, ControlGear{0, 0x3F1234, 8, 1}};
        storeDeviceList(*gw, 0, kept);
        const QString logs = dir.filePath(QStringLiteral("search-logs"));
        const CliResult r = cli({QStringLiteral("search"), QStringLiteral("127.0.0.2"), QStringLiteral("--port"),
                                 QStringLiteral("0"), QStringLiteral("--expansion"), QStringLiteral("--json"),
                                 QStringLiteral("--log"), logs});
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        const QList<Json> lines = jsonLines(r.out);
        // Two kept gear and one new.
        QCOMPARE(lines.size(), 3);
        QStringList keys;
        for (auto it = lines[0].begin(); it != lines[0].end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys, (QStringList{"port", "shortAddress", "randomAddress", "deviceType", "found"}));
        // The kept gear come out as listed: false says that this search did not find them itself.
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(lines[i]["shortAddress"].get<int>(), kept[i].shortAddr);
            QCOMPARE(str(lines[i]["randomAddress"]), KestUdpDali::getAddrHMLString(kept[i].addrHML));
            QCOMPARE(lines[i]["deviceType"].get<int>(), kept[i].devType);
            QCOMPARE(lines[i]["found"].get<bool>(), false);
        }
        const gwsim::DaliGear &added = gw->dali().gear(0, 2);
        // 0 and 1 are taken, so the new gear must get a higher address.
        QVERIFY(added.shortAddress >= 2);
        QCOMPARE(lines[2]["port"].get<int>(), 0);
        QCOMPARE(lines[2]["shortAddress"].get<int>(), added.shortAddress);
        QCOMPARE(str(lines[2]["randomAddress"]), KestUdpDali::getAddrHMLString(added.randomAddress));
        QCOMPARE(lines[2]["found"].get<bool>(), true);
        // The stored list must hold the kept gear and the new one; storing the new one alone would
        // lose the first two.
        QCOMPARE(DaliGwFlashUtils::controlGearListFromBytes(Kest::fromBytes(gw->eeprom(DaliGwFlashUtils::deviceListAddress(0),
                                                                                       DaliGwFlashUtils::kDeviceListLength)))
                     .size(),
                 3);
        QCOMPARE(searchLogsUnder(logs), (QStringList{QStringLiteral("dali2-CD-log.txt"), QStringLiteral("dali2-CG-log.txt")}));
        // The other file may be empty; this one must have content.
        QVERIFY(QFileInfo(QDir(logs).filePath(QStringLiteral("dali2-CG-log.txt"))).size() > 0);
        // With a folder given, nothing may be left in the home folder besides.
        QCOMPARE(searchLogsUnder(home.path()), QStringList());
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
            // The first write comes once the gear have been addressed, so the fault hits the
            // storing and not the search.
            if (rec.bytes.startsWith(QByteArray("\xC3\x20", 2)))
                gw->setSilent(true);
        });
        const CliResult r = cli({QStringLiteral("search"), QStringLiteral("127.0.0.2"), QStringLiteral("--port"),
                                 QStringLiteral("1"), QStringLiteral("--yes")});
        QVERIFY2(r.code == 1, qPrintable(describe(r)));
        // The last line of stderr has to hold the reason, as progress lines come before it.
        QVERIFY2(r.err.trimmed().section(QLatin1Char('\n'), -1).contains(QStringLiteral("could not be stored")),
                 qPrintable(describe(r)));
        // The gear already carry new short addresses that are stored nowhere, so the command has
        // to print them in spite of the failure, or they would be lost.
        for (int i = 0; i < 2; ++i) {
            const gwsim::DaliGear &g = gw->dali().gear(1, i);
            QVERIFY(g.shortAddress >= 0);
            QVERIFY2(r.out.contains(QStringLiteral("1\t%1\t%2\t").arg(g.shortAddress).arg(KestUdpDali::getAddrHMLString(g.randomAddress))),
                     qPrintable(describe(r)));
        }
    }

    // The matrix of a line, then --set: only what differs changes, a gear that keeps its groups
    // fails the run (exit 1) and the others are still written; a bad --set sends nothing.
    void groupsMatrixAndSet() {
        auto c = config(QStringLiteral("127.0.0.2"));
        c.dali.gear[1] << linktest::gearByRandom(0x111111, {6}, 0) << linktest::gearByRandom(0x222222, {8}, 1)
                       << linktest::gearByRandom(0x333333, {6}, 2);
        // This gear answers queries but does not change its groups, like a faulty one on a real
        // line.
        c.dali.gear[1][1].ignoresGroupChanges = true;
        auto gw = startGw(c);
        QVERIFY(gw);
        // The fourth entry, at short address 7, has no gear on the line and stands for one that
        // does not answer.
        const QList<ControlGear> listed = {ControlGear{1, 0x111111, 6, 0}, ControlGear{1, 0x222222, 8, 1},
                                           ControlGear{1, 0x333333, 6, 2}, ControlGear{1, 0x444444, 6, 7}};
        storeDeviceList(*gw, 1, listed);
        // Bit n stands for group n, so this gear is in groups 0 and 15, the two ends of the range.
        gw->dali().gear(1, 0).groups = (1 << 0) | (1 << 15);
        gw->dali().gear(1, 2).groups = 1 << 4;

        const CliResult matrix = cli({QStringLiteral("groups"), QStringLiteral("127.0.0.2"), QStringLiteral("--port"),
                                      QStringLiteral("1")});
        QVERIFY2(matrix.code == 0, qPrintable(describe(matrix)));
        const QStringList lines = matrix.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The header and one row for each of the four listed gear.
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines[0].startsWith(QStringLiteral("short_address\tdevice_type\t0\t1\t")));
        QCOMPARE(lines[1], QStringLiteral("0\t6\tx\t.\t.\t.\t.\t.\t.\t.\t.\t.\t.\t.\t.\t.\t.\tx"));
        QCOMPARE(lines[3], QStringLiteral("2\t6\t.\t.\t.\t.\tx\t.\t.\t.\t.\t.\t.\t.\t.\t.\t.\t."));
        // A gear that does not answer gets a question mark in all 16 columns, so it cannot be
        // taken for one without groups.
        QCOMPARE(lines[4], QStringLiteral("7\t6") + QStringLiteral("\t?").repeated(16));
        QVERIFY2(matrix.err.contains(QStringLiteral("1 of them not answering")), qPrintable(matrix.err));

        const CliResult bad = cli({QStringLiteral("groups"), QStringLiteral("127.0.0.2"), QStringLiteral("--port"),
                                   QStringLiteral("1"), QStringLiteral("--set"), QStringLiteral("0=1,16")});
        // Group 1 is valid and 16 is not: one wrong number makes the whole command line a usage
        // error.
        QCOMPARE(bad.code, 2);
        QVERIFY2(bad.err.contains(QStringLiteral("numbers 0..15")), qPrintable(bad.err));

        // Forgets the queries of the matrix, so the frames compared at the end belong to the
        // change alone.
        gw->dali().line(1).clearRecord();
        // Gear 0 goes from groups 0 and 15 to 0 and 3, gear 1 should join group 2 but will not,
        // and gear 2 leaves group 4.
        const CliResult set = cli({QStringLiteral("groups"), QStringLiteral("127.0.0.2"), QStringLiteral("--port"),
                                   QStringLiteral("1"), QStringLiteral("--set"), QStringLiteral("0=0,3"),
                                   QStringLiteral("--set"), QStringLiteral("1=2"), QStringLiteral("--set"),
                                   QStringLiteral("2=none"), QStringLiteral("--json")});
        QCOMPARE(set.code, 1);
        QVERIFY2(set.err.contains(QStringLiteral("short address 1 did not take the change: it holds no group, not "
                                                 "groups 2")),
                 qPrintable(set.err));
        const QList<Json> rows = jsonLines(set.out);
        // Rows for the gear named by --set; the silent one at short address 7 is not among them.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].dump(), std::string(R"({"port":1,"shortAddress":0,"deviceType":6,"groups":[0,3],"wanted":[0,3],"took":true})"));
        // groups is what the gear reported after the change and wanted what was asked for. They
        // differ here, so took is false.
        QCOMPARE(rows[1].dump(), std::string(R"({"port":1,"shortAddress":1,"deviceType":8,"groups":[],"wanted":[2],"took":false})"));
        QCOMPARE(rows[2]["took"].get<bool>(), true);
        QCOMPARE(int(gw->dali().gear(1, 0).groups), (1 << 0) | (1 << 3));
        QCOMPARE(int(gw->dali().gear(1, 2).groups), 0);
        // Gear 0 lost group 15 and gained 3, nothing else was sent to it.
        QList<ByteList> toGear0;
        // Picks the frames for gear 0 by their first byte. A DALI command to short address n
        // begins with 2n + 1, which is 1 for address 0.
        for (const auto &r : gw->dali().line(1).record())
            if (!r.frame.isEmpty() && quint8(r.frame[0]) == DaliCmd::shortAddressCommand(0))
                toGear0 << Kest::fromBytes(r.frame);
        // Read the groups, change them, read them again. The changes appear twice because DALI
        // gear carry out a configuration command only when it is repeated shortly after. Group 0
        // is in both sets, so no command names it.
        const QList<ByteList> expected{
            {1, DaliCmd::QueryGroups0To7}, {1, DaliCmd::QueryGroups8To15},
            {1, DaliCmd::AddToGroup0 + 3}, {1, DaliCmd::AddToGroup0 + 3},
            {1, DaliCmd::RemoveFromGroup0 + 15}, {1, DaliCmd::RemoveFromGroup0 + 15},
            {1, DaliCmd::QueryGroups0To7}, {1, DaliCmd::QueryGroups8To15}};
        QCOMPARE(toGear0, expected);
    }

    // One QUERY STATUS per listed gear; faults are data (exit 0), in words and in JSON.
    void statusOfALine() {
        auto c = config(QStringLiteral("127.0.0.2"));
        c.dali.gear[0] << linktest::gearByRandom(0x111111, {6}, 0) << linktest::gearByRandom(0x222222, {6}, 1);
        // A gear that answers but reports a failed lamp, to set beside one that does not answer at
        // all.
        c.dali.gear[0][1].lampFailure = true;
        auto gw = startGw(c);
        QVERIFY(gw);
        // The third entry is not on the line.
        const QList<ControlGear> listed = {ControlGear{0, 0x111111, 6, 0}, ControlGear{0, 0x222222, 6, 1},
                                           ControlGear{0, 0x333333, 6, 2}};
        storeDeviceList(*gw, 0, listed);
        const CliResult r = cli({QStringLiteral("status"), QStringLiteral("127.0.0.2"), QStringLiteral("--port"),
                                 QStringLiteral("0"), QStringLiteral("--json")});
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        const QList<Json> rows = jsonLines(r.out);
        QCOMPARE(rows.size(), 3);
        QStringList health;
        for (const Json &row : rows)
            health << str(row["health"]);
        QCOMPARE(health, (QStringList{"ok", "lamp_failure", "not_answering"}));
        // Keeps the two lowest bits of the DALI status: bit 0 is a failure of the control gear,
        // bit 1 of the lamp. 0x02 means the lamp alone. The other bits depend on the state of the
        // gear and are left out.
        QCOMPARE(rows[1]["statusByte"].get<int>() & 0x03, 0x02);
        // Null and not 0, since 0 is a status that a healthy gear can report.
        QVERIFY(rows[2]["statusByte"].is_null());
        QCOMPARE(str(rows[1]["randomAddress"]), QStringLiteral("22-22-22"));
        // A silent gear counts as a fault too: one lamp failure and one without answer make 2.
        QVERIFY2(r.err.contains(QStringLiteral("3 control gear, 2 with a fault.")), qPrintable(r.err));

        const CliResult text = cli({QStringLiteral("status"), QStringLiteral("127.0.0.2"), QStringLiteral("--port"), QStringLiteral("0")});
        QCOMPARE(text.code, 0);
        QVERIFY2(text.out.contains(QStringLiteral("0\t1\t22-22-22\t6\tlamp_failure\n")), qPrintable(text.out));

        // Remembered for the desktop tool's device list, with the time it was read.
        const DaliAppProfile::Scope profile;
        SiteDb db;
        db.open();
        const QString mac = gwsim::hexText(gw->mac());
        // The gear is found by the gateway's MAC, the port and its random address as a number, so
        // the entry does not depend on the short address.
        QCOMPARE(db.value(QStringLiteral("SELECT health FROM gear WHERE mac = ? AND port = 0 AND random = ?"), {mac, 0x222222}).toString(),
                 QStringLiteral("lamp_failure"));
        // The gear that did not answer gets a time as well, as no answer is also a result.
        QVERIFY(db.value(QStringLiteral("SELECT health_time FROM gear WHERE mac = ? AND random = ?"), {mac, 0x333333}).toLongLong() > 0);
    }

    // names lists the line with its names and changes them all together or not at all.
    void namesSetClearAndRefuse_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said");                 // part of stderr
        QTest::addColumn<NameMap>("names");     // by short address afterwards
        // The names that the test sets before each row. A row that is refused must leave exactly
        // these.
        const QMap<int, QString> before{{0, QStringLiteral("Hall east 1")}, {1, QStringLiteral("Stairs")}};
        QTest::newRow("list only") << QStringList() << 0 << QString() << before;
        // Spaces around the name are removed and those inside it kept. Clearing the name of gear 0
        // counts as a change, hence 2.
        QTest::newRow("set and clear") << QStringList{"--set", "1=  Hall east 2  ", "--clear", "0"} << 0
                                       << QStringLiteral("2 name(s) changed") << QMap<int, QString>{{1, QStringLiteral("Hall east 2")}};
        // The name for gear 1 is valid, yet it must not be stored when the other one is refused.
        // The code is 1, not 2, as the arguments are well formed and only the gateway's list shows
        // the mistake.
        QTest::newRow("gear not listed") << QStringList{"--set", "1=New", "--set", "9=Nowhere"} << 1
                                         << QStringLiteral("no gear with short address 9") << before;
        // U+202E is invisible and turns the direction of the text after it, so the message gives
        // its number instead of the character.
        QTest::newRow("control character") << QStringList{"--set", QStringLiteral("1=a\u202Eb")} << 2
                                           << QStringLiteral("U+202E") << before;
        // 65 characters, one more than allowed.
        QTest::newRow("too long") << QStringList{"--set", "1=" + QString(65, QLatin1Char('x'))} << 2
                                  << QStringLiteral("at most 64") << before;
        QTest::newRow("named twice") << QStringList{"--set", "1=A", "--clear", "1"} << 2
                                     << QStringLiteral("named twice") << before;
        // Nothing remains once the spaces are removed. The message points to the option that does
        // remove a name.
        QTest::newRow("empty name") << QStringList{"--set", "1=  "} << 2 << QStringLiteral("--clear 1") << before;
    }
    void namesSetClearAndRefuse() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, said);
        QFETCH(NameMap, names);
        auto c = config(QStringLiteral("127.0.0.2"));
        c.dali.gear[0] << linktest::gearByRandom(0x111111, {6}, 0) << linktest::gearByRandom(0x222222, {6}, 1);
        auto gw = startGw(c);
        QVERIFY(gw);
        storeDeviceList(*gw, 0, {ControlGear{0, 0x111111, 6, 0}, ControlGear{0, 0x222222, 6, 1}});
        const QStringList target{QStringLiteral("names"), QStringLiteral("127.0.0.2"), QStringLiteral("--port"), QStringLiteral("0")};
        // Gives the names to start from, so that the refused rows have something they could
        // damage.
        const CliResult first = cli(target + QStringList{"--set", "0=Hall east 1", "--set", "1=Stairs"});
        QVERIFY2(first.code == 0, qPrintable(describe(first)));

        const CliResult r = cli(target + args + QStringList{QStringLiteral("--json")});
        QVERIFY2(r.code == code, qPrintable(describe(r)));
        if (!said.isEmpty()) QVERIFY2(r.err.contains(said), qPrintable(r.err));
        // A second call without changes shows what was stored, independent of what the first one
        // printed.
        const CliResult listed = cli(target + QStringList{QStringLiteral("--json")});
        QVERIFY2(listed.code == 0, qPrintable(describe(listed)));
        QMap<int, QString> shown;
        // A gear without a name has null there and is left out of the map, as it is in the
        // expected one.
        for (const Json &row : jsonLines(listed.out))
            if (!row["name"].is_null()) shown.insert(row["shortAddress"].get<int>(), str(row["name"]));
        QCOMPARE(shown, names);
        const DaliAppProfile::Scope profile;
        SiteDb db;
        db.open();
        // The same names must be found in the database under the gateway's MAC and port 0.
        QCOMPARE(DaliGearLabels(db).byShortAddr(gwsim::hexText(gw->mac()), 0), names);
        // The database outlives the row, so the names are removed for the next one.
        db.exec(QStringLiteral("DELETE FROM names"));
    }

    void reportOfThreeGear() {
        auto c = config(QStringLiteral("127.0.0.2"), 12, QStringLiteral("Atrium Level 2"));
        c.dali.gear[0] << linktest::gearByRandom(0x111111, {6}, 0) << linktest::gearByRandom(0x222222, {8}, 1);
        // Mirek is one million divided by kelvin, so the coolest light has the smaller number: 160
        // is 6250 K and 400 is 2500 K.
        c.dali.gear[0][1].physicalCoolest = 160;
        c.dali.gear[0][1].physicalWarmest = 400;
        auto gw = startGw(c);
        QVERIFY(gw);
        // The device list names a third gear that is not on the bus.
        const QList<ControlGear> listed = {ControlGear{0, 0x111111, 6, 0}, ControlGear{0, 0x222222, 8, 1},
                                           ControlGear{0, 0x333333, 6, 2}};
        storeDeviceList(*gw, 0, listed);
        // Different values in the fields, so that two columns in the wrong order would show.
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
        // Level 0 in a scene is a value of its own and must be printed as 0, not left empty.
        plain.sceneLevel[15] = 0;
        gwsim::DaliGear &colour = gw->dali().gear(0, 1);
        colour.colourTemperature = 250;
        colour.sceneLevel[3] = 77;
        // Leads to a health of its own in the report while the gear still answers.
        colour.resetState = true;

        const QString csvPath = dir.filePath(QStringLiteral("report.csv"));
        const QString pdfPath = dir.filePath(QStringLiteral("report.pdf"));
        const CliResult r = cli({QStringLiteral("report"), QStringLiteral("127.0.0.2"), QStringLiteral("--port"),
                                 QStringLiteral("0"), QStringLiteral("--csv"), csvPath, QStringLiteral("--pdf"), pdfPath});
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        QVERIFY(r.err.contains(QStringLiteral("1 of them not answering")));

        // Splitting at commas below works because no value in this report contains one: the groups
        // are parted by spaces.
        const QStringList rows = QString::fromUtf8(testsupport::readFile(csvPath)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 4);
        const QStringList header = rows[0].split(QLatin1Char(','));
        QCOMPARE(header, DaliGwReport::csvHeader());
        // Finds a column by its name, so the checks do not depend on the order of the columns. A
        // name that is not in the header reads as an empty field, so the spelling matters where an
        // empty one is expected.
        const auto field = [&](int row, const char *name) {
            return rows[row].split(QLatin1Char(',')).value(header.indexOf(QLatin1String(name)));
        };
        // Compares with the emulator's present values, not with the numbers set above, so the
        // gear's defaults are covered too. Gear i is in row i + 1, below the header.
        for (int i = 0; i < 2; ++i) {
            const gwsim::DaliGear &g = gw->dali().gear(0, i);
            const int row = i + 1;
            QCOMPARE(field(row, "short_address"), QString::number(g.shortAddress));
            QCOMPARE(field(row, "random_address"), KestUdpDali::getAddrHMLString(g.randomAddress));
            // This column tells whether the gear answered, and health what it reported: the second
            // gear is ok here and reset_state there.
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
        // A gear of type 6 has no colour temperature, so the field stays empty instead of showing
        // 0.
        QCOMPARE(field(1, "colour_temperature_mirek"), QString());
        QCOMPARE(field(2, "device_type"), QStringLiteral("8"));
        QCOMPARE(field(2, "colour_temperature_mirek"), QStringLiteral("250"));
        QCOMPARE(field(2, "physical_coolest_mirek"), QStringLiteral("160"));
        QCOMPARE(field(2, "physical_warmest_mirek"), QStringLiteral("400"));
        // What the device list knows about the silent gear is still printed; the values that only
        // the gear could give stay empty.
        QCOMPARE(field(3, "short_address"), QStringLiteral("2"));
        QCOMPARE(field(3, "random_address"), QStringLiteral("33-33-33"));
        QCOMPARE(field(3, "status"), QStringLiteral("no answer"));
        QCOMPARE(field(3, "max_level"), QString());
        QCOMPARE(field(1, "health"), QStringLiteral("ok"));
        QCOMPARE(field(2, "health"), QStringLiteral("reset_state"));
        QCOMPARE(field(3, "health"), QStringLiteral("not_answering"));

        const QString text = pdfText(pdfPath, false);
        QVERIFY2(text.contains(QStringLiteral("Atrium Level 2")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("127.0.0.2")) && text.contains(gwsim::hexText(gw->mac())), qPrintable(text));
        QVERIFY2(text.contains(gw->firmwareVersion()), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("does not answer")), qPrintable(text));
        // The line may break between the two words, so any white space is accepted there.
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("reset\\s+state"))) &&
                     text.contains(QStringLiteral("1 with a fault")),
                 qPrintable(text));
        // Every short address, in its row beside the random address.
        const QString layout = pdfText(pdfPath, true);
        // The start or a space is required before the short address, so that 2 is not found inside
        // 12, and the random address must follow beside it.
        for (const ControlGear &g : listed)
            QVERIFY2(layout.contains(QRegularExpression(QStringLiteral("(^|\\s)%1\\s+%2\\s")
                                                            .arg(g.shortAddr)
                                                            .arg(KestUdpDali::getAddrHMLString(g.addrHML)))),
                     qPrintable(layout));
    }

    void badInput_data() {
        QTest::addColumn<QStringList>("args");
        // 2 stands for a command line that cannot be carried out as typed, 1 for a well-formed one
        // that failed.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("reason");
        // The folders in this path do not exist, so it can be neither written nor read.
        const QString missing = QDir(dir.path()).filePath(QStringLiteral("no/such/folder/x.json"));
        QTest::newRow("no command") << QStringList{} << 2 << "a command is missing";
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2 << "unknown command 'frobnicate'";
        QTest::newRow("unknown option") << QStringList{"discover", "--colour"} << 2 << "Unknown option 'colour'";
        QTest::newRow("backup without file") << QStringList{"backup", "127.0.0.2"} << 2 << "expected IP and FILE";
        QTest::newRow("backup bad IP") << QStringList{"backup", "127.0.0", "x.json"} << 2 << "not an IPv4 address";
        QTest::newRow("search without port") << QStringList{"search", "127.0.0.2"} << 2 << "--port is missing";
        QTest::newRow("search port 2") << QStringList{"search", "127.0.0.2", "--port", "2"} << 2 << "--port takes 0 or 1";
        QTest::newRow("report without output") << QStringList{"report", "127.0.0.2"} << 2 << "--csv FILE, --pdf FILE or --json is missing";
        QTest::newRow("report: two outputs on stdout") << QStringList{"report", "127.0.0.2", "--csv", "-", "--json"} << 2
                                                       << "only one of --csv -, --pdf - and --json may use stdout";
        QTest::newRow("backup: --json and the file on stdout") << QStringList{"backup", "127.0.0.2", "-", "--json"} << 2
                                                               << "--json and the file '-' would both go to stdout";
        // No emulator runs at this address.
        QTest::newRow("silent gateway") << QStringList{"backup", "127.0.0.9", "x.json"} << 1
                                        << "the gateway at 127.0.0.9 does not answer (request: handshake)";
        QTest::newRow("unwritable file") << QStringList{"backup", "127.0.0.2", missing} << 1 << "does not exist";
        QTest::newRow("unreadable backup") << QStringList{"restore", "127.0.0.2", missing, "--dry-run"} << 1 << "Cannot read";
        // 30,000 levels overflowed the stack of the reader.
        const QString deep = dir.filePath(QStringLiteral("deep.json"));
        // Written while the rows are being set up; the file stays in the shared folder until its
        // row runs.
        QFile deepFile(deep);
        if (deepFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            deepFile.write(testsupport::deepJson(30000));
        deepFile.close();
        QTest::newRow("backup nested 30,000 deep") << QStringList{"restore", "127.0.0.2", deep, "--dry-run"} << 1
                                                   << "nested deeper than 16 levels";
        // The body of the test starts a type 13 gateway at this address.
        QTest::newRow("unsupported type") << QStringList{"report", "127.0.0.3", "--csv", "r.csv"} << 1 << "type 13";
        QTest::newRow("monitor without IP") << QStringList{"monitor"} << 2 << "IP address is missing";
        // The neighbours of 16 and 17, words and an empty text. 0x11 would be 17 in hex but is
        // refused, as the number has to be decimal.
        for (const char *type : {"15", "18", "0x11", "sixteen", ""})
            QTest::addRow("status --handshake '%s'", type) << QStringList{"status", "127.0.0.2", "--handshake", type} << 2
                                                           << "--handshake takes 16 or 17";
        // Several of these command lines lack something else too, such as a file or --port. The
        // expected reason shows that the type is judged before that.
        for (const char *command : {"backup", "restore", "search", "report", "monitor", "groups", "names"})
            QTest::addRow("%s --handshake 18", command) << QStringList{command, "127.0.0.2", "--handshake", "18"} << 2
                                                        << "--handshake takes 16 or 17";
        // 31536000 is 365 days of 86400 seconds, and 31536001 is just above it. nan is neither
        // below nor above a limit, so two simple comparisons with the limits would let it pass.
        for (const char *seconds : {"0", "-1", "nan", "inf", "-inf", "1e308", "31536001", "ten"})
            QTest::addRow("monitor --seconds %s", seconds) << QStringList{"monitor", "127.0.0.2", "--seconds", seconds} << 2
                                                          << "--seconds needs a number above 0 and at most 31536000";
    }
    void badInput() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, reason);
        auto gw = startGw(config(QStringLiteral("127.0.0.2")));
        auto other = startGw(config(QStringLiteral("127.0.0.3"), 13));
        QVERIFY(gw && other);
        // Relative names such as x.json then lead into the test folder, where the last check looks
        // for them.
        QDir::setCurrent(dir.path());
        const CliResult r = cli(args);
        QVERIFY2(r.code == code, qPrintable(describe(r)));
        // Progress lines may come first; the reason is the last line, or the one before the hint
        // of a usage error.
        QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // A usage error ends with a line that points to the help. It is checked and taken off
        // here, so that the reason is the last line in both cases.
        if (code == 2) {
            QVERIFY2(!lines.isEmpty() && lines.takeLast().startsWith(QStringLiteral("Try '")), qPrintable(describe(r)));
        }
        QVERIFY2(!lines.isEmpty() && lines.last().contains(reason), qPrintable(describe(r)));
        // Nothing on stdout, so that a program reading it does not take an error for a result.
        QVERIFY(r.out.isEmpty());
        QTest::qWait(20);
        QCOMPARE(eepromWrites(*gw), 0);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x.json"))));
    }

    // A broadcast, network, multicast or unspecified target is refused before anything is sent,
    // though two gateways would answer it.
    void targetsRefused_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        const QString file = QStringLiteral("good.json");
        const QString bcast = QStringLiteral("255.255.255.255");
        // The commands that write are given --yes, so a missing answer cannot be what stops them.
        QTest::newRow("restore, broadcast") << QStringList{"restore", bcast, file, "--yes"} << "is the broadcast address";
        QTest::newRow("search, broadcast") << QStringList{"search", bcast, "--port", "0", "--yes"} << "is the broadcast address";
        QTest::newRow("backup, broadcast") << QStringList{"backup", bcast, "b.json"} << "is the broadcast address";
        QTest::newRow("report, broadcast") << QStringList{"report", bcast, "--json"} << "is the broadcast address";
        QTest::newRow("monitor, broadcast") << QStringList{"monitor", bcast, "--seconds", "1"} << "is the broadcast address";
        QTest::newRow("restore, this card's subnet broadcast") << QStringList{"restore", "10.213.0.255", file, "--yes"}
                                                               << "broadcast address of its subnet";
        QTest::newRow("restore, loopback subnet broadcast") << QStringList{"restore", "127.255.255.255", file, "--yes"}
                                                           << "broadcast address of its subnet";
        QTest::newRow("search, network address") << QStringList{"search", "10.213.0.0", "--port", "0", "--yes"}
                                                 << "network address of its subnet";
        QTest::newRow("backup, 0.0.0.0") << QStringList{"backup", "0.0.0.0", "b.json"} << "is no host's address";
        QTest::newRow("restore, multicast") << QStringList{"restore", "224.0.0.1", file, "--yes"} << "multicast";
        QTest::newRow("report, multicast") << QStringList{"report", "239.255.255.250", "--json"} << "multicast";
    }
    void targetsRefused() {
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        auto a = startGw(config(QStringLiteral("127.0.0.2")));
        auto b = startGw(config(QStringLiteral("127.0.0.3")));
        QVERIFY(a && b);
        QDir::setCurrent(dir.path());
        // A valid backup, so that the address is the one thing left to refuse.
        QVERIFY(testsupport::writeFile(dir.filePath(QStringLiteral("good.json")), exportedBy(QStringLiteral("127.0.0.2"))));
        // Making that file sent requests to the first gateway. They are forgotten, or the check
        // for silence below would count them.
        a->clearRecords();
        QFile::remove(dir.filePath(QStringLiteral("b.json")));
        const CliResult r = cli(args);
        QVERIFY2(r.code == 2, qPrintable(describe(r)));
        // The first line of stderr holds the reason; the hint for usage errors follows it.
        QVERIFY2(r.err.section(QLatin1Char('\n'), 0, 0).contains(reason), qPrintable(describe(r)));
        QVERIFY(r.out.isEmpty());
        // Gives a datagram sent by mistake the time to arrive.
        QTest::qWait(50);
        QVERIFY(a->received().isEmpty());
        QVERIFY(b->received().isEmpty());
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("b.json"))));
    }

    // A gateway that answers from another address is not trusted: the command stops and says who
    // answered instead.
    void answerFromAnotherAddressRefused() {
        auto c = config(QStringLiteral("127.0.0.2"));
        c.faults.wrongSenderIp = QStringLiteral("127.0.0.9");
        auto gw = startGw(c);
        QVERIFY(gw);
        const QString path = dir.filePath(QStringLiteral("spoofed.json"));
        const CliResult r = cli({QStringLiteral("backup"), QStringLiteral("127.0.0.2"), path});
        QVERIFY2(r.code == 1, qPrintable(describe(r)));
        QVERIFY2(r.err.contains(QStringLiteral("the gateway at 127.0.0.2 does not answer (request: handshake); 127.0.0.9 "
                                               "answered in its place")),
                 qPrintable(describe(r)));
        QVERIFY(!QFile::exists(path));
        QVERIFY(!gw->sent().isEmpty());  // it did answer, from the wrong address
    }

    // Two hosts answer one unicast address (an address in use twice, or a broadcast address of a
    // subnet this computer does not know): nothing more is sent, nothing written.
    void twoHostsAnsweringAreRefused() {
        // Answers frames of 8 bytes that begin with the gateway code, as handshakes do, and stays
        // silent for everything else.
        const linktest::RawPeer::Responder both = [](int, const QByteArray &request) -> QList<linktest::RawPeer::Answer> {
            if (request.size() != 8 || quint8(request[0]) != GwFrame::Gateway)
                return {};
            // 16 zero bytes, of which the first, the handshake code and the end mark are filled
            // in.
            QByteArray answer(16, 0);
            answer[0] = char(GwFrame::Gateway);
            answer[6] = char(zel::build::handshakeCode);
            answer[7] = char(GwFrame::End);
            // Two answers to one request: the second, marked true, is the one from the other
            // address given to the peer below.
            return {{answer}, {answer, true}};
        };
        linktest::RawPeer peer(QStringLiteral("127.0.0.4"), both, QStringLiteral("127.0.0.5"));
        const QString path = dir.filePath(QStringLiteral("two-hosts.json"));
        // A valid file, so the restore would go on to write if the second host were overlooked.
        QVERIFY(testsupport::writeFile(path, BackupData::encodeFile({BackupData{1, {}, QList<int>(64, 1), {QList<int>(64, 1), QList<int>(64, 2)}}})));
        const CliResult r = cli({QStringLiteral("restore"), QStringLiteral("127.0.0.4"), path, QStringLiteral("--yes")});
        QVERIFY2(r.code == 1, qPrintable(describe(r)));
        QVERIFY2(r.err.contains(QStringLiteral("more than one host answers 127.0.0.4 (127.0.0.4, 127.0.0.5): it is not "
                                               "the address of one gateway")),
                 qPrintable(describe(r)));
        QVERIFY(r.out.isEmpty());
        QTest::qWait(20);
        // Without a request the loop below would have nothing to check and would pass.
        QVERIFY(!peer.requests().isEmpty());
        for (const QByteArray &request : peer.requests())
            QCOMPARE(quint8(request.at(1)), quint8(GwFrame::HandshakeDefault));  // handshakes only
    }

#ifdef Q_OS_UNIX
    // Files that are no small regular file are refused at once, with the reason; nothing reaches
    // the gateway and nothing is written.
    void filesRefused_data() {
        QTest::addColumn<QString>("command");
        // fifo, pipe and huge are made by the test itself. A kind that begins with a slash is the
        // path of a system device and is used as it stands.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("restore from a FIFO") << "restore" << "fifo" << "not a regular file";
        QTest::newRow("restore from a device") << "restore" << "/dev/zero" << "not a regular file";
        QTest::newRow("restore from a stream") << "restore" << "pipe" << "not a regular file";
        // 100 x 1024 x 1024 = 104857600 bytes against a limit of 1024 x 1024 = 1048576.
        QTest::newRow("restore from 100 MB") << "restore" << "huge" << "104857600 bytes, more than the 1048576";
        QTest::newRow("backup into a FIFO") << "backup" << "fifo" << "not a regular file";
        QTest::newRow("backup onto a device") << "backup" << "/dev/null" << "not a regular file";
        QTest::newRow("report into a FIFO") << "report" << "fifo" << "not a regular file";
    }
    void filesRefused() {
        QFETCH(QString, command);
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        auto gw = startGw(config(QStringLiteral("127.0.0.2")));
        QVERIFY(gw);
        // The system's own devices are only looked at, never written or removed.
        const bool systemDevice = kind.startsWith(QLatin1Char('/'));
        QString path = systemDevice ? kind : dir.filePath(QStringLiteral("refused-") + kind);
        int pipeFds[2] = {-1, -1};
        if (systemDevice) {
            QVERIFY2(isCharDevice(path), qPrintable(path + QStringLiteral(" is no device here")));
        } else if (kind == QStringLiteral("fifo")) {
            // Nobody opens the other end, so a command that simply opened this FIFO would wait for
            // a partner. The time limit below would show it.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QStringLiteral("pipe")) {
            QCOMPARE(::pipe(pipeFds), 0);
            const QByteArray valid = BackupData::encodeFile({BackupData{1, {}, QList<int>(64, 1), {QList<int>(64, 1), QList<int>(64, 2)}}});
            // The backup has to fit into the pipe's buffer, as nothing reads from it yet and a
            // larger write would wait. The contents are valid, so the kind of file is the only
            // reason to refuse.
            QVERIFY(::write(pipeFds[1], valid.constData(), size_t(valid.size())) == valid.size());
            // Names the end held open by this process, which works because the command runs in the
            // same process.
            path = QStringLiteral("/dev/fd/%1").arg(pipeFds[0]);
        } else if (kind == QStringLiteral("huge")) {
            // A valid backup padded to 100 MB.
            QVERIFY(testsupport::writeFile(path, BackupData::encodeFile({BackupData{1, {}, QList<int>(64, 1), {QList<int>(64, 1), QList<int>(64, 2)}}})));
            QFile f(path);
            // The beginning of the file stays a valid backup; its size alone is wrong.
            QVERIFY(f.open(QIODevice::ReadWrite) && f.resize(100 * 1024 * 1024));
        }
        QStringList args{command, QStringLiteral("127.0.0.2")};
        // report takes its output file after an option, the other two commands as a plain
        // argument.
        if (command == QStringLiteral("report"))
            args << QStringLiteral("--csv");
        args << path;
        if (command == QStringLiteral("restore"))
            args << QStringLiteral("--yes");
        const CliResult r = cli(args);
        // Closed before the checks, since a failed check returns at once and would leave them
        // open.
        for (int fd : pipeFds)
            if (fd >= 0)
                ::close(fd);
        QVERIFY2(r.code == 1, qPrintable(describe(r)));
        QVERIFY2(r.err.contains(reason), qPrintable(describe(r)));
        if (command == QStringLiteral("restore"))
            QVERIFY2(r.err.contains(QStringLiteral("nothing was written")), qPrintable(describe(r)));
        // The refusal must not depend on reading the file: /dev/zero has no end, and a FIFO
        // without a partner gives nothing.
        QVERIFY2(r.ms < 1000, qPrintable(QString::number(r.ms)));
        QVERIFY(r.out.isEmpty());
        QTest::qWait(20);
        // Not even a handshake: the file is judged before the gateway is contacted.
        QVERIFY(gw->received().isEmpty());
        // The FIFO must still be one, and not have been replaced by a backup or a report.
        if (kind == QStringLiteral("fifo"))
            QVERIFY(isFifo(path));
        // What the test made is removed, because later rows use the same name and mkfifo fails
        // when it is taken.
        if (systemDevice)
            QVERIFY(isCharDevice(path));
        else
            QFile::remove(path);
    }

    // A name the system's encoding cannot carry is refused, not written under another name.
    void unrepresentableNameRefused() {
        auto gw = startGw(config(QStringLiteral("127.0.0.2")));
        QVERIFY(gw);
        // A folder for this test alone, so that the listing at the end must be empty.
        const QString sub = dir.filePath(QStringLiteral("names"));
        QVERIFY(QDir().mkpath(sub));
        QProcess p;
        p.setWorkingDirectory(sub);
        // bash puts the byte 0xFF, invalid in UTF-8, into the file name argument.
        p.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("exec \"$0\" backup 127.0.0.2 x$'\\xff'.json"),
                                         QStringLiteral(ZEL_CLI_PATH)});
        // Waits while the event loop runs, so that the emulator could take a datagram if the
        // program sent one.
        QVERIFY(testsupport::waitUntil([&p] { return p.state() == QProcess::NotRunning; }, 20000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitCode(), 2);
        // The arguments are counted after the program's name: backup is 1, the address 2 and the
        // file 3. The name itself cannot be shown, hence its number.
        QVERIFY2(err.contains(QStringLiteral("argument 3 is not valid text")), qPrintable(err));
        // Hidden and special files are listed too, so a file written under some altered name would
        // be seen.
        QCOMPARE(QDir(sub).entryList(QDir::Files | QDir::System | QDir::Hidden), QStringList());
        QVERIFY(gw->received().isEmpty());
    }
#endif

    // A gateway's name is outside text: its control characters are escaped wherever it is shown.
    void gatewayNamesEscaped() {
        auto gw = startGw(config(QStringLiteral("127.0.0.2")));
        QVERIFY(gw);
        QVERIFY(setNameFromNeighbour(*gw, kHostileName));
        // The gateway really holds the raw characters, so the escapes seen below are made by the
        // program.
        QCOMPARE(gw->name(), kHostileName);
        // Lists the control characters left in either output; the empty text means that none are.
        // Line feeds and tabs do not count, so they are checked by counting lines and fields.
        const auto clean = [](const CliResult &r) { return rawControls(r.out + r.err); };

        const CliResult table = cli({QStringLiteral("discover")});
        QVERIFY2(table.code == 0, qPrintable(describe(table)));
        QVERIFY2(table.out.contains(kHostileShown), qPrintable(table.out));
        QCOMPARE(clean(table), QString());
        QCOMPARE(table.out.count(QLatin1Char('\n')), 2);  // the header and one gateway: no forged line

        const CliResult json = cli({QStringLiteral("discover"), QStringLiteral("--json")});
        QCOMPARE(json.code, 0);
        QCOMPARE(clean(json), QString());
        // C2 85 is U+0085 in UTF-8. JSON itself would allow it unescaped, but a terminal may act
        // on it.
        QVERIFY(!json.out.toUtf8().contains("\xc2\x85"));
        // Parsing gives the original name back: the escapes in JSON keep the characters, they do
        // not replace them.
        QCOMPARE(str(jsonLines(json.out).value(0)["name"]), kHostileName);

        const CliResult asked = cli({QStringLiteral("search"), QStringLiteral("127.0.0.2"), QStringLiteral("--port"),
                                     QStringLiteral("0")}, QStringLiteral("n\n"));
        QCOMPARE(asked.code, 1);
        // The question shows the name before anything is sent to the line, so this is a place
        // where a raw name could alter what the user agrees to.
        QVERIFY2(asked.err.contains(QStringLiteral("of 127.0.0.2 (%1) will be re-addressed").arg(kHostileShown)),
                 qPrintable(describe(asked)));
        QCOMPARE(clean(asked), QString());

        const QString path = dir.filePath(QStringLiteral("hostile.json"));
        QVERIFY(testsupport::writeFile(path, exportedBy(QStringLiteral("127.0.0.2"))));
        const CliResult restore = cli({QStringLiteral("restore"), QStringLiteral("127.0.0.2"), path}, QStringLiteral("n\n"));
        QCOMPARE(restore.code, 1);
        QVERIFY2(restore.err.contains(QStringLiteral("(%1, ").arg(kHostileShown)), qPrintable(describe(restore)));
        QCOMPARE(clean(restore), QString());

        const CliResult all = cli({QStringLiteral("backup"), QStringLiteral("--all"), dir.filePath(QStringLiteral("hostile"))});
        QVERIFY2(all.code == 0, qPrintable(describe(all)));
        QVERIFY2(all.err.contains(QStringLiteral("Backing up 127.0.0.2 (%1)").arg(kHostileShown)), qPrintable(describe(all)));
        QCOMPARE(clean(all), QString());

        const CliResult monitor = cli({QStringLiteral("monitor"), QStringLiteral("127.0.0.2"), QStringLiteral("--seconds"),
                                       QStringLiteral("0.5")});
        QCOMPARE(monitor.code, 0);
        QVERIFY2(monitor.err.contains(QStringLiteral("Monitoring %1 (127.0.0.2)").arg(kHostileShown)), qPrintable(describe(monitor)));
        QVERIFY2(monitor.out.contains(kHostileShown), qPrintable(monitor.out));
        QCOMPARE(clean(monitor), QString());
        // Six fields in each line: a raw tab in the name would add one, and a raw line feed would
        // leave a line with too few.
        for (const QString &line : monitor.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QCOMPARE(line.split(QLatin1Char('\t')).size(), 6);

        const CliResult monitorJson = cli({QStringLiteral("monitor"), QStringLiteral("127.0.0.2"), QStringLiteral("--seconds"),
                                           QStringLiteral("0.5"), QStringLiteral("--json")});
        QCOMPARE(monitorJson.code, 0);
        QCOMPARE(clean(monitorJson), QString());
        bool named = false;
        // Some line, the one with the gateway information, has to hold the name in full once it is
        // parsed.
        for (const Json &j : jsonLines(monitorJson.out))
            named = named || str(j["meaning"]).contains(kHostileName);
        QVERIFY2(named, qPrintable(monitorJson.out));
    }

    // The data commands' JSON lines, and files written to stdout with "-".
    void jsonAndStdout() {
        auto c = config(QStringLiteral("127.0.0.2"), 12, QStringLiteral("Hall"));
        c.dali.gear[0] << linktest::gearByRandom(0x111111, {6}, 0) << linktest::gearByRandom(0x222222, {8}, 1);
        auto gw = startGw(c);
        QVERIFY(gw);
        // The third gear is listed but not on the line, to get a row without answers.
        storeDeviceList(*gw, 0, {ControlGear{0, 0x111111, 6, 0}, ControlGear{0, 0x222222, 8, 1}, ControlGear{0, 0x333333, 6, 2}});
        gwsim::DaliGear &plain = gw->dali().gear(0, 0);
        plain.maxLevel = 200;
        plain.groups = (1 << 3) | (1 << 12);
        plain.sceneLevel[2] = 77;
        gw->dali().gear(0, 1).colourTemperature = 250;

        // backup: the written file as one JSON line; "-" puts the file itself on stdout.
        const QString path = dir.filePath(QStringLiteral("json-backup.json"));
        const CliResult backup = cli({QStringLiteral("backup"), QStringLiteral("127.0.0.2"), path, QStringLiteral("--json")});
        QVERIFY2(backup.code == 0, qPrintable(describe(backup)));
        const QList<Json> written = jsonLines(backup.out);
        QCOMPARE(written.size(), 1);
        QCOMPARE(str(written[0]["ip"]), QStringLiteral("127.0.0.2"));
        QCOMPARE(str(written[0]["mac"]), gwsim::hexText(gw->mac()));
        QCOMPARE(str(written[0]["name"]), QStringLiteral("Hall"));
        QCOMPARE(str(written[0]["file"]), path);
        const CliResult toStdout = cli({QStringLiteral("backup"), QStringLiteral("127.0.0.2"), QStringLiteral("-")});
        QVERIFY2(toStdout.code == 0, qPrintable(describe(toStdout)));
        // Compared as bytes with the file written before, so a changed line ending or an extra
        // line feed would show.
        QCOMPARE(toStdout.outBytes, testsupport::readFile(path));
        // outBytes has what was written as a file, out the lines of text. Text on the same stream
        // would end up inside the backup.
        QVERIFY(toStdout.out.isEmpty());
        // The dash must not be taken for a file name.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("-"))));

        // report: one object per gear with the CSV's values; the CSV itself on stdout with "-".
        const CliResult report = cli({QStringLiteral("report"), QStringLiteral("127.0.0.2"), QStringLiteral("--port"),
                                      QStringLiteral("0"), QStringLiteral("--json")});
        QVERIFY2(report.code == 0, qPrintable(describe(report)));
        const QList<Json> rows = jsonLines(report.out);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0]["shortAddress"].get<int>(), 0);
        QCOMPARE(str(rows[0]["randomAddress"]), QStringLiteral("11-11-11"));
        QCOMPARE(rows[0]["answered"].get<bool>(), true);
        QCOMPARE(rows[0]["maxLevel"].get<int>(), 200);
        // The group bits come out as a list of numbers: bits 3 and 12 give 3 and 12.
        QCOMPARE(rows[0]["groups"], Json::array({3, 12}));
        QCOMPARE(rows[0]["sceneLevels"].size(), std::size_t(16));
        QCOMPARE(rows[0]["sceneLevels"][2].get<int>(), 77);
        // Null for a type 6 gear, where the CSV leaves the field empty.
        QVERIFY(rows[0]["colourTemperatureMirek"].is_null());
        QCOMPARE(rows[1]["deviceType"].get<int>(), 8);
        QCOMPARE(rows[1]["colourTemperatureMirek"].get<int>(), 250);
        QCOMPARE(rows[2]["answered"].get<bool>(), false);
        // Null says that the value is not known; a number here could be taken for a level.
        QVERIFY(rows[2]["maxLevel"].is_null());
        QCOMPARE(str(rows[0]["health"]), QStringLiteral("ok"));
        QCOMPARE(str(rows[2]["health"]), QStringLiteral("not_answering"));
        QVERIFY(rows[2]["statusByte"].is_null());
        const CliResult csv = cli({QStringLiteral("report"), QStringLiteral("127.0.0.2"), QStringLiteral("--port"),
                                   QStringLiteral("0"), QStringLiteral("--csv"), QStringLiteral("-")});
        QVERIFY2(csv.code == 0, qPrintable(describe(csv)));
        const QStringList csvRows = QString::fromUtf8(csv.outBytes).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // The header and three gear, the silent one included.
        QCOMPARE(csvRows.size(), 4);
        QCOMPARE(csvRows[0].split(QLatin1Char(',')), DaliGwReport::csvHeader());
        QVERIFY(csv.out.isEmpty());
    }

    // A restore that stops half way says which tables are written and that running it again
    // completes it; running it again does.
    void restoreThatStopsSaysWhatIsWritten() {
        auto source = startGw(config(QStringLiteral("127.0.0.3")));
        auto target = startGw(config(QStringLiteral("127.0.0.2")));
        QVERIFY(source && target);
        source->setEeprom(distinctEeprom(11));
        const QString path = dir.filePath(QStringLiteral("half.json"));
        QVERIFY(testsupport::writeFile(path, exportedBy(QStringLiteral("127.0.0.3"))));
        // Silent from the Zel patch of line 1 on: the device list (4 sections) and the DMX patch (1)
        // of line 1 are written.
        int writes = 0;
        QObject::connect(target.get(), &gwsim::GwSim::datagramReceived, target.get(),
                         [&target, &writes](const gwsim::DatagramRecord &rec) {
                             // Five writes go through, 4 + 1, and the sixth is the first of the
                             // Zel patch. It arrives but is not answered, so the program cannot
                             // know whether it took effect, which is why that table is called
                             // possibly half written.
                             if (rec.bytes.startsWith(QByteArray("\xC3\x20", 2)) && ++writes == 6)
                                 target->setSilent(true);
                         });
        const CliResult r = cli({QStringLiteral("restore"), QStringLiteral("127.0.0.2"), path, QStringLiteral("--yes")});
        QVERIFY2(r.code == 1, qPrintable(describe(r)));
        QVERIFY2(r.err.contains(QStringLiteral("the gateway at 127.0.0.2 does not answer (request: EEPROM write)")),
                 qPrintable(describe(r)));
        // Three groups that together name all six tables, so the user can see where the gateway
        // stands.
        QVERIFY2(r.err.contains(QStringLiteral("Written: DALI line 1 device list, DALI line 1 DMX patch. Possibly half "
                                               "written: DALI line 1 Zel patch. Not written: DALI line 2 device list, "
                                               "DALI line 2 DMX patch, DALI line 2 Zel patch. Running the restore "
                                               "again completes it.")),
                 qPrintable(describe(r)));
        // The name of a function inside the link means nothing to a user and must not appear in
        // the reason.
        QVERIFY(!r.err.contains(QStringLiteral("recvAutoKey")));
        // The memory has to agree with the message: the first two tables are copied, and the
        // device list of the second line is not.
        QCOMPARE(target->eeprom(15616, 1000), source->eeprom(15616, 1000));
        QCOMPARE(target->eeprom(7424, 128), source->eeprom(7424, 128));
        QVERIFY(target->eeprom(16616, 1000) != source->eeprom(16616, 1000));

        QObject::disconnect(target.get(), &gwsim::GwSim::datagramReceived, target.get(), nullptr);
        target->setSilent(false);
        // The same file once more, from the beginning. Writing a table a second time does no harm,
        // so no record of the stop is needed.
        const CliResult again = cli({QStringLiteral("restore"), QStringLiteral("127.0.0.2"), path, QStringLiteral("--yes")});
        QVERIFY2(again.code == 0, qPrintable(describe(again)));
        for (const Table &t : kTables)
            QCOMPARE(target->eeprom(t.address, t.length), source->eeprom(t.address, t.length));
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
        // Below zero, so that a first line at time 0 passes.
        qint64 last = -1;
        for (const QString &line : lines) {
            const QStringList f = line.split(QLatin1Char('\t'));
            // Time in milliseconds, direction, address, port, bytes and meaning.
            QCOMPARE(f.size(), 6);
            // Equal times are allowed; going back is not.
            QVERIFY(f[0].toLongLong() >= last);
            last = f[0].toLongLong();
            QVERIFY(f[1] == QStringLiteral("sent") || f[1] == QStringLiteral("received"));
            QCOMPARE(f[3], QStringLiteral("57277"));
            QVERIFY(!f[5].startsWith(QStringLiteral("unknown")));
            // Keeps the direction and the words before the first colon, and drops the values after
            // it, which depend on the gateway.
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
        // The monitor fails when it cannot connect, but what it sent until then has been printed.
        QCOMPARE(silent.code, 1);
        QVERIFY2(silent.err.contains(QStringLiteral("the gateway at 127.0.0.9 does not answer (request: handshake)")),
                 qPrintable(describe(silent)));
        const QStringList tries = silent.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(tries.size(), 4);  // the first send and three repetitions
        // The bytes are taken from the line itself, so they are not checked here; direction,
        // address, port and meaning are.
        for (const QString &line : tries)
            QVERIFY(line.endsWith(QStringLiteral("\tsent\t127.0.0.9\t57277\t") + line.section(QLatin1Char('\t'), 4, 4) +
                                  QStringLiteral("\tHandshake request (type 16)")));
        // The observer has to be detached after a failure too.
        QVERIFY(!KestUdpObserver::anyAttached());
    }

#ifdef Q_OS_UNIX
    // --verbose colours the link's warnings only on a terminal, and never with NO_COLOR set.
    void colourOnlyOnATerminal_data() {
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<QString>("noColor");  // empty: not set
        QTest::addColumn<bool>("coloured");
        QTest::newRow("pipe") << false << QString() << false;
        QTest::newRow("terminal") << true << QString() << true;
        QTest::newRow("terminal, NO_COLOR") << true << "1" << false;
    }
    void colourOnlyOnATerminal() {
        QFETCH(bool, terminal);
        QFETCH(QString, noColor);
        QFETCH(bool, coloured);
        auto gw = startGw(config(QStringLiteral("127.0.0.2"), 12, QStringLiteral("Hall")));
        QVERIFY(gw);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Whoever runs the tests may have this variable set, which would change the row for the
        // terminal.
        env.remove(QStringLiteral("NO_COLOR"));
        env.insert(QStringLiteral("ZEL_TIME_SCALE"), QStringLiteral("0.2"));  // discover's second of collecting
        if (!noColor.isEmpty())
            env.insert(QStringLiteral("NO_COLOR"), noColor);
        QProcess p;
        p.setProcessEnvironment(env);
        int master = -1;
        if (terminal) {
            // A pseudo terminal: the program gets one end as its stderr and the test reads the
            // other. O_NOCTTY keeps it from becoming the controlling terminal of the test.
            master = ::posix_openpt(O_RDWR | O_NOCTTY);
            QVERIFY(master >= 0);
            // Both calls are needed before the program's end of the terminal can be opened.
            QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
            ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
            p.setStandardErrorFile(QString::fromLocal8Bit(::ptsname(master)));
        }
        QByteArray err;
        // Takes what is waiting without blocking and returns true, so it can stand in the polled
        // condition below. It has to run while the program does, because a full terminal buffer
        // would hold up the program's writes.
        const auto drain = [&] {
            char buffer[4096];
            ssize_t n = 0;
            while (master >= 0 && (n = ::read(master, buffer, sizeof buffer)) > 0)
                err.append(buffer, n);
            return true;
        };
        p.start(QStringLiteral(ZEL_CLI_PATH), {QStringLiteral("discover"), QStringLiteral("--verbose")});
        QTRY_VERIFY_WITH_TIMEOUT(drain() && p.state() == QProcess::NotRunning, 20000);
        // Once more, for what was written between the last poll and the end of the program.
        drain();
        // Without a terminal, QProcess has collected stderr through its own pipe.
        if (master >= 0)
            ::close(master);
        else
            err = p.readAllStandardError();
        QCOMPARE(p.exitCode(), 0);
        // The log must be there, or a missing colour would prove nothing.
        QVERIFY2(err.contains("gwName=Hall"), err.constData());
        // Matches the sequences that set colours and text styles, which end in m. Sequences that
        // erase or move do not count.
        static const QRegularExpression colour(QStringLiteral("\x1b\\[[0-9;]*m"));
        QCOMPARE(QString::fromUtf8(err).contains(colour), coloured);
    }
#endif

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
        // One line for each gateway, the type 13 one included.
        QCOMPARE(out.count(QLatin1Char('\n')), 2);
        // The link's log contains this word for what it sends; it belongs to --verbose.
        QVERIFY2(!err.contains(QStringLiteral("Send:")), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("2 gateways answered")), qPrintable(err));

        QProcess bad;
        bad.start(QStringLiteral(ZEL_CLI_PATH), {QStringLiteral("backup"), QStringLiteral("--bogus")});
        QTRY_VERIFY_WITH_TIMEOUT(bad.state() == QProcess::NotRunning, 20000);
        // A usage error must reach the shell as the process's exit code too, not just as the
        // result of the in-process call.
        QCOMPARE(bad.exitCode(), 2);
        QVERIFY(bad.readAllStandardOutput().isEmpty());

        QProcess version;
        version.start(QStringLiteral(ZEL_CLI_PATH), {QStringLiteral("--version")});
        QTRY_VERIFY_WITH_TIMEOUT(version.state() == QProcess::NotRunning, 20000);
        QCOMPARE(version.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(version.readAllStandardOutput()).trimmed(),
                 QStringLiteral("zel2dali-cli ") + QLatin1String(zel::build::appVersion));
    }

    // The lock's name taken by a folder moves the lock to the user's private folder, where a second
    // program still finds it and is refused, naming the first; with no folder for the lock at all
    // the program refuses the port and says why.
    void portLockOutsideTheRuntimeFolder() {
        auto gw = startGw(config(QStringLiteral("127.0.0.2"), 12, QStringLiteral("Hall")));
        QVERIFY(gw);
        QTemporaryDir place;
        // Creates the runtime folder and in it a folder with the lock's own name, so the lock file
        // cannot be created there.
        QVERIFY(QDir().mkpath(place.filePath(QStringLiteral("run/zel2dali-udp-57277.lock"))));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set for the started programs alone; the environment of the test does not change.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), place.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), place.filePath(QStringLiteral("cache")));
        QProcess monitor;
        monitor.setProcessEnvironment(env);
        monitor.start(QStringLiteral(ZEL_CLI_PATH), {QStringLiteral("monitor"), QStringLiteral("127.0.0.2"),
                                                     QStringLiteral("--seconds"), QStringLiteral("3")});
        QVERIFY(monitor.waitForStarted());
        QString monitorErr;
        // Each read empties the buffer, so the pieces are added up until the sentence is complete.
        // From then on the monitor holds the port.
        QTRY_VERIFY_WITH_TIMEOUT((monitorErr += QString::fromUtf8(monitor.readAllStandardError()))
                                     .contains(QStringLiteral("Monitoring Hall (127.0.0.2)")),
                                 10000);
        QVERIFY(QFile::exists(place.filePath(QStringLiteral("cache/zel2dali-locks/zel2dali-udp-57277.lock"))));

        QProcess second;
        // The same environment, so the second program looks for the lock in the same places as the
        // first.
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(ZEL_CLI_PATH), {QStringLiteral("discover")});
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 10000);
        QCOMPARE(second.exitCode(), 1);
        // The whole of stderr is compared: one line, with the process number that tells the user
        // what to close.
        QCOMPARE(QString::fromUtf8(second.readAllStandardError()),
                 QStringLiteral("zel2dali-cli: UDP port 57277 is in use by the monitor (process %1); one program "
                                "at a time can use it\n")
                     .arg(monitor.processId()));
        // The monitor ends by itself after its 3 seconds, and its exit code shows that the second
        // program did not disturb it.
        QTRY_VERIFY_WITH_TIMEOUT(monitor.state() == QProcess::NotRunning, 10000);
        QCOMPARE(monitor.exitCode(), 0);

        // A plain file where folders are expected: nothing can be created below it, which works
        // even for a user whose rights would get past a folder's permissions.
        const QString file = place.filePath(QStringLiteral("file"));
        QVERIFY(testsupport::writeFile(file, "x"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), file);
        env.insert(QStringLiteral("TMPDIR"), file);
        env.insert(QStringLiteral("XDG_CACHE_HOME"), file + QStringLiteral("/cache"));
        QProcess refused;
        refused.setProcessEnvironment(env);
        refused.start(QStringLiteral(ZEL_CLI_PATH), {QStringLiteral("discover")});
        QTRY_VERIFY_WITH_TIMEOUT(refused.state() == QProcess::NotRunning, 10000);
        QCOMPARE(refused.exitCode(), 1);
        // (Qt's own warning about the runtime folder comes first.)
        const QString why = QString::fromUtf8(refused.readAllStandardError()).trimmed().section(QLatin1Char('\n'), -1);
        // Only the start is compared: the reasons for the other places follow after the semicolon.
        QVERIFY2(why.startsWith(QStringLiteral("zel2dali-cli: will not use UDP port 57277 without its lock, which keeps a "
                                               "second program off it: %1/zel2dali-udp-57277.lock: Not a directory; ")
                                    .arg(file)),
                 qPrintable(why));
    }

    // One program at a time on the port: a search started while a monitor runs is refused before
    // it sends anything, naming the monitor; the monitor goes on undisturbed; once it has ended,
    // the port is free again.
    void secondProgramOnThePortIsRefused() {
        auto gw = startGw(config(QStringLiteral("127.0.0.2"), 12, QStringLiteral("Hall")));
        QVERIFY(gw);
        // A gear without a short address, so that a search which did start would have work to do
        // and leave frames on the line.
        gw->dali().line(0).addGear(gwsim::DaliGear(linktest::gearByRandom(0x123456), 0x123456));
        QProcess monitor;
        monitor.start(QStringLiteral(ZEL_CLI_PATH), {QStringLiteral("monitor"), QStringLiteral("127.0.0.2"),
                                                     QStringLiteral("--seconds"), QStringLiteral("3")});
        QVERIFY(monitor.waitForStarted());
        QString monitorErr;
        QTRY_VERIFY_WITH_TIMEOUT((monitorErr += QString::fromUtf8(monitor.readAllStandardError()))
                                     .contains(QStringLiteral("Monitoring Hall (127.0.0.2)")),
                                 10000);
        // Forgets the monitor's own connecting, so that what is recorded from here on falls into
        // the time of the search.
        gw->clearRecords();
        gw->dali().clearRecords();

        QProcess search;
        search.start(QStringLiteral(ZEL_CLI_PATH), {QStringLiteral("search"), QStringLiteral("127.0.0.2"),
                                                    QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--yes")});
        QTRY_VERIFY_WITH_TIMEOUT(search.state() == QProcess::NotRunning, 10000);
        QCOMPARE(search.exitCode(), 1);
        // Refused before it had a result to print.
        QVERIFY(search.readAllStandardOutput().isEmpty());
        const QString refusal = QString::fromUtf8(search.readAllStandardError());
        QCOMPARE(refusal, QStringLiteral("zel2dali-cli: UDP port 57277 is in use by the monitor (process %1); one program "
                                         "at a time can use it\n")
                              .arg(monitor.processId()));
        // The monitor must still be running at this point, or the port would have been free and
        // the refusal would mean nothing.
        QVERIFY(monitor.state() == QProcess::Running);
        QTest::qWait(50);
        // Only the monitor's keep-alive handshakes reached the gateway; nothing reached the line.
        for (const auto &r : gw->received())
            QVERIFY2(quint8(r.bytes.at(0)) == 0xC0, qPrintable(r.bytes.toHex()));
        // The line itself saw no frame, so no gear lost its short address.
        QVERIFY(gw->dali().line(0).record().isEmpty());

        QTRY_VERIFY_WITH_TIMEOUT(monitor.state() == QProcess::NotRunning, 10000);
        QCOMPARE(monitor.exitCode(), 0);
        // Adds what came after the last read, so the check for a lost connection covers the whole
        // run.
        monitorErr += QString::fromUtf8(monitor.readAllStandardError());
        QVERIFY2(!monitorErr.contains(QStringLiteral("lost")), qPrintable(monitorErr));
        QVERIFY(monitor.readAllStandardOutput().contains("Handshake answer"));

        QProcess again;
        // discover needs the port too, so its success shows that the monitor has given it back.
        again.start(QStringLiteral(ZEL_CLI_PATH), {QStringLiteral("discover")});
        QTRY_VERIFY_WITH_TIMEOUT(again.state() == QProcess::NotRunning, 20000);
        QCOMPARE(again.exitCode(), 0);
        // No lock file may be left once the last program has ended.
        QVERIFY(!QFile::exists(KestPortLock::lockPath(KestUdpBase::kPort)));
    }
};

QTEST_MAIN(TestCli)
#include "test_cli.moc"
