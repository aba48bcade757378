#include "kest_widgets/kest_dlg_utils.h"

#include "kest/kest.h"
#include "kest/kest_i18n.h"
#include "kest_widgets/kest_completion.h"
#include "kest_widgets/kest_loading_overlay.h"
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
    if (context) return context->window();
    if (KestDlgUtils::appContext) return KestDlgUtils::appContext->window();
    return QApplication::activeWindow();
}

// Completes with the dialog's result code once it is finished; a dialog destroyed before that
// (its window closed) completes with Rejected instead of leaving the caller suspended.
KestCompletion<int> completionOf(QDialog *dlg) {
    KestCompletion<int> done;
    QObject::connect(dlg, &QDialog::finished, dlg, [done](int r) { done.complete(r); });
    QObject::connect(dlg, &QObject::destroyed, qApp, [done] {
        QTimer::singleShot(0, qApp, [done] { done.complete(QDialog::Rejected); });
    });
    return done;
}

QDialog *newDialog(QWidget *parent, const QString &objectName) {
    auto *dlg = new QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    dlg->setObjectName(objectName);
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    dlg->setWindowTitle(parent ? parent->window()->windowTitle() : QString());
    dlg->setModal(true);
    dlg->setStyleSheet(KestTheme::dialogFrameStyle(objectName));
    return dlg;
}


} // namespace

QString KestDlgUtils::translated(const QString &text) { return translator ? translator->t(text) : text; }

QCoro::Task<bool> KestDlgUtils::dialog(QWidget *context, QString message, QString okText, QString cancelText,
                                       bool isShowCancel) {
    const QPointer<QWidget> ctx(context);
    hideLoading();
    co_await Kest::sleep(10);

    QDialog *dlg = newDialog(dialogParent(ctx), QStringLiteral("KestDialog"));
    auto *col = new QVBoxLayout(dlg);
    col->setContentsMargins(24, 22, 20, 16);
    col->setSpacing(22);
    auto *text = new QLabel(message, dlg);
    text->setObjectName(QStringLiteral("dialogMessage"));
    text->setWordWrap(true);
    text->setMinimumWidth(320);
    text->setMaximumWidth(520);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setStyleSheet(KestTheme::textStyle(15));
    col->addWidget(text);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    if (isShowCancel) {
        auto *cancel = new QPushButton(translated(cancelText), dlg);
        cancel->setObjectName(QStringLiteral("cancelButton"));
        cancel->setStyleSheet(KestTheme::plainButtonStyle());
        cancel->setAutoDefault(false);
        QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
        row->addWidget(cancel);
    }
    auto *ok = new QPushButton(translated(okText), dlg);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setStyleSheet(KestTheme::primaryButtonStyle());
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dlg, &QDialog::accept);
    row->addWidget(ok);
    col->addLayout(row);
    dlg->setFixedSize(dlg->sizeHint());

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
    hideLoading();
    co_await Kest::sleep(10);

    QDialog *dlg = newDialog(dialogParent(ctx), QStringLiteral("KestActionsDialog"));
    auto *col = new QVBoxLayout(dlg);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(2);
    const QString itemStyle = KestTheme::menuItemStyle();
    for (const ActionItem &item : items) {
        if (!item.visible) continue;
        auto *b = new QPushButton(item.text, dlg);
        b->setObjectName(QStringLiteral("actionButton"));
        b->setStyleSheet(itemStyle);
        b->setAutoDefault(false);
        b->setCursor(Qt::PointingHandCursor);
        const auto action = item.action;
        QObject::connect(b, &QPushButton::clicked, dlg, [dlg, action] {
            if (action) action(dlg);
        });
        col->addWidget(b);
    }
    auto *cancel = new QPushButton(translated(QStringLiteral("Cancel")), dlg);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setStyleSheet(itemStyle + QStringLiteral("QPushButton { color: %1; }").arg(KestTheme::css(KestTheme::mutedText())));
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
    col->addWidget(cancel);
    dlg->setFixedSize(dlg->sizeHint());

    co_await openAndWait(dlg);
}

namespace {
QList<QPointer<QDialog>> &openDialogs() {
    static QList<QPointer<QDialog>> dialogs;
    return dialogs;
}
} // namespace

void KestDlgUtils::closeAll() {
    const QList<QPointer<QDialog>> dialogs = std::exchange(openDialogs(), {});
    for (const QPointer<QDialog> &dlg : dialogs)
        if (dlg && dlg->isVisible()) dlg->reject();
}

QCoro::Task<int> KestDlgUtils::openAndWait(QDialog *dlg, QWidget *focus) {
    openDialogs().removeAll(nullptr);
    openDialogs() << dlg;
    const KestCompletion<int> done = completionOf(dlg);
    const QPointer<QDialog> guard(dlg);
    dlg->open();
    if (focus) focus->setFocus();
    const int result = co_await done;
    if (guard) guard->deleteLater();
    co_return result;
}

QCoro::Task<> KestDlgUtils::showLoading(int delay, QString msg, std::optional<int> progress) {
    QWidget *window = appContext ? appContext->window() : QApplication::activeWindow();
    if (window) {
        auto *overlay = qobject_cast<KestLoadingOverlay *>(loadingContext.data());
        // Replaced, never stacked: an overlay already shown over the same window takes the new
        // content in place, so a progress update does not flicker.
        if (overlay && overlay->parentWidget() != window) {
            hideLoading();
            overlay = nullptr;
        }
        if (!overlay) {
            overlay = new KestLoadingOverlay(window);
            loadingContext = overlay;
        }
        overlay->setContent(msg, progress);
    } else {
        Kest::logWarning(QStringLiteral("showLoading: no window to show the overlay on"));
    }
    co_await Kest::sleep(delay);
}

void KestDlgUtils::setLoadingAction(const QString &text, std::function<void()> onPressed) {
    if (auto *overlay = qobject_cast<KestLoadingOverlay *>(loadingContext.data()))
        overlay->setAction(text, std::move(onPressed));
}

void KestDlgUtils::hideLoading() {
    if (!loadingContext) return;
    QWidget *overlay = loadingContext.data();
    loadingContext = nullptr;
    delete overlay;
}
