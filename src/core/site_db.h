#pragma once
// What the tool knows of a site, in one SQLite file in the user's data folder that the window and
// the command line share: the stored gateways, each line's gear (names, groups, health) and a
// history of what the tool did to a line. WAL and a busy time-out let two programs work on it at
// once; every change is one transaction (write()), so no change is lost between a read and a write
// of another program, a full disk or a kill leaves the last committed state.
//
// A file that cannot be opened, is damaged or comes from a newer version is never written: open()
// throws SiteDbError with the reason and the file stays as it is (moveAside() makes room for a new
// one when the user asks for it).
//
//   SiteDb &db = SiteDb::shared();
//   db.write([&] { db.exec("UPDATE ...", {a, b}); });
#include "kest/kest.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>

class SiteDbError : public KestError {
public:
    using KestError::KestError;
};

class SiteDb {
public:
    static inline const QString fileName = QStringLiteral("site.sqlite");
    // The schema this build writes. Each later version adds a step to the migration list.
    static constexpr int kSchemaVersion = 1;
    // How long a change waits for another program's transaction before it gives up.
    static constexpr int kBusyTimeoutMs = 15000;

    // The file in the user's data folder.
    static QString defaultPath();

    explicit SiteDb(QString path = defaultPath());
    ~SiteDb();
    SiteDb(const SiteDb &) = delete;
    SiteDb &operator=(const SiteDb &) = delete;

    // The process's database at defaultPath(), opened on first use (and opened anew when the data
    // folder changed, as tests do). Throws SiteDbError when it cannot be opened.
    static SiteDb &shared();
    // Forgets the shared database (closed), so that the next shared() opens the file again.
    static void resetShared();

    // Opens or creates the file, checks it and brings its schema up to date; then the stored
    // gateway list and gear names of earlier versions are read in once (the old files are never
    // written). Throws SiteDbError; the file is then left as it was.
    void open();
    bool isOpen() const { return m_open; }
    const QString &path() const { return m_path; }
    QSqlDatabase connection() const;

    // Runs fn in one transaction that holds the write lock from its start (so a read inside it is
    // still true at its write); commits, or rolls back and rethrows. Nested calls join the outer one.
    void write(const std::function<void()> &fn);

    // One statement with positional arguments ("?"); throws SiteDbError with the reason.
    QSqlQuery exec(const QString &sql, const QVariantList &args = {});
    // The first column of the first row, or an invalid QVariant.
    QVariant value(const QString &sql, const QVariantList &args = {});

    // An entry of the tool's history of a line: when, what, result.
    void logHistory(const QString &mac, int port, const QString &action, const QString &detail, const QString &result);

    // Moves a file that cannot be opened out of the way (with its -wal and -shm) under a new name
    // beside it, and returns that name. Throws SiteDbError when it cannot.
    static QString moveAside(const QString &path);

    // The reason an SQLite failure gives a person: a full disk in the system's words.
    static QString reasonOf(const class QSqlError &error);
    // Milliseconds since the epoch (UTC), as times are stored, and back.
    static qint64 toStored(const QDateTime &time) { return time.toMSecsSinceEpoch(); }
    static QDateTime fromStored(const QVariant &v) {
        return v.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(v.toLongLong());
    }

    // What the first open of this file read in from an earlier version's stores.
    struct Migration {
        bool ran = false;
        int gateways = 0;
        int names = 0;
        QStringList skipped;  // entries that could not be taken, with why
    };
    const Migration &migration() const { return m_migration; }

private:
    void createSchema(int from);
    void importLegacy();
    [[noreturn]] void fail(const QString &what, const class QSqlError &error) const;

    QString m_path;
    QString m_connectionName;
    bool m_open = false;
    int m_depth = 0;
    // The first failure inside the running transaction; it then commits nothing more.
    QString m_failure;
    Migration m_migration;
};
