/*
 * Turns a site (gateways, their backups, gear labels) into JSON text and back, and merges it into
 * the site database. Decoding stops at the first fault with a refusal naming the entry, and brings
 * MACs and IPs into one spelling, which the comparison relies on for its lookups. An import runs
 * that comparison against the stored rows, then writes the differences: gateways and labels are
 * added or changed, none is deleted. Backups travel in the site structure only; neither the import
 * nor the read from the database touches them.
 */
#include "core/dali_site_file.h"

#include "core/backup_data.h"
#include "core/dali_gws_storage.h"
#include "core/site_db.h"
#include "kest/kest_address_check.h"
#include "kest/kest_file.h"
#include "kest/kest_json.h"
#include "kest/kest_uuid.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

using Json = nlohmann::ordered_json;

namespace {

DaliSiteFileError refused(const QString &why) { return DaliSiteFileError(QStringLiteral("Not imported: ") + why); }

// A missing key and a JSON null count the same: an error when required, otherwise an empty string.
// A required text that is present but empty passes here.
QString text(const Json &o, const char *name, const QString &what, bool required) {
    const auto it = o.find(name);
    if (it == o.end() || it->is_null()) {
        if (required)
            throw refused(QStringLiteral("%1 lacks \"%2\"").arg(what, QLatin1String(name)));
        return {};
    }
    if (!it->is_string())
        throw refused(QStringLiteral("%1: \"%2\" is not a text").arg(what, QLatin1String(name)));
    return QString::fromStdString(it->get<std::string>());
}

// Missing or null gives the fallback, which is not range-checked. 12.0 is a floating-point number
// in JSON and is refused.
int whole(const Json &o, const char *name, const QString &what, int fallback, int lowest, int highest) {
    const auto it = o.find(name);
    if (it == o.end() || it->is_null())
        return fallback;
    if (!it->is_number_integer())
        throw refused(QStringLiteral("%1: \"%2\" is not a whole number").arg(what, QLatin1String(name)));
    // The range is checked in 64 bits before narrowing: 4294967308 cut to 32 bits would become 12
    // and slip through.
    const qint64 v = it->get<qint64>();
    if (v < lowest || v > highest)
        throw refused(QStringLiteral("%1: \"%2\" is %3, outside %4 to %5").arg(what, QLatin1String(name)).arg(v).arg(lowest).arg(highest));
    return int(v);
}

// The uuid is left out because a site file carries none. The fields are compared as spelled, so a
// stored MAC written in another form counts as a change even though the lookup by normal form
// finds it.
bool sameRecord(const DaliGwInfo &a, const DaliGwInfo &b) {
    return a.name == b.name && a.ip == b.ip && a.mac == b.mac && a.submask == b.submask && a.gateway == b.gateway &&
           a.type == b.type && a.handshakeType == b.handshakeType;
}

} // namespace

