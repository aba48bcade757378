#pragma once
// The list of gateways the user keeps, across runs, in the preferences store under "@DaliGws":
// one JSON text per gateway, in the order of the main screen's list.
#include "kest/dali_gw_info.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <memory>

class QSettings;

class DaliGwsStorage {
public:
    static inline const QString storageKey = QStringLiteral("@DaliGws");
    // Name on the store's log lines.
    static inline const QString storageName = QStringLiteral("daliGwsStorage");
    // The preferences store; none until init.
    std::shared_ptr<QSettings> prefs;

    // Opens the application's preferences store. Fails when the store cannot be read, so a damaged
    // file is never overwritten with a shorter list.
    QCoro::Task<> init();
    bool isInited() const { return prefs != nullptr; }

    // The stored list in stored order; empty when nothing is stored. Fails before init. Entries
    // that cannot be read are left out: the whole list as it was is first kept aside under a key
    // of its own (setAsideKey says which), then the readable entries are stored.
    QCoro::Task<QList<DaliGwInfo>> load();
    // The key the last load() kept an unreadable list under; empty when it found none.
    QString setAsideKey;
    // Replaces the stored list. Fails before init and when the store cannot be written.
    QCoro::Task<> save(QList<DaliGwInfo> list);
    // Appends a gateway; fails with "Duplicated IP!" when its IP is stored already.
    // Before init it only logs.
    QCoro::Task<> add(DaliGwInfo info);
    // Replaces the entries with the same uuid (no IP check); before init it only logs.
    QCoro::Task<> update(DaliGwInfo info);
    // The gateway with this MAC has new network settings: every entry with the MAC (case ignored)
    // takes them. Returns how many did; an empty MAC matches none.
    QCoro::Task<int> followMove(QString mac, QString ip, QString gateway, QString submask);
    // Removes every entry with this IP; fails with "Cannot find gateway with ip = <ip>" when none has it.
    QCoro::Task<> deleteByIp(QString ip);

    // "QSettings is not inited!"
    static QString notInitedMessage();

private:
    void writeList(const QList<DaliGwInfo> &list);
};
