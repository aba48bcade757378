/*
 * Turns dialogs into coroutines that the caller awaits. dialog() and actions() mark a dialog as
 * open, pause briefly, build a KestDialog and pass it to openAndWait(), which shows it and
 * suspends until a result arrives. The open dialogs are kept in one shared list so that closeAll()
 * can reject them, which resumes their callers. Unsolicited messages go through dialogWhenIdle(),
 * which first waits until no overlay runs and no dialog is open. The loading functions share a
 * single overlay of their own.
 */
#include "kest_widgets/kest_dlg_utils.h"

#include "kest/kest.h"
#include "kest/kest_i18n.h"
#include "kest_widgets/kest_completion.h"
#include "kest_widgets/kest_dialog.h"
#include "kest_widgets/kest_loading_overlay.h"
#include "kest_widgets/kest_progress.h"
#include "kest_widgets/kest_theme.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The window a dialog belongs to: the caller's, or the overlay's, or whatever is active.
QWidget *dialogParent(const QPointer<QWidget> &context) {
    // The QPointer reads null once the caller's widget is destroyed, so a screen closed during an
    // await falls through to the next choice.
    if (context) return context->window();
    if (KestDlgUtils::appContext) return KestDlgUtils::appContext->window();
    return QApplication::activeWindow();
}

// Completes with the dialog's result code once it is finished; a dialog destroyed before that
// (its window closed) completes with Rejected instead of leaving the caller suspended.
KestCompletion<int> completionOf(QDialog *dlg) {
    // Copies of the completion share one state, so the handlers and the awaiting coroutine see the
    // same result. The first one wins: the destroyed signal that follows a normal finish changes
    // nothing.
    KestCompletion<int> done;
    QObject::connect(dlg, &QDialog::finished, dlg, [done](int r) { done.complete(r); });
    QObject::connect(dlg, &QObject::destroyed, qApp, [done] {
        // complete() resumes the waiting coroutine on the spot. Going through the event loop keeps
        // that code from running in the middle of the dialog's destruction.
        QTimer::singleShot(0, qApp, [done] { done.complete(QDialog::Rejected); });
    });
    return done;
}

KestDialog *newDialog(QWidget *parent, const QString &objectName, int spacing) {
    // These flags give a title bar without a close button; the dialog ends through its buttons or
    // Esc.
    auto *dlg = new KestDialog(objectName, QString(), parent, spacing, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    // Deletion is left to openAndWait(), which still needs the dialog when it closes.
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    dlg->setWindowTitle(parent ? parent->window()->windowTitle() : QString());
    dlg->setModal(true);
    return dlg;
}

} // namespace

QString KestDlgUtils::translated(const QString &text) { return translator ? translator->t(text) : text; }

// The strings are taken by value because they must outlive the suspensions; a reference could
// dangle by the time the label is built.
QCoro::Task<bool> KestDlgUtils::dialog(QWidget *context, QString message, QString okText, QString cancelText,
                                       bool isShowCancel) {
    const QPointer<QWidget> ctx(context);
    // Open from here on: the overlay stands aside, and unsolicited dialogs wait.
    const KestProgress::DialogOpen open(dialogParent(ctx));
    co_await Kest::sleep(10);

    // The parent is worked out again, as the context may have been destroyed during the sleep.
    KestDialog *dlg = newDialog(dialogParent(ctx), QStringLiteral("KestDialog"), 22);
    dlg->column()->setContentsMargins(24, 22, 20, 16);
    auto *text = new QLabel(message, dlg);
    text->setObjectName(QStringLiteral("dialogMessage"));
    // Names and answers from gateways and files are shown as they are written.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setMinimumWidth(320);
    text->setMaximumWidth(520);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    KestTheme::setRole(text, "body");
    dlg->column()->addWidget(text);
    dlg->addButtons(translated(okText), isShowCancel ? translated(cancelText) : QString());
    // Comes after the text and the buttons, since the size hint has to cover them all.
    dlg->setFixedSize(dlg->sizeHint());

    QPushButton *ok = dlg->okButton();
    const int result = co_await openAndWait(dlg, ok);
    co_return result == QDialog::Accepted;
}

QCoro::Task<> KestDlgUtils::alert(QWidget *context, QString message) {
    co_await dialog(context, message);
}

QCoro::Task<bool> KestDlgUtils::confirm(QWidget *context, QString message, QString okText, QString cancelText) {
    co_return co_await dialog(context, message, okText, cancelText, true);
}

