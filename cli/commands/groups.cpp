// groups: the group membership of a line's gear, printed as a matrix or changed with --set.
#include "zel_cli.h"

#include "cli_common.h"
#include "core/dali_gear_groups.h"
#include "core/dali_gw_flash_utils.h"
#include "core/dali_gw_line.h"
#include "core/site_db.h"
#include "kest/kest_udp_dali.h"

#include <QCommandLineParser>
#include <algorithm>
#include <nlohmann/json.hpp>

using namespace CliCommon;

namespace {

// Shows which groups the gear on one DALI line belongs to, or changes the membership of chosen
// gear and shows what each one holds afterwards. Membership travels through the code as a bit mask
// with bit g for group g, and a negative mask means the gear gave no answer. The command checks
// all arguments, opens the link, reaches the gateway and reads the device list, which supplies the
// device types. It then either reads the whole line or works through the requested changes one
// gear at a time, stopping only between two gear when interrupted.
const char *const kGroupsHelp =
    "Usage: zel2dali-cli groups IP --port N [--set SA=G,G,...]... [--json] [--handshake 16|17]\n"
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
    "                   it did not answer); with --set also wanted (the group numbers) and took\n"
    "  --handshake T    handshake type, 16 or 17 (default: the type the site database stores for\n"
    "                   the gateway, else 16)\n";

// One line of the group matrix: short address, device type, 16 columns.
QString groupsLine(int sa, const QString &devType, int mask) {
    QStringList f{QString::number(sa), devType};
    // The negative case must be tested first, as -1 has every bit set and would otherwise print as
    // a member of all groups. Mask 5 (bits 0 and 2) gives 'x', '.', 'x' and then thirteen '.'.
    for (int g = 0; g < DaliGearGroups::kGroupCount; ++g)
        f << (mask < 0 ? QStringLiteral("?") : (mask & (1 << g)) ? QStringLiteral("x") : QStringLiteral("."));
    return f.join(QLatin1Char('\t'));
}

// Keeps two cases apart that look alike: "groups" is null when the gear did not answer and an
// empty array when it answered but is in no group. A missing device type likewise becomes null
// rather than a number.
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

// The columns must stay in the order groupsLine writes them: address, type, then the groups
// counting up from 0.
QString groupsHeader() {
    QStringList h{QStringLiteral("short_address"), QStringLiteral("device_type")};
    for (int g = 0; g < DaliGearGroups::kGroupCount; ++g)
        h << QString::number(g);
    return h.join(QLatin1Char('\t'));
}

// Words for messages. The + binds tighter than ?:, so "groups " is put only before a list of
// numbers and never before "no group".
QString groupsWords(int mask) {
    return mask == 0 ? QStringLiteral("no group") : QStringLiteral("groups ") + DaliGearGroups::text(mask);
}

} // namespace

