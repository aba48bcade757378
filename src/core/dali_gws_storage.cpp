/*
 * Keeps the gateway list as rows of the gateways table, with each IP address brought to one
 * spelling so that SQL can compare it as text. The member operations are coroutines in form only:
 * their SQL runs without suspending, and errors reach the awaiting caller as exceptions. They need
 * init() to have set db; without it add() and update() merely log, while work that goes through
 * opened() throws. Changes run inside SiteDb::write(), with the uniqueness checks in the same
 * transaction as the statement they guard.
 */
#include "core/dali_gws_storage.h"

#include "core/site_db.h"
#include "kest/kest.h"

#include <QSqlQuery>
#include <QStringList>

namespace {

// Gives a MAC one spelling for comparison only: "aa:bb:cc" becomes "AA-BB-CC". rowOf() stores the
// MAC merely trimmed, so a query that compares MACs has to apply the same upper and replace to the
// column.
QString upperMac(const QString &mac) {
    QString m = mac.trimmed().toUpper();
    m.replace(QLatin1Char(':'), QLatin1Char('-'));
    return m;
}

// The stored gateway that holds the IP or MAC, other than the entry uuid; empty when none does.
void checkFree(SiteDb &db, const DaliGwInfo &info, const QString &uuid) {
    // A conflict is reported by throwing. The entry's own uuid is left out of both queries, so
    // update() can save a gateway whose IP or MAC has not changed.
    const QString ip = DaliGwsStorage::storedIp(info.ip);
    if (db.value(QStringLiteral("SELECT 1 FROM gateways WHERE ip = ? AND uuid <> ?"), {ip, uuid}).isValid())
        throw KestError(QStringLiteral("Duplicated IP!"));
    const QString mac = upperMac(info.mac);
    // An empty MAC is not checked, so several gateways without a known MAC can be stored side by
    // side.
    if (!mac.isEmpty() &&
        db.value(QStringLiteral("SELECT 1 FROM gateways WHERE mac <> '' AND upper(replace(mac, ':', '-')) = ? AND uuid <> ?"),
                 {mac, uuid})
            .isValid())
        throw KestError(QStringLiteral("Duplicated MAC!"));
}

// The order of these values must match the column lists in both insertRow() and update(), which
// bind them by position.
QVariantList rowOf(const DaliGwInfo &i) {
    return {i.gateway, i.handshakeType, DaliGwsStorage::storedIp(i.ip), i.mac.trimmed(), i.name, i.submask, i.type};
}

} // namespace

QString DaliGwsStorage::notInitedMessage() { return QStringLiteral("The site database is not opened!"); }

std::optional<QString> DaliGwsStorage::canonicalIp(const QString &ip) {
    const QStringList parts = ip.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4) return std::nullopt;
    QStringList out;
    for (const QString &p : parts) {
        // split() keeps empty parts, so "10..0.1" also gives four and is refused here.
        if (p.isEmpty() || p.size() > 3) return std::nullopt;
        for (const QChar c : p)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        // One to three digits cannot overflow, and toInt() reads base ten, so "010" gives 10 and
        // not 8.
        const int v = p.toInt();
        if (v > 255) return std::nullopt;
        out << QString::number(v);
    }
    return out.join(QLatin1Char('.'));
}

QString DaliGwsStorage::storedIp(const QString &ip) { return canonicalIp(ip).value_or(ip); }

SiteDb &DaliGwsStorage::opened() const {
    if (!db) throw KestError(notInitedMessage());
    return *db;
}

QCoro::Task<> DaliGwsStorage::init() {
    db = &SiteDb::shared();
    co_return;
}

QList<DaliGwInfo> DaliGwsStorage::read(SiteDb &db) {
    QSqlQuery q = db.exec(QStringLiteral(
        "SELECT uuid, gateway, handshake_type, ip, mac, name, submask, type FROM gateways ORDER BY position, rowid"));
    QList<DaliGwInfo> list;
    while (q.next()) {
        DaliGwInfo i;
        i.uuid = q.value(0).toString();
        i.gateway = q.value(1).toString();
        i.handshakeType = q.value(2).toInt();
        i.ip = q.value(3).toString();
        i.mac = q.value(4).toString();
        i.name = q.value(5).toString();
        i.submask = q.value(6).toString();
        i.type = q.value(7).toInt();
        list.append(i);
    }
    return list;
}

