/*
 * Turns values into the short texts the commands print, and addresses into sort keys; the
 * functions keep no state and do not call one another.
 */
#include "cli_common.h"

#include "core/backup_data.h"
#include "kest/kest_address_check.h"
#include "kest/kest_escape.h"

namespace CliCommon {

QString esc(const QString &s) { return KestEscape::controls(s); }

bool isStdoutPath(const QString &path) { return path == QStringLiteral("-"); }

// Part seconds are dropped and minutes never roll into hours: 3725999 ms gives "62:05".
QString minutesSeconds(qint64 ms) {
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString shortAddressList(const QList<ControlGear> &gear) {
    QStringList out;
    for (const ControlGear &g : gear)
        out << QString::number(g.shortAddr);
    return out.join(QStringLiteral(", "));
}

QString tableName(int index) {
    static const char *const kinds[] = {"device list", "DMX patch", "Zel patch"};
    return QStringLiteral("DALI line %1 %2")
        .arg(index / BackupData::kTablesPerPort + 1)
        .arg(QLatin1String(kinds[index % BackupData::kTablesPerPort]));
}

quint32 ipOrder(const QString &ip) { return KestAddressCheck::toIpv4(ip).value_or(0xFFFFFFFFu); }

} // namespace CliCommon
