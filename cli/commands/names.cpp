// names: the names of a DALI line's gear, listed, set or cleared in the site database the desktop
// tool shares. A name belongs to the gear (its random address), so the line's device list is read
// from the gateway first.
#include "zel_cli.h"

#include "cli_common.h"
#include "core/dali_gear_labels.h"
#include "core/dali_gw_line.h"
#include "core/site_db.h"
#include "kest/kest_udp_dali.h"

#include <QCommandLineParser>
#include <algorithm>
#include <nlohmann/json.hpp>

using namespace CliCommon;

namespace {

// The limits this text promises are enforced in names() below: shortAddressOf keeps SA within
// 0..63, and DaliGearLabels::refusal decides which names cannot be kept. A change there has to be
// made here as well.
const char *const kNamesHelp =
    "Usage: zel2dali-cli names IP [--port N] [--json] [--handshake 16|17]\n"
    "       zel2dali-cli names IP --port N [--set SA=NAME]... [--clear SA]...\n"
    "\n"
    "Lists the gear of a gateway's DALI lines with the names the desktop tool keeps for them, one\n"
    "line per gear, tab-separated: port, short address, random address, device type, name (empty\n"
    "when it has none). --set and --clear change names first, all together or none (a name that\n"
    "cannot be kept, or a short address the line's device list lacks, changes nothing). A name\n"
    "follows its gear through address changes and expansion searches.\n"
    "\n"
    "  --port N       DALI port, 0 or 1 (default: both lines; required with --set and --clear)\n"
    "  --set SA=NAME  names the gear with short address SA (at most 64 characters, no control\n"
    "                 characters; blanks around it are dropped)\n"
    "  --clear SA     removes the name of the gear with short address SA\n"
    "  --json         one JSON object per gear and line: port, shortAddress, randomAddress,\n"
    "                 deviceType, name (null when it has none)\n"
    "  --handshake T  handshake type, 16 or 17 (default: the type the site database stores for\n"
    "                 the gateway, else 16)\n";

// One requested change, used for --set and --clear alike. An empty text can stand for clearing
// because --set refuses an empty name before it gets here.
struct NameChange {
    int shortAddr;
    QString text;  // empty: clear
};

} // namespace

