#include "global.h"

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

} // namespace global
