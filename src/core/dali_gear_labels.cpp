/*
 * Keeps gear labels as rows of the names table, one per gateway MAC, port, random address and
 * set_aside value. An empty set_aside marks a label in use; any other value is the key of a batch
 * taken out of use but kept. Lookups see only labels in use, while all returns both kinds. Texts
 * and MACs are checked before a row is stored, and changes go through m_db.write. When gear moves,
 * follow matches by random address and updates the short one; rekeyByShortAddr does the reverse.
 */
#include "core/dali_gear_labels.h"

#include "core/site_db.h"

#include <QSqlQuery>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>

using Json = nlohmann::ordered_json;

namespace {

// Upper case and "-" only, so other spellings must pass normalMac first. \z, unlike $, also
// refuses a trailing line break.
const QRegularExpression &macPattern() {
    static const QRegularExpression re(QStringLiteral("\\A[0-9A-F]{2}(-[0-9A-F]{2}){5}\\z"));
    return re;
}

// A null member counts as absent: an error when required, otherwise an empty text. A member of
// another type throws even when it is optional.
QString stringMember(const Json &o, const char *name, bool required = true) {
    const auto it = o.find(name);
    if (it == o.end() || it->is_null()) {
        if (required)
            throw DaliGearLabelError(QStringLiteral("a label lacks \"%1\"").arg(QLatin1String(name)));
        return {};
    }
    if (!it->is_string())
        throw DaliGearLabelError(QStringLiteral("a label's \"%1\" is not a text").arg(QLatin1String(name)));
    return QString::fromStdString(it->get<std::string>());
}

// Both bounds are allowed values. A number written as 3.0 is refused, since the parser holds it as
// floating point.
qint64 intMember(const Json &o, const char *name, qint64 lowest, qint64 highest) {
    const auto it = o.find(name);
    if (it == o.end() || !it->is_number_integer())
        throw DaliGearLabelError(QStringLiteral("a label's \"%1\" is missing or not a whole number").arg(QLatin1String(name)));
    const qint64 v = it->get<qint64>();
    if (v < lowest || v > highest)
        throw DaliGearLabelError(QStringLiteral("a label's \"%1\" is %2, outside %3 to %4")
                                     .arg(QLatin1String(name)).arg(v).arg(lowest).arg(highest));
    return v;
}

} // namespace

Json DaliGearLabel::toJson() const {
    Json j;
    j["mac"] = mac.toStdString();
    j["port"] = port;
    j["random"] = addrHML;
    j["short"] = shortAddr;
    j["label"] = text.toStdString();
    // Left out for a label in use; fromJson reads the absent member back as empty.
    if (!setAside.isEmpty())
        j["setAside"] = setAside.toStdString();
    return j;
}

DaliGearLabel DaliGearLabel::fromJson(const Json &object) {
    if (!object.is_object())
        throw DaliGearLabelError(QStringLiteral("a label is not an object"));
    DaliGearLabel l;
    l.mac = stringMember(object, "mac");
    // The MAC is not normalised here: lower case or ":" is refused. The message quotes at most 40
    // characters of it.
    if (!macPattern().match(l.mac).hasMatch())
        throw DaliGearLabelError(QStringLiteral("a label's MAC \"%1\" is not six hex bytes joined by \"-\"").arg(l.mac.left(40)));
    l.port = int(intMember(object, "port", 0, 1));
    l.addrHML = intMember(object, "random", 0, 0xFFFFFF);
    l.shortAddr = int(intMember(object, "short", 0, 63));
    l.text = stringMember(object, "label");
    const QString why = DaliGearLabels::refusal(l.text);
    if (!why.isEmpty())
        throw DaliGearLabelError(why);
    // refusal accepts an empty text because set uses it to delete; a label read from JSON must
    // have one.
    if (l.text.trimmed().isEmpty())
        throw DaliGearLabelError(QStringLiteral("a label is empty"));
    l.setAside = stringMember(object, "setAside", false);
    return l;
}

// AppDataLocation depends on the application name, so a program with another name gets the desktop
// tool's path only while a DaliAppProfile::Scope lives.
QString DaliGearLabels::legacyPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(legacyFileName);
}

QString DaliGearLabels::refusal(const QString &text) {
    // The length is taken after trimming and in UTF-16 units, so an emoji outside the basic plane
    // counts as two.
    const QString t = text.trimmed();
    if (t.size() > kMaxLength)
        return QStringLiteral("A label has at most %1 characters; this one has %2").arg(kMaxLength).arg(t.size());
    for (const QChar c : t) {
        // A tab inside the text is refused as U+0009 and a zero-width joiner as U+200D; a tab at
        // either end has already been trimmed off.
        const QChar::Category cat = c.category();
        if (cat == QChar::Other_Control || cat == QChar::Other_Format || cat == QChar::Separator_Line ||
            cat == QChar::Separator_Paragraph)
            return QStringLiteral("A label is plain text: the control character U+%1 is not allowed")
                .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
    }
    return {};
}

