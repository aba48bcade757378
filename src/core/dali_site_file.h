#pragma once
// The site file: what the tool knows of one site in one JSON file, to carry it to another
// computer: the stored gateways (name, IP, MAC and the rest of their record), the gear labels and,
// for a gateway, optionally its backup as the export writes it. Importing shows what would change
// first; it changes the gateway list and the labels on this computer and never writes a gateway.
// The format is described in docs/site-file.md.
#include "core/dali_gear_labels.h"
#include "kest/dali_gw_info.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <nlohmann/json.hpp>

class SiteDb;

// A file that is not a site file, one of a newer version, or a damaged one: the reason.
class DaliSiteFileError : public KestError {
public:
    using KestError::KestError;
};

struct DaliSite {
    QList<DaliGwInfo> gateways;
    QList<DaliGearLabel> labels;
    // By gateway MAC: the backup file's content as the export writes it.
    QMap<QString, QByteArray> backups;
};

class DaliSiteFile {
public:
    DaliSiteFile() = delete;

    static inline const char *formatName = "zel2dali-site";
    static constexpr int kVersion = 1;

    // The file's text, members in a fixed order.
    static QByteArray encode(const DaliSite &site);
    // Checks the whole text before anything is used; throws DaliSiteFileError with the reason.
    static DaliSite decode(const QByteArray &text);
    // A site of thousands of gateways and their names runs to megabytes; this bounds what is read.
    static constexpr qint64 kMaxSize = 64 * 1024 * 1024;
    // The file at path (at most kMaxSize bytes), decoded.
    static DaliSite readFile(const QString &path);
    // Writes the file atomically: a failed write leaves what was there.
    static void writeFile(const QString &path, const DaliSite &site);

    // What an import would change here.
    struct Changes {
        QList<DaliGwInfo> gatewaysAdded;
        QList<DaliGwInfo> gatewaysChanged;  // as they would be afterwards
        QList<DaliGearLabel> labelsAdded;
        QList<DaliGearLabel> labelsChanged; // as they would be afterwards
        bool isEmpty() const {
            return gatewaysAdded.isEmpty() && gatewaysChanged.isEmpty() && labelsAdded.isEmpty() && labelsChanged.isEmpty();
        }
    };
    // Gateways are matched by MAC (a stored one keeps its uuid), labels by gear. Throws
    // DaliSiteFileError when a gateway would take the IP of another stored gateway.
    static Changes compare(const DaliSite &site, const QList<DaliGwInfo> &stored, const QList<DaliGearLabel> &labels);
    static Changes compare(const DaliSite &site, SiteDb &db);
    // Compares and makes the changes in one transaction (new gateways at the end, with new
    // uuids); returns what it changed. Nothing is changed when it throws.
    static Changes importInto(SiteDb &db, const DaliSite &site);
    // The stored gateways and every name, for an export.
    static DaliSite fromDb(SiteDb &db);
};
