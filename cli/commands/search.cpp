// search: a DALI line searched for control gear, addressed, and its device list stored.
#include "zel_cli.h"

#include "cli_common.h"
#include "core/dali_gw_flash_utils.h"
#include "core/dali_gw_line.h"
#include "core/dali_line_search.h"
#include "kest/kest.h"
#include "kest/kest_file.h"
#include "kest/kest_udp_dali.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <memory>
#include <nlohmann/json.hpp>

using namespace CliCommon;

namespace {

// The default of --names described here is the initial value of namesRule in search(); the two
// must stay alike.
const char *const kSearchHelp =
    "Usage: zel2dali-cli search IP --port N [--expansion] [--general] [--names RULE] [--yes] [--handshake 16|17]\n"
    "                           [--log DIR] [--json]\n"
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
    "  --names RULE  a new installation draws new random addresses, to which the gear names (kept by\n"
    "                the desktop tool and the 'names' command) cannot follow: keep-by-short hands\n"
    "                each name to the gear that has its short address afterwards, set-aside (the\n"
    "                default) keeps them aside, on no gear. An expansion keeps every name on its gear.\n"
    "  --yes         do not ask before a new installation\n"
    "  --log DIR     write the search's log files (dali2-CG-log.txt, dali2-CD-log.txt) into DIR\n"
    "  --json        one JSON object per gear of the stored list and line: port, shortAddress,\n"
    "                randomAddress, deviceType, found (true: found by this search)\n"
    "  --handshake T\n"
    "                handshake type, 16 or 17 (default: the type the site database stores\n"
    "                for the gateway, else 16)\n";

// One tab-separated row. Its four fields must stay in the order of the header row that onListReady
// prints.
QString gearLine(const ControlGear &g) {
    return QStringLiteral("%1\t%2\t%3\t%4")
        .arg(g.daliPort)
        .arg(g.shortAddr)
        .arg(KestUdpDali::getAddrHMLString(g.addrHML))
        .arg(g.devType);
}

} // namespace

