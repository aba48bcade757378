/*
 * Opens, checks and creates one SQLite file and runs statements on it in transactions that may
 * nest. open() has to succeed before other work, yet it calls value(), exec() and write() itself
 * while m_open is still false, so these rely on the named Qt connection and not on that flag.
 * exec() notes a statement that fails to run in m_failure while m_depth is above zero, and write()
 * reads it at the end to choose between COMMIT and ROLLBACK. fail() turns SQLite's codes into the
 * reason a SiteDbError carries, and shared() keeps one instance for the process.
 */
#include "core/site_db.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QStandardPaths>
#include <QStorageInfo>
#include <cerrno>
#include <system_error>

namespace {

// 'ZEL2': a file of ours, not another program's SQLite file that happens to lie there.
constexpr int kApplicationId = 0x5A454C32;

// SQLite's primary result codes the reasons name.
constexpr int kSqliteReadOnly = 8;
constexpr int kSqliteIoErr = 10;
constexpr int kSqliteFull = 13;
constexpr int kSqliteCantOpen = 14;

// SQLite's extended codes carry the primary one in their low byte: a failed write is 778 (0x30A),
// and 778 & 0xff gives 10, kSqliteIoErr. An empty or non-numeric code becomes 0, which matches
// none of the constants above.
int primaryCode(const QSqlError &e) { return e.nativeErrorCode().toInt() & 0xff; }

QString noSpace() { return QString::fromStdString(std::generic_category().message(ENOSPC)); }

// createSchema() runs these in order, so a table has to stand before its indexes. gateways_mac
// compares MACs in one spelling: aa:bb and AA-BB collide, while rows with '' stay outside the
// index and may repeat.
const char *const kSchemaV1[] = {
    "CREATE TABLE meta(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)",
    // The stored gateways in the main screen's order. An unknown MAC is ''.
    "CREATE TABLE gateways("
    " uuid TEXT PRIMARY KEY NOT NULL,"
    " position INTEGER NOT NULL,"
    " gateway TEXT NOT NULL DEFAULT '',"
    " handshake_type INTEGER NOT NULL DEFAULT 16,"
    " ip TEXT NOT NULL UNIQUE CHECK(ip <> ''),"
    " mac TEXT NOT NULL DEFAULT '',"
    " name TEXT NOT NULL DEFAULT '',"
    " submask TEXT NOT NULL DEFAULT '',"
    " type INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX gateways_position ON gateways(position)",
    "CREATE UNIQUE INDEX gateways_mac ON gateways(upper(replace(mac, ':', '-'))) WHERE mac <> ''",
    // One row per gear a line's list ever held, keyed by the gear's random address.
    "CREATE TABLE gear("
    " mac TEXT NOT NULL,"
    " port INTEGER NOT NULL CHECK(port IN (0, 1)),"
    " random INTEGER NOT NULL CHECK(random BETWEEN 0 AND 16777215),"
    " short INTEGER NOT NULL CHECK(short BETWEEN 0 AND 63),"
    " dev_type INTEGER NOT NULL DEFAULT 0,"
    " listed INTEGER NOT NULL DEFAULT 1,"
    " seen INTEGER,"
    " health TEXT,"
    " status_byte INTEGER,"
    " health_time INTEGER,"
    " groups INTEGER CHECK(groups BETWEEN 0 AND 65535),"
    " groups_time INTEGER,"
    " PRIMARY KEY(mac, port, random))",
    // Names in use have set_aside ''; set-aside ones the key they were put under.
    "CREATE TABLE names("
    " mac TEXT NOT NULL,"
    " port INTEGER NOT NULL CHECK(port IN (0, 1)),"
    " random INTEGER NOT NULL CHECK(random BETWEEN 0 AND 16777215),"
    " short INTEGER NOT NULL CHECK(short BETWEEN 0 AND 63),"
    " text TEXT NOT NULL CHECK(length(text) BETWEEN 1 AND 64),"
    " set_aside TEXT NOT NULL DEFAULT '',"
    " PRIMARY KEY(mac, port, random, set_aside))",
    "CREATE TABLE history("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " time INTEGER NOT NULL,"
    " mac TEXT NOT NULL,"
    " port INTEGER,"
    " action TEXT NOT NULL,"
    " detail TEXT NOT NULL DEFAULT '',"
    " result TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX history_line ON history(mac, port, time)",
};

// Not a static object: Qt SQL's own statics may be gone by the time static objects are destroyed.
// The application object closes it when it goes (every change is committed by then anyway).
SiteDb *&sharedSlot() {
    static SiteDb *db = nullptr;
    return db;
}

} // namespace