// Works in three stages: check the arguments, reach the gateway, then go through the lines one at
// a time. For a line the device list is read first, the changes are matched to gear in it and
// stored in one database write, and the listing is printed last, so it already shows the new
// names.
QCoro::Task<int> ZelCli::names(QStringList rest) {
    QCommandLineParser p;
    p.addOption(handshakeOption());
    const QCommandLineOption portOpt(QStringLiteral("port"), QString(), QStringLiteral("N"));
    const QCommandLineOption setOpt(QStringLiteral("set"), QString(), QStringLiteral("SA=NAME"));
    const QCommandLineOption clearOpt(QStringLiteral("clear"), QString(), QStringLiteral("SA"));
    const QCommandLineOption json(QStringLiteral("json"));
    for (const auto *o : {&portOpt, &setOpt, &clearOpt, &json})
        p.addOption(*o);
    // A value here means the command is already answered and ends with that exit code; the same
    // holds for targetAndPorts below.
    if (const std::optional<int> answered = parseOrAnswer(p, rest, QStringLiteral("names"), kNamesHelp))
        co_return *answered;
    // Passed on to targetAndPorts, where it makes --port required. Short addresses repeat from
    // line to line, so a change without a port would be ambiguous.
    const bool changing = p.isSet(setOpt) || p.isSet(clearOpt);
    QString ip;
    QList<int> ports;
    if (const std::optional<int> refused = targetAndPorts(p, portOpt.names().first(), QStringLiteral("names"), changing, ip, ports))
        co_return *refused;

    // Every change is checked before anything is read or written.
    QList<NameChange> changes;
    // Gives -1 for text that is not a number or lies outside 0..63, so callers need a single test:
    // " 5 " gives 5, while "64", "-1" and "x" give -1.
    const auto shortAddressOf = [](const QString &text) {
        bool ok = false;
        const int sa = text.trimmed().toInt(&ok);
        return ok && sa >= 0 && sa <= 63 ? sa : -1;
    };
    // Looks through the changes gathered so far from both options, so "--set 5=Hall --clear 5" is
    // refused just like two --set for 5. With one change per address, their order cannot matter.
    const auto named = [&changes](int sa) {
        return std::any_of(changes.cbegin(), changes.cend(), [sa](const NameChange &c) { return c.shortAddr == sa; });
    };
    for (const QString &value : p.values(setOpt)) {
        // Only the first '=' separates, so a name may hold more of them: "5=Hall=East" names gear
        // 5 "Hall=East". A value without '=' (eq is -1) or with nothing before it (eq is 0) is
        // refused.
        const qsizetype eq = value.indexOf(QLatin1Char('='));
        const int sa = eq > 0 ? shortAddressOf(value.left(eq)) : -1;
        if (sa < 0)
            co_return usage(QStringLiteral("names"),
                            QStringLiteral("--set '%1': expected SA=NAME with SA a short address 0..63").arg(esc(value)));
        const QString text = value.mid(eq + 1).trimmed();
        if (text.isEmpty())
            co_return usage(QStringLiteral("names"), QStringLiteral("--set %1= gives no name; --clear %1 removes it").arg(sa));
        // An empty reason means the name can be kept. The text tested is the trimmed one, the same
        // that is stored.
        const QString why = DaliGearLabels::refusal(text);
        if (!why.isEmpty())
            co_return usage(QStringLiteral("names"), QStringLiteral("--set %1: %2").arg(sa).arg(why));
        if (named(sa)) co_return usage(QStringLiteral("names"), QStringLiteral("short address %1 is named twice").arg(sa));
        changes << NameChange{sa, text};
    }
    for (const QString &value : p.values(clearOpt)) {
        const int sa = shortAddressOf(value);
        if (sa < 0)
            co_return usage(QStringLiteral("names"), QStringLiteral("--clear '%1': expected a short address 0..63").arg(esc(value)));
        if (named(sa)) co_return usage(QStringLiteral("names"), QStringLiteral("short address %1 is named twice").arg(sa));
        changes << NameChange{sa, QString()};
    }
    const bool asJson = p.isSet(json);

    SiteDb &db = siteDb();
    if (!openLink())
        co_return kFailed;
    auto reaching = reach(ip);
    const DaliGwInfo gw = co_await reaching;
    // Checked for a plain listing too, since without a usable MAC the stored names cannot be
    // looked up either.
    if (DaliGearLabels::normalMac(gw.mac).isEmpty())
        throw Failure{kFailed, QStringLiteral("the gateway did not tell its MAC; names are kept by it")};
    // Written once ahead of the loop, so both lines share one header row.
    if (!asJson)
        *m_io.out << "port\tshort_address\trandom_address\tdevice_type\tname\n";
    for (int port : ports) {
        progress(QStringLiteral("Reading the device list of line %1 ...").arg(port + 1));
        const std::unique_ptr<DaliGwLine> line = this->line(gw, port);
        auto listing = line->readList();
        const QList<ControlGear> list = co_await listing;
        endProgress();
        if (!changes.isEmpty()) {
            // All changes are matched to gear before the first is written; an address missing from
            // the list throws while the database is still untouched.
            QList<std::pair<ControlGear, QString>> renames;
            for (const NameChange &c : changes) {
                const auto g = std::find_if(list.cbegin(), list.cend(), [&c](const ControlGear &x) { return x.shortAddr == c.shortAddr; });
                if (g == list.cend())
                    throw Failure{kFailed, QStringLiteral("line %1 has no gear with short address %2 in its device list; "
                                                          "no name was changed")
                                               .arg(port + 1)
                                               .arg(c.shortAddr)};
                renames << std::make_pair(*g, c.text);
            }
            try {
                // One write around all renames makes them succeed or fail together. An empty text
                // goes through the same rename call and clears the name.
                db.write([&] {
                    for (const auto &[gear, text] : renames) line->rename(gear, text);
                });
            } catch (const KestError &e) {
                // The names the line object holds are loaded again from the database, so they do
                // not keep renames whose write failed.
                line->loadRemembered();
                throw Failure{kFailed, esc(e.message()) + QStringLiteral("; no name was changed")};
            }
        }
        for (const ControlGear &g : list) {
            const QString name = line->name(g);
            if (asJson) {
                Json j;
                j["port"] = port;
                j["shortAddress"] = g.shortAddr;
                j["randomAddress"] = KestUdpDali::getAddrHMLString(g.addrHML).toStdString();
                j["deviceType"] = g.devType;
                // A default Json is null, which lets a reader tell a gear without a name from a
                // named one; the tab-separated form leaves the column empty instead.
                j["name"] = name.isEmpty() ? Json() : Json(name.toStdString());
                printJson(j);
            } else {
                *m_io.out << port << '\t' << g.shortAddr << '\t' << KestUdpDali::getAddrHMLString(g.addrHML) << '\t'
                          << g.devType << '\t' << esc(name) << '\n';
            }
        }
        // Flushed after each line, so the first line's rows are out before the slower reading of
        // the second begins.
        m_io.out->flush();
    }
    // With changes there is exactly one port, so ports.first() is the line they were made on.
    if (!changes.isEmpty())
        note(QStringLiteral("%1 name(s) changed on line %2.").arg(changes.size()).arg(ports.first() + 1));
    co_return kDone;
}
