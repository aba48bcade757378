#include "screens/export_import_screen.h"

#include "core/backup_data.h"
#include "global.h"
#include "kest/kest.h"
#include "kest/kest_udp_dali.h"
#include "kest_widgets/kest_card.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest_widgets/kest_file_dialog.h"
#include "kest_widgets/kest_list_tile.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {
QString t(const char *key) { return global::t(QString::fromLatin1(key)); }
const QString kFilter = QStringLiteral("JSON (*.json)");
} // namespace

ExportImportScreen::ExportImportScreen(QWidget *parent)
    : KestScreen(QStringLiteral("ExportImportScreen"), t("Export/Import"), 4, parent) {
    auto *body = new QWidget;
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_export = new KestListTile({.title = t("Export"), .onTap = [this] { exportBackup(); }, .isFirst = true});
    m_export->setObjectName(QStringLiteral("exportTile"));
    m_import = new KestListTile({.title = t("Import"), .onTap = [this] { importBackup(); }});
    m_import->setObjectName(QStringLiteral("importTile"));
    col->addWidget(m_export);
    col->addWidget(m_import);
    column()->addWidget(new KestCard(body, 4, 0));
    column()->addStretch(1);
}

void ExportImportScreen::exportBackup() {
    launch([this] { return doExport(); });
}

QCoro::Task<> ExportImportScreen::doExport() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString suggested = QDir(dir).filePath(BackupData::defaultFileName());
    const QString path = co_await guard(KestFileDialog::getSaveFileName(this, t("Export_backup_file"), suggested, kFilter));
    if (path.isEmpty()) co_return;
    co_await guard(KestDlgUtils::showLoading());
    co_await guard(BackupData::exportToFile(global::udp(), path));
    co_await guard(KestDlgUtils::alert(this, t("Export_successfully")));
}

void ExportImportScreen::importBackup() {
    launch([this] { return doImport(); });
}

QCoro::Task<> ExportImportScreen::doImport() {
    const QString path = co_await guard(KestFileDialog::getOpenFileName(this, QString(), QString(), kFilter));
    if (path.isEmpty()) co_return;
    co_await guard(KestDlgUtils::showLoading());
    // Through the backup reader: a device, a FIFO or a huge file is refused before it is read.
    QByteArray text;
    try {
        text = BackupData::readFile(path);
    } catch (const KestError &e) {
        Kest::log(e.message(), objectName());
        throw KestScreenMessage(t("Error!") + QLatin1Char('\n') + e.message());
    }
    // Checked whole before anything is written, and the user is told what is wrong with it.
    try {
        BackupData::decodeFile(text);
    } catch (const KestError &e) {
        Kest::log(QString::fromUtf8(e.what()), objectName());
        throw KestScreenMessage(t("Error!") + QLatin1Char('\n') + QString::fromUtf8(e.what()));
    }
    const BackupData::ImportProgress progress = [](int done, int total) {
        if (KestDlgUtils::loadingContext && total > 0) auto shown = KestDlgUtils::showLoading(0, {}, 100 * done / total);
    };
    co_await guard(BackupData::importFromBytes(global::udp(), text, progress));
    co_await guard(KestDlgUtils::alert(this, t("Import_successfully")));
}
