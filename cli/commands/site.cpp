// site: the desktop tool's stored gateways and gear names (and backups) exported to or imported
// from a site file. No gateway is reached.
#include "zel_cli.h"

#include "cli_common.h"
#include "core/backup_data.h"
#include "core/dali_app_profile.h"
#include "core/dali_gear_labels.h"
#include "core/dali_gws_storage.h"
#include "core/site_db.h"
#include "core/dali_site_file.h"
#include "kest/kest_file.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

using namespace CliCommon;

namespace {

// The import promises made here are kept by siteImport: it reads and compares the whole file first
// and changes nothing before the test of yes.
const char *const kSiteHelp =
    "Usage: zel2dali-cli site export FILE [--backups DIR]\n"
    "       zel2dali-cli site import FILE [--backups DIR] [--yes]\n"
    "\n"
    "A site file holds the desktop tool's stored gateways (name, IP, MAC), the names given to their\n"
    "gear and, optionally, each gateway's backup; see docs/site-file.md. It is read from and\n"
    "written to the site database this user's desktop tool shares; no gateway is written.\n"
    "\n"
    "  export     writes FILE ('-': stdout), replacing it whole\n"
    "  import     checks the whole file, prints what it would change here (gateways added or\n"
    "             changed, names added or changed) and changes it only with --yes. A file that is\n"
    "             not a site file, of a newer version or damaged is refused and nothing changes.\n"
    "  --backups DIR  export: takes each gateway's backup from DIR/<MAC>.json, as 'backup --all'\n"
    "             writes them; import: writes the backups the file holds there (DIR/<MAC>.json)\n"
    "  --yes      import: make the changes\n";

} // namespace

