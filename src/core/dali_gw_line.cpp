/*
 * Keeps one DALI line's gear list in step between the gateway and the site database, and runs the
 * line's searches, address moves, renames, health reads and group changes. The list lives in
 * m_list, and what is known about each gear in m_info under its random address. Results from the
 * gateway go into these two and, through record(), into the database; changed() then tells the
 * listener. A database failure in record() is kept in m_recordFailure and does not stop the work
 * on the gateway, whereas rename() and setting names aside before a search throw.
 */
#include "core/dali_gw_line.h"

#include "core/dali_gear_labels.h"
#include "core/dali_gw_flash_utils.h"
#include "core/dali_short_address.h"
#include "core/site_db.h"
#include "kest/kest.h"
#include "kest/kest_udp_dali.h"

#include <QSet>
#include <QSqlQuery>
#include <set>
#include <tuple>
#include <memory>

namespace {

// Finds the state by comparing ids, so this list has to hold each state that is to be read back
// from the database. An id that matches none gives nothing, and reloadInfo() then leaves the
// health values at their defaults.
std::optional<DaliGearHealth::State> stateOfId(const QString &id) {
    using S = DaliGearHealth::State;
    for (S s : {S::ok, S::lampFailure, S::gearFailure, S::resetState, S::notAnswering, S::addressConflict})
        if (DaliGearHealth::id(s) == id) return s;
    return std::nullopt;
}

QString countText(qsizetype n, const char *what) { return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(what)); }

} // namespace

// The MAC is brought into the form labels are keyed by, so that the gear, names and history of the
// line are found under one spelling.
DaliGwLine::DaliGwLine(SiteDb *db, KestUdpDali &udp, QString mac, int port)
    : m_db(db), m_udp(udp), m_mac(DaliGearLabels::normalMac(mac)), m_port(port) {}

void DaliGwLine::changed() {
    if (onChanged) onChanged();
}

// Runs a database change whose failure must not break off the operation around it: the reason is
// kept and logged, not thrown. A success clears the last reason, so a caller that makes two
// changes must save the failure of the first. When remembers() is false nothing runs and
// m_recordFailure stays as it was.
void DaliGwLine::record(const std::function<void()> &change) {
    if (!remembers()) return;
    try {
        change();
        m_recordFailure.clear();
    } catch (const std::exception &e) {
        m_recordFailure = QString::fromUtf8(e.what());
        Kest::log(m_recordFailure, QStringLiteral("siteDb"));
    }
}

// The caller's record replaces the stored one, so addresses and type are current even for a gear
// nothing is known about; value() then gives defaults and adds no entry to m_info.
DaliLineGear DaliGwLine::info(const ControlGear &gear) const {
    DaliLineGear g = m_info.value(gear.addrHML);
    g.gear = gear;
    return g;
}

QMap<int, QString> DaliGwLine::namesByShortAddr() const {
    QMap<int, QString> out;
    for (const ControlGear &g : m_list) {
        const QString n = m_info.value(g.addrHML).name;
        // Gear without a name are left out. When two gear share a short address, the later one in
        // the list wins.
        if (!n.isEmpty()) out.insert(g.shortAddr, n);
    }
    return out;
}

qsizetype DaliGwLine::namedCount() const {
    if (!remembers()) return 0;
    try {
        return DaliGearLabels(*m_db).inUseCount(m_mac, m_port);
    } catch (const std::exception &) {
        return 0;
    }
}

// Rebuilds m_info from the database, so anything held only in memory is lost. Changes have to be
// stored before this is called.
void DaliGwLine::reloadInfo() {
    m_info.clear();
    if (!remembers()) return;
    try {
        QSqlQuery q = m_db->exec(QStringLiteral("SELECT random, health, status_byte, health_time, groups, groups_time "
                                                "FROM gear WHERE mac = ? AND port = ?"),
                                 {m_mac, m_port});
        while (q.next()) {
            DaliLineGear &g = m_info[q.value(0).toLongLong()];
            if (const auto s = stateOfId(q.value(1).toString())) {
                g.health = *s;
                // NULL stands for no status byte, which is -1 in memory; readHealth() writes it
                // the same way.
                g.statusByte = q.value(2).isNull() ? -1 : q.value(2).toInt();
                g.healthTime = SiteDb::fromStored(q.value(3));
            }
            if (!q.value(4).isNull()) {
                g.groups = q.value(4).toInt();
                g.groupsTime = SiteDb::fromStored(q.value(5));
            }
        }
        q.finish();
        const QHash<qint64, QString> names = DaliGearLabels(*m_db).byRandom(m_mac, m_port);
        // This also creates an entry for a named gear that has no row in the gear table.
        for (auto it = names.begin(); it != names.end(); ++it) m_info[it.key()].name = it.value();
    } catch (const std::exception &e) {
        Kest::log(QString::fromUtf8(e.what()), QStringLiteral("siteDb"));
    }
}

