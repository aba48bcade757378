/*
 * Stores the gateway list in QSettings as one string list under a single key, each entry being the
 * JSON text of one gateway. init must succeed first: without it load, save and deleteByIp throw,
 * while add and update log a message and return. Every change reads the whole list, edits the copy
 * and writes all of it back through writeList.
 */
#include "api/dali_gws_storage.h"

#include "kest/kest.h"

#include <QSettings>
#include <QStringList>

QString DaliGwsStorage::notInitedMessage() {
    return QStringLiteral("QSettings is not inited!");
}

QCoro::Task<> DaliGwsStorage::init() {
    // Kept local until its status is checked, so a failed init leaves prefs as it was.
    auto settings = std::make_shared<QSettings>();
    if (settings->status() != QSettings::NoError) {
        throw KestError(QStringLiteral("Cannot read the preferences store %1 (%2)")
                            .arg(settings->fileName(), settings->status() == QSettings::AccessError ? QStringLiteral("no access") : QStringLiteral("bad format")));
    }
    prefs = std::move(settings);
    co_return;
}

QList<DaliGwInfo> DaliGwsStorage::readList() const {
    if (!prefs)
        throw KestError(notInitedMessage());
    // A key that was never written yields an empty list, not an error.
    const QStringList texts = prefs->value(storageKey).toStringList();
    QList<DaliGwInfo> list;
    list.reserve(texts.size());
    for (const QString &text : texts)
        list.append(DaliGwInfo::fromJson(text.toStdString()));
    return list;
}

void DaliGwsStorage::writeList(const QList<DaliGwInfo> &list) {
    if (!prefs)
        throw KestError(notInitedMessage());
    QStringList texts;
    texts.reserve(list.size());
    for (const auto &info : list)
        texts << QString::fromStdString(info.toJson());
    prefs->setValue(storageKey, texts);
    // setValue alone may only change memory. sync forces the write, so the status read next can
    // report its failure.
    prefs->sync();
    if (prefs->status() != QSettings::NoError)
        throw KestError(QStringLiteral("Cannot write the preferences store %1").arg(prefs->fileName()));
}

QCoro::Task<QList<DaliGwInfo>> DaliGwsStorage::load() {
    QList<DaliGwInfo> list = readList();
    Kest::log(daliGwInfoListToString(list), storageName);
    co_return list;
}

QCoro::Task<> DaliGwsStorage::save(QList<DaliGwInfo> list) {
    writeList(list);
    co_return;
}

QCoro::Task<> DaliGwsStorage::add(DaliGwInfo info) {
    if (!prefs) {
        Kest::log(notInitedMessage(), storageName);
        co_return;
    }
    QList<DaliGwInfo> list = co_await load();
    // Runs before the append, so a duplicate leaves the stored list untouched.
    for (const auto &stored : list) {
        if (stored.ip == info.ip)
            throw KestError(QStringLiteral("Duplicated IP!"));
    }
    list.append(info);
    co_await save(list);
}

QCoro::Task<> DaliGwsStorage::update(DaliGwInfo info) {
    if (!prefs) {
        Kest::log(notInitedMessage(), storageName);
        co_return;
    }
    QList<DaliGwInfo> list = co_await load();
    bool changed = false;
    for (auto &stored : list) {
        // Matches by uuid, so the ip may change. Without a match nothing is written and no error
        // is raised.
        if (stored.uuid == info.uuid) {
            stored = info;
            changed = true;
        }
    }
    if (changed)
        co_await save(list);
}

QCoro::Task<> DaliGwsStorage::deleteByIp(QString ip) {
    QList<DaliGwInfo> list = co_await load();
    // Removes every entry with this ip; the store is written only if there was one.
    const qsizetype removed = list.removeIf([&ip](const DaliGwInfo &info) { return info.ip == ip; });
    if (removed == 0)
        throw KestError(QStringLiteral("Cannot find gateway with ip = ") + ip);
    co_await save(list);
}