// "aa:bb:cc:dd:ee:ff" becomes "AA-BB-CC-DD-EE-FF". Nothing is validated: a malformed MAC comes
// back malformed and simply matches no row in a lookup.
QString DaliGearLabels::normalMac(const QString &mac) {
    QString m = mac.trimmed().toUpper();
    m.replace(QLatin1Char(':'), QLatin1Char('-'));
    return m;
}

// Without a matching row the value is invalid and converts to an empty text, so empty means no
// label.
QString DaliGearLabels::label(const QString &mac, int port, qint64 addrHML) const {
    return m_db
        .value(QStringLiteral("SELECT text FROM names WHERE mac = ? AND port = ? AND random = ? AND set_aside = ''"),
               {normalMac(mac), port, addrHML})
        .toString();
}

QMap<int, QString> DaliGearLabels::byShortAddr(const QString &mac, int port) const {
    // Two labels may hold the same short address, as only the random address is part of the key.
    // In rowid order the later insert replaces the earlier, so the highest rowid wins.
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT short, text FROM names WHERE mac = ? AND port = ? AND set_aside = '' ORDER BY rowid"),
                            {normalMac(mac), port});
    QMap<int, QString> out;
    while (q.next()) out.insert(q.value(0).toInt(), q.value(1).toString());
    return out;
}

QHash<qint64, QString> DaliGearLabels::byRandom(const QString &mac, int port) const {
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT random, text FROM names WHERE mac = ? AND port = ? AND set_aside = ''"),
                            {normalMac(mac), port});
    QHash<qint64, QString> out;
    while (q.next()) out.insert(q.value(0).toLongLong(), q.value(1).toString());
    return out;
}

QString DaliGearLabels::withLabel(int shortAddr, const QString &label) {
    return label.isEmpty() ? QString::number(shortAddr) : QString::number(shortAddr) + QLatin1Char(' ') + label;
}

// All checks run before the write, so a refused call changes nothing. The label is found by random
// address; the short address is stored with it for byShortAddr and rekeyByShortAddr.
void DaliGearLabels::set(const QString &mac, int port, const ControlGear &gear, const QString &text) {
    const QString why = refusal(text);
    if (!why.isEmpty())
        throw DaliGearLabelError(why);
    const QString m = normalMac(mac);
    if (!macPattern().match(m).hasMatch())
        throw DaliGearLabelError(QStringLiteral("No gateway MAC to keep the label under"));
    if (port < 0 || port > 1 || gear.addrHML < 0 || gear.addrHML > 0xFFFFFF || gear.shortAddr < 0 || gear.shortAddr > 63)
        throw DaliGearLabelError(QStringLiteral("No gear to keep the label under"));
    const QString t = text.trimmed();
    m_db.write([&] {
        // An empty or blank text removes the label in use; set-aside rows of the same gear stay.
        if (t.isEmpty()) {
            m_db.exec(QStringLiteral("DELETE FROM names WHERE mac = ? AND port = ? AND random = ? AND set_aside = ''"),
                      {m, port, gear.addrHML});
            return;
        }
        m_db.exec(QStringLiteral("INSERT INTO names(mac, port, random, short, text) VALUES(?, ?, ?, ?, ?) "
                                 "ON CONFLICT(mac, port, random, set_aside) DO UPDATE SET short = excluded.short, text = excluded.text"),
                  {m, port, gear.addrHML, gear.shortAddr, t});
    });
}

// Gear without a label matches no row. The "short <> ?" condition keeps unchanged rows out of the
// count, so a second call with the same list returns 0.
int DaliGearLabels::follow(const QString &mac, int port, const QList<ControlGear> &list) {
    const QString m = normalMac(mac);
    int changed = 0;
    m_db.write([&] {
        for (const ControlGear &g : list) {
            const QSqlQuery q = m_db.exec(QStringLiteral("UPDATE names SET short = ? WHERE mac = ? AND port = ? AND random = ? "
                                                         "AND set_aside = '' AND short <> ?"),
                                          {g.shortAddr, m, port, g.addrHML, g.shortAddr});
            changed += q.numRowsAffected();
        }
    });
    return changed;
}

QString DaliGearLabels::newSetAsideKey(const QString &mac, int port) const {
    const QString base = QStringLiteral("%1/%2/%3")
                             .arg(normalMac(mac))
                             .arg(port)
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString key = base;
    // Two batches of one line within the same second would share the base key; the second gets
    // "-2", the next "-3".
    for (int n = 2; m_db.value(QStringLiteral("SELECT 1 FROM names WHERE set_aside = ?"), {key}).isValid(); ++n)
        key = base + QLatin1Char('-') + QString::number(n);
    return key;
}

