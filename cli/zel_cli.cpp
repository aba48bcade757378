#include "zel_cli.h"

#include "core/backup_data.h"
#include "core/dali_gw_connection.h"
#include "core/dali_gw_constants.h"
#include "core/dali_gw_flash_utils.h"
#include "core/dali_line_search.h"
#include "report_pdf/dali_report_pdf.h"
#include "kest/dali_decoder.h"
#include "kest/kest.h"
#include "kest/kest_i18n.h"
#include "kest/kest_port_lock.h"
#include "kest/kest_udp_dali.h"
#include "kest/kest_udp_observer.h"
#include "zel_build_settings.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>

namespace {

const QString kProgram = QStringLiteral("zel2dali-cli");
constexpr int kSupportedType = DaliGw::kSupportedType;

const char *const kMainHelp =
    "Usage: zel2dali-cli <command> [options]\n"
    "\n"
    "Batch work on ZEL-2-DALI gateways (UDP port 57277).\n"
    "\n"
    "Commands:\n"
    "  discover   list the gateways that answer on every network card\n"
    "  backup     save a gateway's device lists, DMX and Zel patches to a backup file\n"
    "  restore    write a backup file into a gateway\n"
    "  search     search a DALI line for control gear and address them\n"
    "  report     handover report of DALI lines as CSV and/or PDF\n"
    "  monitor    print every datagram exchanged with a gateway, decoded\n"
    "\n"
    "Options:\n"
    "  -h, --help     this text; '<command> --help' describes a command\n"
    "  --version      the program's version\n"
    "  --verbose      also print the link's log (every datagram) on stderr\n"
    "\n"
    "Results go to stdout, progress and reasons to stderr. Exit codes: 0 done, 1 failed, 2 bad usage.\n";

const char *const kDiscoverHelp =
    "Usage: zel2dali-cli discover [--json]\n"
    "\n"
    "Asks every gateway on the local network who it is (one second of collecting) and lists those\n"
    "that answer: IP, MAC, type, model and name.\n"
    "\n"
    "  --json     one JSON object per line instead of a table\n";

const char *const kBackupHelp =
    "Usage: zel2dali-cli backup IP FILE\n"
    "       zel2dali-cli backup --all DIR\n"
    "\n"
    "Saves the device lists, DMX patches and Zel patches of both DALI lines into a backup file,\n"
    "the same file the tool's export writes.\n"
    "\n"
    "  --all DIR  every type-12 gateway that answers: one file per gateway in DIR, named after its\n"
    "             MAC address; a gateway that fails is reported and the others are still saved\n";

const char *const kRestoreHelp =
    "Usage: zel2dali-cli restore IP FILE [--dry-run] [--yes]\n"
    "\n"
    "Writes a backup file into the gateway at IP. The whole file is checked first; nothing is\n"
    "written from a file that fails the check.\n"
    "\n"
    "  --dry-run  only check the file and say what would be written\n"
    "  --yes      do not ask before writing\n";

const char *const kSearchHelp =
    "Usage: zel2dali-cli search IP --port N [--expansion] [--general] [--yes]\n"
    "\n"
    "Searches DALI port N (0 or 1: the first or the second line) for control gear, gives each a\n"
    "short address and stores the device list in the gateway. A new installation first removes\n"
    "every short address on the line and asks before it starts.\n"
    "\n"
    "  --port N      DALI port, 0 or 1\n"
    "  --expansion   keep the gear that have a short address; address only the new ones\n"
    "  --general     use the general search step even where the fast one is offered\n"
    "  --yes         do not ask before a new installation\n";

const char *const kReportHelp =
    "Usage: zel2dali-cli report IP [--port N] (--csv FILE | --pdf FILE)\n"
    "\n"
    "Handover report: for every gear of the device list its addresses, device type, levels, fade,\n"
    "groups, scenes and, for colour gear, the colour temperature and its physical limits.\n"
    "\n"
    "  --port N    DALI port, 0 or 1 (default: both lines)\n"
    "  --csv FILE  one row per gear, with a header row (UTF-8)\n"
    "  --pdf FILE  a printable document, one table per line\n";

const char *const kMonitorHelp =
    "Usage: zel2dali-cli monitor IP [--seconds N]\n"
    "\n"
    "Connects to the gateway at IP, keeps the connection alive and prints every datagram this\n"
    "program exchanges with it, one line each, tab-separated: milliseconds since the start,\n"
    "sent or received, address, UDP port, the bytes in hex and their meaning (gateway frames by\n"
    "their kind, DALI frames by their IEC 62386 names). Runs until interrupted.\n"
    "\n"
    "  --seconds N  stop after N seconds\n";

QString text(const char *s) { return QString::fromUtf8(s); }

// Parses the options of one command; help and errors are the caller's.
bool parseCommand(QCommandLineParser &parser, const QStringList &rest, QString &error) {
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    if (!parser.parse(QStringList{kProgram} + rest)) {
        error = parser.errorText();
        return false;
    }
    return true;
}

} // namespace

