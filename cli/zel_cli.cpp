/*
 * Turns a command line into one running command and an exit code, and supplies the argument
 * checks, console output, UDP link and site database that commands share. run() picks the command
 * by name and awaits it; failures thrown on the way end in its handlers, after which it drops the
 * link and the database. A command that talks to a gateway must call openLink() before reach() or
 * line(), since both dereference m_udp. interrupt() enters from the event loop while a command is
 * suspended and decides by m_busy whether the program may carry on.
 */
#include "zel_cli.h"

#include "core/dali_app_profile.h"
#include "core/dali_gw_line.h"
#include "core/site_db.h"

#include "cli_common.h"
#include "core/dali_gw_connection.h"
#include "core/dali_gws_storage.h"
#include "kest/gw_frame_codes.h"
#include "kest/kest.h"
#include "kest/kest_address_check.h"
#include "kest/kest_escape.h"
#include "kest/kest_file.h"
#include "kest/kest_i18n.h"
#include "kest/kest_port_lock.h"
#include "kest/kest_udp_dali.h"
#include "zel_build_settings.h"

#include <QCommandLineParser>
#include <QFile>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>

using namespace CliCommon;

namespace {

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
    "  names      list, set or clear the names of a DALI line's gear\n"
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

QString text(const char *s) { return QString::fromUtf8(s); }

// Parses the options of one command; help and errors are the caller's.
bool parseCommand(QCommandLineParser &parser, const QStringList &rest, QString &error) {
    // Makes "-port" mean --port; by default the parser would read it as the four short options p,
    // o, r and t.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    // parse() reports errors to the caller, whereas process() would print and end the whole
    // program itself. It skips the first entry as the program name, so one is put in front of
    // rest.
    if (!parser.parse(QStringList{kProgram} + rest)) {
        error = parser.errorText();
        return false;
    }
    return true;
}

// Empty for text that is no number, such as "x", and for numbers outside the range, such as "2" or
// "-1".
std::optional<int> portOf(const QString &value) {
    bool ok = false;
    const int port = value.toInt(&ok);
    if (!ok || port < 0 || port > 1)
        return std::nullopt;
    return port;
}

// The range is half open: from 1 to 3 names tables 1 and 2, and equal bounds give "none".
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
    // Help is answered before the handshake value is checked, so "--help --handshake 9" prints the
    // help and ends with 0.
    if (parser.isSet(QStringLiteral("help"))) {
        *m_io.out << text(help);
        return kDone;
    }
    // optionNames() lists only the options given, so commands without --handshake never see it.
    if (parser.optionNames().contains(QStringLiteral("handshake"))) {
        const QString value = parser.value(QStringLiteral("handshake"));
        if (value != QStringLiteral("16") && value != QStringLiteral("17"))
            return usage(command, QStringLiteral("--handshake takes 16 or 17"));
        // Kept in the member because the value is needed later, when reach() asks
        // handshakeTypeFor(). The text was compared with both accepted values, so toInt() cannot
        // fail here.
        m_handshake = value.toInt();
    }
    return std::nullopt;
}

QCommandLineOption ZelCli::handshakeOption() { return QCommandLineOption(QStringLiteral("handshake"), QString(), QStringLiteral("TYPE")); }

// An explicit --handshake wins and returns before the database is opened. Otherwise the first
// stored gateway with this address and a type of 16 or 17 decides; entries with another type are
// passed over.
int ZelCli::handshakeTypeFor(const QString &ip) {
    if (m_handshake)
        return *m_handshake;
    // A gateway the desktop tool stored with its own handshake type is reached with that type.
    try {
        // The address is brought into its stored form first, because gw.ip is compared as plain
        // text.
        const QString stored = DaliGwsStorage::storedIp(ip);
        for (const DaliGwInfo &gw : DaliGwsStorage::read(siteDb()))
            if (gw.ip == stored && (gw.handshakeType == 16 || gw.handshakeType == 17))
                return gw.handshakeType;
    } catch (const Failure &) {
        // No database: nothing stored, the default type.
    } catch (const std::exception &) {
        // A database that cannot be read: the same.
    }
    // Also reached when the database opens but holds no usable entry for this address.
    return GwFrame::HandshakeDefault;
}