QByteArray DaliSiteFile::encode(const DaliSite &site) {
    Json doc;
    doc["format"] = formatName;
    doc["version"] = kVersion;
    doc["written"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    Json gateways = Json::array();
    for (const DaliGwInfo &gw : site.gateways) {
        Json g;
        g["name"] = gw.name.toStdString();
        g["ip"] = gw.ip.toStdString();
        g["mac"] = gw.mac.toStdString();
        g["submask"] = gw.submask.toStdString();
        g["gateway"] = gw.gateway.toStdString();
        g["type"] = gw.type;
        g["handshakeType"] = gw.handshakeType;
        // Backups are keyed by the normal form of the MAC, as decode files them. The bytes are
        // parsed so that the backup nests as JSON rather than as one quoted string; without a
        // backup the key is omitted.
        const QByteArray backup = site.backups.value(DaliGearLabels::normalMac(gw.mac));
        if (!backup.isEmpty())
            g["backup"] = kestJsonParse(std::string_view(backup.constData(), std::size_t(backup.size())));
        gateways.push_back(std::move(g));
    }
    doc["gateways"] = std::move(gateways);
    Json labels = Json::array();
    for (const DaliGearLabel &l : site.labels)
        labels.push_back(l.toJson());
    doc["labels"] = std::move(labels);
    return QByteArray::fromStdString(doc.dump(2) + "\n");
}

DaliSite DaliSiteFile::decode(const QByteArray &bytes) {
    Json doc;
    try {
        doc = kestJsonParse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    } catch (const Json::exception &e) {
        throw refused(QStringLiteral("the file is damaged or not JSON (%1)").arg(QString::fromUtf8(e.what())));
    }
    // Each contains() must come first: doc is not const, so indexing a missing key would insert it
    // as null.
    if (!doc.is_object() || !doc.contains("format") || doc["format"] != formatName)
        throw refused(QStringLiteral("the file is not a site file (no \"format\": \"%1\")").arg(QLatin1String(formatName)));
    if (!doc.contains("version") || !doc["version"].is_number_integer() || doc["version"].get<qint64>() < 1)
        throw refused(QStringLiteral("the site file has no version"));
    const qint64 version = doc["version"].get<qint64>();
    // Checked before the content, so a newer layout is reported as such and not as a missing list.
    // Versions from 1 up to kVersion are read.
    if (version > kVersion)
        throw refused(QStringLiteral("the site file is of version %1, made by a newer tool; this one reads version %2")
                          .arg(version)
                          .arg(kVersion));
    if (!doc.contains("gateways") || !doc["gateways"].is_array())
        throw refused(QStringLiteral("the site file has no list of gateways"));
    if (!doc.contains("labels") || !doc["labels"].is_array())
        throw refused(QStringLiteral("the site file has no list of labels"));

    // \A and \z bind the whole text; a plain $ would also accept a trailing newline.
    static const QRegularExpression macPattern(QStringLiteral("\\A[0-9A-F]{2}(-[0-9A-F]{2}){5}\\z"));
    DaliSite site;
    QSet<QString> macs;
    QSet<QString> ips;
    int n = 0;
    for (const Json &g : doc["gateways"]) {
        const QString what = QStringLiteral("gateway %1").arg(++n);
        if (!g.is_object())
            throw refused(what + QStringLiteral(" is not an object"));
        DaliGwInfo gw;
        gw.name = text(g, "name", what, true);
        gw.ip = text(g, "ip", what, true);
        gw.mac = DaliGearLabels::normalMac(text(g, "mac", what, true));
        gw.submask = text(g, "submask", what, false);
        gw.gateway = text(g, "gateway", what, false);
        gw.type = whole(g, "type", what, 12, 0, 255);
        gw.handshakeType = whole(g, "handshakeType", what, 16, 0, 255);
        if (!KestAddressCheck::toIpv4(gw.ip))
            throw refused(QStringLiteral("%1: \"%2\" is not an IPv4 address").arg(what, gw.ip.left(40)));
        if (!macPattern.match(gw.mac).hasMatch())
            throw refused(QStringLiteral("%1: \"%2\" is not a MAC address").arg(what, gw.mac.left(40)));
        // One address, however it is written, is one gateway.
        const std::optional<QString> ip = DaliGwsStorage::canonicalIp(gw.ip);
        // The text must already equal its canonical form, blanks at the ends aside; the duplicate
        // check below and the lookups in compare then work on one spelling.
        if (!ip || *ip != gw.ip.trimmed())
            throw refused(QStringLiteral("%1: \"%2\" is not an IPv4 address in plain form (like 192.168.1.20)").arg(what, gw.ip.left(40)));
        gw.ip = *ip;
        if (ips.contains(gw.ip))
            throw refused(QStringLiteral("%1: the IP %2 is listed twice").arg(what, gw.ip));
        ips.insert(gw.ip);
        if (macs.contains(gw.mac))
            throw refused(QStringLiteral("%1: the MAC %2 is listed twice").arg(what, gw.mac));
        macs.insert(gw.mac);
        if (g.contains("backup") && !g["backup"].is_null()) {
            // The backup is decoded only to prove it readable and the result is dropped. What is
            // kept is the re-serialised JSON, so its spacing can differ from the file's.
            const QByteArray backup = QByteArray::fromStdString(g["backup"].dump());
            try {
                BackupData::decodeFile(backup);
            } catch (const std::exception &e) {
                throw refused(QStringLiteral("%1: the backup is damaged (%2)").arg(what, QString::fromUtf8(e.what())));
            }
            site.backups.insert(gw.mac, backup);
        }
        site.gateways.append(gw);
    }
    n = 0;
    for (const Json &l : doc["labels"]) {
        ++n;
        try {
            site.labels.append(DaliGearLabel::fromJson(l));
        } catch (const DaliGearLabelError &e) {
            throw refused(QStringLiteral("label %1: %2").arg(n).arg(e.message()));
        }
    }
    return site;
}

DaliSite DaliSiteFile::readFile(const QString &path) {
    QByteArray bytes;
    try {
        bytes = KestFile::readWhole(path, kMaxSize);
    } catch (const std::exception &e) {
        throw refused(QString::fromUtf8(e.what()));
    }
    // Outside the try, so a refusal from decode is not wrapped in a second "Not imported: ".
    return decode(bytes);
}

void DaliSiteFile::writeFile(const QString &path, const DaliSite &site) {
    // encode finishes before writeWhole is entered, so a failure while encoding leaves an existing
    // file alone.
    KestFile::writeWhole(path, encode(site));
}

DaliSiteFile::Changes DaliSiteFile::compare(const DaliSite &site, const QList<DaliGwInfo> &stored,
                                            const QList<DaliGearLabel> &labels) {
    Changes c;
    // Indexed once: a site of thousands of gateways and names compares in linear time.
    QHash<QString, qsizetype> byMac;
    QHash<QString, qsizetype> byIp;
    for (qsizetype i = 0; i < stored.size(); ++i) {
        byMac.insert(DaliGearLabels::normalMac(stored[i].mac), i);
        byIp.insert(DaliGwsStorage::storedIp(stored[i].ip), i);
    }
    for (const DaliGwInfo &gw : site.gateways) {
        const qsizetype same = byMac.value(gw.mac, -1);
        const qsizetype ipTaken = byIp.value(DaliGwsStorage::storedIp(gw.ip), -1);
        // Checked against the stored rows, not against the outcome of the import: if A and B are
        // stored and the file swaps their IPs, it is refused. A gateway keeping its own IP passes
        // because the MACs match.
        if (ipTaken >= 0 && DaliGearLabels::normalMac(stored[ipTaken].mac) != gw.mac)
            throw refused(QStringLiteral("the gateway %1 (%2) has the IP of the stored gateway %3 (%4)")
                              .arg(gw.name, gw.mac, stored[ipTaken].name, stored[ipTaken].mac));
        if (same < 0) {
            c.gatewaysAdded.append(gw);
        } else if (!sameRecord(stored[same], gw)) {
            DaliGwInfo changed = gw;
            // The update in importInto finds its row by this uuid.
            changed.uuid = stored[same].uuid;
            c.gatewaysChanged.append(changed);
        }
    }
    const auto keyOf = [](const DaliGearLabel &l) {
        // The separators keep port 1 with address 23 ("1/23") apart from port 12 with address 3
        // ("12/3").
        return QStringLiteral("%1/%2/%3/%4").arg(l.mac).arg(l.port).arg(l.addrHML).arg(l.setAside);
    };
    QHash<QString, qsizetype> labelAt;
    for (qsizetype i = 0; i < labels.size(); ++i) labelAt.insert(keyOf(labels[i]), i);
    for (const DaliGearLabel &l : site.labels) {
        const qsizetype same = labelAt.value(keyOf(l), -1);
        // A label equal to the stored one lands in neither list, and stored labels absent from the
        // file are not reported.
        if (same < 0)
            c.labelsAdded.append(l);
        else if (!(labels[same] == l))
            c.labelsChanged.append(l);
    }
    return c;
}

DaliSiteFile::Changes DaliSiteFile::compare(const DaliSite &site, SiteDb &db) {
    return compare(site, DaliGwsStorage::read(db), DaliGearLabels(db).all());
}

DaliSiteFile::Changes DaliSiteFile::importInto(SiteDb &db, const DaliSite &site) {
    Changes c;
    // Compared and changed under one write lock: what another program stored meanwhile counts.
    db.write([&] {
        // A refusal thrown by compare or below leaves through db.write, so the caller gets the
        // exception and no Changes.
        c = compare(site, db);
        for (const DaliGwInfo &gw : c.gatewaysChanged)
            db.exec(QStringLiteral("UPDATE gateways SET gateway = ?, handshake_type = ?, ip = ?, mac = ?, name = ?, "
                                   "submask = ?, type = ? WHERE uuid = ?"),
                    {gw.gateway, gw.handshakeType, DaliGwsStorage::storedIp(gw.ip), gw.mac, gw.name, gw.submask, gw.type, gw.uuid});
        // Copied on purpose: the new uuid goes into the row, while the entry in the returned
        // Changes stays without it.
        for (DaliGwInfo gw : c.gatewaysAdded) {
            gw.uuid = KestUuid::v1();
            DaliGwsStorage::insertRow(db, gw);
        }
        for (const DaliGearLabel &l : c.labelsChanged)
            if (!DaliGearLabels::putRow(db, l)) throw refused(QStringLiteral("a label cannot be stored"));
        for (const DaliGearLabel &l : c.labelsAdded)
            if (!DaliGearLabels::putRow(db, l)) throw refused(QStringLiteral("a label cannot be stored"));
    });
    return c;
}

// The backups stay empty; a caller that wants them in the file adds them under the normal form of
// each MAC before encode.
DaliSite DaliSiteFile::fromDb(SiteDb &db) {
    DaliSite site;
    site.gateways = DaliGwsStorage::read(db);
    site.labels = DaliGearLabels(db).all();
    return site;
}