// Checks the options, the log folder and the site database before the bus is touched, then reaches
// the gateway, asks where needed and chooses the search step. The search itself runs inside
// line->search, which reports back through two hooks: one for gear found, one when the list is
// complete but not yet stored. What comes after only explains the outcome and picks the exit code.
QCoro::Task<int> ZelCli::search(QStringList rest) {
    QCommandLineParser p;
    p.addOption(handshakeOption());
    const QCommandLineOption portOpt(QStringLiteral("port"), QString(), QStringLiteral("N"));
    const QCommandLineOption expansion(QStringLiteral("expansion"));
    const QCommandLineOption general(QStringLiteral("general"));
    const QCommandLineOption yes(QStringList{QStringLiteral("y"), QStringLiteral("yes")});
    const QCommandLineOption logDir(QStringLiteral("log"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption namesOpt(QStringLiteral("names"), QString(), QStringLiteral("RULE"));
    for (const auto *o : {&portOpt, &expansion, &general, &yes, &logDir, &json, &namesOpt})
        p.addOption(*o);
    if (const std::optional<int> answered = parseOrAnswer(p, rest, QStringLiteral("search"), kSearchHelp))
        co_return *answered;
    QString ip;
    QList<int> ports;
    // The true makes --port required here, as a search changes the line; ports then holds that one
    // port.
    if (const std::optional<int> refused = targetAndPorts(p, portOpt.names().first(), QStringLiteral("search"), true, ip, ports))
        co_return *refused;
    const std::optional<int> port = ports.first();
    const bool isExpansion = p.isSet(expansion);
    // The default puts no name on a gear that may not be the one it was given to; handing names on
    // by short address has to be asked for.
    DaliNamesRule namesRule = DaliNamesRule::setAside;
    if (p.isSet(namesOpt)) {
        const QString rule = p.value(namesOpt);
        if (rule == QStringLiteral("keep-by-short"))
            namesRule = DaliNamesRule::keepByShort;
        else if (rule != QStringLiteral("set-aside"))
            co_return usage(QStringLiteral("search"),
                            QStringLiteral("--names takes keep-by-short or set-aside, not '%1'").arg(esc(rule)));
    }
    const bool isGeneral = p.isSet(general);
    const bool asJson = p.isSet(json);
    QString logFolder;
    if (p.isSet(logDir)) {
        logFolder = p.value(logDir);
        // mkpath also succeeds for a folder that exists; isDir then confirms that the path really
        // is a folder.
        if (!QDir().mkpath(logFolder) || !QFileInfo(logFolder).isDir())
            throw Failure{kFailed, QStringLiteral("cannot make the folder %1").arg(esc(logFolder))};
        // The names must be those the search writes. Trying them now keeps a log that cannot be
        // written from showing up only once the line is being re-addressed.
        for (const char *name : {"dali2-CG-log.txt", "dali2-CD-log.txt"})
            KestFile::checkWritable(QDir(logFolder).filePath(QLatin1String(name)));
    }

    if (!openLink())
        co_return kFailed;
    // The log settings travel on m_udp rather than in the search options, so they have to be in
    // place before line->search starts.
    if (!logFolder.isEmpty()) {
        m_udp->writesSearchLog = true;
        m_udp->searchLogFolder = logFolder;
    }
    // The site database first: a search whose names could not be kept does not start.
    siteDb();
    auto reaching = reach(ip);
    const DaliGwInfo gw = co_await reaching;
    const std::unique_ptr<DaliGwLine> line = this->line(gw, *port);
    endProgress();
    // Only a new installation takes addresses away from gear that work now, so an expansion is
    // never asked about. The tests run left to right, and confirm is reached only when neither
    // option has settled the matter.
    if (!isExpansion && !p.isSet(yes) &&
        !confirm(QStringLiteral("All DALI devices on line %1 of %2 (%3) will be re-addressed. Continue?")
                     .arg(*port + 1)
                     .arg(ip, esc(gw.name))))
        throw Failure{kFailed, QStringLiteral("cancelled; nothing was sent")};

    const DaliSearchStep step = co_await DaliLineSearch::chooseStep(*m_udp, isGeneral);
    // Told only when the general step was not the user's own choice; with --general the lack of a
    // fast step makes no difference.
    if (step.firmwareLacksFastStep && !isGeneral)
        note(QStringLiteral("Firmware %1 does not offer the fast search step; using the general search. "
                            "Upgrade the firmware for a fast and stable search.")
                 .arg(esc(step.firmwareVersion)));

    const QString base = QStringLiteral("Searching line %1 of %2 (%3)").arg(*port + 1).arg(ip, isExpansion ? QStringLiteral("expansion") : QStringLiteral("new installation"));
    startTicker(base + QStringLiteral(": 0 control gear found"));
    DaliLineSearch::Hooks hooks;
    // Reads found.last(), so it must be called with at least one gear in the list. found is the
    // whole list so far, with the newest gear at its end.
    hooks.onProgress = [this, base](const QList<ControlGear> &found) {
        const ControlGear &g = found.last();
        // On a terminal one line is rewritten in place, and m_tickerText is updated too so that
        // the ticker goes on with the new count. Elsewhere, as in a log file, each gear gets a
        // line of its own with its addresses.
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
    // The first callback is copied and wrapped: the new one notes the count and then calls the old
    // one. The count sits in a shared_ptr because the progress and the list hook each hold a copy
    // of it and must see the same number.
    const KestUdpDali::ProgressCallback countFound = hooks.onProgress;
    hooks.onProgress = [countFound, foundCount](const QList<ControlGear> &found) {
        *foundCount = found.size();
        countFound(found);
    };
    // Stops the ticker before printing, so that its line does not mix with the table.
    hooks.onListReady = [this, port, asJson, foundCount](const QList<ControlGear> &all) {
        stopTicker();
        endProgress();
        if (!asJson)
            *m_io.out << "port\tshort_address\trandom_address\tdevice_type\n";
        // Kept gear stand first, so everything from this index on was found now. With 5 kept and 2
        // found, all holds 7 and kept is 5: rows 5 and 6 get found = true. A new installation
        // keeps none, so kept is 0 and every row is marked.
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
    // Fields not named here keep their defaults, isRandomize among them, which is read again
    // below.
    const DaliLineSearch::Options options{.port = *port, .isExpansion = isExpansion};
    // Counted before the search, since afterwards the names may already have been moved or set
    // aside.
    const qsizetype named = line->namedCount();
    // The note concerns only searches that give gear new random addresses, because names are tied
    // to those. It stays away when the line has no names to lose.
    if (DaliGwLine::drawsNewRandomAddresses(isExpansion, options.isRandomize) && named > 0)
        note(namesRule == DaliNamesRule::keepByShort
                 ? QStringLiteral("The %1 gear name(s) of line %2 go to the gear with their short address after the search.")
                       .arg(named)
                       .arg(*port + 1)
                 : QStringLiteral("The %1 gear name(s) of line %2 are set aside%3 (--names keep-by-short hands them on by "
                                  "short address).")
                       .arg(named)
                       .arg(*port + 1)
                       .arg(p.isSet(namesOpt) ? QString() : QStringLiteral(", the default")));
    // From here an interrupt stops the search the safe way instead of ending the program.
    m_searchPort = *port;
    // Must be undone on every way out: both catch branches and the normal path set it back to
    // Busy::nothing before they go on.
    m_busy = Busy::search;
    DaliLineSearch::Result result;
    try {
        auto searching = line->search(step, options, namesRule, hooks);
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
    // The bus work is done either way; the names and the line's list may not be.
    const QString notRecorded = line->recordFailure();
    if (!notRecorded.isEmpty())
        warn(QStringLiteral("The site database could not be updated (the gear names, the line's list): %1")
                 .arg(esc(notRecorded)));
    // A stopped search is a normal return and not an exception. Its text depends on whether
    // anything had been sent to the line yet.
    if (result.stopped) {
        QString state;
        if (result.listUnchanged) {
            state = QStringLiteral("Stopped before the search began: nothing was sent to line %1 and its device list "
                                   "is as it was.")
                        .arg(*port + 1);
        } else {
            // Asks the line itself, as the result cannot tell whether gear were left without an
            // address. The answer decides between advising an expansion and saying that none
            // answered; a new installation run again would start from nothing.
            const bool unaddressedLeft = co_await m_udp->queryUnaddressedGearPresent(*port);
            state = QStringLiteral("Stopped: line %1 is out of the search (TERMINATE sent, quiescent mode ended); %2 "
                                   "control gear found by this search%3 and its device list holds %4.")
                        .arg(*port + 1)
                        .arg(result.found.size())
                        .arg(result.found.isEmpty()
                                 ? QString()
                                 : QStringLiteral(" have short addresses %1").arg(shortAddressList(result.found)))
                        .arg(result.written.size());
            // The advice is --expansion because it keeps the addresses already given and handles
            // only the rest.
            state += unaddressedLeft ? QStringLiteral(" Gear without a short address remain on the line: search it "
                                                      "again with --expansion to address them.")
                                     : QStringLiteral(" No gear without a short address answered.");
        }
        warn(state);
        // The signal's exit code where there was one; a stop without a signal counts as failed,
        // since the search is not complete.
        co_return interruptedCode() ? interruptedCode() : kFailed;
    }
    // The two counts differ after an expansion: 2 gear found on a line that kept 5 gives a device
    // list of 7.
    note(QStringLiteral("Found %1 control gear in %2 s; the device list of line %3 holds %4.")
             .arg(result.found.size())
             .arg(result.seconds)
             .arg(*port + 1)
             .arg(result.written.size()));
    // The line is searched and its list stored, yet the code is kFailed so that a script notices
    // the names or the recorded list are out of date.
    if (!notRecorded.isEmpty())
        co_return interruptedCode() ? interruptedCode() : kFailed;
    // An interrupt that arrived after the search could no longer be stopped still shows in the
    // exit code.
    co_return interruptedCode() ? interruptedCode() : kDone;
}