// Shows the list as it was last stored, without asking the gateway. m_listRead is left alone;
// readList() and search() set it once a list has come from the gateway.
void DaliGwLine::loadRemembered() {
    m_list.clear();
    if (remembers()) {
        try {
            QSqlQuery q = m_db->exec(QStringLiteral("SELECT random, short, dev_type FROM gear WHERE mac = ? AND port = ? AND listed = 1 "
                                                    "ORDER BY short"),
                                     {m_mac, m_port});
            while (q.next())
                m_list.append(ControlGear{.daliPort = m_port, .addrHML = q.value(0).toInt(), .devType = q.value(2).toInt(),
                                          .shortAddr = q.value(1).toInt()});
        } catch (const std::exception &e) {
            Kest::log(QString::fromUtf8(e.what()), QStringLiteral("siteDb"));
        }
    }
    reloadInfo();
    changed();
}

void DaliGwLine::showList(const QList<ControlGear> &list) {
    m_list = list;
    changed();
}

// With replaceLine the list stands for the whole line: rows it lacks stay in the table with listed
// = 0 and keep their health and groups. Without it the other gear of the line are not unlisted. A
// failure ends up in m_recordFailure, so a caller that goes on inside its own write must check
// that.
void DaliGwLine::storeList(const QList<ControlGear> &list, bool replaceLine) {
    record([&] {
        const qint64 now = SiteDb::toStored(QDateTime::currentDateTimeUtc());
        m_db->write([&] {
            if (replaceLine)
                m_db->exec(QStringLiteral("UPDATE gear SET listed = 0 WHERE mac = ? AND port = ?"), {m_mac, m_port});
            for (const ControlGear &g : list) {
                // Takes a random address of 24 bits and a short address from 0 to 63; a gear
                // outside these ranges is passed over and the rest of the list still goes in.
                if (g.addrHML < 0 || g.addrHML > 0xFFFFFF || g.shortAddr < 0 || g.shortAddr > 63) continue;
                m_db->exec(QStringLiteral("INSERT INTO gear(mac, port, random, short, dev_type, listed, seen) VALUES(?, ?, ?, ?, ?, 1, ?) "
                                          "ON CONFLICT(mac, port, random) DO UPDATE SET short = excluded.short, "
                                          "dev_type = excluded.dev_type, listed = 1, seen = excluded.seen"),
                           {m_mac, m_port, g.addrHML, g.shortAddr, g.devType, now});
            }
            // Keeps the short address beside each name current, which rekeyByShortAddr() relies on
            // after a later search.
            DaliGearLabels(*m_db).follow(m_mac, m_port, list);
        });
    });
}

bool DaliGwLine::listIsStored(const QList<ControlGear> &list) {
    if (!remembers()) return true;
    try {
        QSqlQuery q = m_db->exec(QStringLiteral("SELECT random, short, dev_type FROM gear WHERE mac = ? AND port = ? AND listed = 1"),
                                 {m_mac, m_port});
        // Compared as sets, since neither the order of the rows nor that of the gateway's slots
        // matters.
        std::set<std::tuple<qint64, int, int>> stored;
        while (q.next()) stored.emplace(q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toInt());
        q.finish();
        std::set<std::tuple<qint64, int, int>> read;
        QHash<qint64, int> shortOf;
        for (const ControlGear &g : list) {
            read.emplace(g.addrHML, g.shortAddr, g.devType);
            shortOf.insert(g.addrHML, g.shortAddr);
        }
        if (stored != read) return false;
        // A name whose short address the list has moved must follow it.
        QSqlQuery n = m_db->exec(QStringLiteral("SELECT random, short FROM names WHERE mac = ? AND port = ? AND set_aside = ''"),
                                 {m_mac, m_port});
        // A gear the list lacks falls back to the name's own short address and counts as unmoved.
        // A name kept with 5 whose gear is now listed at 9 makes the result false.
        while (n.next())
            if (shortOf.value(n.value(0).toLongLong(), n.value(1).toInt()) != n.value(1).toInt()) return false;
        return true;
    } catch (const std::exception &) {
        // Lets readList() try the store, whose record() then reports the failure.
        return false;
    }
}

