#include "core/dali_gws_storage.h"

#include "kest/kest.h"

#include <QDateTime>
#include <QSettings>
#include <QStringList>

QString DaliGwsStorage::notInitedMessage() {
    return QStringLiteral("QSettings is not inited!");
}

QCoro::Task<> DaliGwsStorage::init() {
    auto settings = std::make_shared<QSettings>();
    if (settings->status() != QSettings::NoError) {
        throw KestError(QStringLiteral("Cannot read the preferences store %1 (%2)")
                            .arg(settings->fileName(), settings->status() == QSettings::AccessError ? QStringLiteral("no access") : QStringLiteral("bad format")));
    }
    prefs = std::move(settings);
    co_return;
}

void DaliGwsStorage::writeList(const QList<DaliGwInfo> &list) {
    if (!prefs)
        throw KestError(notInitedMessage());
    QStringList texts;
    texts.reserve(list.size());
    for (const auto &info : list)
        texts << QString::fromStdString(info.toJson());
    prefs->setValue(storageKey, texts);
    prefs->sync();
    if (prefs->status() != QSettings::NoError)
        throw KestError(QStringLiteral("Cannot write the preferences store %1").arg(prefs->fileName()));
}

QCoro::Task<QList<DaliGwInfo>> DaliGwsStorage::load() {
    if (!prefs)
        throw KestError(notInitedMessage());
    setAsideKey.clear();
    const QStringList texts = prefs->value(storageKey).toStringList();
    QList<DaliGwInfo> list;
    int unreadable = 0;
    for (const QString &text : texts) {
        try {
            list.append(DaliGwInfo::fromJson(text.toStdString()));
        } catch (const std::exception &e) {
            Kest::log(QStringLiteral("Unreadable stored gateway: ") + QString::fromUtf8(e.what()), storageName);
            ++unreadable;
        }
    }
    if (unreadable > 0) {
        // Nothing is lost: the list as it was stays under a new key, never over an older one.
        QString aside = storageKey + QStringLiteral(".unreadable-") +
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        const QString base = aside;
        for (int n = 2; prefs->contains(aside); ++n)
            aside = base + QLatin1Char('-') + QString::number(n);
        prefs->setValue(aside, texts);
        writeList(list);
        setAsideKey = aside;
        Kest::log(QStringLiteral("%1 unreadable stored gateway(s); the list as it was is kept under %2").arg(unreadable).arg(aside),
                  storageName);
    }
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
    const qsizetype removed = list.removeIf([&ip](const DaliGwInfo &info) { return info.ip == ip; });
    if (removed == 0)
        throw KestError(QStringLiteral("Cannot find gateway with ip = ") + ip);
    co_await save(list);
}

QCoro::Task<int> DaliGwsStorage::followMove(QString mac, QString ip, QString gateway, QString submask) {
    if (mac.trimmed().isEmpty())
        co_return 0;
    QList<DaliGwInfo> list = co_await load();
    int moved = 0;
    for (auto &stored : list) {
        if (stored.mac.compare(mac, Qt::CaseInsensitive) != 0)
            continue;
        stored.ip = ip;
        stored.gateway = gateway;
        stored.submask = submask;
        ++moved;
    }
    if (moved > 0)
        co_await save(list);
    co_return moved;
}