// A filled result means refused, with the message already printed; the caller only has to return
// it.
std::optional<int> ZelCli::refuseTarget(const QString &command, const QString &ip) {
    const KestAddressCheck::Fault fault = KestAddressCheck::checkTarget(ip);
    if (fault == KestAddressCheck::Fault::none)
        return std::nullopt;
    return usage(command, esc(KestAddressCheck::describe(fault, ip)));
}

// Callers may use ip and ports only after an empty result: a refusal leaves ip untouched, but
// ports may already hold {0, 1}.
std::optional<int> ZelCli::targetAndPorts(const QCommandLineParser &parser, const QString &portOption,
                                          const QString &command, bool portRequired, QString &ip, QList<int> &ports) {
    const QStringList pos = parser.positionalArguments();
    // No address and several addresses are both usage errors, so a command never works on just the
    // first of two.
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

// The timer has no parent and its callback captures this, so it has to go before the object does.
ZelCli::~ZelCli() { stopTicker(); }

// Scans the raw arguments without a parser. The prefix test accepts both "--pdf" and "--pdf=file".
bool ZelCli::needsGui(const QStringList &args) {
    return args.size() > 1 && args[1] == QStringLiteral("report") &&
           std::any_of(args.cbegin(), args.cend(), [](const QString &a) { return a.startsWith(QStringLiteral("--pdf")); });
}

// An empty command means none was recognised, and the hint then points to the main help instead of
// a command's own.
int ZelCli::usage(const QString &command, const QString &reason) {
    endProgress();
    const QString who = command.isEmpty() ? kProgram : kProgram + QLatin1Char(' ') + esc(command);
    *m_io.err << who << ": " << reason << "\nTry '" << who << " --help'.\n";
    m_io.err->flush();
    return kBadUsage;
}

QString ZelCli::readableReason(const QString &message) {
    // Read once, at the first call, and kept for the rest of the process. If the resource does not
    // open, the table is empty and each message passes through unchanged.
    static const QJsonObject english = [] {
        QFile file(QStringLiteral(":/") + KestI18n::basicLangFile(QStringLiteral("en")));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }();
    // A missing key gives an undefined value, which is no string, so the message itself is
    // returned.
    const QJsonValue text = english.value(message);
    return text.isString() ? text.toString() : message;
}

QString ZelCli::failureText(const std::exception &e) {
    // The lookup must come before fill(): the table is keyed by the bare message, and a text with
    // numbers already in it would not be found.
    return KestError::fill(e, readableReason(QString::fromUtf8(e.what())));
}

QString ZelCli::reasonOf(const std::exception &e) {
    // The pointer form of dynamic_cast gives null for other exception types instead of throwing.
    if (const auto *silent = dynamic_cast<const KestNoAnswerError *>(&e))
        return esc(silent->readable());
    return esc(failureText(e));
}

// Only prints and hands back the exit code; it neither throws nor ends the program, so the caller
// has to return the value.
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
    // readLine() blocks the event loop until a line arrives. A missing stream or the end of input
    // gives an empty answer, which counts as no; " YES " is trimmed and lowered and counts as yes.
    const QString answer = m_io.in ? m_io.in->readLine().trimmed().toLower() : QString();
    if (m_io.waitingForAnswer)
        m_io.waitingForAnswer(false);
    return answer == QStringLiteral("y") || answer == QStringLiteral("yes");
}

void ZelCli::progress(const QString &line) {
    if (m_quiet)
        return;
    // The carriage return and the erase sequence clear the old text, so a shorter line leaves no
    // remains of a longer one. No newline follows, hence m_progressOpen: the next ordinary output
    // must first call endProgress().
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

// Does nothing when no line is open, so callers need not check. Plain lines written to a file or
// pipe end in a newline and never count as open.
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
    // If a ticker already runs, it is kept and simply shows the new text and start time, since its
    // callback reads the members at each tick.
    if (!m_io.errIsTerminal || m_quiet || m_ticker)
        return;
    // On a terminal the line also shows the time taken, so a long search visibly goes on.
    m_ticker = new QTimer();
    // With the timer as the context object, the connection ends when stopTicker() deletes it.
    QObject::connect(m_ticker.data(), &QTimer::timeout, m_ticker.data(), [this] {
        progress(m_tickerText + QStringLiteral(" (") + minutesSeconds(Kest::nowMs() - m_tickerStart) +
                 QLatin1Char(')'));
    });
    m_ticker->start(1000);
}

