// zel2dali-gwsim: one or several emulated gateways on loopback addresses, until SIGINT/SIGTERM.
#include "sim/dali_side.h"
#include "sim/gw_sim.h"
#include "zel_build_settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QtDebug>
#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Connected socket pair that carries a signal from the handler to the Qt event loop: onSignal
// writes to end 1, and the notifier in main reads end 0. It is global because a signal handler
// receives no context argument. Both ends are -1 until socketpair fills them, so the handlers must
// be installed after that.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write() are allowed.
// QCoreApplication::quit() is not one of them, so the handler just sends one byte and the event
// loop does the quitting.
void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}

QString nthIp(const QByteArray &first, int n) {
    // Each byte goes through quint8 first because char may be signed; a byte such as 200 would
    // otherwise widen to a negative value and set all the higher bits.
    const quint32 base = (quint32(quint8(first[0])) << 24) | (quint32(quint8(first[1])) << 16) |
                         (quint32(quint8(first[2])) << 8) | quint32(quint8(first[3]));
    const quint32 v = base + quint32(n);
    QByteArray b;
    // Shifts of 24, 16, 8 and 0 put the most significant byte first, the order in which the
    // address bytes were read.
    for (int s = 24; s >= 0; s -= 8)
        b.append(char((v >> s) & 0xFF));
    return gwsim::ipv4Text(b);
}

