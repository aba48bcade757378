/*
 * Hands out the objects the whole app shares and answers gear-name questions about the picked
 * gateway. currentMac() derives the lookup key from currentGw(), and line(), gearLabel() and
 * gearLabelsByShort() all go through it, so a new pick takes effect at their next call. siteDb()
 * lets its exception out; the functions here that use it catch it and carry on with less.
 */
#include "global.h"

#include "core/dali_gear_labels.h"
#include "core/dali_gw_line.h"
#include "core/site_db.h"
#include "kest/kest.h"
#include "kest/kest_i18n.h"
#include "kest/kest_udp_dali.h"
#include "store/my_store_notifier.h"

namespace global {

// Created on first use and kept until the process ends: they must not be destroyed after the
// application object by static destruction.
KestUdpDali &udp() {
    static KestUdpDali *instance = new KestUdpDali;
    return *instance;
}

KestI18n &i18n() {
    static KestI18n *instance = new KestI18n;
    return *instance;
}

QString t(const QString &key) { return i18n().t(key); }
QString t(const char *key) { return i18n().t(QString::fromLatin1(key)); }

// The reference leads to the one shared value, so an assignment through it changes the gateway for
// every later caller.
std::optional<DaliGwInfo> &currentGw() {
    static std::optional<DaliGwInfo> gw;
    return gw;
}

MyStoreNotifier &myStore() {
    static MyStoreNotifier *instance = new MyStoreNotifier;
    return *instance;
}

SiteDb &siteDb() { return SiteDb::shared(); }

std::optional<DaliGearLabels> gearLabels() {
    // Opening the database can throw, so siteDb() has to be called inside the try.
    try {
        return DaliGearLabels(siteDb());
    } catch (const std::exception &e) {
        Kest::log(QString::fromUtf8(e.what()), QStringLiteral("siteDb"));
        return std::nullopt;
    }
}

std::unique_ptr<DaliGwLine> line(int port) {
    SiteDb *db = nullptr;
    try {
        db = &siteDb();
    } catch (const std::exception &e) {
        // The line then works on the bus alone; the main screen has said why.
        Kest::log(QString::fromUtf8(e.what()), QStringLiteral("siteDb"));
    }
    return std::make_unique<DaliGwLine>(db, udp(), currentMac(), port);
}

QString currentMac() {
    return currentGw() ? DaliGearLabels::normalMac(currentGw()->mac) : QString();
}

QString gearLabel(int port, qint64 addrHML) {
    const QString mac = currentMac();
    // Without a gateway there is no key, so the database is not touched.
    if (mac.isEmpty()) return {};
    try {
        return DaliGearLabels(siteDb()).label(mac, port, addrHML);
    } catch (const std::exception &) {
        return {};
    }
}

QMap<int, QString> gearLabelsByShort(int port) {
    const QString mac = currentMac();
    if (mac.isEmpty()) return {};
    try {
        return DaliGearLabels(siteDb()).byShortAddr(mac, port);
    } catch (const std::exception &) {
        return {};
    }
}

} // namespace global
