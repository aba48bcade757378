#include "zel_cli.h"

#include "cli_common.h"
#include "core/backup_data.h"
#include "core/dali_app_profile.h"
#include "core/dali_gear_labels.h"
#include "core/dali_gw_connection.h"
#include "core/dali_gw_constants.h"
#include "core/dali_gw_flash_utils.h"
#include "core/dali_gear_groups.h"
#include "core/dali_gear_health.h"
#include "core/dali_line_report.h"
#include "core/dali_gws_storage.h"
#include "core/dali_line_search.h"
#include "core/dali_site_file.h"
#include "report_pdf/dali_report_pdf.h"
#include "kest/dali_decoder.h"
#include "kest/kest.h"
#include "kest/kest_address_check.h"
#include "kest/kest_escape.h"
#include "kest/kest_file.h"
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
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>

using namespace CliCommon;

namespace {

constexpr int kSupportedType = DaliGw::kSupportedType;
// The longest --seconds a monitor takes: a year.
constexpr double kMaxMonitorSeconds = 31536000;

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
    "  report     handover report of DALI lines as CSV, PDF and/or JSON\n"
    "  monitor    print every datagram exchanged with a gateway, decoded\n"
    "  groups     print or change the group membership of a DALI line's gear\n"
    "  status     each gear's health (lamp failure, gear failure, ...) from QUERY STATUS\n"
    "  site       export or import the stored gateways and gear names of a site (a site file)\n"
    "\n"
    "Options:\n"
    "  -h, --help     this text; '<command> --help' describes a command\n"
    "  --version      the program's version\n"
    "  -q, --quiet    no progress or notes on stderr, only failures and questions\n"
    "  --verbose      also print the link's log (every datagram) on stderr\n"
    "\n"
    "Results go to stdout (with --json: one JSON object per line), progress and reasons to stderr.\n"
    "A gateway is named by its own IPv4 address; broadcast, network, multicast addresses and\n"
    "0.0.0.0 are refused. Where a command writes a file, '-' writes it to stdout.\n"
    "Exit codes: 0 done, 1 failed, 2 bad usage, 130 after SIGINT (Ctrl+C), 143 after SIGTERM.\n"
    "SIGINT or SIGTERM during a search stops it at its next bus step and stores what was found; during\n"
    "a restore the table being written is finished; a second one ends at once.\n";

const char *const kDiscoverHelp =
    "Usage: zel2dali-cli discover [--json]\n"
    "\n"
    "Asks every gateway on the local network who it is (one second of collecting) and lists those\n"
    "that answer, sorted by IP: IP, MAC, type, model and name.\n"
    "\n"
    "  --json     one JSON object per gateway and line: ip, mac, name, type, model, submask,\n"
    "             defaultGateway\n";

const char *const kBackupHelp =
    "Usage: zel2dali-cli backup IP FILE [--json]\n"
    "       zel2dali-cli backup --all DIR [--json]\n"
    "\n"
    "Saves the device lists, DMX patches and Zel patches of both DALI lines into a backup file,\n"
    "the same file the tool's export writes. FILE '-' writes it to stdout. A device, FIFO or folder\n"
    "is never written over.\n"
    "\n"
    "  --all DIR  every type-12 gateway that answers: one file per gateway in DIR, named after its\n"
    "             MAC address; a gateway that fails is reported and the others are still saved\n"
    "  --json     one JSON object per written file and line: ip, mac, name, file\n";

const char *const kRestoreHelp =
    "Usage: zel2dali-cli restore IP FILE [--dry-run] [--yes]\n"
    "\n"
    "Writes a backup file into the gateway at IP. The whole file is checked first; nothing is\n"
    "written from a file that fails the check. FILE must be a regular file of at most 1 MiB.\n"
    "A restore that stops (no answer, or SIGINT after the table being written) says which tables\n"
    "were written; running it again completes it.\n"
    "\n"
    "  --dry-run  only check the file and say what would be written\n"
    "  --yes      do not ask before writing\n";

const char *const kSearchHelp =
    "Usage: zel2dali-cli search IP --port N [--expansion] [--general] [--yes] [--log DIR] [--json]\n"
    "\n"
    "Searches DALI port N (0 or 1: the first or the second line) for control gear, gives each a\n"
    "short address and stores the device list in the gateway, then prints that list. A new\n"
    "installation first removes every short address on the line and asks before it starts.\n"
    "SIGINT or SIGTERM stops the search at its next bus step: TERMINATE, quiescent mode ended, the\n"
    "gear found stored in the device list and the line's state on stderr; a second one sends\n"
    "TERMINATE and ends at once.\n"
    "\n"
    "  --port N      DALI port, 0 or 1\n"
    "  --expansion   keep the gear that have a short address; address only the new ones\n"
    "  --general     use the general search step even where the fast one is offered\n"
    "  --yes         do not ask before a new installation\n"
    "  --log DIR     write the search's log files (dali2-CG-log.txt, dali2-CD-log.txt) into DIR\n"
    "  --json        one JSON object per gear of the stored list and line: port, shortAddress,\n"
    "                randomAddress, deviceType, found (true: found by this search)\n";

const char *const kSiteHelp =
    "Usage: zel2dali-cli site export FILE [--backups DIR]\n"
    "       zel2dali-cli site import FILE [--backups DIR] [--yes]\n"
    "\n"
    "A site file holds the desktop tool's stored gateways (name, IP, MAC), the names given to their\n"
    "gear and, optionally, each gateway's backup; see docs/site-file.md. It is read from and\n"
    "written to this user's profile of the desktop tool; no gateway is written.\n"
    "\n"
    "  export     writes FILE ('-': stdout), replacing it whole\n"
    "  import     checks the whole file, prints what it would change here (gateways added or\n"
    "             changed, names added or changed) and changes it only with --yes. A file that is\n"
    "             not a site file, of a newer version or damaged is refused and nothing changes.\n"
    "  --backups DIR  export: takes each gateway's backup from DIR/<MAC>.json, as 'backup --all'\n"
    "             writes them; import: writes the backups the file holds there (DIR/<MAC>.json)\n"
    "  --yes      import: make the changes\n";

const char *const kReportHelp =
    "Usage: zel2dali-cli report IP [--port N] [--csv FILE] [--pdf FILE] [--json]\n"
    "\n"
    "Handover report: for every gear of the device list its addresses, device type, levels, fade,\n"
    "groups, scenes and, for colour gear, the colour temperature and its physical limits. At least\n"
    "one of --csv, --pdf and --json; FILE '-' writes that file to stdout.\n"
    "\n"
    "  --port N    DALI port, 0 or 1 (default: both lines)\n"
    "  --csv FILE  one row per gear, with a header row (UTF-8)\n"
    "  --pdf FILE  a printable document, one table per line\n"
    "  --json      one JSON object per gear and line (the CSV's columns; see the README)\n";

const char *const kGroupsHelp =
    "Usage: zel2dali-cli groups IP --port N [--set SA=G,G,...]... [--json]\n"
    "\n"
    "Reads the group membership of every gear in the device list of DALI port N and prints it as a\n"
    "matrix: one line per gear, tab-separated: short address, device type, then one column per\n"
    "group 0 to 15 ('x' member, '.' not; '?' in every column for a gear that does not answer).\n"
    "\n"
    "  --port N         DALI port, 0 or 1\n"
    "  --set SA=G,G,... make the gear at short address SA a member of exactly these groups: only\n"
    "                   the groups that differ are changed (ADD TO / REMOVE FROM GROUP, each sent\n"
    "                   twice), then the membership is read back and that gear's line printed.\n"
    "                   'SA=' or 'SA=none' removes it from every group. May be given more than\n"
    "                   once. Exit 1 when a gear does not answer or did not take the change.\n"
    "                   SIGINT or SIGTERM lets the gear being written finish, then stops.\n"
    "  --json           one JSON object per gear and line: port, shortAddress, deviceType (null\n"
    "                   for a gear not in the device list), groups (the group numbers; null when\n"
    "                   it did not answer); with --set also wanted (the group numbers) and took\n";

const char *const kStatusHelp =
    "Usage: zel2dali-cli status IP [--port N] [--json]\n"
    "\n"
    "Asks every gear in the device list for its status (QUERY STATUS, one frame per gear) and\n"
    "prints one line per gear, tab-separated: port, short address, random address, device type,\n"
    "health: ok, lamp_failure, gear_failure, reset_state (the gear lost its settings), not_answering\n"
    "or address_conflict (two gear answer at that short address). A gear with several of these\n"
    "shows the worst, in that order.\n"
    "\n"
    "  --port N   DALI port, 0 or 1 (default: both lines)\n"
    "  --json     one JSON object per gear and line: port, shortAddress, randomAddress, deviceType,\n"
    "             health, statusByte (the answer, null when there was none)\n";

const char *const kMonitorHelp =
    "Usage: zel2dali-cli monitor IP [--seconds N] [--json]\n"
    "\n"
    "Connects to the gateway at IP, keeps the connection alive and prints every datagram this\n"
    "program exchanges with it, one line each, tab-separated: milliseconds since the start,\n"
    "sent or received, address, UDP port, the bytes in hex and their meaning (gateway frames by\n"
    "their kind, DALI frames by their IEC 62386 names). Runs until interrupted.\n"
    "\n"
    "  --seconds N  stop after N seconds (more than 0, at most 31536000)\n"
    "  --json       one JSON object per datagram and line: ms, direction, ip, port, bytes, meaning\n";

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

std::optional<int> portOf(const QString &value) {
    bool ok = false;
    const int port = value.toInt(&ok);
    if (!ok || port < 0 || port > 1)
        return std::nullopt;
    return port;
}

QString gearLine(const ControlGear &g) {
    return QStringLiteral("%1\t%2\t%3\t%4")
        .arg(g.daliPort)
        .arg(g.shortAddr)
        .arg(KestUdpDali::getAddrHMLString(g.addrHML))
        .arg(g.devType);
}


QString tableNames(int from, int to) {
    QStringList names;
    for (int i = from; i < to; ++i)
        names << tableName(i);
    return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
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

std::optional<int> ZelCli::refuseTarget(const QString &command, const QString &ip) {
    const KestAddressCheck::Fault fault = KestAddressCheck::checkTarget(ip);
    if (fault == KestAddressCheck::Fault::none)
        return std::nullopt;
    return usage(command, esc(KestAddressCheck::describe(fault, ip)));
}

std::optional<int> ZelCli::targetAndPorts(const QCommandLineParser &parser, const QString &portOption,
                                          const QString &command, bool portRequired, QString &ip, QList<int> &ports) {
    const QStringList pos = parser.positionalArguments();
    if (pos.size() != 1)
        return usage(command, QStringLiteral("expected one IP"));
    if (const std::optional<int> refused = refuseTarget(command, pos[0]))
        return refused;
    ports = {0, 1};
    if (!parser.isSet(portOption)) {
        if (portRequired)
            return usage(command, QStringLiteral("--port is missing"));
    } else {
        const std::optional<int> port = portOf(parser.value(portOption));
        if (!port)
            return usage(command, QStringLiteral("--port takes 0 or 1"));
        ports = {*port};
    }
    ip = pos[0];
    return std::nullopt;
}

ZelCli::ZelCli(Io io) : m_io(std::move(io)) {}

ZelCli::~ZelCli() { stopTicker(); }

bool ZelCli::needsGui(const QStringList &args) {
    return args.size() > 1 && args[1] == QStringLiteral("report") &&
           std::any_of(args.cbegin(), args.cend(), [](const QString &a) { return a.startsWith(QStringLiteral("--pdf")); });
}

int ZelCli::usage(const QString &command, const QString &reason) {
    endProgress();
    const QString who = command.isEmpty() ? kProgram : kProgram + QLatin1Char(' ') + esc(command);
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

QString ZelCli::reasonOf(const std::exception &e) {
    if (const auto *silent = dynamic_cast<const KestNoAnswerError *>(&e))
        return esc(silent->readable());
    return esc(failureText(e));
}

int ZelCli::fail(const QString &command, const QString &reason) {
    endProgress();
    *m_io.err << kProgram << ' ' << command << ": " << reason << '\n';
    m_io.err->flush();
    return kFailed;
}

bool ZelCli::confirm(const QString &question) {
    endProgress();
    // Before the question shows: an interrupt from then on ends the program at once.
    if (m_io.waitingForAnswer)
        m_io.waitingForAnswer(true);
    *m_io.err << question << " [y/N] ";
    m_io.err->flush();
    const QString answer = m_io.in ? m_io.in->readLine().trimmed().toLower() : QString();
    if (m_io.waitingForAnswer)
        m_io.waitingForAnswer(false);
    return answer == QStringLiteral("y") || answer == QStringLiteral("yes");
}

void ZelCli::progress(const QString &line) {
    if (m_quiet)
        return;
    if (m_io.errIsTerminal) {
        *m_io.err << "\r\x1b[K" << line;
        m_progressOpen = true;
    } else {
        *m_io.err << line << '\n';
    }
    m_io.err->flush();
}

void ZelCli::note(const QString &line) {
    if (!m_quiet)
        warn(line);
}

void ZelCli::warn(const QString &line) {
    endProgress();
    *m_io.err << line << '\n';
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
    if (!m_io.errIsTerminal || m_quiet || m_ticker)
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

void ZelCli::printJson(const Json &line) {
    *m_io.out << QString::fromStdString(KestEscape::json(line)) << '\n';
    m_io.out->flush();
}

void ZelCli::writeOut(const QString &path, const QByteArray &bytes) {
    if (!isStdoutPath(path)) {
        KestFile::writeWhole(path, bytes);
        return;
    }
    m_io.out->flush();
    if (!m_io.outBytes || m_io.outBytes->write(bytes) != bytes.size())
        throw KestError(QStringLiteral("Cannot write to stdout"));
}

bool ZelCli::openLink() {
    if (m_udp)
        return true;
    m_udp = std::make_unique<KestUdpDali>();
    // The command line writes the search's log files only when asked (search --log).
    m_udp->writesSearchLog = false;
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

int ZelCli::interruptExitCode() const { return interruptedCode(); }

ZelCli::Interrupt ZelCli::interrupt(int signal) {
    if (!m_interruptSignal)
        m_interruptSignal = signal;
    ++m_interrupts;
    stopTicker();
    endProgress();
    if (m_busy == Busy::search && m_udp) {
        if (m_interrupts == 1) {
            m_udp->stopSearch();
            warn(QStringLiteral("Interrupted: the search stops at its next bus step, then the device list is "
                                "stored. Interrupt again to end at once."));
            return Interrupt::carryOn;
        }
        m_udp->terminateNow(m_searchPort);
        warn(QStringLiteral("Ended at once after TERMINATE: the gear addressed by this search are not in the "
                            "device list of line %1; search the line again (--expansion keeps their addresses).")
                 .arg(m_searchPort + 1));
        return Interrupt::exitNow;
    }
    if (m_busy == Busy::groups) {
        if (m_interrupts == 1) {
            warn(QStringLiteral("Interrupted: the gear being written is finished and read back, then the program "
                                "stops. Interrupt again to end at once."));
            return Interrupt::carryOn;
        }
        warn(QStringLiteral("Ended at once: the gear being written may have only part of its group changes; run "
                            "the command again to complete them."));
        return Interrupt::exitNow;
    }
    if (m_busy == Busy::restore) {
        if (m_interrupts == 1) {
            warn(QStringLiteral("Interrupted: the restore stops when the table being written is complete. "
                                "Interrupt again to end at once."));
            return Interrupt::carryOn;
        }
        warn(QStringLiteral("Ended at once. ") + restoreState(m_restoreWritten, m_restoreTotal, true));
        return Interrupt::exitNow;
    }
    return Interrupt::exitNow;
}

QString ZelCli::restoreState(int written, int total, bool current) {
    QString state = QStringLiteral("Written: %1.").arg(tableNames(0, written));
    int next = written;
    if (current && written < total) {
        state += QStringLiteral(" Possibly half written: %1.").arg(tableName(written));
        ++next;
    }
    state += QStringLiteral(" Not written: %1. Running the restore again completes it.").arg(tableNames(next, total));
    return state;
}

QCoro::Task<int> ZelCli::run(QStringList args) {
    // --quiet may stand anywhere, like --verbose (which the program itself takes out).
    m_quiet = args.removeAll(QStringLiteral("--quiet")) + args.removeAll(QStringLiteral("-q")) > 0;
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
        // One line per command.
        using Command = QCoro::Task<int> (ZelCli::*)(QStringList);
        static const std::pair<const char *, Command> commands[] = {
            {"discover", &ZelCli::discover},
            {"backup", &ZelCli::backup},
            {"restore", &ZelCli::restore},
            {"search", &ZelCli::search},
            {"report", &ZelCli::report},
            {"monitor", &ZelCli::monitor},
            {"groups", &ZelCli::groups},
            {"status", &ZelCli::status},
            {"site", &ZelCli::site},
        };
        std::optional<QCoro::Task<int>> task;
        for (const auto &[name, start] : commands)
            if (command == QLatin1String(name))
                task.emplace((this->*start)(rest));
        if (task)
            code = co_await std::move(*task);
        else
            code = usage(QString(), QStringLiteral("unknown command '%1'").arg(esc(command)));
    } catch (const Failure &f) {
        stopTicker();
        code = f.code == kBadUsage ? usage(command, f.reason) : fail(command, f.reason);
    } catch (const std::exception &e) {
        stopTicker();
        code = fail(command, reasonOf(e));
    }
    m_busy = Busy::nothing;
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
        co_return usage(QStringLiteral("discover"),
                        QStringLiteral("unexpected argument '%1'").arg(esc(p.positionalArguments().first())));
    if (!openLink())
        co_return kFailed;
    progress(QStringLiteral("Asking every network card for gateways ..."));
    auto asking = m_udp->readDaliGwInfo(KestUdpBase::kBroadcastIp);
    QList<DaliGwInfo> found = co_await asking;
    endProgress();
    std::stable_sort(found.begin(), found.end(),
                     [](const DaliGwInfo &a, const DaliGwInfo &b) { return ipOrder(a.ip) < ipOrder(b.ip); });
    if (p.isSet(json)) {
        for (const DaliGwInfo &gw : found) {
            Json j;
            j["ip"] = gw.ip.toStdString();
            j["mac"] = gw.mac.toStdString();
            j["name"] = gw.name.toStdString();
            j["type"] = gw.type;
            j["model"] = m_udp->getGwTypeNameByCode(gw.type).value_or(QString()).toStdString();
            j["submask"] = gw.submask.toStdString();
            j["defaultGateway"] = gw.gateway.toStdString();
            printJson(j);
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
                             .arg(esc(gw.name));
    }
    note(QStringLiteral("%1 %2 answered.")
             .arg(found.size())
             .arg(found.size() == 1 ? QLatin1String("gateway") : QLatin1String("gateways")));
    co_return kDone;
}

// ---- backup ---------------------------------------------------------------------------------------

QCoro::Task<int> ZelCli::backup(QStringList rest) {
    QCommandLineParser p;
    const QCommandLineOption all(QStringLiteral("all"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption json(QStringLiteral("json"));
    p.addOption(all);
    p.addOption(json);
    if (const std::optional<int> answered = parseOrAnswer(p, rest, QStringLiteral("backup"), kBackupHelp))
        co_return *answered;
    const QStringList pos = p.positionalArguments();
    if (p.isSet(all)) {
        if (!pos.isEmpty())
            co_return usage(QStringLiteral("backup"), QStringLiteral("--all takes a folder and no IP or file"));
        auto backingUp = backupAll(p.value(all), p.isSet(json));
        co_return co_await backingUp;
    }
    if (pos.size() != 2)
        co_return usage(QStringLiteral("backup"), QStringLiteral("expected IP and FILE"));
    const QString ip = pos[0];
    const QString path = pos[1];
    if (const std::optional<int> refused = refuseTarget(QStringLiteral("backup"), ip))
        co_return *refused;
    const bool toStdout = isStdoutPath(path);
    if (toStdout && p.isSet(json))
        co_return usage(QStringLiteral("backup"), QStringLiteral("--json and the file '-' would both go to stdout"));
    if (!toStdout)
        KestFile::checkWritable(path);
    if (!openLink())
        co_return kFailed;
    auto reaching = reach(ip);
    const DaliGwInfo gw = co_await reaching;
    progress(QStringLiteral("Reading the device lists, DMX and Zel patches of %1 ...").arg(ip));
    auto reading = BackupData::readFromGateway(*m_udp);
    const QList<BackupData> ports = co_await reading;
    writeOut(path, BackupData::encodeFile(ports));
    endProgress();
    if (p.isSet(json)) {
        Json j;
        j["ip"] = ip.toStdString();
        j["mac"] = gw.mac.toStdString();
        j["name"] = gw.name.toStdString();
        j["file"] = path.toStdString();
        printJson(j);
    } else if (toStdout) {
        note(QStringLiteral("Backed up %1 (%2) to stdout.").arg(ip, gw.mac));
    } else {
        *m_io.out << ip << '\t' << gw.mac << '\t' << esc(path) << '\n';
    }
    co_return kDone;
}

QCoro::Task<int> ZelCli::backupAll(QString dir, bool json) {
    if (QFileInfo(dir).exists() && !QFileInfo(dir).isDir())
        throw Failure{kFailed, QStringLiteral("%1 is not a folder").arg(esc(dir))};
    if (!QDir().mkpath(dir))
        throw Failure{kFailed, QStringLiteral("cannot make the folder %1").arg(esc(dir))};
    if (!openLink())
        co_return kFailed;
    progress(QStringLiteral("Asking every network card for gateways ..."));
    auto asking = m_udp->readDaliGwInfo(KestUdpBase::kBroadcastIp);
    QList<DaliGwInfo> found = co_await asking;
    std::stable_sort(found.begin(), found.end(),
                     [](const DaliGwInfo &a, const DaliGwInfo &b) { return ipOrder(a.ip) < ipOrder(b.ip); });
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
        progress(QStringLiteral("Backing up %1 (%2) ...").arg(gw.ip, esc(gw.name)));
        m_udp->defaultTargetIp = gw.ip;
        try {
            auto exporting = BackupData::exportToFile(*m_udp, path);
            co_await exporting;
            endProgress();
            if (json) {
                Json j;
                j["ip"] = gw.ip.toStdString();
                j["mac"] = gw.mac.toStdString();
                j["name"] = gw.name.toStdString();
                j["file"] = path.toStdString();
                printJson(j);
            } else {
                *m_io.out << gw.ip << '\t' << gw.mac << '\t' << esc(path) << '\n';
                m_io.out->flush();
            }
            ++written;
        } catch (const std::exception &e) {
            warn(QStringLiteral("%1 backup: %2 %3: %4").arg(kProgram, gw.ip, gw.mac, reasonOf(e)));
            ++failed;
        }
    }
    endProgress();
    if (written == 0 && failed == 0)
        throw Failure{kFailed, QStringLiteral("no type-%1 gateway answered").arg(kSupportedType)};
    note(QStringLiteral("%1 written, %2 failed.").arg(written).arg(failed));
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
    if (const std::optional<int> refused = refuseTarget(QStringLiteral("restore"), ip))
        co_return *refused;

    QByteArray bytes;
    QList<BackupData> ports;
    try {
        bytes = BackupData::readFile(path);
        ports = BackupData::decodeFile(bytes);
    } catch (const KestError &e) {
        throw Failure{kFailed, QStringLiteral("%1; nothing was written").arg(esc(e.message()))};
    }

    QStringList plan;
    for (int port = 0; port < 2; ++port) {
        if (port >= ports.size()) {
            plan << QStringLiteral("  DALI line %1 (port %2): left as it is").arg(port + 1).arg(port);
            continue;
        }
        const QString addresses = shortAddressList(ports[port].daliDevs);
        plan << QStringLiteral("  DALI line %1 (port %2): device list of %3 gear%4, DMX patch (64 channels), "
                               "Zel patch (64 zones and channels)")
                    .arg(port + 1)
                    .arg(port)
                    .arg(ports[port].daliDevs.size())
                    .arg(addresses.isEmpty() ? QString() : QStringLiteral(" (short addresses %1)").arg(addresses));
    }
    if (p.isSet(dryRun)) {
        *m_io.out << esc(path) << " is a valid backup file. Restoring it into " << ip << " would write:\n"
                  << plan.join(QLatin1Char('\n')) << "\nNothing was written (dry run).\n";
        co_return kDone;
    }

    if (!openLink())
        co_return kFailed;
    auto reaching = reach(ip);
    const DaliGwInfo gw = co_await reaching;
    endProgress();
    if (!p.isSet(yes)) {
        *m_io.err << "Restoring " << esc(path) << " into " << ip << " (" << esc(gw.name) << ", " << gw.mac
                  << ") writes:\n"
                  << plan.join(QLatin1Char('\n')) << '\n';
        if (!confirm(QStringLiteral("Write these tables into the gateway?")))
            throw Failure{kFailed, QStringLiteral("cancelled; nothing was written")};
    }
    m_restoreWritten = 0;
    m_restoreTotal = int(ports.size()) * BackupData::kTablesPerPort;
    const BackupData::ImportProgress onProgress = [this](int done, int total) {
        m_restoreWritten = done;
        if (done < total)
            progress(QStringLiteral("Writing table %1 of %2 (%3) ...").arg(done + 1).arg(total).arg(tableName(done)));
    };
    const BackupData::ImportStop stopBefore = [this] { return m_interruptSignal != 0; };
    m_busy = Busy::restore;
    int written = 0;
    try {
        auto importing = BackupData::importFromBytes(*m_udp, bytes, onProgress, stopBefore);
        written = co_await importing;
    } catch (const std::exception &e) {
        m_busy = Busy::nothing;
        throw Failure{kFailed, reasonOf(e) + QStringLiteral("\nThe restore stopped. ") +
                                   restoreState(m_restoreWritten, m_restoreTotal, true)};
    }
    m_busy = Busy::nothing;
    endProgress();
    if (written < m_restoreTotal) {
        warn(QStringLiteral("Interrupted: the restore stopped after %1 of %2 tables. ").arg(written).arg(m_restoreTotal) +
             restoreState(written, m_restoreTotal, false));
        co_return interruptedCode();
    }
    *m_io.out << "Restored " << esc(path) << " into " << ip << " (" << ports.size()
              << (ports.size() == 1 ? " DALI line)\n" : " DALI lines)\n");
    co_return interruptedCode() ? interruptedCode() : kDone;
}

// ---- search ---------------------------------------------------------------------------------------

QCoro::Task<int> ZelCli::search(QStringList rest) {
    QCommandLineParser p;
    const QCommandLineOption portOpt(QStringLiteral("port"), QString(), QStringLiteral("N"));
    const QCommandLineOption expansion(QStringLiteral("expansion"));
    const QCommandLineOption general(QStringLiteral("general"));
    const QCommandLineOption yes(QStringList{QStringLiteral("y"), QStringLiteral("yes")});
    const QCommandLineOption logDir(QStringLiteral("log"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption json(QStringLiteral("json"));
    for (const auto *o : {&portOpt, &expansion, &general, &yes, &logDir, &json})
        p.addOption(*o);
    if (const std::optional<int> answered = parseOrAnswer(p, rest, QStringLiteral("search"), kSearchHelp))
        co_return *answered;
    QString ip;
    QList<int> ports;
    if (const std::optional<int> refused = targetAndPorts(p, portOpt.names().first(), QStringLiteral("search"), true, ip, ports))
        co_return *refused;
    const std::optional<int> port = ports.first();
    const bool isExpansion = p.isSet(expansion);
    const bool isGeneral = p.isSet(general);
    const bool asJson = p.isSet(json);
    QString logFolder;
    if (p.isSet(logDir)) {
        logFolder = p.value(logDir);
        if (!QDir().mkpath(logFolder) || !QFileInfo(logFolder).isDir())
            throw Failure{kFailed, QStringLiteral("cannot make the folder %1").arg(esc(logFolder))};
        for (const char *name : {"dali2-CG-log.txt", "dali2-CD-log.txt"})
            KestFile::checkWritable(QDir(logFolder).filePath(QLatin1String(name)));
    }

    if (!openLink())
        co_return kFailed;
    if (!logFolder.isEmpty()) {
        m_udp->writesSearchLog = true;
        m_udp->searchLogFolder = logFolder;
    }
    auto reaching = reach(ip);
    const DaliGwInfo gw = co_await reaching;
    endProgress();
    if (!isExpansion && !p.isSet(yes) &&
        !confirm(QStringLiteral("All DALI devices on line %1 of %2 (%3) will be re-addressed. Continue?")
                     .arg(*port + 1)
                     .arg(ip, esc(gw.name))))
        throw Failure{kFailed, QStringLiteral("cancelled; nothing was sent")};

    const DaliSearchStep step = co_await DaliLineSearch::chooseStep(*m_udp, isGeneral);
    if (step.firmwareLacksFastStep && !isGeneral)
        note(QStringLiteral("Firmware %1 does not offer the fast search step; using the general search. "
                            "Upgrade the firmware for a fast and stable search.")
                 .arg(esc(step.firmwareVersion)));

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
    // It is the kept list of an expansion followed by the gear found now.
    auto foundCount = std::make_shared<qsizetype>(0);
    const KestUdpDali::ProgressCallback countFound = hooks.onProgress;
    hooks.onProgress = [countFound, foundCount](const QList<ControlGear> &found) {
        *foundCount = found.size();
        countFound(found);
    };
    hooks.onListReady = [this, port, asJson, foundCount](const QList<ControlGear> &all) {
        stopTicker();
        endProgress();
        if (!asJson)
            *m_io.out << "port\tshort_address\trandom_address\tdevice_type\n";
        const qsizetype kept = all.size() - *foundCount;
        for (qsizetype i = 0; i < all.size(); ++i) {
            const ControlGear &g = all[i];
            if (asJson) {
                Json j;
                j["port"] = g.daliPort;
                j["shortAddress"] = g.shortAddr;
                j["randomAddress"] = KestUdpDali::getAddrHMLString(g.addrHML).toStdString();
                j["deviceType"] = g.devType;
                j["found"] = i >= kept;
                printJson(j);
            } else {
                *m_io.out << gearLine(g) << '\n';
            }
        }
        m_io.out->flush();
        progress(QStringLiteral("Writing the device list of line %1 ...").arg(*port + 1));
    };
    const DaliLineSearch::Options options{.port = *port, .isExpansion = isExpansion};
    // From here an interrupt stops the search the safe way instead of ending the program.
    m_searchPort = *port;
    m_busy = Busy::search;
    DaliLineSearch::Result result;
    try {
        auto searching = DaliLineSearch::run(*m_udp, step, options, hooks);
        result = co_await searching;
    } catch (const DaliDeviceListNotStored &e) {
        m_busy = Busy::nothing;
        throw Failure{kFailed, QStringLiteral("the gear are addressed, but the device list could not be stored in "
                                              "the gateway: %1")
                                   .arg(esc(e.message()))};
    } catch (...) {
        m_busy = Busy::nothing;
        throw;
    }
    m_busy = Busy::nothing;
    stopTicker();
    endProgress();
    if (result.stopped) {
        QString state;
        if (result.listUnchanged) {
            state = QStringLiteral("Stopped before the search began: nothing was sent to line %1 and its device list "
                                   "is as it was.")
                        .arg(*port + 1);
        } else {
            const bool unaddressedLeft = co_await m_udp->queryUnaddressedGearPresent(*port);
            state = QStringLiteral("Stopped: line %1 is out of the search (TERMINATE sent, quiescent mode ended); %2 "
                                   "control gear found by this search%3 and its device list holds %4.")
                        .arg(*port + 1)
                        .arg(result.found.size())
                        .arg(result.found.isEmpty()
                                 ? QString()
                                 : QStringLiteral(" have short addresses %1").arg(shortAddressList(result.found)))
                        .arg(result.written.size());
            state += unaddressedLeft ? QStringLiteral(" Gear without a short address remain on the line: search it "
                                                      "again with --expansion to address them.")
                                     : QStringLiteral(" No gear without a short address answered.");
        }
        warn(state);
        co_return interruptedCode() ? interruptedCode() : kFailed;
    }
    note(QStringLiteral("Found %1 control gear in %2 s; the device list of line %3 holds %4.")
             .arg(result.found.size())
             .arg(result.seconds)
             .arg(*port + 1)
             .arg(result.written.size()));
    co_return interruptedCode() ? interruptedCode() : kDone;
}

// ---- report ---------------------------------------------------------------------------------------

QCoro::Task<int> ZelCli::report(QStringList rest) {
    QCommandLineParser p;
    const QCommandLineOption portOpt(QStringLiteral("port"), QString(), QStringLiteral("N"));
    const QCommandLineOption csv(QStringLiteral("csv"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption pdf(QStringLiteral("pdf"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption json(QStringLiteral("json"));
    for (const auto *o : {&portOpt, &csv, &pdf, &json})
        p.addOption(*o);
    if (const std::optional<int> answered = parseOrAnswer(p, rest, QStringLiteral("report"), kReportHelp))
        co_return *answered;
    QString ip;
    QList<int> ports;
    if (const std::optional<int> refused = targetAndPorts(p, portOpt.names().first(), QStringLiteral("report"), false, ip, ports))
        co_return *refused;
    if (!p.isSet(csv) && !p.isSet(pdf) && !p.isSet(json))
        co_return usage(QStringLiteral("report"), QStringLiteral("--csv FILE, --pdf FILE or --json is missing"));
    const QString csvPath = p.value(csv);
    const QString pdfPath = p.value(pdf);
    const int toStdout = int(isStdoutPath(csvPath)) + int(isStdoutPath(pdfPath)) + int(p.isSet(json));
    if (toStdout > 1)
        co_return usage(QStringLiteral("report"), QStringLiteral("only one of --csv -, --pdf - and --json may use stdout"));
    if (!pdfPath.isEmpty() && !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw Failure{kFailed, QStringLiteral("writing a PDF needs the Qt Gui application object")};
    for (const QString &path : {csvPath, pdfPath})
        if (!path.isEmpty() && !isStdoutPath(path))
            KestFile::checkWritable(path);

    if (!openLink())
        co_return kFailed;
    auto reaching = reach(ip);
    const DaliGwInfo gw = co_await reaching;
    progress(QStringLiteral("Reading the firmware version and the device lists ..."));
    const DaliGwReport::Progress onProgress = [this](const QString &what, int done, int total) {
        if (done < total)
            progress(QStringLiteral("[%1/%2] %3").arg(done + 1).arg(total).arg(what));
    };
    auto reading = DaliGwReport::read(*m_udp, gw, ports, onProgress);
    DaliGwReport result = co_await reading;
    endProgress();
    {
        // The names given to the gear in the desktop tool; a report is made without them rather
        // than not at all.
        const DaliAppProfile::Scope profile;
        DaliGearLabels labels;
        try {
            labels.load();
        } catch (const KestError &e) {
            warn(esc(e.message()));
        }
        result.applyLabels(labels);
    }
    if (!csvPath.isEmpty())
        writeOut(csvPath, result.toCsv());
    if (!pdfPath.isEmpty())
        writeOut(pdfPath, DaliReportPdf::bytes(result));
    if (p.isSet(json)) {
        for (const Json &row : result.toJsonRows())
            printJson(row);
    } else {
        for (const QString &path : {csvPath, pdfPath})
            if (!path.isEmpty() && !isStdoutPath(path))
                *m_io.out << esc(path) << '\n';
    }
    int gear = 0;
    int silent = 0;
    for (const DaliLineReport &line : result.lines)
        for (const DaliGearReport &r : line.gear) {
            ++gear;
            silent += r.answered ? 0 : 1;
        }
    note(QStringLiteral("Reported %1 control gear%2.")
             .arg(gear)
             .arg(silent ? QStringLiteral(", %1 of them not answering").arg(silent) : QString()));
    co_return kDone;
}

// ---- monitor --------------------------------------------------------------------------------------

namespace {
// Prints each datagram exchanged with one gateway (and broadcasts) as it comes.
class MonitorPrinter : public KestUdpObserver {
public:
    MonitorPrinter(QTextStream *out, QString ip, bool json) : m_out(out), m_ip(std::move(ip)), m_json(json) {}
    void observe(const KestDatagram &d) override {
        if (!KestUdpBase::sameAddress(d.peer, m_ip) && d.peer != KestUdpBase::kBroadcastIp)
            return;
        const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(d.at - m_start).count();
        const QString meaning = m_decoder.decode(d.isSent(), d.peer, d.bytes);
        if (m_json) {
            Json j;
            j["ms"] = ms;
            j["direction"] = d.isSent() ? "sent" : "received";
            j["ip"] = d.peer.toStdString();
            j["port"] = d.port;
            j["bytes"] = Kest::byteListToHexString(d.bytes).toStdString();
            j["meaning"] = meaning.toStdString();
            *m_out << QString::fromStdString(KestEscape::json(j)) << '\n';
        } else {
            *m_out << ms << '\t' << (d.isSent() ? "sent" : "received") << '\t' << d.peer << '\t' << d.port << '\t'
                   << Kest::byteListToHexString(d.bytes) << '\t' << KestEscape::controls(meaning) << '\n';
        }
        m_out->flush();
    }

private:
    QTextStream *m_out;
    QString m_ip;
    bool m_json;
    DaliDecoder m_decoder;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};
} // namespace

QCoro::Task<int> ZelCli::monitor(QStringList rest) {
    QCommandLineParser p;
    const QCommandLineOption seconds(QStringLiteral("seconds"), QString(), QStringLiteral("N"));
    const QCommandLineOption json(QStringLiteral("json"));
    p.addOption(seconds);
    p.addOption(json);
    if (const std::optional<int> answered = parseOrAnswer(p, rest, QStringLiteral("monitor"), kMonitorHelp))
        co_return *answered;
    const QStringList args = p.positionalArguments();
    if (args.size() != 1)
        co_return usage(QStringLiteral("monitor"), args.isEmpty() ? QStringLiteral("the gateway's IP address is missing")
                                                                  : QStringLiteral("unexpected argument '%1'").arg(esc(args[1])));
    const QString ip = args[0];
    if (const std::optional<int> refused = refuseTarget(QStringLiteral("monitor"), ip))
        co_return *refused;
    std::optional<qint64> limitMs;
    if (p.isSet(seconds)) {
        bool ok = false;
        const double s = p.value(seconds).toDouble(&ok);
        // Checked before the conversion: NaN, infinities and huge values have no milliseconds.
        if (!ok || !std::isfinite(s) || s <= 0 || s > kMaxMonitorSeconds)
            co_return usage(QStringLiteral("monitor"),
                            QStringLiteral("--seconds needs a number above 0 and at most %1").arg(kMaxMonitorSeconds, 0, 'f', 0));
        limitMs = std::llround(s * 1000);
    }
    KestPortLock::setProgramKind(KestPortLock::kMonitor);
    if (!openLink())
        co_return kFailed;
    MonitorPrinter printer(m_io.out, ip, p.isSet(json));
    printer.attach();
    auto reaching = reach(ip);
    const DaliGwInfo info = co_await reaching;
    endProgress();
    note(QStringLiteral("Monitoring %1 (%2)%3.").arg(esc(info.name), ip, limitMs ? QString() : QStringLiteral("; Ctrl+C ends")));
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

// ---- groups ---------------------------------------------------------------------------------------

namespace {

// One line of the group matrix: short address, device type, 16 columns.
QString groupsLine(int sa, const QString &devType, int mask) {
    QStringList f{QString::number(sa), devType};
    for (int g = 0; g < DaliGearGroups::kGroupCount; ++g)
        f << (mask < 0 ? QStringLiteral("?") : (mask & (1 << g)) ? QStringLiteral("x") : QStringLiteral("."));
    return f.join(QLatin1Char('\t'));
}

Json groupsJson(int port, int sa, std::optional<int> devType, int mask) {
    Json j;
    j["port"] = port;
    j["shortAddress"] = sa;
    j["deviceType"] = devType ? Json(*devType) : Json();
    if (mask < 0) {
        j["groups"] = Json();
    } else {
        j["groups"] = Json::array();
        for (int g : DaliGearGroups::members(mask))
            j["groups"].push_back(g);
    }
    return j;
}

QString groupsHeader() {
    QStringList h{QStringLiteral("short_address"), QStringLiteral("device_type")};
    for (int g = 0; g < DaliGearGroups::kGroupCount; ++g)
        h << QString::number(g);
    return h.join(QLatin1Char('\t'));
}

QString groupsWords(int mask) {
    return mask == 0 ? QStringLiteral("no group") : QStringLiteral("groups ") + DaliGearGroups::text(mask);
}

} // namespace

QCoro::Task<int> ZelCli::groups(QStringList rest) {
    QCommandLineParser p;
    const QCommandLineOption portOpt(QStringLiteral("port"), QString(), QStringLiteral("N"));
    const QCommandLineOption setOpt(QStringLiteral("set"), QString(), QStringLiteral("SA=G,G,..."));
    const QCommandLineOption json(QStringLiteral("json"));
    for (const auto *o : {&portOpt, &setOpt, &json})
        p.addOption(*o);
    if (const std::optional<int> answered = parseOrAnswer(p, rest, QStringLiteral("groups"), kGroupsHelp))
        co_return *answered;
    QString ip;
    QList<int> ports;
    if (const std::optional<int> refused = targetAndPorts(p, portOpt.names().first(), QStringLiteral("groups"), true, ip, ports))
        co_return *refused;
    const int port = ports.first();
    // Every --set is checked before anything goes out.
    QList<std::pair<int, int>> sets;  // short address, wanted mask
    for (const QString &value : p.values(setOpt)) {
        const qsizetype eq = value.indexOf(QLatin1Char('='));
        bool ok = false;
        const int sa = eq > 0 ? value.left(eq).trimmed().toInt(&ok) : -1;
        if (!ok || sa < 0 || sa > 63)
            co_return usage(QStringLiteral("groups"),
                            QStringLiteral("--set '%1': expected SA=G,G,... with SA a short address 0..63").arg(esc(value)));
        const std::optional<int> mask = DaliGearGroups::parse(value.mid(eq + 1));
        if (!mask)
            co_return usage(QStringLiteral("groups"),
                            QStringLiteral("--set '%1': the groups are numbers 0..15, each once, separated by commas").arg(esc(value)));
        if (std::any_of(sets.cbegin(), sets.cend(), [sa](const auto &s) { return s.first == sa; }))
            co_return usage(QStringLiteral("groups"), QStringLiteral("--set names short address %1 twice").arg(sa));
        sets << std::make_pair(sa, *mask);
    }
    const bool asJson = p.isSet(json);

    if (!openLink())
        co_return kFailed;
    auto reaching = reach(ip);
    co_await reaching;
    progress(QStringLiteral("Reading the device list of line %1 ...").arg(port + 1));
    auto listing = DaliGwFlashUtils::readControlGearListFromFlash(*m_udp, port);
    const QList<ControlGear> list = co_await listing;
    const auto devTypeOf = [&list](int sa) -> std::optional<int> {
        for (const ControlGear &g : list)
            if (g.shortAddr == sa)
                return g.devType;
        return std::nullopt;
    };
    const auto typeText = [&devTypeOf](int sa) {
        const std::optional<int> t = devTypeOf(sa);
        return t ? QString::number(*t) : QStringLiteral("-");
    };

    if (sets.isEmpty()) {
        QList<int> addrs;
        for (const ControlGear &g : list)
            addrs << g.shortAddr;
        const DaliGearGroups::Progress onProgress = [this, port](int done, int total) {
            if (done < total)
                progress(QStringLiteral("Reading the groups of line %1: gear %2 of %3 ...").arg(port + 1).arg(done + 1).arg(total));
        };
        auto reading = DaliGearGroups::readLine(*m_udp, port, addrs, onProgress);
        const QList<DaliGearGroups::Gear> read = co_await reading;
        endProgress();
        if (!asJson)
            *m_io.out << groupsHeader() << '\n';
        int silent = 0;
        for (const DaliGearGroups::Gear &g : read) {
            silent += g.mask < 0 ? 1 : 0;
            if (asJson)
                printJson(groupsJson(port, g.shortAddr, devTypeOf(g.shortAddr), g.mask));
            else
                *m_io.out << groupsLine(g.shortAddr, typeText(g.shortAddr), g.mask) << '\n';
        }
        m_io.out->flush();
        note(QStringLiteral("Line %1: %2 control gear%3.")
                 .arg(port + 1)
                 .arg(read.size())
                 .arg(silent ? QStringLiteral(", %1 of them not answering").arg(silent) : QString()));
        co_return kDone;
    }

    if (!asJson)
        *m_io.out << groupsHeader() << '\n';
    QStringList failures;
    int handled = 0;
    m_busy = Busy::groups;
    for (const auto &[sa, wanted] : sets) {
        if (m_interruptSignal)
            break;
        progress(QStringLiteral("Short address %1: reading its groups ...").arg(sa));
        int readBack = -1;
        QString reason;
        try {
            auto reading = DaliGearGroups::read(*m_udp, port, sa);
            const int current = co_await reading;
            progress(QStringLiteral("Short address %1: writing %2 ...").arg(sa).arg(groupsWords(wanted)));
            auto writing = DaliGearGroups::write(*m_udp, port, sa, current, wanted);
            readBack = co_await writing;
            if (readBack != wanted)
                reason = QStringLiteral("short address %1 did not take the change: it holds %2, not %3")
                             .arg(sa)
                             .arg(groupsWords(readBack), groupsWords(wanted));
        } catch (const KestError &e) {
            reason = QStringLiteral("short address %1 does not answer (%2)").arg(sa).arg(reasonOf(e));
        }
        ++handled;
        endProgress();
        if (asJson) {
            Json j = groupsJson(port, sa, devTypeOf(sa), readBack);
            j["wanted"] = Json::array();
            for (int g : DaliGearGroups::members(wanted))
                j["wanted"].push_back(g);
            j["took"] = readBack == wanted;
            printJson(j);
        } else {
            *m_io.out << groupsLine(sa, typeText(sa), readBack) << '\n';
        }
        m_io.out->flush();
        if (!reason.isEmpty()) {
            warn(reason);
            failures << reason;
        }
    }
    m_busy = Busy::nothing;
    endProgress();
    if (handled < sets.size()) {
        QStringList left;
        for (qsizetype i = handled; i < sets.size(); ++i)
            left << QString::number(sets[i].first);
        warn(QStringLiteral("Interrupted: short address %1 not written.").arg(left.join(QStringLiteral(", "))));
        co_return interruptedCode();
    }
    if (interruptedCode())
        co_return interruptedCode();
    co_return failures.isEmpty() ? kDone : kFailed;
}

// ---- status ---------------------------------------------------------------------------------------

QCoro::Task<int> ZelCli::status(QStringList rest) {
    QCommandLineParser p;
    const QCommandLineOption portOpt(QStringLiteral("port"), QString(), QStringLiteral("N"));
    const QCommandLineOption json(QStringLiteral("json"));
    p.addOption(portOpt);
    p.addOption(json);
    if (const std::optional<int> answered = parseOrAnswer(p, rest, QStringLiteral("status"), kStatusHelp))
        co_return *answered;
    QString ip;
    QList<int> ports;
    if (const std::optional<int> refused = targetAndPorts(p, portOpt.names().first(), QStringLiteral("status"), false, ip, ports))
        co_return *refused;
    const bool asJson = p.isSet(json);

    if (!openLink())
        co_return kFailed;
    auto reaching = reach(ip);
    co_await reaching;
    if (!asJson)
        *m_io.out << "port\tshort_address\trandom_address\tdevice_type\thealth\n";
    int total = 0;
    int faults = 0;
    for (int port : ports) {
        progress(QStringLiteral("Reading the device list of line %1 ...").arg(port + 1));
        auto listing = DaliGwFlashUtils::readControlGearListFromFlash(*m_udp, port);
        const QList<ControlGear> list = co_await listing;
        QList<int> addrs;
        for (const ControlGear &g : list)
            addrs << g.shortAddr;
        const std::function<void(int, int)> onProgress = [this, port](int done, int all) {
            if (done < all)
                progress(QStringLiteral("Status of line %1: gear %2 of %3 ...").arg(port + 1).arg(done + 1).arg(all));
        };
        auto reading = DaliGearHealth::readLine(*m_udp, port, addrs, onProgress);
        const QList<DaliGearHealth::Reading> readings = co_await reading;
        endProgress();
        for (qsizetype i = 0; i < list.size(); ++i) {
            const ControlGear &g = list[i];
            const DaliGearHealth::Reading r = readings.value(i);
            ++total;
            faults += DaliGearHealth::isFault(r.state) ? 1 : 0;
            if (asJson) {
                Json j;
                j["port"] = port;
                j["shortAddress"] = g.shortAddr;
                j["randomAddress"] = KestUdpDali::getAddrHMLString(g.addrHML).toStdString();
                j["deviceType"] = g.devType;
                j["health"] = DaliGearHealth::id(r.state).toStdString();
                j["statusByte"] = r.statusByte < 0 ? Json() : Json(r.statusByte);
                printJson(j);
            } else {
                *m_io.out << port << '\t' << g.shortAddr << '\t' << KestUdpDali::getAddrHMLString(g.addrHML) << '\t'
                          << g.devType << '\t' << DaliGearHealth::id(r.state) << '\n';
            }
        }
        m_io.out->flush();
    }
    note(QStringLiteral("%1 control gear, %2 with a fault.").arg(total).arg(faults));
    co_return kDone;
}

// ---- site -----------------------------------------------------------------------------------------

QCoro::Task<int> ZelCli::site(QStringList rest) {
    QCommandLineParser p;
    const QCommandLineOption backups(QStringLiteral("backups"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption yes(QStringList{QStringLiteral("y"), QStringLiteral("yes")});
    p.addOption(backups);
    p.addOption(yes);
    if (const std::optional<int> answered = parseOrAnswer(p, rest, QStringLiteral("site"), kSiteHelp))
        co_return *answered;
    const QStringList pos = p.positionalArguments();
    if (pos.size() != 2 || (pos[0] != QStringLiteral("export") && pos[0] != QStringLiteral("import")))
        co_return usage(QStringLiteral("site"), QStringLiteral("expected 'export FILE' or 'import FILE'"));
    const bool exporting = pos[0] == QStringLiteral("export");
    if (exporting && p.isSet(yes))
        co_return usage(QStringLiteral("site"), QStringLiteral("--yes is for import"));
    if (!exporting && isStdoutPath(pos[1]))
        co_return usage(QStringLiteral("site"), QStringLiteral("import reads a file, not stdin"));
    const QString dir = p.value(backups);
    if (!dir.isEmpty() && QFileInfo(dir).exists() && !QFileInfo(dir).isDir())
        throw Failure{kFailed, QStringLiteral("%1 is not a folder").arg(esc(dir))};
    if (exporting) {
        auto running = siteExport(pos[1], dir);
        co_return co_await running;
    }
    auto running = siteImport(pos[1], dir, p.isSet(yes));
    co_return co_await running;
}

QCoro::Task<int> ZelCli::siteExport(QString path, QString backupDir) {
    if (!isStdoutPath(path))
        KestFile::checkWritable(path);
    DaliSite siteData;
    {
        const DaliAppProfile::Scope profile;
        DaliGwsStorage store;
        co_await store.init();
        siteData.gateways = co_await store.load();
        DaliGearLabels labels;
        labels.load();
        siteData.labels = labels.all();
    }
    int withBackup = 0;
    if (!backupDir.isEmpty()) {
        for (const DaliGwInfo &gw : siteData.gateways) {
            const QString mac = DaliGearLabels::normalMac(gw.mac);
            const QString file = QDir(backupDir).filePath(mac + QStringLiteral(".json"));
            if (!QFileInfo::exists(file)) {
                note(QStringLiteral("%1 (%2): no backup in %3").arg(esc(gw.name), mac, esc(backupDir)));
                continue;
            }
            QByteArray bytes;
            try {
                bytes = BackupData::readFile(file);
                BackupData::decodeFile(bytes);
            } catch (const KestError &e) {
                throw Failure{kFailed, QStringLiteral("%1: %2; no site file was written").arg(esc(file), esc(e.message()))};
            }
            siteData.backups.insert(mac, bytes);
            ++withBackup;
        }
    }
    writeOut(path, DaliSiteFile::encode(siteData));
    note(QStringLiteral("%1 gateway(s), %2 gear name(s), %3 backup(s) written to %4.")
             .arg(siteData.gateways.size())
             .arg(siteData.labels.size())
             .arg(withBackup)
             .arg(isStdoutPath(path) ? QStringLiteral("stdout") : esc(path)));
    co_return kDone;
}

QCoro::Task<int> ZelCli::siteImport(QString path, QString backupDir, bool yes) {
    DaliSite incoming;
    try {
        incoming = DaliSiteFile::readFile(path);
    } catch (const KestError &e) {
        throw Failure{kFailed, QStringLiteral("%1: %2; nothing was changed").arg(esc(path), esc(e.message()))};
    }
    const DaliAppProfile::Scope profile;
    DaliGwsStorage store;
    co_await store.init();
    const QList<DaliGwInfo> stored = co_await store.load();
    DaliGearLabels labels;
    try {
        labels.load();
    } catch (const KestError &e) {
        throw Failure{kFailed, esc(e.message()) + QStringLiteral("; nothing was changed")};
    }
    DaliSiteFile::Changes changes;
    try {
        changes = DaliSiteFile::compare(incoming, stored, labels);
    } catch (const KestError &e) {
        throw Failure{kFailed, esc(e.message()) + QStringLiteral("; nothing was changed")};
    }
    QStringList plan;
    for (const DaliGwInfo &gw : changes.gatewaysAdded)
        plan << QStringLiteral("  gateway added:   %1  %2  %3").arg(gw.mac, gw.ip, esc(gw.name));
    for (const DaliGwInfo &gw : changes.gatewaysChanged)
        plan << QStringLiteral("  gateway changed: %1  %2  %3").arg(gw.mac, gw.ip, esc(gw.name));
    for (const DaliGearLabel &l : changes.labelsAdded)
        plan << QStringLiteral("  name added:      %1 port %2 short address %3: %4%5")
                    .arg(l.mac).arg(l.port).arg(l.shortAddr).arg(esc(l.text), l.setAside.isEmpty() ? QString() : QStringLiteral(" (set aside)"));
    for (const DaliGearLabel &l : changes.labelsChanged)
        plan << QStringLiteral("  name changed:    %1 port %2 short address %3: %4%5")
                    .arg(l.mac).arg(l.port).arg(l.shortAddr).arg(esc(l.text), l.setAside.isEmpty() ? QString() : QStringLiteral(" (set aside)"));
    if (changes.isEmpty() && (backupDir.isEmpty() || incoming.backups.isEmpty())) {
        *m_io.out << esc(path) << ": nothing to change; the gateways and names are here already.\n";
        co_return kDone;
    }
    *m_io.out << "Importing " << esc(path) << " changes:\n"
              << (plan.isEmpty() ? QStringLiteral("  no gateway and no name") : plan.join(QLatin1Char('\n'))) << '\n';
    if (!backupDir.isEmpty())
        for (auto it = incoming.backups.cbegin(); it != incoming.backups.cend(); ++it)
            *m_io.out << "  backup written:  " << esc(QDir(backupDir).filePath(it.key() + QStringLiteral(".json"))) << '\n';
    if (!yes)
        throw Failure{kFailed, QStringLiteral("nothing was changed; --yes makes these changes")};
    if (!backupDir.isEmpty()) {
        if (!QDir().mkpath(backupDir))
            throw Failure{kFailed, QStringLiteral("cannot make the folder %1; nothing was changed").arg(esc(backupDir))};
        for (auto it = incoming.backups.cbegin(); it != incoming.backups.cend(); ++it)
            KestFile::writeWhole(QDir(backupDir).filePath(it.key() + QStringLiteral(".json")), it.value());
    }
    DaliSiteFile::applyLabels(changes, labels);
    labels.save();
    co_await store.save(DaliSiteFile::applyGateways(changes, stored));
    note(QStringLiteral("%1 gateway(s) added, %2 changed; %3 name(s) added, %4 changed.")
             .arg(changes.gatewaysAdded.size())
             .arg(changes.gatewaysChanged.size())
             .arg(changes.labelsAdded.size())
             .arg(changes.labelsChanged.size()));
    co_return kDone;
}
