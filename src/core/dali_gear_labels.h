#pragma once
// The names an installer gives gear ("Hall east 3"), kept by the tool because the gateway has no
// room for them. A name belongs to one gear: the gateway's MAC, the DALI line and the gear's random
// address, which stays when the short address changes or an expansion search runs. The short
// address is kept beside it, so a search that draws new random addresses can hand the names on by
// short address. Names that no gear takes any more are set aside under a key, never dropped.
// They live in the site database:
//   DaliGearLabels labels(SiteDb::shared());  labels.set(mac, port, gear, text);
#include "kest/control_gear.h"
#include "kest/kest.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <nlohmann/json.hpp>

// A name that cannot be a label, a labels file that cannot be read or written: the reason.
class DaliGearLabelError : public KestError {
public:
    using KestError::KestError;
};

struct DaliGearLabel {
    QString mac;        // the gateway's, upper-case, "-" between the bytes
    int port = 0;       // DALI line 0 or 1
    qint64 addrHML = 0; // the gear's random address
    int shortAddr = 0;  // the short address it had when last seen
    QString text;
    QString setAside;   // empty while in use; otherwise the key it was set aside under

    // Members mac, port, random, short, label, and setAside when set.
    nlohmann::ordered_json toJson() const;
    // Checks every member (the text as check() does); throws DaliGearLabelError with the reason.
    static DaliGearLabel fromJson(const nlohmann::ordered_json &object);

    bool sameGear(const DaliGearLabel &other) const {
        return mac == other.mac && port == other.port && addrHML == other.addrHML && setAside == other.setAside;
    }
    bool operator==(const DaliGearLabel &other) const = default;
};

class SiteDb;

class DaliGearLabels {
public:
    static constexpr int kMaxLength = 64;
    // Where versions before the site database kept the names (read once, never written again).
    static inline const QString legacyFileName = QStringLiteral("gear-labels.json");
    static inline const char *legacyFormatName = "zel2dali-gear-labels";
    static QString legacyPath();

    // The names in this site database. Every change is one transaction of its own.
    explicit DaliGearLabels(SiteDb &db) : m_db(db) {}
    SiteDb &db() const { return m_db; }

    // Why a text cannot be a label (too long, a control character); empty when it can. Leading
    // and trailing blanks are not part of a label.
    static QString refusal(const QString &text);
    // The MAC as labels are keyed: upper-case, "-" between the bytes.
    static QString normalMac(const QString &mac);

    // The label in use for this gear; empty when it has none.
    QString label(const QString &mac, int port, qint64 addrHML) const;
    QString label(const QString &mac, const ControlGear &gear) const { return label(mac, gear.daliPort, gear.addrHML); }
    // The labels in use on one line by the short address kept with them.
    QMap<int, QString> byShortAddr(const QString &mac, int port) const;
    // The labels in use on one line by random address.
    QHash<qint64, QString> byRandom(const QString &mac, int port) const;
    // "17 Hall east 3", or "17" without a label.
    static QString withLabel(int shortAddr, const QString &label);

    // Names the gear (refused texts throw DaliGearLabelError); an empty text removes the label.
    void set(const QString &mac, int port, const ControlGear &gear, const QString &text);
    // The gear of a line's device list: each label of a listed random address takes the gear's
    // short address. Returns how many changed.
    int follow(const QString &mac, int port, const QList<ControlGear> &list);
    // Before a search that draws new random addresses, when the names are not to be kept: every
    // label in use on the line is set aside under a new key (returned; empty when there was none).
    QString setAsideLine(const QString &mac, int port);
    // After such a search, when the names are to be kept by short address: each label in use on
    // the line takes the random address of the listed gear with its short address. Labels of a
    // short address the list lacks are set aside under a new key (setAsideKey tells it). Returns
    // how many were handed on.
    int rekeyByShortAddr(const QString &mac, int port, const QList<ControlGear> &list, QString *setAsideKey = nullptr);

    // Every label, in use and set aside, in stored order.
    QList<DaliGearLabel> all() const;
    // Puts a label in: it replaces the one of the same gear and set-aside key, else it is added.
    void put(const DaliGearLabel &label);
    qsizetype inUseCount(const QString &mac, int port) const;

    // put() inside a transaction of the caller's; false when the label cannot be stored.
    static bool putRow(SiteDb &db, const DaliGearLabel &label);

private:
    QString newSetAsideKey(const QString &mac, int port) const;

    SiteDb &m_db;
};
