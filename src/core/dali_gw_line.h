#pragma once
// One DALI line of one gateway, as the tool knows it and acts on it. It holds the line's device
// list and, for each gear, what the site database remembers (name, last health reading, groups),
// runs the operations (read the list, search, move a short address, rename, read health, read and
// write groups) and, after each, brings the database in step. The device list, the group matrix,
// the gear screens and the command line are views of it; onChanged tells them to show it again.
//
// Names follow the gear: by random address through an expansion, an address move or a list read;
// a search that draws new random addresses either hands them on by short address or sets them
// aside (DaliNamesRule), as the caller chose. Without a gateway MAC nothing is remembered: the
// line then works on the bus alone.
//
//   DaliGwLine line(&SiteDb::shared(), udp, mac, port);
//   co_await line.readList();  co_await line.readHealth();
//   line.rename(line.controlGears()[0], "Hall east 3");
#include "core/dali_gear_groups.h"
#include "core/dali_gear_health.h"
#include "core/dali_line_search.h"
#include "kest/control_gear.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class KestUdpDali;
class SiteDb;

// What a search that draws new random addresses does with the names of the line's gear.
enum class DaliNamesRule {
    keepByShort,  // each name goes to the gear that has its short address afterwards
    setAside,     // the names are set aside before the search, kept but shown on no gear
};

// One gear of the line with what is remembered of it.
struct DaliLineGear {
    ControlGear gear;
    QString name;
    DaliGearHealth::State health = DaliGearHealth::State::unknown;
    int statusByte = -1;
    QDateTime healthTime;      // invalid: never read
    std::optional<int> groups;  // as last read or written
    QDateTime groupsTime;
};

class DaliGwLine {
public:
    // db may be null (and mac empty): then nothing is remembered beyond this object.
    DaliGwLine(SiteDb *db, KestUdpDali &udp, QString mac, int port);

    const QString &mac() const { return m_mac; }
    int port() const { return m_port; }
    bool remembers() const { return m_db != nullptr && !m_mac.isEmpty(); }

    // The device list as last read or left by an operation; listRead() is false before the first.
    const QList<ControlGear> &controlGears() const { return m_list; }
    bool listRead() const { return m_listRead; }
    // What is known of a gear (by its random address); a gear never seen has only its record.
    DaliLineGear info(const ControlGear &gear) const;
    QString name(const ControlGear &gear) const { return info(gear).name; }
    // The names in use on the line by short address (for address pickers).
    QMap<int, QString> namesByShortAddr() const;
    // How many gear of the line have a name in use.
    qsizetype namedCount() const;

    // Called after each change of what the line shows (list, names, health, groups).
    std::function<void()> onChanged;
    // The reason the last operation could not bring the database in step; empty when it did.
    // The operation on the bus itself is done then.
    const QString &recordFailure() const { return m_recordFailure; }

    // The list the database remembers from the last read, without the bus.
    void loadRemembered();
    // Shows a list the caller holds (an expansion's kept list, a search in progress); no database.
    void showList(const QList<ControlGear> &list);
    // Reads the gateway's stored device list.
    QCoro::Task<QList<ControlGear>> readList();
    // Searches the line (see DaliLineSearch::run). Names: an expansion, or a search without
    // RANDOMISE, keeps them on their gear; otherwise `names` decides.
    QCoro::Task<DaliLineSearch::Result> search(DaliSearchStep step, DaliLineSearch::Options options, DaliNamesRule names,
                                               DaliLineSearch::Hooks hooks = {});
    // Whether a search with these options draws new random addresses for named gear.
    static bool drawsNewRandomAddresses(bool isExpansion, bool isRandomize) { return !isExpansion && isRandomize; }
    // Gives list[position] the short address newAddr (see DaliShortAddress::move).
    QCoro::Task<QList<ControlGear>> moveShortAddress(int position, int newAddr);
    // Names a gear; an empty text removes its name. Throws DaliGearLabelError for a refused
    // name or a database that cannot be written (nothing changed then).
    void rename(const ControlGear &gear, const QString &text);
    // QUERY STATUS of every listed gear, remembered with its time.
    QCoro::Task<QList<DaliGearHealth::Reading>> readHealth(std::function<void(int done, int total)> onProgress = {});
    // Group membership read from or written to a gear, remembered with its time (mask -1: unknown).
    void recordGroups(int shortAddr, int mask);
    QCoro::Task<int> readGroups(int shortAddr);
    QCoro::Task<int> writeGroups(int shortAddr, int from, int to);
    QCoro::Task<QList<DaliGearGroups::Gear>> readGroupsLine(DaliGearGroups::Progress onProgress = {});
    QCoro::Task<QList<DaliGearGroups::Change>> writeGroupsLine(QList<DaliGearGroups::Change> changes,
                                                               DaliGearGroups::Progress onProgress = {});

    // The history of what the tool did to this line, newest first.
    struct HistoryEntry {
        QDateTime time;
        QString action;
        QString detail;
        QString result;
    };
    QList<HistoryEntry> history(int limit = 100) const;

private:
    // Runs a database change; a failure is kept in recordFailure and logged, never thrown.
    void record(const std::function<void()> &change);
    void storeList(const QList<ControlGear> &list, bool replaceLine);
    // Whether the database holds exactly this list for the line, its names following it.
    bool listIsStored(const QList<ControlGear> &list);
    void reloadInfo();
    void changed();

    SiteDb *m_db;
    KestUdpDali &m_udp;
    QString m_mac;
    int m_port;
    QList<ControlGear> m_list;
    bool m_listRead = false;
    QHash<qint64, DaliLineGear> m_info;  // by random address
    QString m_recordFailure;
};