// Can be called repeatedly: QPointer becomes null when the timer is deleted, and deleting null
// does nothing. startTicker() relies on that null to know that it must create a new timer.
void ZelCli::stopTicker() {
    delete m_ticker.data();
}

void ZelCli::printJson(const Json &line) {
    *m_io.out << QString::fromStdString(KestEscape::json(line)) << '\n';
    // Flushed per object, so a program reading the pipe gets each result at once and not when a
    // buffer fills.
    m_io.out->flush();
}

void ZelCli::writeOut(const QString &path, const QByteArray &bytes) {
    if (!isStdoutPath(path)) {
        KestFile::writeWhole(path, bytes);
        return;
    }
    // Text still buffered in out would otherwise land after the raw bytes on the same stdout.
    m_io.out->flush();
    // A partial write is a failure too: 900 of 1000 bytes written throws, as does a missing byte
    // stream.
    if (!m_io.outBytes || m_io.outBytes->write(bytes) != bytes.size())
        throw KestError(QStringLiteral("Cannot write to stdout"));
}

// A second call keeps the open link, so commands may call it without asking whether it was done.
bool ZelCli::openLink() {
    if (m_udp)
        return true;
    m_udp = std::make_unique<KestUdpDali>();
    // The command line writes the search's log files only when asked (search --log).
    m_udp->writesSearchLog = false;
    m_udp->init();
    // init() does not signal failure by its result here; the missing socket in _udp does, and the
    // other members tell the reason.
    if (!m_udp->_udp) {
        if (const auto &holder = m_udp->portHolder)
            *m_io.err << kProgram << ": UDP port " << KestUdpBase::kPort << " is in use by "
                      << KestPortLock::describe(holder->kind) << " (process " << holder->pid
                      << "); one program at a time can use it\n";
        else if (!m_udp->portLockFailure.isEmpty())
            *m_io.err << kProgram << ": will not use UDP port " << KestUdpBase::kPort
                      << " without its lock, which keeps a second program off it: " << m_udp->portLockFailure << '\n';
        else
            *m_io.err << kProgram << ": cannot use UDP port " << KestUdpBase::kPort
                      << " (is another program using it, such as the tool itself?)\n";
        // Comes after the messages, because holder refers into the object being destroyed. It also
        // must not be left out: the check at the top would take a failed link for an open one.
        m_udp.reset();
        m_io.err->flush();
        return false;
    }
    return true;
}

// ip is taken by value so that the coroutine owns it across the await, even if the caller's string
// is gone.
QCoro::Task<DaliGwInfo> ZelCli::reach(QString ip) {
    progress(QStringLiteral("Connecting to %1 ...").arg(ip));
    const int type = handshakeTypeFor(ip);
    try {
        co_return co_await DaliGwConnection::connect(*m_udp, ip, type);
    } catch (const DaliGwConnectError &e) {
        // Only silence can be explained by the wrong handshake type, so other connection errors go
        // on to run() unchanged.
        if (e.reason() != DaliGwConnectError::Reason::noAnswer)
            throw;
        // A gateway may answer only the other handshake type.
        throw Failure{kFailed, esc(e.message()) + QStringLiteral("; the handshake was of type %1, --handshake %2 sends the other")
                                                      .arg(type)
                                                      .arg(type == 16 ? 17 : 16)};
    }
}

int ZelCli::interruptExitCode() const { return interruptedCode(); }

