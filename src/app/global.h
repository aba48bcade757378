#pragma once
// The app-wide objects, each created at its first use and alive for the whole run.
#include "kest/dali_gw_info.h"

#include <QMap>
#include <memory>
#include <optional>

class DaliGearLabels;
class DaliGwLine;
class SiteDb;
class KestI18n;
class KestUdpDali;
class MyStoreNotifier;

namespace global {

// The one link object; not bound to a socket until the main screen binds it.
KestUdpDali &udp();
// The one translation object: locale "en" and no tables until the main screen loads them.
KestI18n &i18n();
// Shorthand for i18n().t(key); screens say `using global::t;` and write t("Key").
QString t(const QString &key);
QString t(const char *key);
// The gateway picked on the main screen; none until the first pick, never cleared.
std::optional<DaliGwInfo> &currentGw();
// The observable debug-mode state of the user-interface root.
MyStoreNotifier &myStore();
// The site database of the user's data folder; throws SiteDbError when it cannot be opened.
SiteDb &siteDb();
// The gear names of the site database; none when it cannot be opened.
std::optional<DaliGearLabels> gearLabels();
// A line of currentGw, remembered in the site database (when it opens and the gateway has a MAC).
std::unique_ptr<DaliGwLine> line(int port);
// The MAC of currentGw, keyed as the labels are; empty without one.
QString currentMac();
// The label of a gear of currentGw; empty without one (or without the site database).
QString gearLabel(int port, qint64 addrHML);
// currentGw's labels of one line by short address.
QMap<int, QString> gearLabelsByShort(int port);

} // namespace global