// Returns the exit code 2 so that main can report and leave in one statement, "return fail(...)".
int fail(const QString &text) {
    qCritical().noquote() << "zel2dali-gwsim:" << text;
    return 2;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zel2dali-gwsim"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(zel::build::appVersion));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Emulated ZEL-2-DALI gateway(s) on loopback addresses, UDP port 57277.\n"
        "\n"
        "Run it only where it cannot reach a real LAN, such as a private network namespace, so its\n"
        "broadcasts and port 57277 never meet a real network or gateway; start the tool or\n"
        "zel2dali-cli in the same namespace to reach it. For example, as root,\n"
        "  unshare --net sh -c 'ip link set lo up; ip route add default dev lo; exec bash'\n"
        "opens a shell in a namespace of its own, where\n"
        "  zel2dali-gwsim --count 3 & zel2dali-cli discover\n"
        "finds three emulated gateways, at 127.0.0.2, 127.0.0.3 and 127.0.0.4.\n"
        "It runs until interrupted (Ctrl+C, SIGINT or SIGTERM)."));
    parser.addHelpOption();
    // --version prints the application name and version set above, so both must be in place before
    // process() runs.
    parser.addVersionOption();

    const QCommandLineOption ipOpt(QStringLiteral("ip"), QStringLiteral("Loopback address of the (first) gateway (default 127.0.0.2)."), QStringLiteral("address"), QStringLiteral("127.0.0.2"));
    const QCommandLineOption countOpt(QStringLiteral("count"), QStringLiteral("Start N gateways at consecutive addresses."), QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption typeOpt(QStringLiteral("type"), QStringLiteral("Gateway type code (default 12)."), QStringLiteral("code"), QStringLiteral("12"));
    const QCommandLineOption handshakeOpt(QStringLiteral("handshake-type"), QStringLiteral("Answer only handshakes of this type, 16 or 17 (default: either)."), QStringLiteral("type"));
    const QCommandLineOption macOpt(QStringLiteral("mac"), QStringLiteral("MAC address, e.g. 02-00-00-00-00-01 (further gateways count up the last byte); default 02-5A and the IP bytes."), QStringLiteral("mac"));
    const QCommandLineOption nameOpt(QStringLiteral("name"), QStringLiteral("Gateway name, at most 16 ASCII characters (default ZEL-2-DALI); with --count each gets its number appended (\" 1\", \" 2\", ...) when it fits."), QStringLiteral("name"), QStringLiteral("ZEL-2-DALI"));
    const QCommandLineOption maskOpt(QStringLiteral("submask"), QStringLiteral("Subnet mask (default 255.255.255.0)."), QStringLiteral("address"), QStringLiteral("255.255.255.0"));
    const QCommandLineOption gatewayOpt(QStringLiteral("gateway"), QStringLiteral("Default gateway (default 127.0.0.1)."), QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption fwOpt(QStringLiteral("firmware-version"), QStringLiteral("Firmware version text, at most 10 characters (default 2024031501)."), QStringLiteral("text"), QStringLiteral("2024031501"));
    const QCommandLineOption eepromOpt(QStringLiteral("eeprom"), QStringLiteral("File with the initial EEPROM content (default: factory tables)."), QStringLiteral("file"));
    const QCommandLineOption downOpt(QStringLiteral("restart-downtime"), QStringLiteral("Milliseconds a gateway is deaf after a restart or factory initialisation (default 300)."), QStringLiteral("ms"), QStringLiteral("300"));
    const QCommandLineOption scaleOpt(QStringLiteral("time-scale"), QStringLiteral("Multiplies every emulator duration (delays, downtime, the DALI timing)."), QStringLiteral("factor"), QStringLiteral("1"));
    const QCommandLineOption subnetOpt(QStringLiteral("listen-broadcast"), QStringLiteral("Also receive on this directed broadcast address (a subnet's own, e.g. 10.1.2.255)."), QStringLiteral("address"));
    const QCommandLineOption verboseOpt(QStringLiteral("verbose"), QStringLiteral("Log every datagram received and sent."));
    const QCommandLineOption dropOpt(QStringLiteral("drop"), QStringLiteral("Fault: lose this share (0..1) of received datagrams."), QStringLiteral("fraction"), QStringLiteral("0"));
    const QCommandLineOption dropSeedOpt(QStringLiteral("drop-seed"), QStringLiteral("Seed of the loss pattern."), QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption delayOpt(QStringLiteral("delay"), QStringLiteral("Fault: send every answer this many ms late."), QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption silentOpt(QStringLiteral("silent"), QStringLiteral("Fault: receive but never act or answer."));
    const QCommandLineOption wrongOpt(QStringLiteral("wrong-sender"), QStringLiteral("Fault: answer from this loopback address instead of the own one."), QStringLiteral("address"));
    const QCommandLineOption reportOpt(QStringLiteral("report-firmware"), QStringLiteral("Fault: report this firmware version instead of the real one (e.g. an old 2022010101)."), QStringLiteral("text"));
    const QCommandLineOption corruptOpt(QStringLiteral("corrupt-readback"), QStringLiteral("Fault: alter one byte of every firmware part read back."));
    const QCommandLineOption dieOpt(QStringLiteral("die-after-parts"), QStringLiteral("Fault: stop answering anything after acknowledging N firmware parts."), QStringLiteral("N"));
    for (const auto *o : {&ipOpt, &countOpt, &typeOpt, &handshakeOpt, &macOpt, &nameOpt, &maskOpt, &gatewayOpt, &fwOpt, &eepromOpt, &downOpt,
                          &subnetOpt, &scaleOpt, &verboseOpt, &dropOpt, &dropSeedOpt, &delayOpt, &silentOpt, &wrongOpt, &reportOpt,
                          &corruptOpt, &dieOpt})
        parser.addOption(*o);
    // The DALI side registers its own options on the same parser. This has to come before
    // process(), which ends the program on an option it does not know; optionsFrom() picks the
    // values up further down.
    gwsim::DaliSide::addOptions(parser);
    parser.process(app);

    // Reads an option as a whole number and accepts it only within lo..hi, both included. An
    // option that was not given yields its declared default, so --count gives 1. The variable is
    // overwritten even on failure (with 0 for text that is no number), so callers must leave when
    // this returns false.
    auto intOf = [&](const QCommandLineOption &o, int lo, int hi, int &out) {
        bool ok = false;
        out = parser.value(o).toInt(&ok);
        return ok && out >= lo && out <= hi;
    };
    int count = 1, type = 12, downtime = 0, delay = 0, die = -1;
    if (!intOf(countOpt, 1, 250, count))
        return fail(QStringLiteral("--count takes a number from 1 to 250"));
    if (!intOf(typeOpt, 0, 255, type))
        return fail(QStringLiteral("--type takes a number from 0 to 255"));
    // 0 means both handshake types are answered. The option has no default text, so it is
    // converted only when given; an empty value would fail the number check.
    int handshakeType = 0;
    if (parser.isSet(handshakeOpt) && (!intOf(handshakeOpt, 16, 17, handshakeType)))
        return fail(QStringLiteral("--handshake-type takes 16 or 17"));
    if (!intOf(downOpt, 0, 600000, downtime))
        return fail(QStringLiteral("--restart-downtime takes milliseconds"));
    if (!intOf(delayOpt, 0, 600000, delay))
        return fail(QStringLiteral("--delay takes milliseconds"));
    // Without the option, die keeps its -1, which switches the fault off. 0 is a valid setting of
    // the fault, so it cannot serve as the "off" value.
    if (parser.isSet(dieOpt) && !intOf(dieOpt, 0, 1000000, die))
        return fail(QStringLiteral("--die-after-parts takes a number of parts"));
    bool ok = false;
    const double scale = parser.value(scaleOpt).toDouble(&ok);
    if (!ok || scale <= 0)
        return fail(QStringLiteral("--time-scale takes a positive number"));
    const double drop = parser.value(dropOpt).toDouble(&ok);
    if (!ok || drop < 0 || drop > 1)
        return fail(QStringLiteral("--drop takes a fraction from 0 to 1"));
    const quint64 dropSeed = parser.value(dropSeedOpt).toULongLong(&ok);
    if (!ok)
        return fail(QStringLiteral("--drop-seed takes a whole number"));
    const QByteArray firstIp = gwsim::parseIpv4(parser.value(ipOpt));
    // A malformed address parses to an empty array, so the size test must come first to keep
    // firstIp[0] from being read out of range.
    if (firstIp.size() != 4 || quint8(firstIp[0]) != 127)
        return fail(QStringLiteral("--ip takes a loopback address (127.x.y.z)"));
    if (parser.isSet(subnetOpt) && gwsim::parseIpv4(parser.value(subnetOpt)).size() != 4)
        return fail(QStringLiteral("--listen-broadcast takes an IPv4 address"));
    QByteArray mac;
    if (parser.isSet(macOpt)) {
        mac = gwsim::parseMac(parser.value(macOpt));
        if (mac.isEmpty())
            return fail(QStringLiteral("--mac takes six hex bytes such as 02-00-00-00-00-01"));
    }
    // An empty array selects the factory tables. The file is read once and its content given to
    // each gateway as its initial EEPROM.
    QByteArray eeprom;
    if (parser.isSet(eepromOpt)) {
        QFile f(parser.value(eepromOpt));
        if (!f.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read %1: %2").arg(f.fileName(), f.errorString()));
        eeprom = f.readAll();
    }
    gwsim::DaliSide::Options daliOptions = gwsim::DaliSide::defaultOptions();
    QString error;
    if (!gwsim::DaliSide::optionsFrom(parser, daliOptions, error))
        return fail(error);

    // One set of faults is shared by all gateways, including the seed of the loss pattern. Text
    // options that were not given yield an empty string, which leaves their fault off.
    gwsim::Faults faults;
    faults.dropFraction = drop;
    faults.dropSeed = dropSeed;
    faults.delayMs = delay;
    faults.silent = parser.isSet(silentOpt);
    faults.wrongSenderIp = parser.value(wrongOpt);
    faults.reportedFirmwareVersion = parser.value(reportOpt);
    faults.corruptReadBack = parser.isSet(corruptOpt);
    faults.dieAfterFirmwareParts = die;

    std::vector<std::unique_ptr<gwsim::GwSim>> gateways;
    for (int i = 0; i < count; ++i) {
        gwsim::GwSim::Config cfg;
        cfg.ip = nthIp(firstIp, i);
        cfg.type = type;
        cfg.handshakeType = handshakeType;
        if (!mac.isEmpty()) {
            cfg.mac = mac;
            // Only the last byte counts up, without a carry: FF plus 1 becomes 00. As --count
            // stops at 250, i stays below 256 and no two gateways get the same address.
            cfg.mac[5] = char(quint8(mac[5]) + i);
        }
        cfg.name = parser.value(nameOpt);
        const QString suffix = QStringLiteral(" %1").arg(i + 1);
        // Gateway names hold 16 characters. "ZEL-2-DALI" plus " 1" makes 12 and fits; a
        // 14-character name takes " 9" but not " 10", so the tenth gateway onwards keeps the bare
        // name.
        if (count > 1 && cfg.name.size() + suffix.size() <= 16)
            cfg.name += suffix;
        cfg.submask = parser.value(maskOpt);
        cfg.gateway = parser.value(gatewayOpt);
        cfg.firmwareVersion = parser.value(fwOpt);
        cfg.eeprom = eeprom;
        cfg.restartDowntimeMs = downtime;
        cfg.subnetBroadcast = parser.value(subnetOpt);
        cfg.dali = daliOptions;
        cfg.dali.seed = daliOptions.seed + quint64(i);   // gateways differ in their drawn random addresses
        cfg.faults = faults;
        cfg.timeScale = scale;
        cfg.verbose = parser.isSet(verboseOpt);
        cfg.recordLimit = 1000;   // a long demo run keeps only the latest traffic
        auto gw = std::make_unique<gwsim::GwSim>(cfg);
        const QString err = gw->start();
        // One gateway that cannot start ends the whole program; the ones already started are
        // destroyed with the vector.
        if (!err.isEmpty())
            return fail(QStringLiteral("gateway at %1: %2").arg(cfg.ip, err));
        // The port is fixed text because cfg.port is left at its default, 57277.
        qInfo().noquote() << QStringLiteral("gateway \"%1\" at %2:57277, type %3, MAC %4")
                                 .arg(gw->name(), gw->boundIp()).arg(type).arg(gwsim::hexText(gw->mac()));
        for (const QString &line : gw->dali().describeGear())
            qInfo().noquote() << QStringLiteral("  ") + line;
        // GwSim is a QObject and can be neither copied nor moved, so the vector holds pointers and
        // may grow freely.
        gateways.push_back(std::move(gw));
    }

    // Must succeed before sigaction() below, or the handler could write to descriptor -1. Until
    // then SIGINT and SIGTERM keep the disposition the process started with.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return fail(QStringLiteral("cannot set up signal handling"));
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] {
        char c;
        // Takes the byte out of the socket; left there, it would keep the notifier firing.
        [[maybe_unused]] const auto n = ::read(g_signalPipe[0], &c, 1);
        QCoreApplication::quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // System calls interrupted by the signal are resumed where possible instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    const int rc = app.exec();
    // exec() returns after quit(). The gateways close their sockets and drop pending delayed
    // answers here, while the application object still exists.
    for (auto &gw : gateways)
        gw->stop();
    return rc;
}