QCoro::Task<QList<ControlGear>> DaliGwLine::readList() {
    const QList<ControlGear> list = co_await DaliGwFlashUtils::readControlGearListFromFlash(m_udp, m_port);
    m_list = list;
    m_listRead = true;
    // Opening a list that has not changed writes nothing (no transaction, no sync to the disk).
    if (!listIsStored(list)) storeList(list, true);
    reloadInfo();
    changed();
    co_return list;
}

// Runs a search on this line and treats the names as the rule asks. The caller's list hook is
// wrapped by one that stores the list first. That hook holds this object, which must outlive the
// search.
QCoro::Task<DaliLineSearch::Result> DaliGwLine::search(DaliSearchStep step, DaliLineSearch::Options options,
                                                       DaliNamesRule names, DaliLineSearch::Hooks hooks) {
    options.port = m_port;
    const bool rekey = drawsNewRandomAddresses(options.isExpansion, options.isRandomize) && names == DaliNamesRule::keepByShort;
    m_recordFailure.clear();
    // Counted before the names are set aside; afterwards the count would be 0 and the history
    // would say there were no names.
    const qsizetype named = namedCount();
    if (drawsNewRandomAddresses(options.isExpansion, options.isRandomize) && names == DaliNamesRule::setAside && remembers()) {
        // Before anything is sent: a failure here leaves the line untouched.
        const QString key = DaliGearLabels(*m_db).setAsideLine(m_mac, m_port);
        if (!key.isEmpty()) Kest::log(QStringLiteral("Names of %1 line %2 set aside under %3").arg(m_mac).arg(m_port).arg(key));
    }
    // The names go on with the list the search leaves, whether it ends well or not.
    const std::function<void(const QList<ControlGear> &)> callerReady = hooks.onListReady;
    // Shared with the hook, so that a failure to store the list survives the history entry, whose
    // success clears m_recordFailure.
    auto failure = std::make_shared<QString>();
    hooks.onListReady = [this, rekey, callerReady, failure](const QList<ControlGear> &list) {
        record([&] {
            m_db->write([&] {
                storeList(list, true);
                // storeList() does not throw its failure. Throwing it here leaves the outer write
                // before names are rekeyed to a list that was not stored.
                if (!m_recordFailure.isEmpty()) throw SiteDbError(m_recordFailure);
                if (rekey) DaliGearLabels(*m_db).rekeyByShortAddr(m_mac, m_port, list);
            });
        });
        *failure = m_recordFailure;
        // The list is taken over even when storing it failed, and the caller's hook runs with the
        // object already up to date.
        m_list = list;
        m_listRead = true;
        reloadInfo();
        if (callerReady) callerReady(list);
        changed();
    };
    DaliLineSearch::Result result;
    try {
        result = co_await DaliLineSearch::run(m_udp, step, options, hooks);
    } catch (const std::exception &e) {
        record([&] { m_db->logHistory(m_mac, m_port, QStringLiteral("search"), options.isExpansion ? QStringLiteral("expansion") : QStringLiteral("new installation"), QString::fromUtf8(e.what())); });
        if (!failure->isEmpty()) m_recordFailure = *failure;
        throw;
    }
    // The order of the cases matters: a line without names says so whatever the rule was, and
    // names follow the gear when the random addresses stay.
    const QString namesWent = named == 0 ? QStringLiteral("no names")
                              : rekey    ? QStringLiteral("names kept by short address")
                              : drawsNewRandomAddresses(options.isExpansion, options.isRandomize)
                                  ? QStringLiteral("names set aside")
                                  : QStringLiteral("names follow the gear");
    const QString what = QStringLiteral("%1, %2")
                             .arg(options.isExpansion ? QStringLiteral("expansion") : QStringLiteral("new installation"), namesWent);
    // A stopped search that found 3 gear and left a list of 12 reads "stopped, 3 found, list of 12
    // gear".
    const QString outcome = (result.stopped ? QStringLiteral("stopped, ") : QString()) + countText(result.found.size(), "found") +
                            QStringLiteral(", list of ") + countText(result.written.size(), "gear");
    record([&] { m_db->logHistory(m_mac, m_port, QStringLiteral("search"), what, outcome); });
    if (!failure->isEmpty()) m_recordFailure = *failure;
    co_return result;
}

