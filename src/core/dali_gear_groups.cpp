/*
 * Builds a gear's 16-bit group mask from two DALI queries and sends only the commands that turn
 * one mask into another. readLine and writeLine run read and write gear by gear, one awaited
 * exchange at a time, and turn a KestError into -1 for that gear so the line goes on. members,
 * text and parse convert between masks and group numbers without touching the link.
 */
#include "core/dali_gear_groups.h"

#include "kest/kest.h"
#include "kest/kest_udp_dali.h"

#include <algorithm>

QCoro::Task<int> DaliGearGroups::read(KestUdpDali &udp, int port, int sa) {
    const int low = co_await udp.queryGroup0to7(port, sa);
    const int high = co_await udp.queryGroup8to15(port, sa);
    if (low < 0 || high < 0)
        throw KestError(QStringLiteral("Two control gear answer at short address %1").arg(sa));
    // The low byte is groups 0-7, the high byte 8-15: answers 8 and 2 give 2 * 256 + 8 = 520,
    // groups 3 and 9.
    co_return high * 256 + low;
}

QCoro::Task<int> DaliGearGroups::write(KestUdpDali &udp, int port, int sa, int from, int to) {
    for (int g = 0; g < kGroupCount; ++g) {
        const int bit = 1 << g;
        // From mask 5 to mask 6, group 0 is removed, group 1 added and group 2, set in both,
        // skipped.
        if ((from & bit) == (to & bit))
            continue;
        if (to & bit)
            co_await udp.addToGroup(port, g, sa);
        else
            co_await udp.removeFromGroup(port, g, sa);
    }
    co_return co_await read(udp, port, sa);
}

QCoro::Task<QList<DaliGearGroups::Gear>> DaliGearGroups::readLine(KestUdpDali &udp, int port, QList<int> shortAddrs,
                                                                  Progress onProgress) {
    QList<Gear> out;
    const int total = int(shortAddrs.size());
    for (int sa : shortAddrs) {
        // Outside the try: what the callback throws must end the run, even a KestError, and not
        // count as a silent gear.
        if (onProgress)
            onProgress(int(out.size()), total);
        Gear gear{sa, -1};
        try {
            gear.mask = co_await read(udp, port, sa);
        } catch (const KestError &e) {
            Kest::log(QStringLiteral("Groups of gear %1 on port %2 not read: %3").arg(sa).arg(port).arg(e.message()));
        }
        out << gear;
    }
    if (onProgress)
        onProgress(total, total);
    co_return out;
}

QCoro::Task<QList<DaliGearGroups::Change>> DaliGearGroups::writeLine(KestUdpDali &udp, int port, QList<Change> changes,
                                                                     Progress onProgress) {
    QList<Change> todo;
    for (const Change &c : changes)
        if (c.from != c.to)
            todo << c;
    const int total = int(todo.size());
    for (int i = 0; i < total; ++i) {
        if (onProgress)
            onProgress(i, total);
        Change &c = todo[i];
        try {
            c.readBack = co_await write(udp, port, c.shortAddr, c.from, c.to);
        } catch (const KestError &e) {
            // Overwrites any value the caller's change brought along. Commands sent before the
            // failure may have taken effect, so -1 means unknown, not unchanged.
            c.readBack = -1;
            Kest::log(QStringLiteral("Groups of gear %1 on port %2 not written: %3").arg(c.shortAddr).arg(port).arg(e.message()));
        }
    }
    if (onProgress)
        onProgress(total, total);
    co_return todo;
}

QList<int> DaliGearGroups::members(int mask) {
    QList<int> out;
    // -1 has every bit set and would list all 16 groups without the mask >= 0 test.
    for (int g = 0; g < kGroupCount; ++g)
        if (mask >= 0 && (mask & (1 << g)))
            out << g;
    return out;
}

QString DaliGearGroups::text(int mask, const QString &separator) {
    QStringList out;
    for (int g : members(mask))
        out << QString::number(g);
    return out.join(separator);
}

std::optional<int> DaliGearGroups::parse(const QString &list) {
    const QString trimmed = list.trimmed();
    if (trimmed.isEmpty() || trimmed == QStringLiteral("none"))
        return 0;
    int mask = 0;
    for (const QString &part : trimmed.split(QLatin1Char(','))) {
        bool ok = false;
        const QString p = part.trimmed();
        // The range tests come before the shift, so 1 << g sees only 0 to 15. An empty part, as in
        // "3,,5", fails toInt.
        const int g = p.toInt(&ok);
        // Digits only: "+3", " 3x" or "0x3" are not group numbers.
        if (!ok || p.isEmpty() || !std::all_of(p.begin(), p.end(), [](QChar c) { return c.isDigit(); }) || g < 0 ||
            g >= kGroupCount || (mask & (1 << g)))
            return std::nullopt;
        mask |= 1 << g;
    }
    return mask;
}
