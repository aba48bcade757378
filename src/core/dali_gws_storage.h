#pragma once
// The list of gateways the user keeps, in the site database, in the order of the main screen's
// list. A stored gateway's IP is kept in canonical form ("127.0.0.10" for "127.000.000.010") and
// is unique, compared as an address; so is a known MAC. Every operation is one transaction, so two
// programs changing the list at once lose nothing.
#include "kest/dali_gw_info.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

class SiteDb;

class DaliGwsStorage {
public:
    // Where versions before the site database kept the list (read once, never written again).
    static inline const QString storageKey = QStringLiteral("@DaliGws");
    // Name on the store's log lines.
    static inline const QString storageName = QStringLiteral("daliGwsStorage");
    // The site database; none until init.
    SiteDb *db = nullptr;

    // Opens the shared site database. Fails (SiteDbError) when it cannot be opened; it is then
    // left as it is.
    QCoro::Task<> init();
    bool isInited() const { return db != nullptr; }

    // The stored list in stored order; empty when nothing is stored. Fails before init.
    QCoro::Task<QList<DaliGwInfo>> load();
    // Replaces the stored list. Fails before init, on two entries with one IP or MAC, and when the
    // database cannot be written (nothing is changed then).
    QCoro::Task<> save(QList<DaliGwInfo> list);
    // Appends a gateway; fails with "Duplicated IP!" when its IP is stored already (as an
    // address) and "Duplicated MAC!" when its MAC is. Before init it only logs.
    QCoro::Task<> add(DaliGwInfo info);
    // Replaces the entry with the same uuid; fails with "Duplicated IP!" when another entry has
    // its IP. Before init it only logs.
    QCoro::Task<> update(DaliGwInfo info);
    // The gateway with this MAC has new network settings: every entry with the MAC (case ignored)
    // takes them. Returns how many did; an empty MAC matches none.
    QCoro::Task<int> followMove(QString mac, QString ip, QString gateway, QString submask);
    // Removes every entry with this IP; fails with "Cannot find gateway with ip = <ip>" when none has it.
    QCoro::Task<> deleteByIp(QString ip);

    // "The site database is not opened!"
    static QString notInitedMessage();

    // The same, at once, for work that runs inside one SiteDb::write() of its own.
    static QList<DaliGwInfo> read(SiteDb &db);
    static void insertRow(SiteDb &db, const DaliGwInfo &info);
    static void replaceAll(SiteDb &db, const QList<DaliGwInfo> &list);

    // "a.b.c.d" with each part in decimal without leading zeros; none when the text is not four
    // decimal numbers 0..255 joined by points (blanks around it are ignored).
    static std::optional<QString> canonicalIp(const QString &ip);
    // The IP as stored: canonical when it is an address, else as given.
    static QString storedIp(const QString &ip);

private:
    SiteDb &opened() const;
};
