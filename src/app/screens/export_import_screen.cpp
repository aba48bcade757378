/*
 * Lets the user save a backup of the gateway to a JSON file or write one back. Both tiles start a
 * coroutine through launch, which hands it the progress overlay. The overlay is shown only once
 * the file dialog, and for an import also the confirmation, has been answered, so it does not
 * cover a question. Bad files are turned into a KestScreenMessage carrying the reason.
 */
#include "screens/export_import_screen.h"

#include "core/backup_data.h"
#include "global.h"
#include "kest/kest.h"
#include "kest/kest_file.h"
#include "kest/kest_udp_dali.h"
#include "kest_widgets/kest_card.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest_widgets/kest_file_dialog.h"
#include "kest_widgets/kest_list_tile.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QVBoxLayout>

using global::t;

namespace {
const QString kFilter = QStringLiteral("JSON (*.json)");
} // namespace

ExportImportScreen::ExportImportScreen(QWidget *parent)
    : KestScreen(QStringLiteral("ExportImportScreen"), t("Export/Import"), 4, parent) {
    auto *card = new KestColumnCard({.spacing = 0, .padding = 0});
    m_export = new KestListTile({.title = t("Export"), .onTap = [this] { exportBackup(); }, .isFirst = true});
    m_export->setObjectName(QStringLiteral("exportTile"));
    m_import = new KestListTile({.title = t("Import"), .onTap = [this] { importBackup(); }});
    m_import->setObjectName(QStringLiteral("importTile"));
    card->add(m_export);
    card->add(m_import);
    column()->addWidget(card);
    column()->addStretch(1);
}

void ExportImportScreen::exportBackup() {
    launch([this](KestProgress progress) { return doExport(progress); });
}

// An empty path means the dialog was cancelled, and the export ends without a message. A
// BackupNotImportable is logged under the screen's name and thrown on as a KestScreenMessage with
// its own text; other exceptions leave the coroutine unchanged.
QCoro::Task<> ExportImportScreen::doExport(KestProgress progress) {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString suggested = QDir(dir).filePath(BackupData::defaultFileName());
    const QString path = co_await guard(KestFileDialog::getSaveFileName(this, t("Export_backup_file"), suggested, kFilter));
    if (path.isEmpty()) co_return;
    co_await guard(progress.show());
    try {
        co_await guard(BackupData::exportToFile(global::udp(), path));
    } catch (const BackupNotImportable &e) {
        Kest::log(e.message(), objectName());
        throw KestScreenMessage(t("Error!") + QLatin1Char('\n') + e.message());
    }
    co_await guard(KestDlgUtils::alert(this, t("Export_successfully")));
}

void ExportImportScreen::importBackup() {
    launch([this](KestProgress progress) { return doImport(progress); });
}

QCoro::Task<> ExportImportScreen::doImport(KestProgress progress) {
    const QString path = co_await guard(KestFileDialog::getOpenFileName(this, QString(), QString(), kFilter));
    if (path.isEmpty()) co_return;
    // Read and checked whole before anything is asked or written; the user is told what is wrong.
    QByteArray text;
    try {
        // The decoded result is dropped here: this call serves as the check, and the same bytes go
        // to importFromBytes after the confirmation. The file is not read again, so a change on
        // disk in between has no effect.
        text = BackupData::readFile(path);
        BackupData::decodeFile(text);
    } catch (const KestError &e) {
        Kest::log(e.message(), objectName());
        throw KestScreenMessage(t("Error!") + QLatin1Char('\n') + e.message());
    }
    KestUdpDali &udp = global::udp();
    const auto &gw = global::currentGw();
    // Without a current gateway the default target IP stands in, and the question then shows the
    // bare address instead of "name (ip)". The value is copied before the question, so the restart
    // goes to the address the user was shown.
    const QString ip = gw ? gw->ip : udp.defaultTargetIp.value_or(QString());
    const QString gwText = gw ? gw->name + QStringLiteral(" (") + ip + QLatin1Char(')') : ip;
    const QString question = t("Import_replaces_tables") + gwText + QLatin1Char('\n') + t("Are_you_sure_you_want_to_continue?");
    const bool sure = co_await guard(KestDlgUtils::confirm(this, question));
    if (!sure) co_return;
    co_await guard(progress.show());
    const BackupData::ImportProgress onProgress = [progress](int done, int total) {
        // Integer percent: 3 of 8 steps gives 37. A total of zero is skipped, as it would divide
        // by zero.
        if (total > 0) progress.update({}, 100 * done / total);
    };
    co_await guard(BackupData::importFromBytes(udp, text, onProgress));
    // The gateway takes new patch tables into use only after a restart, as after a patch write.
    udp.restartGw(ip);
    co_await guard(KestDlgUtils::alert(this, t("Import_successfully")));
}