QCoro::Task<QList<ControlGear>> DaliGwLine::moveShortAddress(int position, int newAddr) {
    if (position < 0 || position >= m_list.size()) co_return m_list;
    // Copied, because the hook replaces m_list during the move and the history still needs the old
    // short address.
    const ControlGear moving = m_list[position];
    std::function<void(const QList<ControlGear> &)> onListReady = [this](const QList<ControlGear> &list) {
        storeList(list, true);
        m_list = list;
        reloadInfo();
        changed();
    };
    QList<ControlGear> written;
    try {
        written = co_await DaliShortAddress::move(m_udp, m_port, m_list, position, newAddr, onListReady);
    } catch (const std::exception &e) {
        const QString failure = m_recordFailure;
        record([&] { m_db->logHistory(m_mac, m_port, QStringLiteral("address move"), QStringLiteral("%1 to %2").arg(moving.shortAddr).arg(newAddr), QString::fromUtf8(e.what())); });
        if (!failure.isEmpty()) m_recordFailure = failure;
        throw;
    }
    // Held across the history entry, which clears m_recordFailure when it succeeds.
    const QString failure = m_recordFailure;
    record([&] { m_db->logHistory(m_mac, m_port, QStringLiteral("address move"), QStringLiteral("%1 to %2").arg(moving.shortAddr).arg(newAddr), QStringLiteral("done")); });
    if (!failure.isEmpty()) m_recordFailure = failure;
    co_return written;
}

// The gateway has no copy of a name, so a failed write is thrown as DaliGearLabelError and not
// just recorded.
void DaliGwLine::rename(const ControlGear &gear, const QString &text) {
    if (!remembers()) throw DaliGearLabelError(QStringLiteral("No gateway MAC to keep the label under"));
    try {
        m_db->write([&] {
            // Gives the gear a row if it has none, without unlisting the others on the line. Its
            // failure is thrown on, so that the name is not set without it.
            storeList({gear}, false);
            if (!m_recordFailure.isEmpty()) throw SiteDbError(m_recordFailure);
            DaliGearLabels(*m_db).set(m_mac, m_port, gear, text);
            m_db->logHistory(m_mac, m_port, QStringLiteral("rename"), QString::number(gear.shortAddr),
                             text.trimmed().isEmpty() ? QStringLiteral("name removed") : QStringLiteral("named"));
        });
    } catch (const DaliGearLabelError &) {
        throw;
    } catch (const std::exception &e) {
        throw DaliGearLabelError(QString::fromUtf8(e.what()));
    }
    // Read back and not copied from text, since blanks at the ends are not part of a label.
    m_info[gear.addrHML].name = DaliGearLabels(*m_db).label(m_mac, gear);
    changed();
}

QCoro::Task<QList<DaliGearHealth::Reading>> DaliGwLine::readHealth(std::function<void(int, int)> onProgress) {
    // A copy, because m_list can be replaced while the read is suspended, and the readings are
    // matched to the gear by position.
    const QList<ControlGear> gear = m_list;
    QList<int> addrs;
    for (const ControlGear &g : gear) addrs << g.shortAddr;
    const QList<DaliGearHealth::Reading> readings = co_await DaliGearHealth::readLine(m_udp, m_port, addrs, onProgress);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int faults = 0;
    for (qsizetype i = 0; i < gear.size() && i < readings.size(); ++i) {
        DaliLineGear &g = m_info[gear[i].addrHML];
        g.health = readings[i].state;
        g.statusByte = readings[i].statusByte;
        g.healthTime = now;
        if (DaliGearHealth::isFault(readings[i].state)) ++faults;
    }
    record([&] {
        m_db->write([&] {
            // The UPDATE below reaches existing rows only, so the gear are stored first.
            storeList(gear, false);
            if (!m_recordFailure.isEmpty()) throw SiteDbError(m_recordFailure);
            for (qsizetype i = 0; i < gear.size() && i < readings.size(); ++i)
                m_db->exec(QStringLiteral("UPDATE gear SET health = ?, status_byte = ?, health_time = ? WHERE mac = ? AND port = ? AND random = ?"),
                           {DaliGearHealth::id(readings[i].state),
                            readings[i].statusByte < 0 ? QVariant() : QVariant(readings[i].statusByte), SiteDb::toStored(now), m_mac,
                            m_port, gear[i].addrHML});
            m_db->logHistory(m_mac, m_port, QStringLiteral("health read"), countText(readings.size(), "gear"),
                             countText(faults, "fault(s)"));
        });
    });
    changed();
    co_return readings;
}

