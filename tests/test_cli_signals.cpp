// zel2dali-cli as a process of its own, interrupted with SIGINT or SIGTERM at several moments of a
// search and a restore: afterwards no gear is left initialising, every gear has a short address
// or none, the stored device list holds exactly the addressed gear (or, after a second signal,
// the program ended at once after TERMINATE), and the exit code tells the signal.
#include "core/backup_data.h"
#include "core/dali_gw_flash_utils.h"
#include "kest/dali_commands.h"
#include "kest/kest_udp_dali.h"
#include "sim/dali_gear.h"
#include "sim/dali_line.h"
#include "sim/gw_sim.h"
#include "support/emulated_gear.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>

#ifdef Q_OS_UNIX
#include <signal.h>
#endif

using testsupport::gearByRandom;
using testsupport::run;

namespace {

// The program on a fast clock; the emulator's send-twice window stays wide (as in the search tests).
constexpr const char *kCliScale = "0.1";
constexpr double kSimScale = 0.5;
const QString kIp = QStringLiteral("127.0.0.2");

// One run of the real program, its output gathered as it comes.
class CliProcess {
public:
    CliProcess(const QStringList &args, bool fastClock = true) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (fastClock)
            env.insert(QStringLiteral("ZEL_TIME_SCALE"), QLatin1String(kCliScale));
        m_process.setProcessEnvironment(env);
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                         [this] { err += QString::fromUtf8(m_process.readAllStandardError()); });
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                         [this] { out += QString::fromUtf8(m_process.readAllStandardOutput()); });
        m_process.start(QStringLiteral(ZEL_CLI_PATH), args);
    }
    ~CliProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool waitForErr(const QString &text, int ms = 30000) {
        return testsupport::waitUntil([&] { return err.contains(text) || m_process.state() == QProcess::NotRunning; },
                                      ms) &&
               err.contains(text);
    }
    void signal(int number) {
        m_signalled.start();
        ::kill(static_cast<pid_t>(m_process.processId()), number);
    }
    // Waits for the end; the milliseconds from the last signal to it.
    qint64 finish(int ms = 30000) {
        testsupport::waitUntil([&] { return m_process.state() == QProcess::NotRunning; }, ms);
        out += QString::fromUtf8(m_process.readAllStandardOutput());
        err += QString::fromUtf8(m_process.readAllStandardError());
        return m_signalled.isValid() ? m_signalled.elapsed() : -1;
    }
    bool ended() const { return m_process.state() == QProcess::NotRunning; }
    int exitCode() const { return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1; }
    QString describe() const { return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3").arg(exitCode()).arg(out, err); }

    QString out;
    QString err;

private:
    QProcess m_process;
    QElapsedTimer m_signalled;
};

std::unique_ptr<gwsim::GwSim> startGw(const QList<testsupport::Gear> &gear) {
    gwsim::GwSim::Config c;
    c.ip = kIp;
    c.listenBroadcast = false;
    c.timeScale = kSimScale;
    c.dali.gear[0] = gear;
    c.dali.gear[1].clear();
    c.dali.keepRandomAddresses = true;
    auto gw = std::make_unique<gwsim::GwSim>(c);
    const QString error = gw->start();
    if (!error.isEmpty()) {
        qWarning().noquote() << error;
        return nullptr;
    }
    return gw;
}

QList<ControlGear> storedList(gwsim::GwSim &gw) {
    return DaliGwFlashUtils::controlGearListFromBytes(
        Kest::fromBytes(gw.eeprom(DaliGwFlashUtils::deviceListAddress(0), DaliGwFlashUtils::kDeviceListLength)));
}

// Empty when the line is in a state the installer can work with: no gear initialising, and the
// stored list names exactly the gear that have a short address, with their random addresses.
QString lineState(gwsim::GwSim &gw) {
    QStringList faults;
    QMap<int, quint32> addressed;
    for (const gwsim::DaliGear &g : gw.dali().line(0).allGear()) {
        if (g.initialising())
            faults << QStringLiteral("gear %1 still initialising").arg(g.randomAddress, 6, 16, QLatin1Char('0'));
        if (g.shortAddress >= 0)
            addressed.insert(g.shortAddress, g.randomAddress);
    }
    QMap<int, quint32> listed;
    for (const ControlGear &c : storedList(gw))
        listed.insert(c.shortAddr, quint32(c.addrHML));
    if (listed != addressed)
        faults << QStringLiteral("stored list %1 but addressed %2").arg(QDebug::toString(listed), QDebug::toString(addressed));
    return faults.join(QStringLiteral("; "));
}

