// The first open of a site database reads in what earlier versions kept elsewhere: the stored
// gateway list in the preferences store and the gear names in gear-labels.json. Both are only
// read, never written or removed, so a version without the database still finds them as they were.
#include "core/dali_gear_labels.h"
#include "core/dali_gws_storage.h"
#include "core/site_db.h"
#include "kest/kest_file.h"
#include "kest/kest_json.h"
#include "kest/kest_uuid.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QString kLegacyKey = QStringLiteral("legacy_import");

QList<DaliGwInfo> legacyGateways(QStringList &skipped) {
    QList<DaliGwInfo> list;
    const QSettings settings;
    const QStringList texts = settings.value(DaliGwsStorage::storageKey).toStringList();
    for (const QString &text : texts) {
        try {
            list.append(DaliGwInfo::fromJson(text.toStdString()));
        } catch (const std::exception &e) {
            skipped << QStringLiteral("a stored gateway that cannot be read (%1)").arg(QString::fromUtf8(e.what()));
        }
    }
    return list;
}

QList<DaliGearLabel> legacyLabels(const QString &path, QStringList &skipped) {
    if (!QFileInfo::exists(path)) return {};
    const auto damaged = [&](const QString &why) {
        skipped << QStringLiteral("the labels file %1 (%2)").arg(QDir::toNativeSeparators(path), why);
        return QList<DaliGearLabel>();
    };
    nlohmann::ordered_json doc;
    try {
        const QByteArray bytes = KestFile::readWhole(path, KestFile::kMaxDocumentSize);
        doc = kestJsonParse(std::string_view(bytes.constData(), size_t(bytes.size())));
    } catch (const std::exception &e) {
        return damaged(QString::fromUtf8(e.what()));
    }
    const auto format = doc.is_object() ? doc.find("format") : doc.end();
    if (!doc.is_object() || format == doc.end() || !format->is_string() ||
        format->get<std::string>() != DaliGearLabels::legacyFormatName)
        return damaged(QStringLiteral("not a labels file"));
    const auto version = doc.find("version");
    if (version == doc.end() || !version->is_number_integer() || version->get<qint64>() != 1)
        return damaged(QStringLiteral("not version 1"));
    const auto labels = doc.find("labels");
    if (labels == doc.end() || !labels->is_array()) return damaged(QStringLiteral("no list of labels"));
    QList<DaliGearLabel> out;
    int n = 0;
    for (const auto &l : *labels) {
        ++n;
        try {
            out.append(DaliGearLabel::fromJson(l));
        } catch (const std::exception &e) {
            skipped << QStringLiteral("label %1 of %2 (%3)").arg(n).arg(QDir::toNativeSeparators(path), QString::fromUtf8(e.what()));
        }
    }
    return out;
}

} // namespace

void SiteDb::importLegacy() {
    if (value(QStringLiteral("SELECT value FROM meta WHERE key = ?"), {kLegacyKey}).isValid()) return;
    // Read outside the transaction: a large file does not hold the other programs' writes up.
    QStringList skipped;
    const QList<DaliGwInfo> gateways = legacyGateways(skipped);
    const QList<DaliGearLabel> labels = legacyLabels(DaliGearLabels::legacyPath(), skipped);
    Migration m;
    write([&] {
        if (value(QStringLiteral("SELECT value FROM meta WHERE key = ?"), {kLegacyKey}).isValid()) return;
        for (DaliGwInfo gw : gateways) {
            // An entry without its uuid gets one: the uuid is how the list tells entries apart.
            if (gw.uuid.trimmed().isEmpty()) gw.uuid = KestUuid::v1();
            try {
                DaliGwsStorage::insertRow(*this, gw);
                ++m.gateways;
            } catch (const SiteDbError &) {
                // The database itself failed (a full disk): the whole read-in is undone.
                throw;
            } catch (const KestError &e) {
                skipped << QStringLiteral("the stored gateway %1 at %2 (%3)").arg(gw.name, gw.ip, e.message());
            }
        }
        for (const DaliGearLabel &l : labels) {
            const bool taken = value(QStringLiteral("SELECT 1 FROM names WHERE mac = ? AND port = ? AND random = ? AND set_aside = ?"),
                                     {l.mac, l.port, l.addrHML, l.setAside})
                                   .isValid();
            if (!taken && DaliGearLabels::putRow(*this, l)) ++m.names;
            else skipped << QStringLiteral("a second name for gear %1 of %2 line %3").arg(l.addrHML).arg(l.mac).arg(l.port);
        }
        exec(QStringLiteral("INSERT INTO meta(key, value) VALUES(?, ?)"),
             {kLegacyKey, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)});
        m.ran = true;
    });
    m.skipped = skipped;
    for (const QString &s : skipped) Kest::log(QStringLiteral("Not taken into the site database: ") + s, QStringLiteral("siteDb"));
    if (m.ran)
        Kest::log(QStringLiteral("Site database %1: %2 stored gateway(s) and %3 name(s) read in from the earlier stores")
                      .arg(QDir::toNativeSeparators(m_path)).arg(m.gateways).arg(m.names),
                  QStringLiteral("siteDb"));
    m_migration = m;
}
