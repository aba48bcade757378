#include "global.h"

#include "core/dali_gear_labels.h"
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

std::optional<DaliGwInfo> &currentGw() {
    static std::optional<DaliGwInfo> gw;
    return gw;
}

MyStoreNotifier &myStore() {
    static MyStoreNotifier *instance = new MyStoreNotifier;
    return *instance;
}

DaliGearLabels &gearLabels() {
    static DaliGearLabels *instance = nullptr;
    const QString path = DaliGearLabels::defaultPath();
    if (!instance || instance->path() != path) {
        delete instance;
        instance = new DaliGearLabels(path);
        try {
            instance->load();
        } catch (const std::exception &e) {
            // Shown when a label is saved; the file stays as it is.
            Kest::log(QString::fromUtf8(e.what()), QStringLiteral("gearLabels"));
        }
    }
    return *instance;
}

QString currentMac() {
    return currentGw() ? DaliGearLabels::normalMac(currentGw()->mac) : QString();
}

QString gearLabel(int port, qint64 addrHML) {
    const QString mac = currentMac();
    return mac.isEmpty() ? QString() : gearLabels().label(mac, port, addrHML);
}

QMap<int, QString> gearLabelsByShort(int port) {
    const QString mac = currentMac();
    return mac.isEmpty() ? QMap<int, QString>() : gearLabels().byShortAddr(mac, port);
}

} // namespace global