int shortAddressesGiven(gwsim::GwSim &gw) {
    int n = 0;
    for (const gwsim::DaliGear &g : gw.dali().line(0).allGear())
        n += g.shortAddress >= 0 ? 1 : 0;
    return n;
}

// The index of the last bus frame equal to frame; -1 when none.
qsizetype lastFrame(gwsim::GwSim &gw, const QByteArray &frame) {
    const auto &record = gw.dali().line(0).record();
    for (qsizetype i = record.size() - 1; i >= 0; --i)
        if (record[i].frame == frame)
            return i;
    return -1;
}

const QByteArray kTerminate = QByteArray::fromHex("a100");
const QByteArray kStopQuiescent = QByteArray::fromHex("fffe1e");

QList<testsupport::Gear> fourGear() {
    return {gearByRandom(0x0A0000), gearByRandom(0x3F1234), gearByRandom(0x800001), gearByRandom(0xC0FFEE)};
}

QStringList searchArgs() {
    return {QStringLiteral("search"), kIp, QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--yes")};
}

} // namespace

class TestCliSignals : public QObject {
    Q_OBJECT
    QTemporaryDir home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(testsupport::useTemporaryHome(home)); }

    // Interrupted after the first gear was found: the search stops at its next bus step, ends
    // with TERMINATE and the quiescent mode's end, stores what it addressed and says so.
    void stopsTheSearchTheSafeWay_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("moment");  // the stderr text after which it comes
        QTest::addColumn<int>("code");
        QTest::newRow("SIGINT after the first gear") << int(SIGINT) << "Found control gear 1:" << 130;
        QTest::newRow("SIGTERM at the start") << int(SIGTERM) << "Searching line 1" << 143;
    }
    void stopsTheSearchTheSafeWay() {
        QFETCH(int, signal);
        QFETCH(QString, moment);
        QFETCH(int, code);
        // The gear had short addresses from an earlier installation; the new one removes them.
        QList<testsupport::Gear> gear = fourGear();
        for (int i = 0; i < gear.size(); ++i)
            gear[i].shortAddress = 10 + i;
        auto gw = startGw(gear);
        QVERIFY(gw);
        CliProcess cli(searchArgs());
        QVERIFY2(cli.waitForErr(moment), qPrintable(cli.describe()));
        cli.signal(signal);
        cli.finish();
        QVERIFY2(cli.exitCode() == code, qPrintable(cli.describe()));
        QVERIFY2(cli.err.contains(QStringLiteral("Interrupted: the search stops at its next bus step")), qPrintable(cli.describe()));
        QVERIFY2(cli.err.contains(QStringLiteral("Stopped: line 1 is out of the search")), qPrintable(cli.describe()));
        QCOMPARE(lineState(*gw), QString());
        const int addressed = shortAddressesGiven(*gw);
        QVERIFY2(addressed < 4, qPrintable(cli.describe()));  // it did stop early
        // Every gear now has an address of this search or none; the list printed is the list stored.
        for (const gwsim::DaliGear &g : gw->dali().line(0).allGear())
            QVERIFY(g.shortAddress < addressed);
        QCOMPARE(cli.out.count(QLatin1Char('\n')), 1 + addressed);
        QCOMPARE(int(storedList(*gw).size()), addressed);
        QVERIFY(cli.err.contains(QStringLiteral("Gear without a short address remain on the line")));
        // The line left the search: TERMINATE, then the end of the quiescent mode.
        const qsizetype terminated = lastFrame(*gw, kTerminate);
        QVERIFY(terminated >= 0);
        QVERIFY(lastFrame(*gw, kStopQuiescent) > terminated);
    }

    // A second interrupt ends the program at once, TERMINATE sent first; the list is not stored.
    // Both arrive while the program is held (SIGSTOP), so the second one is certain to find the
    // search still running.
    void secondSignalEndsAtOnce() {
        auto gw = startGw(fourGear());
        QVERIFY(gw);
        CliProcess cli(searchArgs());
        QVERIFY2(cli.waitForErr(QStringLiteral("Found control gear 1:")), qPrintable(cli.describe()));
        cli.signal(SIGSTOP);
        cli.signal(SIGINT);
        cli.signal(SIGTERM);
        const qsizetype before = gw->dali().line(0).record().size();
        cli.signal(SIGCONT);
        const qint64 ms = cli.finish();
        QVERIFY2(cli.exitCode() == 130, qPrintable(cli.describe()));
        QVERIFY2(ms < 2000, qPrintable(QString::number(ms)));
        QVERIFY2(cli.err.contains(QStringLiteral("Ended at once after TERMINATE")), qPrintable(cli.describe()));
        QVERIFY(!cli.err.contains(QStringLiteral("Stopped:")));
        QVERIFY(testsupport::waitUntil([&] { return lastFrame(*gw, kTerminate) >= before; }, 2000));
        for (const gwsim::DaliGear &g : gw->dali().line(0).allGear())
            QVERIFY(!g.initialising());
        QVERIFY(storedList(*gw).isEmpty());
        QVERIFY(shortAddressesGiven(*gw) >= 1);
    }

    // While the question waits for its answer nothing has been sent to the line: the program
    // ends at once.
    void signalAtTheQuestion() {
        auto gw = startGw(fourGear());
        QVERIFY(gw);
        CliProcess cli({QStringLiteral("search"), kIp, QStringLiteral("--port"), QStringLiteral("0")});
        QVERIFY2(cli.waitForErr(QStringLiteral("[y/N]")), qPrintable(cli.describe()));
        cli.signal(SIGINT);
        const qint64 ms = cli.finish();
        QVERIFY2(cli.exitCode() == 130, qPrintable(cli.describe()));
        QVERIFY2(ms < 2000, qPrintable(QString::number(ms)));
        QVERIFY(cli.out.isEmpty());
        QVERIFY(gw->dali().line(0).record().isEmpty());
    }

    // A restore interrupted during its first table finishes that table, stops and says which
    // tables are written; running it again completes it.
    void restoreFinishesItsTable() {
        auto gw = startGw({});
        QVERIFY(gw);
        const QString path = home.filePath(QStringLiteral("restore.json"));
        QList<BackupData> ports(2);
        for (int port = 0; port < 2; ++port) {
            ports[port].daliPort = port + 1;
            for (int i = 0; i < 40; ++i)
                ports[port].daliDevs << ControlGear{port, 0x100000 + i, 6, i};
            ports[port].dmxPatch = QList<int>(64, 7 + port);
            ports[port].zelPatch = {QList<int>(64, 3), QList<int>(64, 4 + port)};
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(BackupData::encodeFile(ports));
        f.close();
        const QByteArray factory = gwsim::GwSim::factoryEeprom();

        // The real clock: each EEPROM section takes its answer's 50 ms poll.
        bool signalled = false;
        std::unique_ptr<CliProcess> cli;
        QObject::connect(gw.get(), &gwsim::GwSim::datagramReceived, gw.get(),
                         [&cli, &signalled](const gwsim::DatagramRecord &rec) {
                             if (!signalled && cli && rec.bytes.startsWith(QByteArray("\xC3\x20", 2))) {
                                 signalled = true;
                                 cli->signal(SIGINT);
                             }
                         });
        cli = std::make_unique<CliProcess>(QStringList{QStringLiteral("restore"), kIp, path, QStringLiteral("--yes")}, false);
        cli->finish();
        QVERIFY(signalled);
        QVERIFY2(cli->exitCode() == 130, qPrintable(cli->describe()));
        QVERIFY2(cli->err.contains(QStringLiteral("Interrupted: the restore stopped after 1 of 6 tables. Written: DALI line 1 "
                                                  "device list. Not written: DALI line 1 DMX patch, DALI line 1 Zel patch, "
                                                  "DALI line 2 device list, DALI line 2 DMX patch, DALI line 2 Zel patch. "
                                                  "Running the restore again completes it.")),
                 qPrintable(cli->describe()));
        QCOMPARE(DaliGwFlashUtils::controlGearListFromBytes(Kest::fromBytes(gw->eeprom(DaliGwFlashUtils::deviceListAddress(0),
                                                                                       DaliGwFlashUtils::kDeviceListLength))),
                 ports[0].daliDevs);
        QCOMPARE(gw->eeprom(DaliGwFlashUtils::dmxPatchAddress(0), 128), factory.mid(DaliGwFlashUtils::dmxPatchAddress(0), 128));

        QObject::disconnect(gw.get(), &gwsim::GwSim::datagramReceived, gw.get(), nullptr);
        CliProcess again({QStringLiteral("restore"), kIp, path, QStringLiteral("--yes")}, false);
        again.finish();
        QVERIFY2(again.exitCode() == 0, qPrintable(again.describe()));
        QCOMPARE(DaliGwFlashUtils::dmxPatchFromBytes(Kest::fromBytes(gw->eeprom(DaliGwFlashUtils::dmxPatchAddress(1), 128))),
                 ports[1].dmxPatch);
    }
};

QTEST_GUILESS_MAIN(TestCliSignals)
#include "test_cli_signals.moc"
