/*
 * Both public choosers end in choose(), which returns a queued answer at once or builds a
 * QFileDialog, publishes it through g_current and awaits it with KestDlgUtils::openAndWait. A
 * queued answer serves a single call; the call after it opens a real dialog again.
 */
#include "kest_widgets/kest_file_dialog.h"

#include "kest_widgets/kest_dlg_utils.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>

namespace {
// A guarded pointer, so current() goes back to null by itself once the dialog is deleted.
QPointer<QFileDialog> g_current;
}

QWidget *KestFileDialog::current() { return g_current.data(); }

QCoro::Task<QString> KestFileDialog::getOpenFileName(QWidget *context, QString title, QString dir, QString filter) {
    co_return co_await choose(context, title, dir, filter, false);
}

QCoro::Task<QString> KestFileDialog::getSaveFileName(QWidget *context, QString title, QString suggestedPath,
                                                     QString filter) {
    co_return co_await choose(context, title, suggestedPath, filter, true);
}

QCoro::Task<QString> KestFileDialog::choose(QWidget *context, QString title, QString path, QString filter,
                                            bool save) {
    if (s_next) {
        // Emptying the slot while reading it keeps a later chooser from getting the same answer.
        const QString next = *std::exchange(s_next, std::nullopt);
        co_return next;
    }
    QWidget *parent = context ? context->window() : QApplication::activeWindow();
    auto *dlg = new QFileDialog(parent, title, path, filter);
    dlg->setObjectName(QStringLiteral("KestFileDialog"));
    dlg->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    g_current = dlg;
    const QPointer<QFileDialog> guard(dlg);
    // openAndWait deletes the dialog after it finishes: read the choice on `finished` first.
    QString chosen;
    QObject::connect(dlg, &QFileDialog::fileSelected, dlg, [&chosen](const QString &file) { chosen = file; });
    const int result = co_await KestDlgUtils::openAndWait(dlg);
    // A dialog that is cancelled, or destroyed before it finishes, gives Rejected and so an empty
    // text.
    co_return result == QDialog::Accepted ? chosen : QString();
}