QCoro::Task<int> ZelCli::groups(QStringList rest) {
    QCommandLineParser p;
    p.addOption(handshakeOption());
    const QCommandLineOption portOpt(QStringLiteral("port"), QString(), QStringLiteral("N"));
    const QCommandLineOption setOpt(QStringLiteral("set"), QString(), QStringLiteral("SA=G,G,..."));
    const QCommandLineOption json(QStringLiteral("json"));
    for (const auto *o : {&portOpt, &setOpt, &json})
        p.addOption(*o);
    if (const std::optional<int> answered = parseOrAnswer(p, rest, QStringLiteral("groups"), kGroupsHelp))
        co_return *answered;
    QString ip;
    QList<int> ports;
    // Fills ip and ports when it accepts the arguments, so ports may be read only after this test
    // has passed.
    if (const std::optional<int> refused = targetAndPorts(p, portOpt.names().first(), QStringLiteral("groups"), true, ip, ports))
        co_return *refused;
    const int port = ports.first();
    // Every --set is checked before anything goes out.
    QList<std::pair<int, int>> sets;  // short address, wanted mask
    for (const QString &value : p.values(setOpt)) {
        // Splits at the first '='. Without one eq is -1, and with nothing before it eq is 0; both
        // leave ok false and are refused below. '5=0,2' gives short address 5 and the text '0,2',
        // which is mask 1 + 4 = 5.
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
        // Two requests for one gear would contradict each other, the later undoing the earlier, so
        // they are refused. This also keeps the list to at most 64 entries, which makes a plain
        // search good enough.
        if (std::any_of(sets.cbegin(), sets.cend(), [sa](const auto &s) { return s.first == sa; }))
            co_return usage(QStringLiteral("groups"), QStringLiteral("--set names short address %1 twice").arg(sa));
        // Requests are carried out in the order given; the list is not sorted.
        sets << std::make_pair(sa, *mask);
    }
    const bool asJson = p.isSet(json);

    if (!openLink())
        co_return kFailed;
    SiteDb *db = siteDbOrWarn(QStringLiteral("the groups are not remembered"));
    auto reaching = reach(ip);
    const DaliGwInfo gw = co_await reaching;
    DaliGwLine line(db, *m_udp, gw.mac, port);
    progress(QStringLiteral("Reading the device list of line %1 ...").arg(port + 1));
    auto listing = line.readList();
    const QList<ControlGear> list = co_await listing;
    // Looks a gear up in the list just read. A --set may name an address that is not in it; that
    // gear is still tried, and its type shows as '-' or as null in JSON.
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
        // done is the number of gear already finished, so the one being read is done + 1: with 3
        // of 10 finished it says gear 4 of 10. The last call, with done equal to total, would
        // announce gear 11 of 10 and is dropped.
        const DaliGearGroups::Progress onProgress = [this, port](int done, int total) {
            if (done < total)
                progress(QStringLiteral("Reading the groups of line %1: gear %2 of %3 ...").arg(port + 1).arg(done + 1).arg(total));
        };
        auto reading = line.readGroupsLine(onProgress);
        const QList<DaliGearGroups::Gear> read = co_await reading;
        endProgress();
        if (!asJson)
            *m_io.out << groupsHeader() << '\n';
        int silent = 0;
        for (const DaliGearGroups::Gear &g : read) {
            // Gear that did not answer stay in the output and are counted apart for the closing
            // note.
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
        // Silent gear do not make a plain read fail; only --set turns a missing answer into
        // kFailed.
        co_return kDone;
    }

    if (!asJson)
        *m_io.out << groupsHeader() << '\n';
    QStringList failures;
    int handled = 0;
    // Marks the stretch in which an interrupt has to let the gear being written finish. It is
    // taken back after the loop.
    m_busy = Busy::groups;
    for (const auto &[sa, wanted] : sets) {
        // Looked at only before a gear is started, so an interrupt that comes in the middle of a
        // write takes effect once that gear has been read back and reported.
        if (m_interruptSignal)
            break;
        progress(QStringLiteral("Short address %1: reading its groups ...").arg(sa));
        // Stays -1 when the read or the write throws, so the gear is printed with '?' columns or
        // null groups. As a wanted mask is not negative, "took" is then false as well.
        int readBack = -1;
        QString reason;
        try {
            // Membership is read fresh because the write needs a starting point: only the
            // differing groups are changed. Going from mask 3 (groups 0, 1) to mask 6 (groups 1,
            // 2) removes group 0, adds group 2 and leaves group 1 alone.
            auto reading = DaliGearGroups::read(*m_udp, port, sa);
            const int current = co_await reading;
            progress(QStringLiteral("Short address %1: writing %2 ...").arg(sa).arg(groupsWords(wanted)));
            auto writing = line.writeGroups(sa, current, wanted);
            readBack = co_await writing;
            // The write can end without an exception and still leave a different membership, so
            // the mask read back decides, not the absence of an error.
            if (readBack != wanted)
                reason = QStringLiteral("short address %1 did not take the change: it holds %2, not %3")
                             .arg(sa)
                             .arg(groupsWords(readBack), groupsWords(wanted));
        } catch (const KestError &e) {
            // Only link errors are handled here, and the loop then goes on with the next gear. If
            // the read threw, nothing was written to this gear.
            reason = QStringLiteral("short address %1 does not answer (%2)").arg(sa).arg(reasonOf(e));
        }
        // Counts failed gear too. It doubles as the index of the first request not started, which
        // the interrupt report below relies on.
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
        // Flushed before the warning, so the gear's line has left the program before the message
        // about it.
        m_io.out->flush();
        if (!reason.isEmpty()) {
            warn(reason);
            failures << reason;
        }
    }
    m_busy = Busy::nothing;
    endProgress();
    // True only when the loop was left early. With three requests and an interrupt during the
    // second, handled is 2 and only the third is listed as not written.
    if (handled < sets.size()) {
        QStringList left;
        for (qsizetype i = handled; i < sets.size(); ++i)
            left << QString::number(sets[i].first);
        warn(QStringLiteral("Interrupted: short address %1 not written.").arg(left.join(QStringLiteral(", "))));
        co_return interruptedCode();
    }
    // An interrupt during the last gear leaves nothing undone, yet the exit code still tells the
    // caller about it, ahead of any failure.
    if (interruptedCode())
        co_return interruptedCode();
    co_return failures.isEmpty() ? kDone : kFailed;
}