QString DaliGearLabels::setAsideLine(const QString &mac, int port) {
    QString key;
    m_db.write([&] {
        // With no label in use no key is made, and the caller gets an empty one.
        if (inUseCount(mac, port) == 0) return;
        key = newSetAsideKey(mac, port);
        m_db.exec(QStringLiteral("UPDATE names SET set_aside = ? WHERE mac = ? AND port = ? AND set_aside = ''"),
                  {key, normalMac(mac), port});
    });
    return key;
}

// For gear that kept its short address but has a new random one. Returns how many labels were
// handed on; the others are set aside under one key, stored in setAsideKey if given and empty when
// none were.
int DaliGearLabels::rekeyByShortAddr(const QString &mac, int port, const QList<ControlGear> &list, QString *setAsideKey) {
    const QString m = normalMac(mac);
    QString key;
    int handedOn = 0;
    m_db.write([&] {
        QSqlQuery q = m_db.exec(QStringLiteral("SELECT rowid, short FROM names WHERE mac = ? AND port = ? AND set_aside = '' ORDER BY rowid"),
                                {m, port});
        QList<std::pair<qint64, int>> rows;
        while (q.next()) rows.append({q.value(0).toLongLong(), q.value(1).toInt()});
        // The rows are copied and the SELECT closed before the updates change the table it reads.
        q.finish();
        // Out of the way first: a name's new random address may be another name's old one.
        m_db.exec(QStringLiteral("UPDATE names SET set_aside = '~rekey/' || rowid WHERE mac = ? AND port = ? AND set_aside = ''"),
                  {m, port});
        // Say label A has random 100, short 1 and B has 200, short 2, and the list swaps the
        // random addresses. Giving A 200 while B still held it would break the unique key; with
        // both marked first, each finds its place. Each row leaves this loop in use again or under
        // the final key, so no "~rekey/" mark remains.
        for (const auto &[rowid, shortAddr] : rows) {
            const auto g = std::find_if(list.begin(), list.end(), [sa = shortAddr](const ControlGear &c) { return c.shortAddr == sa; });
            // Two labels with one short address compete for the same gear: the lower rowid gets
            // it, and the later one finds it taken and is set aside.
            const bool taken = g != list.end() &&
                               m_db.value(QStringLiteral("SELECT 1 FROM names WHERE mac = ? AND port = ? AND random = ? AND set_aside = ''"),
                                          {m, port, g->addrHML})
                                   .isValid();
            if (g != list.end() && !taken) {
                m_db.exec(QStringLiteral("UPDATE names SET random = ?, set_aside = '' WHERE rowid = ?"), {g->addrHML, rowid});
                ++handedOn;
            } else {
                // Made once and reused: after the first row carries it, another newSetAsideKey
                // call would find it in use and return a different key.
                if (key.isEmpty()) key = newSetAsideKey(mac, port);
                m_db.exec(QStringLiteral("UPDATE names SET set_aside = ? WHERE rowid = ?"), {key, rowid});
            }
        }
    });
    if (setAsideKey)
        *setAsideKey = key;
    return handedOn;
}

// Rows come in rowid order, with set-aside labels among those in use; setAside tells them apart.
QList<DaliGearLabel> DaliGearLabels::all() const {
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT mac, port, random, short, text, set_aside FROM names ORDER BY rowid"));
    QList<DaliGearLabel> out;
    while (q.next())
        out.append(DaliGearLabel{.mac = q.value(0).toString(),
                                 .port = q.value(1).toInt(),
                                 .addrHML = q.value(2).toLongLong(),
                                 .shortAddr = q.value(3).toInt(),
                                 .text = q.value(4).toString(),
                                 .setAside = q.value(5).toString()});
    return out;
}

// Returns false without writing when the text or MAC is unfit. The MAC must already be in normal
// form; port and addresses are stored as given, their ranges being checked in fromJson for labels
// built there.
bool DaliGearLabels::putRow(SiteDb &db, const DaliGearLabel &l) {
    if (!refusal(l.text).isEmpty() || l.text.trimmed().isEmpty() || !macPattern().match(l.mac).hasMatch()) return false;
    // set_aside is part of the conflict key, so one gear can have a label in use beside set-aside
    // ones. Putting the same label again updates its row instead of adding one.
    db.exec(QStringLiteral("INSERT INTO names(mac, port, random, short, text, set_aside) VALUES(?, ?, ?, ?, ?, ?) "
                           "ON CONFLICT(mac, port, random, set_aside) DO UPDATE SET short = excluded.short, text = excluded.text"),
            {l.mac, l.port, l.addrHML, l.shortAddr, l.text.trimmed(), l.setAside});
    return true;
}

void DaliGearLabels::put(const DaliGearLabel &label) {
    m_db.write([&] {
        if (!putRow(m_db, label))
            throw DaliGearLabelError(QStringLiteral("A label that cannot be stored"));
    });
}

qsizetype DaliGearLabels::inUseCount(const QString &mac, int port) const {
    return m_db.value(QStringLiteral("SELECT count(*) FROM names WHERE mac = ? AND port = ? AND set_aside = ''"), {normalMac(mac), port})
        .toLongLong();
}