QCoro::Task<> KestDlgUtils::actions(QWidget *context, QList<ActionItem> items) {
    const QPointer<QWidget> ctx(context);
    const KestProgress::DialogOpen open(dialogParent(ctx));
    co_await Kest::sleep(10);

    KestDialog *dlg = newDialog(dialogParent(ctx), QStringLiteral("KestActionsDialog"), 2);
    QVBoxLayout *col = dlg->column();
    col->setContentsMargins(12, 12, 12, 12);
    for (const ActionItem &item : items) {
        if (!item.visible) continue;
        auto *b = new QPushButton(item.text, dlg);
        b->setObjectName(QStringLiteral("actionButton"));
        KestTheme::setRole(b, "menuItem");
        b->setAutoDefault(false);
        b->setCursor(Qt::PointingHandCursor);
        // The handler gets its own copy, because the dialog outlives this coroutine until its
        // deferred deletion.
        const auto action = item.action;
        QObject::connect(b, &QPushButton::clicked, dlg, [dlg, action] {
            // A click does not close the menu by itself: the action receives the dialog and
            // decides. Until it is closed, the coroutine stays suspended.
            if (action) action(dlg);
        });
        col->addWidget(b);
    }
    auto *cancel = new QPushButton(translated(QStringLiteral("Cancel")), dlg);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    KestTheme::setRole(cancel, "menuItem");
    KestTheme::setTone(cancel, "muted");
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
    col->addWidget(cancel);
    dlg->setFixedSize(dlg->sizeHint());

    co_await openAndWait(dlg);
}

namespace {
// Entries turn null when their dialog is deleted, and openAndWait() clears those out before adding
// a new one.
QList<QPointer<QDialog>> &openDialogs() {
    static QList<QPointer<QDialog>> dialogs;
    return dialogs;
}
} // namespace

void KestDlgUtils::closeAll() {
    // The list is emptied before the loop because reject() resumes the waiting caller at once, and
    // that code may open another dialog. The new one then lands in the fresh list and does not
    // disturb this iteration.
    const QList<QPointer<QDialog>> dialogs = std::exchange(openDialogs(), {});
    for (const QPointer<QDialog> &dlg : dialogs)
        if (dlg && dlg->isVisible()) dlg->reject();
    KestProgress::closeAll();
}

bool KestDlgUtils::isIdle() { return !KestProgress::anyRunning() && KestProgress::DialogOpen::count() == 0; }

// Returns without suspending when already idle, and otherwise checks again every 50 ms.
QCoro::Task<> KestDlgUtils::whenIdle() {
    while (!isIdle()) co_await Kest::sleep(50);
}

QCoro::Task<bool> KestDlgUtils::dialogWhenIdle(QWidget *context, QString message, QString okText, QString cancelText,
                                               bool isShowCancel) {
    const QPointer<QWidget> ctx(context);
    // Of two callers waiting here, the first to wake takes the place, and the second finds the
    // tool busy at its next check. If the context died meanwhile, dialog() gets null and picks
    // another parent.
    co_await whenIdle();
    // No await between the idle check and the dialog taking its place.
    co_return co_await dialog(ctx.data(), message, okText, cancelText, isShowCancel);
}

QCoro::Task<int> KestDlgUtils::openAndWait(QDialog *dlg, QWidget *focus) {
    openDialogs().removeAll(nullptr);
    openDialogs() << dlg;
    const KestProgress::DialogOpen open(dlg->parentWidget() ? dlg->parentWidget()->window() : nullptr);
    // Connected before the dialog opens, so a result that comes early is stored and the await
    // below picks it up.
    const KestCompletion<int> done = completionOf(dlg);
    const QPointer<QDialog> guard(dlg);
    // open() returns at once, unlike exec(), so no nested event loop runs.
    dlg->open();
    if (focus) focus->setFocus();
    const int result = co_await done;
    // This usually runs inside the dialog's own finished signal, so it must not be deleted
    // directly. The guard is null when the dialog was destroyed from outside.
    if (guard) guard->deleteLater();
    co_return result;
}

QCoro::Task<> KestDlgUtils::showLoading(int delay, QString msg, std::optional<int> progress) {
    KestProgress &overlay = anonymousOverlay();
    // A running overlay is reused, so repeated calls update its message and progress. The calls
    // are not counted: one hideLoading() ends them all.
    if (!overlay.isRunning()) overlay = KestProgress::begin();
    co_await overlay.show(msg, progress, delay);
}

void KestDlgUtils::hideLoading() { anonymousOverlay().close(); }

KestProgress &KestDlgUtils::anonymousOverlay() {
    // Being static, it outlives the await in showLoading(), which holds a reference to it.
    static KestProgress overlay;
    return overlay;
}
