#pragma once
// The modal dialogs every screen uses and the one loading overlay. Every dialog is awaited without
// a nested event loop; while it is open the overlay of its window stands aside (and comes back
// after it while its operation runs), so a dialog never sits below the overlay. Screens hold the
// overlay through the KestProgress their action gets (kest_progress.h).
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class KestI18n;
class KestProgress;
class QDialog;

// One entry of the action list. `action` gets the open dialog and closes it itself when it
// should close (the usual action closes it first and then opens another screen).
struct ActionItem {
    QString text;
    std::function<void(QDialog *dialog)> action;
    bool visible = true;
};

class KestDlgUtils {
public:
    KestDlgUtils() = delete;

    // The widget over whose window the loading overlay is opened (the main screen sets it).
    static inline QPointer<QWidget> appContext;
    // The overlay currently shown, or null.
    static inline QPointer<QWidget> loadingContext;
    // Once set, the dialogs' button texts are translated through it.
    static inline QPointer<KestI18n> translator;

    // OK (and Cancel when isShowCancel); true when OK was pressed, false otherwise.
    static QCoro::Task<bool> dialog(QWidget *context, QString message, QString okText = QStringLiteral("OK"),
                                    QString cancelText = QStringLiteral("Cancel"), bool isShowCancel = false);
    static QCoro::Task<> alert(QWidget *context, QString message);
    static QCoro::Task<bool> confirm(QWidget *context, QString message, QString okText = QStringLiteral("OK"),
                                     QString cancelText = QStringLiteral("Cancel"));
    static QCoro::Task<> actions(QWidget *context, QList<ActionItem> items);

    // No operation runs and no dialog is open.
    static bool isIdle();
    static QCoro::Task<> whenIdle();
    // For what nobody asked for just now (an update offer, a background message): waits until
    // no operation runs and no dialog is open, then shows `dialog`.
    static QCoro::Task<bool> dialogWhenIdle(QWidget *context, QString message, QString okText = QStringLiteral("OK"),
                                            QString cancelText = QStringLiteral("Cancel"), bool isShowCancel = false);

    // An overlay no operation holds (pictures and tests; screens use their KestProgress): shows it
    // with a spinning indicator, or a determinate one when progress (0 to 100) is given, and msg
    // below it, replacing what it showed; completes delay ms later. hideLoading closes it.
    static QCoro::Task<> showLoading(int delay = 100, QString msg = {}, std::optional<int> progress = std::nullopt);
    static void hideLoading();
    // Closes every dialog these helpers opened, as Cancel (their callers resume), and the overlay,
    // whichever operation holds it: what a lost connection does.
    static void closeAll();

    // Opens a modal dialog without a nested event loop and completes with its result code once it
    // is finished (Rejected when it is destroyed first); then deletes it. focus, when given, takes
    // the keyboard focus after opening.
    static QCoro::Task<int> openAndWait(QDialog *dlg, QWidget *focus = nullptr);

    // text through the translator, or text itself before one is set.
    static QString translated(const QString &text);

private:
    static KestProgress &anonymousOverlay();
};