void DaliGwsStorage::insertRow(SiteDb &db, const DaliGwInfo &info) {
    // Refused before the database sees it: a failed statement ends the whole transaction.
    if (info.ip.trimmed().isEmpty()) throw KestError(QStringLiteral("no IP address"));
    db.write([&] {
        if (db.value(QStringLiteral("SELECT 1 FROM gateways WHERE uuid = ?"), {info.uuid}).isValid())
            throw KestError(QStringLiteral("Duplicated entry!"));
        checkFree(db, info, info.uuid);
        // The new row goes behind the largest position: an empty table gives -1 + 1 = 0, and
        // positions 0 and 4 give 5. Gaps do not matter, since read() only sorts by position.
        const int position = db.value(QStringLiteral("SELECT coalesce(max(position), -1) + 1 FROM gateways")).toInt();
        QVariantList args{info.uuid, position};
        args << rowOf(info);
        db.exec(QStringLiteral("INSERT INTO gateways(uuid, position, gateway, handshake_type, ip, mac, name, submask, type) "
                               "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                args);
    });
}

void DaliGwsStorage::replaceAll(SiteDb &db, const QList<DaliGwInfo> &list) {
    // Deleting first means the new entries are checked only against each other. An entry refused
    // by insertRow() throws out of this write() too, so the old list is not lost.
    db.write([&] {
        db.exec(QStringLiteral("DELETE FROM gateways"));
        for (const DaliGwInfo &info : list)
            insertRow(db, info);
    });
}

QCoro::Task<QList<DaliGwInfo>> DaliGwsStorage::load() {
    const QList<DaliGwInfo> list = read(opened());
    Kest::log(daliGwInfoListToString(list), storageName);
    co_return list;
}

QCoro::Task<> DaliGwsStorage::save(QList<DaliGwInfo> list) {
    replaceAll(opened(), list);
    co_return;
}

QCoro::Task<> DaliGwsStorage::add(DaliGwInfo info) {
    if (!db) {
        Kest::log(notInitedMessage(), storageName);
        co_return;
    }
    insertRow(*db, info);
    co_return;
}

QCoro::Task<> DaliGwsStorage::update(DaliGwInfo info) {
    if (!db) {
        Kest::log(notInitedMessage(), storageName);
        co_return;
    }
    SiteDb &d = *db;
    if (info.ip.trimmed().isEmpty()) throw KestError(QStringLiteral("no IP address"));
    d.write([&] {
        checkFree(d, info, info.uuid);
        QVariantList args = rowOf(info);
        // The uuid comes last because WHERE follows the SET values. The position is not written,
        // so the entry keeps its place.
        args << info.uuid;
        d.exec(QStringLiteral("UPDATE gateways SET gateway = ?, handshake_type = ?, ip = ?, mac = ?, name = ?, submask = ?, "
                              "type = ? WHERE uuid = ?"),
               args);
    });
    co_return;
}

QCoro::Task<> DaliGwsStorage::deleteByIp(QString ip) {
    SiteDb &d = opened();
    d.write([&] {
        const QSqlQuery q = d.exec(QStringLiteral("DELETE FROM gateways WHERE ip = ?"), {storedIp(ip)});
        if (q.numRowsAffected() == 0)
            throw KestError(QStringLiteral("Cannot find gateway with ip = ") + ip);
    });
    co_return;
}

QCoro::Task<int> DaliGwsStorage::followMove(QString mac, QString ip, QString gateway, QString submask) {
    const QString m = upperMac(mac);
    if (m.isEmpty()) co_return 0;
    SiteDb &d = opened();
    int moved = 0;
    d.write([&] {
        const QString stored = storedIp(ip);
        // Only an entry with a different MAC blocks the move; one without a MAC counts as
        // different.
        if (d.value(QStringLiteral("SELECT 1 FROM gateways WHERE ip = ? AND upper(replace(mac, ':', '-')) <> ?"), {stored, m})
                .isValid())
            throw KestError(QStringLiteral("Duplicated IP!"));
        const QSqlQuery q = d.exec(QStringLiteral("UPDATE gateways SET ip = ?, gateway = ?, submask = ? "
                                                  "WHERE mac <> '' AND upper(replace(mac, ':', '-')) = ?"),
                                   {stored, gateway, submask, m});
        moved = q.numRowsAffected();
    });
    co_return moved;
}