// Only sorts out the arguments, then hands over to siteExport or siteImport and returns their exit
// code. There is no handshake option and no openLink, because the data comes from the site
// database and from files.
QCoro::Task<int> ZelCli::site(QStringList rest) {
    QCommandLineParser p;
    const QCommandLineOption backups(QStringLiteral("backups"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption yes(QStringList{QStringLiteral("y"), QStringLiteral("yes")});
    p.addOption(backups);
    p.addOption(yes);
    if (const std::optional<int> answered = parseOrAnswer(p, rest, QStringLiteral("site"), kSiteHelp))
        co_return *answered;
    const QStringList pos = p.positionalArguments();
    // The first word selects the direction and the second is the file. The count is tested first,
    // so pos[0] and pos[1] exist wherever they are read.
    if (pos.size() != 2 || (pos[0] != QStringLiteral("export") && pos[0] != QStringLiteral("import")))
        co_return usage(QStringLiteral("site"), QStringLiteral("expected 'export FILE' or 'import FILE'"));
    const bool exporting = pos[0] == QStringLiteral("export");
    // Refused rather than ignored, so nobody takes an export for something that needs confirming.
    if (exporting && p.isSet(yes))
        co_return usage(QStringLiteral("site"), QStringLiteral("--yes is for import"));
    if (!exporting && isStdoutPath(pos[1]))
        co_return usage(QStringLiteral("site"), QStringLiteral("import reads a file, not stdin"));
    const QString dir = p.value(backups);
    // Only a path that exists and is something else is refused. A missing folder passes: an export
    // then notes each gateway as having no backup, and an import creates the folder.
    if (!dir.isEmpty() && QFileInfo(dir).exists() && !QFileInfo(dir).isDir())
        throw Failure{kFailed, QStringLiteral("%1 is not a folder").arg(esc(dir))};
    if (exporting) {
        auto running = siteExport(pos[1], dir);
        co_return co_await running;
    }
    auto running = siteImport(pos[1], dir, p.isSet(yes));
    co_return co_await running;
}

// Collects the stored gateways and names, adds the backups found in backupDir, and writes the file
// as the last step. Any failure before that leaves an existing site file as it was.
QCoro::Task<int> ZelCli::siteExport(QString path, QString backupDir) {
    if (!isStdoutPath(path))
        KestFile::checkWritable(path);
    DaliSite siteData = DaliSiteFile::fromDb(siteDb());
    int withBackup = 0;
    if (!backupDir.isEmpty()) {
        for (const DaliGwInfo &gw : siteData.gateways) {
            // The normal form of the MAC names the backup file and is also the key under which the
            // backup is stored, so the same gateway always leads to the same file.
            const QString mac = DaliGearLabels::normalMac(gw.mac);
            const QString file = QDir(backupDir).filePath(mac + QStringLiteral(".json"));
            // A gateway without a backup is only noted and still exported; a backup that exists
            // but cannot be read ends the export instead.
            if (!QFileInfo::exists(file)) {
                note(QStringLiteral("%1 (%2): no backup in %3").arg(esc(gw.name), mac, esc(backupDir)));
                continue;
            }
            QByteArray bytes;
            try {
                bytes = BackupData::readFile(file);
                // The decoded result is dropped, as the call serves only to throw on a damaged
                // file. The original bytes go into the site file.
                BackupData::decodeFile(bytes);
            } catch (const KestError &e) {
                throw Failure{kFailed, QStringLiteral("%1: %2; no site file was written").arg(esc(file), esc(e.message()))};
            }
            siteData.backups.insert(mac, bytes);
            ++withBackup;
        }
    }
    writeOut(path, DaliSiteFile::encode(siteData));
    note(QStringLiteral("%1 gateway(s), %2 gear name(s), %3 backup(s) written to %4.")
             .arg(siteData.gateways.size())
             .arg(siteData.labels.size())
             .arg(withBackup)
             .arg(isStdoutPath(path) ? QStringLiteral("stdout") : esc(path)));
    co_return kDone;
}

// Compares the file with the database, prints the differences as a plan and stops there unless yes
// is set. With yes the backup files are written first and the database last.
QCoro::Task<int> ZelCli::siteImport(QString path, QString backupDir, bool yes) {
    DaliSite incoming;
    try {
        incoming = DaliSiteFile::readFile(path);
    } catch (const KestError &e) {
        throw Failure{kFailed, QStringLiteral("%1: %2; nothing was changed").arg(esc(path), esc(e.message()))};
    }
    SiteDb &db = siteDb();
    DaliSiteFile::Changes changes;
    try {
        // This comparison only feeds the plan and the test for nothing to change; the import
        // further down works out its own.
        changes = DaliSiteFile::compare(incoming, db);
    } catch (const KestError &e) {
        throw Failure{kFailed, esc(e.message()) + QStringLiteral("; nothing was changed")};
    }
    QStringList plan;
    // The values go into one arg() call, which fills all places in a single pass. With chained
    // calls a gateway name such as "Hall %1" could have its own text replaced.
    for (const DaliGwInfo &gw : changes.gatewaysAdded)
        plan << QStringLiteral("  gateway added:   %1  %2  %3").arg(gw.mac, gw.ip, esc(gw.name));
    for (const DaliGwInfo &gw : changes.gatewaysChanged)
        plan << QStringLiteral("  gateway changed: %1  %2  %3").arg(gw.mac, gw.ip, esc(gw.name));
    // Names that are set aside are imported too, and are marked because they are on no gear; the
    // short address shown is the one stored with the name.
    for (const DaliGearLabel &l : changes.labelsAdded)
        plan << QStringLiteral("  name added:      %1 port %2 short address %3: %4%5")
                    .arg(l.mac).arg(l.port).arg(l.shortAddr).arg(esc(l.text), l.setAside.isEmpty() ? QString() : QStringLiteral(" (set aside)"));
    for (const DaliGearLabel &l : changes.labelsChanged)
        plan << QStringLiteral("  name changed:    %1 port %2 short address %3: %4%5")
                    .arg(l.mac).arg(l.port).arg(l.shortAddr).arg(esc(l.text), l.setAside.isEmpty() ? QString() : QStringLiteral(" (set aside)"));
    // Backups count as work only when a folder was given and the file holds some; then the import
    // goes on even if the gateways and names are all here. Ending here is a success, with or
    // without --yes.
    if (changes.isEmpty() && (backupDir.isEmpty() || incoming.backups.isEmpty())) {
        *m_io.out << esc(path) << ": nothing to change; the gateways and names are here already.\n";
        co_return kDone;
    }
    *m_io.out << "Importing " << esc(path) << " changes:\n"
              << (plan.isEmpty() ? QStringLiteral("  no gateway and no name") : plan.join(QLatin1Char('\n'))) << '\n';
    if (!backupDir.isEmpty())
        for (auto it = incoming.backups.cbegin(); it != incoming.backups.cend(); ++it)
            *m_io.out << "  backup written:  " << esc(QDir(backupDir).filePath(it.key() + QStringLiteral(".json"))) << '\n';
    // A plan that was only shown ends with kFailed, so a script does not mistake it for a finished
    // import.
    if (!yes)
        throw Failure{kFailed, QStringLiteral("nothing was changed; --yes makes these changes")};
    // Done ahead of the database, so a folder that cannot be made stops the import while the
    // stored gateways and names are still untouched.
    if (!backupDir.isEmpty()) {
        if (!QDir().mkpath(backupDir))
            throw Failure{kFailed, QStringLiteral("cannot make the folder %1; nothing was changed").arg(esc(backupDir))};
        for (auto it = incoming.backups.cbegin(); it != incoming.backups.cend(); ++it)
            KestFile::writeWhole(QDir(backupDir).filePath(it.key() + QStringLiteral(".json")), it.value());
    }
    // Compared again under the database's write lock: what another program stored meanwhile counts.
    try {
        // Replaces the earlier comparison with what was really changed, so the closing counts can
        // differ from the printed plan.
        changes = DaliSiteFile::importInto(db, incoming);
    } catch (const KestError &e) {
        // Speaks only of the site database, because backup files may already have been written by
        // now.
        throw Failure{kFailed, esc(e.message()) + QStringLiteral("; nothing was changed in the site database")};
    }
    note(QStringLiteral("%1 gateway(s) added, %2 changed; %3 name(s) added, %4 changed.")
             .arg(changes.gatewaysAdded.size())
             .arg(changes.gatewaysChanged.size())
             .arg(changes.labelsAdded.size())
             .arg(changes.labelsChanged.size()));
    co_return kDone;
}
