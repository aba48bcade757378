#pragma once
// Saves the device lists and both patch tables of both DALI ports to a backup file, and writes a
// backup file back into the gateway.
#include "kest_widgets/kest_screen.h"

class KestListTile;

class ExportImportScreen : public KestScreen {
    Q_OBJECT
public:
    explicit ExportImportScreen(QWidget *parent = nullptr);

    KestListTile *exportTile() const { return m_export; }
    KestListTile *importTile() const { return m_import; }

    void exportBackup();
    void importBackup();

private:
    QCoro::Task<> doExport(KestProgress progress);
    QCoro::Task<> doImport(KestProgress progress);

    KestListTile *m_export = nullptr;
    KestListTile *m_import = nullptr;
};