ZelCli::Interrupt ZelCli::interrupt(int signal) {
    // The first signal fixes the exit code: SIGINT followed by SIGTERM still gives 130.
    if (!m_interruptSignal)
        m_interruptSignal = signal;
    ++m_interrupts;
    // A ticker left running would redraw its line over the messages below.
    stopTicker();
    endProgress();
    if (m_busy == Busy::search && m_udp) {
        if (m_interrupts == 1) {
            // This only requests the stop. carryOn keeps the event loop alive, which the search
            // needs to reach its next step and store the list.
            m_udp->stopSearch();
            warn(QStringLiteral("Interrupted: the search stops at its next bus step, then the device list is "
                                "stored. Interrupt again to end at once."));
            return Interrupt::carryOn;
        }
        // The second interrupt does not wait for the search coroutine, so the device list is not
        // written; the warning tells how to recover.
        m_udp->terminateNow(m_searchPort);
        warn(QStringLiteral("Ended at once after TERMINATE: the gear addressed by this search are not in the "
                            "device list of line %1; search the line again (--expansion keeps their addresses).")
                 .arg(m_searchPort + 1));
        return Interrupt::exitNow;
    }
    // Nothing is called to stop the writes: this branch leaves only the raised m_interrupts and
    // the recorded signal behind.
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
        // Passes true because a table may be in the middle of being written, which the account
        // then names separately.
        warn(QStringLiteral("Ended at once. ") + restoreState(m_restoreWritten, m_restoreTotal, true));
        return Interrupt::exitNow;
    }
    // Reached when m_busy is nothing, and for a search without a link, where there is no bus to
    // bring to rest.
    return Interrupt::exitNow;
}

// Tables are counted in writing order. With written 2, total 5 and current true, tables 0 and 1
// are written, 2 is possibly half written, 3 and 4 are not; with current false, table 2 joins
// those not written.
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
    // Checked after the quiet options are gone, so a call with nothing but "-q" also lacks a
    // command.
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
        // One line per command; each is a member defined in commands/<name>.cpp.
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
            {"names", &ZelCli::names},
        };
        // Owns the started coroutine until it is awaited; still empty after the loop means the
        // name is unknown.
        std::optional<QCoro::Task<int>> task;
        for (const auto &[name, start] : commands)
            if (command == QLatin1String(name))
                task.emplace((this->*start)(rest));
        if (task)
            code = co_await std::move(*task);
        else
            code = usage(QString(), QStringLiteral("unknown command '%1'").arg(esc(command)));
    } catch (const Failure &f) {
        // The exception may have left a command while its ticker was running; the next tick would
        // write over the message.
        stopTicker();
        // Only a usage failure gets the hint to the help. Other failures end with kFailed, the
        // value fail() returns.
        code = f.code == kBadUsage ? usage(command, f.reason) : fail(command, f.reason);
    } catch (const std::exception &e) {
        stopTicker();
        code = fail(command, reasonOf(e));
    }
    // From here an interrupt finds nothing to protect and may end the program at once.
    m_busy = Busy::nothing;
    endProgress();
    m_io.out->flush();
    // Pointers and references to the link or the database that commands handed out end here; a
    // further run() would open both anew.
    m_udp.reset();
    m_siteDb.reset();
    co_return code;
}

SiteDb &ZelCli::siteDb() {
    if (m_siteDb) return *m_siteDb;
    // The desktop tool's data folder and, for its first open, its earlier stores.
    const DaliAppProfile::Scope profile;
    // Held locally until open() has succeeded, so a failed open leaves m_siteDb empty and the next
    // call tries again instead of returning a closed database.
    auto db = std::make_unique<SiteDb>(SiteDb::defaultPath());
    try {
        db->open();
    } catch (const SiteDbError &e) {
        // Translated into Failure because siteDbOrWarn() and run() act on that type.
        throw Failure{kFailed, esc(e.message())};
    }
    // Entries that could not be taken over are only reported; the database is usable without them.
    for (const QString &skipped : db->migration().skipped)
        warn(QStringLiteral("not taken into the site database: ") + esc(skipped));
    m_siteDb = std::move(db);
    return *m_siteDb;
}

// Catches Failure only; another exception still ends the command through run(). The pointer
// belongs to m_siteDb and must not be deleted or kept beyond run().
SiteDb *ZelCli::siteDbOrWarn(const QString &notKept) {
    try {
        return &siteDb();
    } catch (const Failure &f) {
        warn(f.reason + QStringLiteral("; ") + notKept);
        return nullptr;
    }
}

// Needs openLink() first. Unlike siteDbOrWarn(), this insists on the database: if it cannot be
// opened, siteDb() throws and the command fails. The line works with the shared link and database,
// so it must be gone before run() drops them.
std::unique_ptr<DaliGwLine> ZelCli::line(const DaliGwInfo &gw, int port) {
    return std::make_unique<DaliGwLine>(&siteDb(), *m_udp, gw.mac, port);
}