std::optional<int> ZelCli::parseOrAnswer(QCommandLineParser &parser, const QStringList &rest, const QString &command,
                                         const char *help) {
    QString error;
    if (!parseCommand(parser, rest, error))
        return usage(command, error);
    if (parser.isSet(QStringLiteral("help"))) {
        *m_io.out << text(help);
        return kDone;
    }
    return std::nullopt;
}

namespace {

std::optional<int> portOf(const QString &value) {
    bool ok = false;
    const int port = value.toInt(&ok);
    if (!ok || port < 0 || port > 1)
        return std::nullopt;
    return port;
}

bool isIpv4(const QString &ip) {
    return Kest::isIpAddress(ip) && QHostAddress(ip).protocol() == QAbstractSocket::IPv4Protocol;
}

QString minutesSeconds(qint64 ms) {
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString gearLine(const ControlGear &g) {
    return QStringLiteral("%1\t%2\t%3\t%4")
        .arg(g.daliPort)
        .arg(g.shortAddr)
        .arg(KestUdpDali::getAddrHMLString(g.addrHML))
        .arg(g.devType);
}

} // namespace

ZelCli::ZelCli(Io io) : m_io(io) {}

ZelCli::~ZelCli() { stopTicker(); }

bool ZelCli::needsGui(const QStringList &args) {
    return args.size() > 1 && args[1] == QStringLiteral("report") &&
           std::any_of(args.cbegin(), args.cend(), [](const QString &a) { return a.startsWith(QStringLiteral("--pdf")); });
}

int ZelCli::usage(const QString &command, const QString &reason) {
    endProgress();
    const QString who = command.isEmpty() ? kProgram : kProgram + QLatin1Char(' ') + command;
    *m_io.err << who << ": " << reason << "\nTry '" << who << " --help'.\n";
    m_io.err->flush();
    return kBadUsage;
}

QString ZelCli::readableReason(const QString &message) {
    static const QJsonObject english = [] {
        QFile file(QStringLiteral(":/") + KestI18n::basicLangFile(QStringLiteral("en")));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }();
    const QJsonValue text = english.value(message);
    return text.isString() ? text.toString() : message;
}

QString ZelCli::failureText(const std::exception &e) {
    return KestError::fill(e, readableReason(QString::fromUtf8(e.what())));
}

int ZelCli::fail(const QString &command, const QString &reason) {
    endProgress();
    *m_io.err << kProgram << ' ' << command << ": " << readableReason(reason) << '\n';
    m_io.err->flush();
    return kFailed;
}

bool ZelCli::confirm(const QString &question) {
    endProgress();
    *m_io.err << question << " [y/N] ";
    m_io.err->flush();
    const QString answer = m_io.in ? m_io.in->readLine().trimmed().toLower() : QString();
    return answer == QStringLiteral("y") || answer == QStringLiteral("yes");
}

void ZelCli::progress(const QString &line) {
    if (m_io.errIsTerminal) {
        *m_io.err << "\r\x1b[K" << line;
        m_progressOpen = true;
    } else {
        *m_io.err << line << '\n';
    }
    m_io.err->flush();
}

void ZelCli::endProgress() {
    if (m_progressOpen) {
        *m_io.err << '\n';
        m_io.err->flush();
        m_progressOpen = false;
    }
}

void ZelCli::startTicker(QString line) {
    m_tickerText = std::move(line);
    m_tickerStart = Kest::nowMs();
    progress(m_tickerText);
    if (!m_io.errIsTerminal || m_ticker)
        return;
    // On a terminal the line also shows the time taken, so a long search visibly goes on.
    m_ticker = new QTimer();
    QObject::connect(m_ticker.data(), &QTimer::timeout, m_ticker.data(), [this] {
        progress(m_tickerText + QStringLiteral(" (") + minutesSeconds(Kest::nowMs() - m_tickerStart) +
                 QLatin1Char(')'));
    });
    m_ticker->start(1000);
}

void ZelCli::stopTicker() {
    delete m_ticker.data();
}

void ZelCli::checkWritable(const QString &path) {
    const QFileInfo info(path);
    if (info.isDir())
        throw KestError(QStringLiteral("Cannot write %1: it is a folder").arg(path));
    if (!info.absoluteDir().exists())
        throw KestError(QStringLiteral("Cannot write %1: the folder %2 does not exist")
                            .arg(path, QDir::toNativeSeparators(info.absolutePath())));
    // A trial save that is never committed: an existing file stays untouched.
    QSaveFile probe(path);
    if (!probe.open(QIODevice::WriteOnly))
        throw KestError(QStringLiteral("Cannot write %1: %2").arg(path, probe.errorString()));
    probe.cancelWriting();
}

bool ZelCli::openLink() {
    if (m_udp)
        return true;
    m_udp = std::make_unique<KestUdpDali>();
    m_udp->init();
    if (!m_udp->_udp) {
        if (const auto &holder = m_udp->portHolder)
            *m_io.err << kProgram << ": UDP port " << KestUdpBase::kPort << " is in use by "
                      << KestPortLock::describe(holder->kind) << " (process " << holder->pid
                      << "); one program at a time can use it\n";
        else
            *m_io.err << kProgram << ": cannot use UDP port " << KestUdpBase::kPort
                      << " (is another program using it, such as the tool itself?)\n";
        m_udp.reset();
        m_io.err->flush();
        return false;
    }
    return true;
}

QCoro::Task<DaliGwInfo> ZelCli::reach(QString ip) {
    progress(QStringLiteral("Connecting to %1 ...").arg(ip));
    co_return co_await DaliGwConnection::connect(*m_udp, ip);
}

QCoro::Task<int> ZelCli::run(QStringList args) {
    if (args.size() < 2)
        co_return usage(QString(), QStringLiteral("a command is missing"));
    const QString command = args[1];
    const QStringList rest = args.mid(2);
    if (command == QStringLiteral("-h") || command == QStringLiteral("--help") || command == QStringLiteral("help")) {
        *m_io.out << text(kMainHelp);
        m_io.out->flush();
        co_return kDone;
    }
    if (command == QStringLiteral("--version")) {
        *m_io.out << kProgram << ' ' << zel::build::appVersion << '\n';
        m_io.out->flush();
        co_return kDone;
    }
    int code = kBadUsage;
    try {
        std::optional<QCoro::Task<int>> task;
        if (command == QStringLiteral("discover"))
            task.emplace(discover(rest));
        else if (command == QStringLiteral("backup"))
            task.emplace(backup(rest));
        else if (command == QStringLiteral("restore"))
            task.emplace(restore(rest));
        else if (command == QStringLiteral("search"))
            task.emplace(search(rest));
        else if (command == QStringLiteral("report"))
            task.emplace(report(rest));
        else if (command == QStringLiteral("monitor"))
            task.emplace(monitor(rest));
        if (task)
            code = co_await std::move(*task);
        else
            code = usage(QString(), QStringLiteral("unknown command '%1'").arg(command));
    } catch (const Failure &f) {
        stopTicker();
        code = f.code == kBadUsage ? usage(command, f.reason) : fail(command, f.reason);
    } catch (const std::exception &e) {
        stopTicker();
        code = fail(command, failureText(e));
    }
    endProgress();
    m_io.out->flush();
    m_udp.reset();
    co_return code;
}

// ---- discover -----------------------------------------------------------------------------------

QCoro::Task<int> ZelCli::discover(QStringList rest) {
    QCommandLineParser p;
    const QCommandLineOption json(QStringLiteral("json"));
    p.addOption(json);
    if (const std::optional<int> answered = parseOrAnswer(p, rest, QStringLiteral("discover"), kDiscoverHelp))
        co_return *answered;
    if (!p.positionalArguments().isEmpty())
        co_return usage(QStringLiteral("discover"), QStringLiteral("unexpected argument '%1'").arg(p.positionalArguments().first()));
    if (!openLink())
        co_return kFailed;
    progress(QStringLiteral("Asking every network card for gateways ..."));
    auto asking = m_udp->readDaliGwInfo(KestUdpBase::kBroadcastIp);
    const QList<DaliGwInfo> found = co_await asking;
    endProgress();
    if (p.isSet(json)) {
        for (const DaliGwInfo &gw : found) {
            nlohmann::ordered_json j;
            j["ip"] = gw.ip.toStdString();
            j["mac"] = gw.mac.toStdString();
            j["name"] = gw.name.toStdString();
            j["type"] = gw.type;
            j["model"] = m_udp->getGwTypeNameByCode(gw.type).value_or(QString()).toStdString();
            j["submask"] = gw.submask.toStdString();
            j["gateway"] = gw.gateway.toStdString();
            *m_io.out << QString::fromStdString(j.dump()) << '\n';
        }
    } else if (!found.isEmpty()) {
        *m_io.out << QStringLiteral("%1  %2  %3  %4  %5\n")
                         .arg(QStringLiteral("IP"), -15)
                         .arg(QStringLiteral("MAC"), -17)
                         .arg(QStringLiteral("TYPE"), -4)
                         .arg(QStringLiteral("MODEL"), -10)
                         .arg(QStringLiteral("NAME"));
        for (const DaliGwInfo &gw : found)
            *m_io.out << QStringLiteral("%1  %2  %3  %4  %5\n")
                             .arg(gw.ip, -15)
                             .arg(gw.mac, -17)
                             .arg(gw.type, -4)
                             .arg(m_udp->getGwTypeNameByCode(gw.type).value_or(QStringLiteral("-")), -10)
                             .arg(gw.name);
    }
    *m_io.err << found.size() << (found.size() == 1 ? " gateway answered.\n" : " gateways answered.\n");
    co_return kDone;
}

// ---- backup ---------------------------------------------------------------------------------------

QCoro::Task<int> ZelCli::backup(QStringList rest) {
    QCommandLineParser p;
    const QCommandLineOption all(QStringLiteral("all"), QString(), QStringLiteral("DIR"));
    p.addOption(all);
    if (const std::optional<int> answered = parseOrAnswer(p, rest, QStringLiteral("backup"), kBackupHelp))
        co_return *answered;
    const QStringList pos = p.positionalArguments();
    if (p.isSet(all)) {
        if (!pos.isEmpty())
            co_return usage(QStringLiteral("backup"), QStringLiteral("--all takes a folder and no IP or file"));
        auto backingUp = backupAll(p.value(all));
        co_return co_await backingUp;
    }
    if (pos.size() != 2)
        co_return usage(QStringLiteral("backup"), QStringLiteral("expected IP and FILE"));
    const QString ip = pos[0];
    const QString path = pos[1];
    if (!isIpv4(ip))
        co_return usage(QStringLiteral("backup"), QStringLiteral("'%1' is not an IPv4 address").arg(ip));
    checkWritable(path);
    if (!openLink())
        co_return kFailed;
    auto reaching = reach(ip);
    const DaliGwInfo gw = co_await reaching;
    progress(QStringLiteral("Reading the device lists, DMX and Zel patches of %1 ...").arg(ip));
    auto exporting = BackupData::exportToFile(*m_udp, path);
    co_await exporting;
    endProgress();
    *m_io.out << ip << '\t' << gw.mac << '\t' << path << '\n';
    co_return kDone;
}

QCoro::Task<int> ZelCli::backupAll(QString dir) {
    if (!QDir().mkpath(dir))
        throw Failure{kFailed, QStringLiteral("cannot make the folder %1").arg(dir)};
    if (!openLink())
        co_return kFailed;
    progress(QStringLiteral("Asking every network card for gateways ..."));
    auto asking = m_udp->readDaliGwInfo(KestUdpBase::kBroadcastIp);
    const QList<DaliGwInfo> found = co_await asking;
    int written = 0;
    int failed = 0;
    for (const DaliGwInfo &gw : found) {
        if (gw.type != kSupportedType) {
            progress(QStringLiteral("%1 %2: type %3, skipped (only type %4 gateways are backed up)")
                         .arg(gw.ip, gw.mac)
                         .arg(gw.type)
                         .arg(kSupportedType));
            continue;
        }
        const QString path = QDir(dir).filePath(gw.mac + QStringLiteral(".json"));
        progress(QStringLiteral("Backing up %1 (%2) ...").arg(gw.ip, gw.name));
        m_udp->defaultTargetIp = gw.ip;
        try {
            checkWritable(path);
            auto exporting = BackupData::exportToFile(*m_udp, path);
            co_await exporting;
            endProgress();
            *m_io.out << gw.ip << '\t' << gw.mac << '\t' << path << '\n';
            m_io.out->flush();
            ++written;
        } catch (const std::exception &e) {
            endProgress();
            *m_io.err << kProgram << " backup: " << gw.ip << ' ' << gw.mac << ": " << QString::fromUtf8(e.what())
                      << '\n';
            m_io.err->flush();
            ++failed;
        }
    }
    endProgress();
    if (written == 0 && failed == 0)
        throw Failure{kFailed, QStringLiteral("no type-%1 gateway answered").arg(kSupportedType)};
    *m_io.err << written << " written, " << failed << " failed.\n";
    co_return failed ? kFailed : kDone;
}

// ---- restore --------------------------------------------------------------------------------------

QCoro::Task<int> ZelCli::restore(QStringList rest) {
    QCommandLineParser p;
    const QCommandLineOption dryRun(QStringLiteral("dry-run"));
    const QCommandLineOption yes(QStringList{QStringLiteral("y"), QStringLiteral("yes")});
    p.addOption(dryRun);
    p.addOption(yes);
    if (const std::optional<int> answered = parseOrAnswer(p, rest, QStringLiteral("restore"), kRestoreHelp))
        co_return *answered;
    const QStringList pos = p.positionalArguments();
    if (pos.size() != 2)
        co_return usage(QStringLiteral("restore"), QStringLiteral("expected IP and FILE"));
    const QString ip = pos[0];
    const QString path = pos[1];
    if (!isIpv4(ip))
        co_return usage(QStringLiteral("restore"), QStringLiteral("'%1' is not an IPv4 address").arg(ip));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure{kFailed, QStringLiteral("Cannot read %1: %2; nothing was written").arg(path, file.errorString())};
    const QByteArray bytes = file.readAll();
    QList<BackupData> ports;
    try {
        ports = BackupData::decodeFile(bytes);
    } catch (const KestError &e) {
        throw Failure{kFailed, QStringLiteral("%1: %2; nothing was written").arg(path, e.message())};
    }

    QStringList plan;
    for (int port = 0; port < 2; ++port) {
        if (port >= ports.size()) {
            plan << QStringLiteral("  DALI line %1 (port %2): left as it is").arg(port + 1).arg(port);
            continue;
        }
        QStringList addresses;
        for (const ControlGear &g : ports[port].daliDevs)
            addresses << QString::number(g.shortAddr);
        plan << QStringLiteral("  DALI line %1 (port %2): device list of %3 gear%4, DMX patch (64 channels), "
                               "Zel patch (64 zones and channels)")
                    .arg(port + 1)
                    .arg(port)
                    .arg(ports[port].daliDevs.size())
                    .arg(addresses.isEmpty() ? QString()
                                             : QStringLiteral(" (short addresses %1)").arg(addresses.join(QStringLiteral(", "))));
    }
    if (p.isSet(dryRun)) {
        *m_io.out << path << " is a valid backup file. Restoring it into " << ip << " would write:\n"
                  << plan.join(QLatin1Char('\n')) << "\nNothing was written (dry run).\n";
        co_return kDone;
    }

    if (!openLink())
        co_return kFailed;
    auto reaching = reach(ip);
    const DaliGwInfo gw = co_await reaching;
    endProgress();
    if (!p.isSet(yes)) {
        *m_io.err << "Restoring " << path << " into " << ip << " (" << gw.name << ", " << gw.mac << ") writes:\n"
                  << plan.join(QLatin1Char('\n')) << '\n';
        if (!confirm(QStringLiteral("Write these tables into the gateway?")))
            throw Failure{kFailed, QStringLiteral("cancelled; nothing was written")};
    }
    auto onProgress = [this](int done, int total) {
        if (done < total)
            progress(QStringLiteral("Writing table %1 of %2 ...").arg(done + 1).arg(total));
    };
    auto importing = BackupData::importFromBytes(*m_udp, bytes, onProgress);
    co_await importing;
    endProgress();
    *m_io.out << "Restored " << path << " into " << ip << " (" << ports.size()
              << (ports.size() == 1 ? " DALI line)\n" : " DALI lines)\n");
    co_return kDone;
}

// ---- search ---------------------------------------------------------------------------------------

QCoro::Task<int> ZelCli::search(QStringList rest) {
    QCommandLineParser p;
    const QCommandLineOption portOpt(QStringLiteral("port"), QString(), QStringLiteral("N"));
    const QCommandLineOption expansion(QStringLiteral("expansion"));
    const QCommandLineOption general(QStringLiteral("general"));
    const QCommandLineOption yes(QStringList{QStringLiteral("y"), QStringLiteral("yes")});
    for (const auto *o : {&portOpt, &expansion, &general, &yes})
        p.addOption(*o);
    if (const std::optional<int> answered = parseOrAnswer(p, rest, QStringLiteral("search"), kSearchHelp))
        co_return *answered;
    const QStringList pos = p.positionalArguments();
    if (pos.size() != 1)
        co_return usage(QStringLiteral("search"), QStringLiteral("expected one IP"));
    const QString ip = pos[0];
    if (!isIpv4(ip))
        co_return usage(QStringLiteral("search"), QStringLiteral("'%1' is not an IPv4 address").arg(ip));
    if (!p.isSet(portOpt))
        co_return usage(QStringLiteral("search"), QStringLiteral("--port is missing"));
    const std::optional<int> port = portOf(p.value(portOpt));
    if (!port)
        co_return usage(QStringLiteral("search"), QStringLiteral("--port takes 0 or 1"));
    const bool isExpansion = p.isSet(expansion);
    const bool isGeneral = p.isSet(general);

    if (!openLink())
        co_return kFailed;
    auto reaching = reach(ip);
    const DaliGwInfo gw = co_await reaching;
    endProgress();
    if (!isExpansion && !p.isSet(yes) &&
        !confirm(QStringLiteral("All DALI devices on line %1 of %2 (%3) will be re-addressed. Continue?")
                     .arg(*port + 1)
                     .arg(ip, gw.name)))
        throw Failure{kFailed, QStringLiteral("cancelled; nothing was sent")};

    const DaliSearchStep step = co_await DaliLineSearch::chooseStep(*m_udp, isGeneral);
    if (step.firmwareLacksFastStep && !isGeneral) {
        progress(QStringLiteral("Firmware %1 does not offer the fast search step; using the general search. "
                                "Upgrade the firmware for a fast and stable search.")
                     .arg(step.firmwareVersion));
        endProgress();
    }

    const QString base = QStringLiteral("Searching line %1 of %2 (%3)").arg(*port + 1).arg(ip, isExpansion ? QStringLiteral("expansion") : QStringLiteral("new installation"));
    startTicker(base + QStringLiteral(": 0 control gear found"));
    DaliLineSearch::Hooks hooks;
    hooks.onProgress = [this, base](const QList<ControlGear> &found) {
        const ControlGear &g = found.last();
        if (m_io.errIsTerminal) {
            m_tickerText = base + QStringLiteral(": %1 control gear found").arg(found.size());
            progress(m_tickerText + QStringLiteral(" (") + minutesSeconds(Kest::nowMs() - m_tickerStart) +
                     QLatin1Char(')'));
        } else {
            progress(QStringLiteral("Found control gear %1: short address %2, random address %3, device type %4")
                         .arg(found.size())
                         .arg(g.shortAddr)
                         .arg(KestUdpDali::getAddrHMLString(g.addrHML))
                         .arg(g.devType));
        }
    };
    // The list goes out before it is stored: the gear are addressed now, even if storing fails.
    hooks.onListReady = [this, port](const QList<ControlGear> &all) {
        stopTicker();
        endProgress();
        *m_io.out << "port\tshort_address\trandom_address\tdevice_type\n";
        for (const ControlGear &g : all)
            *m_io.out << gearLine(g) << '\n';
        m_io.out->flush();
        progress(QStringLiteral("Writing the device list of line %1 ...").arg(*port + 1));
    };
    const DaliLineSearch::Options options{.port = *port, .isExpansion = isExpansion};
    DaliLineSearch::Result result;
    try {
        result = co_await DaliLineSearch::run(*m_udp, step, options, hooks);
    } catch (const DaliDeviceListNotStored &e) {
        throw Failure{kFailed, QStringLiteral("the gear are addressed, but the device list could not be stored in "
                                              "the gateway: %1")
                                   .arg(e.message())};
    }
    endProgress();
    *m_io.err << "Found " << result.found.size() << " control gear in " << result.seconds
              << " s; the device list of line " << (*port + 1) << " holds " << result.written.size() << ".\n";
    co_return kDone;
}

// ---- report ---------------------------------------------------------------------------------------

QCoro::Task<int> ZelCli::report(QStringList rest) {
    QCommandLineParser p;
    const QCommandLineOption portOpt(QStringLiteral("port"), QString(), QStringLiteral("N"));
    const QCommandLineOption csv(QStringLiteral("csv"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption pdf(QStringLiteral("pdf"), QString(), QStringLiteral("FILE"));
    for (const auto *o : {&portOpt, &csv, &pdf})
        p.addOption(*o);
    if (const std::optional<int> answered = parseOrAnswer(p, rest, QStringLiteral("report"), kReportHelp))
        co_return *answered;
    const QStringList pos = p.positionalArguments();
    if (pos.size() != 1)
        co_return usage(QStringLiteral("report"), QStringLiteral("expected one IP"));
    const QString ip = pos[0];
    if (!isIpv4(ip))
        co_return usage(QStringLiteral("report"), QStringLiteral("'%1' is not an IPv4 address").arg(ip));
    if (!p.isSet(csv) && !p.isSet(pdf))
        co_return usage(QStringLiteral("report"), QStringLiteral("--csv FILE or --pdf FILE is missing"));
    QList<int> ports = {0, 1};
    if (p.isSet(portOpt)) {
        const std::optional<int> port = portOf(p.value(portOpt));
        if (!port)
            co_return usage(QStringLiteral("report"), QStringLiteral("--port takes 0 or 1"));
        ports = {*port};
    }
    const QString csvPath = p.value(csv);
    const QString pdfPath = p.value(pdf);
    if (!pdfPath.isEmpty() && !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw Failure{kFailed, QStringLiteral("writing a PDF needs the Qt Gui application object")};
    if (!csvPath.isEmpty())
        checkWritable(csvPath);
    if (!pdfPath.isEmpty())
        checkWritable(pdfPath);

    if (!openLink())
        co_return kFailed;
    auto reaching = reach(ip);
    const DaliGwInfo gw = co_await reaching;
    progress(QStringLiteral("Reading the firmware version and the device lists ..."));
    auto onProgress = [this](const QString &what, int done, int total) {
        if (done < total)
            progress(QStringLiteral("[%1/%2] %3").arg(done + 1).arg(total).arg(what));
    };
    auto reading = DaliReportPdf::readAndWrite(*m_udp, gw, ports, csvPath, pdfPath, onProgress);
    const DaliGwReport result = co_await reading;
    endProgress();
    int gear = 0;
    int silent = 0;
    for (const DaliLineReport &line : result.lines)
        for (const DaliGearReport &r : line.gear) {
            ++gear;
            silent += r.answered ? 0 : 1;
        }
    if (!csvPath.isEmpty())
        *m_io.out << csvPath << '\n';
    if (!pdfPath.isEmpty())
        *m_io.out << pdfPath << '\n';
    *m_io.err << "Reported " << gear << " control gear";
    if (silent)
        *m_io.err << ", " << silent << " of them not answering";
    *m_io.err << ".\n";
    co_return kDone;
}

namespace {
// Prints each datagram exchanged with one gateway (and broadcasts) as it comes.
class MonitorPrinter : public KestUdpObserver {
public:
    MonitorPrinter(QTextStream *out, QString ip) : m_out(out), m_ip(std::move(ip)) {}
    void observe(const KestDatagram &d) override {
        if (!KestUdpBase::sameAddress(d.peer, m_ip) && d.peer != KestUdpBase::kBroadcastIp)
            return;
        const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(d.at - m_start).count();
        *m_out << ms << '\t' << (d.isSent() ? "sent" : "received") << '\t' << d.peer << '\t' << d.port << '\t'
               << Kest::byteListToHexString(d.bytes) << '\t' << m_decoder.decode(d.isSent(), d.peer, d.bytes) << '\n';
        m_out->flush();
    }

private:
    QTextStream *m_out;
    QString m_ip;
    DaliDecoder m_decoder;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};
} // namespace

QCoro::Task<int> ZelCli::monitor(QStringList rest) {
    QCommandLineParser p;
    const QCommandLineOption seconds(QStringLiteral("seconds"), QString(), QStringLiteral("N"));
    p.addOption(seconds);
    if (const std::optional<int> answered = parseOrAnswer(p, rest, QStringLiteral("monitor"), kMonitorHelp))
        co_return *answered;
    const QStringList args = p.positionalArguments();
    if (args.size() != 1)
        co_return usage(QStringLiteral("monitor"), args.isEmpty() ? QStringLiteral("the gateway's IP address is missing")
                                                                  : QStringLiteral("unexpected argument '%1'").arg(args[1]));
    const QString ip = args[0];
    if (!isIpv4(ip))
        co_return usage(QStringLiteral("monitor"), QStringLiteral("'%1' is not an IPv4 address").arg(ip));
    std::optional<qint64> limitMs;
    if (p.isSet(seconds)) {
        bool ok = false;
        const double s = p.value(seconds).toDouble(&ok);
        if (!ok || s <= 0)
            co_return usage(QStringLiteral("monitor"), QStringLiteral("--seconds needs a positive number"));
        limitMs = static_cast<qint64>(s * 1000);
    }
    KestPortLock::setProgramKind(KestPortLock::kMonitor);
    if (!openLink())
        co_return kFailed;
    MonitorPrinter printer(m_io.out, ip);
    printer.attach();
    auto reaching = reach(ip);
    const DaliGwInfo info = co_await reaching;
    endProgress();
    *m_io.err << "Monitoring " << info.name << " (" << ip << ")" << (limitMs ? "" : "; Ctrl+C ends") << ".\n";
    m_io.err->flush();
    auto lost = std::make_shared<bool>(false);
    m_udp->startConnectTimer([lost] { *lost = true; });
    KestStopwatch stopwatch;
    while (!*lost && (!limitMs || stopwatch.elapsedMs() < *limitMs))
        co_await Kest::sleep(50);
    m_udp->stopConnectTimer();
    if (*lost)
        throw Failure{kFailed, QStringLiteral("%1: the connection was lost").arg(ip)};
    co_return kDone;
}