// Worked out anew at each call, because AppDataLocation depends on the application's and
// organisation's names: a path taken before they are set can differ from a later one.
QString SiteDb::defaultPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(fileName);
}

SiteDb::SiteDb(QString path) : m_path(std::move(path)) {
    // Qt keeps connections by name for the whole process, so two objects on the same file still
    // need a name each. Only uniqueness matters, hence the relaxed increment.
    static QAtomicInt counter;
    m_connectionName = QStringLiteral("zel2dali-site-%1").arg(counter.fetchAndAddRelaxed(1));
}

SiteDb::~SiteDb() {
    if (QSqlDatabase::contains(m_connectionName)) {
        {
            // The inner block ends this handle's life before removeDatabase(), which would
            // otherwise find the connection still in use.
            QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

SiteDb &SiteDb::shared() {
    SiteDb *&slot = sharedSlot();
    const QString path = defaultPath();
    if (!slot || slot->path() != path || !slot->isOpen()) {
        resetShared();
        // The slot is filled only after open() succeeded: when it throws, the unique_ptr frees the
        // object, the slot stays null and the next call tries again.
        auto db = std::make_unique<SiteDb>(path);
        db->open();
        slot = db.release();
        static bool closesWithApp = false;
        // The routine is registered once per process. Without an application object it is left
        // out, and the next reopening here tries again.
        if (!closesWithApp && QCoreApplication::instance()) {
            qAddPostRoutine(&SiteDb::resetShared);
            closesWithApp = true;
        }
    }
    return *slot;
}

// References handed out by shared() end here, also when shared() itself calls this because the
// path changed. An empty slot is fine, since deleting null does nothing.
void SiteDb::resetShared() {
    delete sharedSlot();
    sharedSlot() = nullptr;
}

// The false keeps Qt from opening the connection by itself; before open() has registered the name,
// the result is an invalid database.
QSqlDatabase SiteDb::connection() const { return QSqlDatabase::database(m_connectionName, false); }

QString SiteDb::reasonOf(const QSqlError &error) {
    const int code = primaryCode(error);
    QString text = error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
    if (code == kSqliteFull)
        return noSpace();
    if (code == kSqliteReadOnly)
        return text + QStringLiteral(" (the file or its folder may not be written)");
    return text;
}

void SiteDb::fail(const QString &what, const QSqlError &error) const {
    QString reason = reasonOf(error);
    const int code = primaryCode(error);
    // SQLite reports a full disk met while growing its shared-memory file as an I/O error.
    if (code == kSqliteIoErr || code == kSqliteCantOpen) {
        // The folder is asked because the file may not exist yet. With 100 KiB free the reason
        // becomes the full disk; with 1 MiB free SQLite's own text stays.
        const QStorageInfo disk(QFileInfo(m_path).absolutePath());
        if (disk.isValid() && disk.bytesAvailable() < 256 * 1024)
            reason = noSpace();
    }
    throw SiteDbError(QStringLiteral("%1 the site database %2: %3").arg(what, QDir::toNativeSeparators(m_path), reason));
}

// The returned query has run but stands before its first row, so the caller calls next() first.
QSqlQuery SiteDb::exec(const QString &sql, const QVariantList &args) {
    // After a failed statement SQLite may have rolled the transaction back already: anything more
    // would run on its own, outside it.
    if (m_depth > 0 && !m_failure.isEmpty()) throw SiteDbError(m_failure);
    QSqlQuery q(connection());
    if (!q.prepare(sql))
        fail(QStringLiteral("Cannot use"), q.lastError());
    for (const QVariant &a : args) {
        // A null QString is a text here, never SQL NULL (which only an invalid QVariant means).
        if (a.typeId() == QMetaType::QString && a.toString().isNull())
            q.addBindValue(QStringLiteral(""));
        else
            q.addBindValue(a);
    }
    if (!q.exec()) {
        // fail() always throws; catching it here keeps the message, so a caller that swallows the
        // exception inside write() still gets no commit. This holds for a broken UNIQUE or CHECK
        // rule too, which is why importLegacy() looks for a taken name before it inserts one.
        try {
            fail(m_depth > 0 ? QStringLiteral("Cannot write") : QStringLiteral("Cannot use"), q.lastError());
        } catch (const SiteDbError &e) {
            if (m_depth > 0) m_failure = e.message();
            throw;
        }
    }
    return q;
}

// No row gives an invalid QVariant, whereas a row holding NULL gives a valid one that is null, so
// isValid() tells whether a row exists.
QVariant SiteDb::value(const QString &sql, const QVariantList &args) {
    QSqlQuery q = exec(sql, args);
    return q.next() ? q.value(0) : QVariant();
}

void SiteDb::write(const std::function<void()> &fn) {
    // There is no savepoint: catching an exception from a nested call does not undo the statements
    // that call had already run.
    if (m_depth > 0) {
        fn();
        return;
    }
    QSqlQuery begin(connection());
    // A plain BEGIN would take the write lock only at the first write, which in WAL mode fails if
    // another program has committed since this transaction's first read. A failure here comes
    // before m_depth is raised, so there is nothing to undo.
    if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
        fail(QStringLiteral("Cannot write"), begin.lastError());
    m_failure.clear();
    ++m_depth;
    try {
        fn();
    } catch (...) {
        --m_depth;
        m_failure.clear();
        QSqlQuery rollback(connection());
        // The result is not looked at: SQLite may have ended the transaction itself, and ROLLBACK
        // then merely reports that none is active. The exception being rethrown is the one that
        // matters.
        rollback.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    --m_depth;
    if (!m_failure.isEmpty()) {
        // A failed statement was caught inside: the transaction is not whole.
        const QString why = m_failure;
        m_failure.clear();
        QSqlQuery rollback(connection());
        rollback.exec(QStringLiteral("ROLLBACK"));
        throw SiteDbError(why);
    }
    QSqlQuery commit(connection());
    if (!commit.exec(QStringLiteral("COMMIT"))) {
        // The error is copied before the rollback. A failed COMMIT can leave the transaction open,
        // and the next BEGIN would then be refused.
        const QSqlError e = commit.lastError();
        QSqlQuery rollback(connection());
        rollback.exec(QStringLiteral("ROLLBACK"));
        fail(QStringLiteral("Cannot write"), e);
    }
}

void SiteDb::logHistory(const QString &mac, int port, const QString &action, const QString &detail, const QString &result) {
    // Without a MAC the entry belongs to no line and is dropped. A negative port is stored as
    // NULL, so -1 means no port while 0 stays port 0. Called inside a write(), the entry is
    // committed or undone together with the change it describes.
    if (mac.isEmpty()) return;
    write([&] {
        exec(QStringLiteral("INSERT INTO history(time, mac, port, action, detail, result) VALUES(?, ?, ?, ?, ?, ?)"),
             {toStored(QDateTime::currentDateTimeUtc()), mac, port < 0 ? QVariant() : QVariant(port), action, detail, result});
    });
}

void SiteDb::open() {
    if (m_open) return;
    const QFileInfo info(m_path);
    if (info.exists() && !info.isFile())
        throw SiteDbError(QStringLiteral("Cannot open the site database %1: it is not a file").arg(QDir::toNativeSeparators(m_path)));
    if (!QDir().mkpath(info.absolutePath()))
        throw SiteDbError(QStringLiteral("Cannot open the site database %1: its folder cannot be made").arg(QDir::toNativeSeparators(m_path)));

    // After a failed open() the name is still registered, so a second try reuses that connection
    // instead of adding it again.
    QSqlDatabase db = QSqlDatabase::contains(m_connectionName) ? QSqlDatabase::database(m_connectionName, false)
                                                               : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    if (!db.isValid())
        throw SiteDbError(QStringLiteral("Cannot open the site database: Qt's SQLite driver is missing"));
    db.setDatabaseName(m_path);
    // Connect options take effect only when the connection is opened, so they are set before
    // db.open().
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    if (!db.open())
        fail(QStringLiteral("Cannot open"), db.lastError());
    try {
        // Reading first: a file that is not ours or not SQLite is refused before anything is written.
        QSqlQuery probe(db);
        if (!probe.exec(QStringLiteral("PRAGMA quick_check")) || !probe.next())
            fail(QStringLiteral("Cannot open"), probe.lastError());
        if (probe.value(0).toString() != QStringLiteral("ok"))
            throw SiteDbError(QStringLiteral("Cannot open the site database %1: it is damaged (%2)")
                                  .arg(QDir::toNativeSeparators(m_path), probe.value(0).toString().left(200)));
        // The check's statement would otherwise stay active, and SQLite does not change the
        // journal mode while another statement is reading.
        probe.finish();
        const int appId = value(QStringLiteral("PRAGMA application_id")).toInt();
        const int version = value(QStringLiteral("PRAGMA user_version")).toInt();
        const int tables = value(QStringLiteral("SELECT count(*) FROM sqlite_master")).toInt();
        // A new or empty file has no tables and both numbers 0, so it passes and gets its schema
        // below. A file with tables but another id is refused.
        if (tables > 0 && appId != kApplicationId)
            throw SiteDbError(QStringLiteral("Cannot open the site database %1: it is not this tool's database")
                                  .arg(QDir::toNativeSeparators(m_path)));
        if (version > kSchemaVersion)
            throw SiteDbError(QStringLiteral("Cannot open the site database %1: it was written by a newer version of the tool (schema %2, this one reads up to %3)")
                                  .arg(QDir::toNativeSeparators(m_path))
                                  .arg(version)
                                  .arg(kSchemaVersion));
        // WAL mode is stored in the file, so the switch is needed once. SQLite answers with the
        // mode now in force, not with an error, when it cannot switch; hence the look at the
        // answer. It has to happen outside a transaction.
        if (value(QStringLiteral("PRAGMA journal_mode")).toString() != QStringLiteral("wal")) {
            QSqlQuery wal(db);
            if (!wal.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !wal.next())
                fail(QStringLiteral("Cannot write"), wal.lastError());
            if (wal.value(0).toString() != QStringLiteral("wal"))
                throw SiteDbError(QStringLiteral("Cannot write the site database %1: its journal cannot be switched to WAL")
                                      .arg(QDir::toNativeSeparators(m_path)));
        }
        // This setting belongs to the connection, not the file, so it is made at every open. In
        // WAL mode FULL syncs the log at each commit; NORMAL could lose the latest commits in a
        // power cut.
        exec(QStringLiteral("PRAGMA synchronous=FULL"));
        if (version < kSchemaVersion) {
            write([&] {
                // Another program may have made it meanwhile: the version is read again under the lock.
                const int now = value(QStringLiteral("PRAGMA user_version")).toInt();
                if (now < kSchemaVersion) {
                    createSchema(now);
                    exec(QStringLiteral("PRAGMA application_id=%1").arg(kApplicationId));
                    exec(QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion));
                }
            });
        }
        // Needs the meta table, so it follows the schema step. It is called at every open and
        // returns early once its own row is in meta.
        importLegacy();
    } catch (...) {
        db.close();
        throw;
    }
    m_open = true;
}

// from is the version found in the file, 0 for a new one. Call it inside write(), so that a
// failing statement undoes those before it; the caller then sets user_version.
void SiteDb::createSchema(int from) {
    if (from < 1)
        for (const char *sql : kSchemaV1)
            exec(QString::fromLatin1(sql));
    // Later versions: if (from < 2) { ... }
}

QString SiteDb::moveAside(const QString &path) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".unreadable-") + stamp;
    // A second move within the same second gets the ending -2, the next one -3, so an earlier file
    // is not replaced.
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, target))
        throw SiteDbError(QStringLiteral("Cannot move the site database %1 aside").arg(QDir::toNativeSeparators(path)));
    // SQLite finds these files by the database's name. They move along because the log may hold
    // commits not yet in the main file, and a new database at the old path must not meet it.
    for (const char *suffix : {"-wal", "-shm"}) {
        const QString side = path + QLatin1String(suffix);
        if (QFileInfo::exists(side)) QFile::rename(side, target + QLatin1String(suffix));
    }
    return target;
}