// Files a group mask under the gear listed at this short address; an address not on the list is
// ignored. A mask below 0 means unknown and is stored as NULL. changed() is left to the callers,
// so that going through a whole line signals once at the end.
void DaliGwLine::recordGroups(int shortAddr, int mask) {
    const auto it = std::find_if(m_list.begin(), m_list.end(), [shortAddr](const ControlGear &g) { return g.shortAddr == shortAddr; });
    if (it == m_list.end()) return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    DaliLineGear &g = m_info[it->addrHML];
    g.groups = mask < 0 ? std::nullopt : std::optional<int>(mask);
    g.groupsTime = now;
    const ControlGear gear = *it;
    record([&] {
        m_db->write([&] {
            storeList({gear}, false);
            if (!m_recordFailure.isEmpty()) throw SiteDbError(m_recordFailure);
            m_db->exec(QStringLiteral("UPDATE gear SET groups = ?, groups_time = ? WHERE mac = ? AND port = ? AND random = ?"),
                       {mask < 0 ? QVariant() : QVariant(mask), SiteDb::toStored(now), m_mac, m_port, gear.addrHML});
        });
    });
}

QCoro::Task<int> DaliGwLine::readGroups(int shortAddr) {
    const int mask = co_await DaliGearGroups::read(m_udp, m_port, shortAddr);
    recordGroups(shortAddr, mask);
    changed();
    co_return mask;
}

QCoro::Task<int> DaliGwLine::writeGroups(int shortAddr, int from, int to) {
    const int readBack = co_await DaliGearGroups::write(m_udp, m_port, shortAddr, from, to);
    // What the gear reports is recorded, not what was asked for.
    recordGroups(shortAddr, readBack);
    record([&] {
        m_db->logHistory(m_mac, m_port, QStringLiteral("group write"),
                         QStringLiteral("%1: %2").arg(shortAddr).arg(DaliGearGroups::text(to)),
                         readBack == to ? QStringLiteral("read back as written") : QStringLiteral("read back differs"));
    });
    changed();
    co_return readBack;
}

QCoro::Task<QList<DaliGearGroups::Gear>> DaliGwLine::readGroupsLine(DaliGearGroups::Progress onProgress) {
    QList<int> addrs;
    for (const ControlGear &g : m_list) addrs << g.shortAddr;
    const QList<DaliGearGroups::Gear> read = co_await DaliGearGroups::readLine(m_udp, m_port, addrs, onProgress);
    // A gear without a valid mask keeps the groups already known for it.
    for (const DaliGearGroups::Gear &g : read)
        if (g.mask >= 0) recordGroups(g.shortAddr, g.mask);
    changed();
    co_return read;
}

QCoro::Task<QList<DaliGearGroups::Change>> DaliGwLine::writeGroupsLine(QList<DaliGearGroups::Change> changes,
                                                                       DaliGearGroups::Progress onProgress) {
    const QList<DaliGearGroups::Change> done = co_await DaliGearGroups::writeLine(m_udp, m_port, changes, onProgress);
    int took = 0;
    for (const DaliGearGroups::Change &c : done) {
        // Unlike in readGroupsLine(), a negative read-back is recorded too, so that groups known
        // from before the write do not stay on as current.
        recordGroups(c.shortAddr, c.readBack);
        if (c.took()) ++took;
    }
    record([&] {
        m_db->logHistory(m_mac, m_port, QStringLiteral("group write"), countText(done.size(), "gear"),
                         QStringLiteral("%1 read back as written").arg(took));
    });
    changed();
    co_return done;
}

// Newest first; of entries with the same time, the one with the higher id comes first. A database
// failure is thrown to the caller here and not turned into an empty list.
QList<DaliGwLine::HistoryEntry> DaliGwLine::history(int limit) const {
    QList<HistoryEntry> out;
    if (!remembers()) return out;
    QSqlQuery q = m_db->exec(QStringLiteral("SELECT time, action, detail, result FROM history WHERE mac = ? AND port = ? "
                                            "ORDER BY time DESC, id DESC LIMIT ?"),
                             {m_mac, m_port, limit});
    while (q.next())
        out.append(HistoryEntry{SiteDb::fromStored(q.value(0)), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()});
    return out;
}
