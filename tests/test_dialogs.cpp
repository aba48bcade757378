// The awaitable dialogs, the loading overlay and the language dialog.
#include "global.h"
#include "kest/kest.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest/kest_i18n.h"
#include "kest_widgets/kest_loading_overlay.h"
#include "kest_widgets/kest_theme.h"
#include "support/test_support.h"
#include "widgets/dialogs/dlg_language_switch.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>
#include <functional>
#include <memory>
#include <optional>

namespace {

// The dialog currently open, if any.
QDialog *openDialog() {
    // topLevelWidgets also returns hidden windows, so the visibility check is what separates an
    // open dialog from a closed one not yet deleted. The first match wins and the list has no
    // promised order, so the tests keep at most one dialog open at a time.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible()) return d;
    return nullptr;
}

// Captions from left to right as seen on screen. findChildren follows the object tree, which need
// not match the layout, so the buttons are sorted by global x first. The dialog must already be
// shown, or the positions mean nothing.
QStringList buttonTexts(QDialog *dlg) {
    QList<QPushButton *> buttons = dlg->findChildren<QPushButton *>();
    std::sort(buttons.begin(), buttons.end(), [](QPushButton *a, QPushButton *b) {
        return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
    });
    QStringList out;
    for (auto *b : buttons) out << b->text();
    return out;
}

// Searches the whole object tree below the window and counts hidden overlays too. An empty result
// therefore means that the overlay has left the tree, not merely that it is invisible.
QList<KestLoadingOverlay *> overlays(QWidget *window) { return window->findChildren<KestLoadingOverlay *>(); }

// Gives three states to look at: no value while the wait lasts, then true or false. The coroutine
// writes through a raw pointer after it resumes, so the caller's variable has to outlive the wait.
QCoro::Task<> recordConfirm(QWidget *ctx, std::optional<bool> *result) {
    *result = co_await KestDlgUtils::confirm(ctx, QStringLiteral("Are you sure?"));
}

// An alert has no answer, so the flag set after the co_await is the only sign that the wait has
// ended.
QCoro::Task<> recordAlert(QWidget *ctx, bool *closed) {
    co_await KestDlgUtils::alert(ctx, QStringLiteral("Something happened"));
    *closed = true;
}

// The list is taken by value, which puts a copy in the coroutine frame. It stays valid while the
// coroutine is suspended, and the caller can use its own list again.
QCoro::Task<> recordActions(QWidget *ctx, QList<ActionItem> items, bool *closed) {
    co_await KestDlgUtils::actions(ctx, items);
    *closed = true;
}

// Both events go into one log, so a test can check their order as well as their presence:
// "changed" and the code from the callback, then "closed" once show() has returned.
QCoro::Task<> recordLanguage(QWidget *ctx, QString locale, QStringList *log) {
    // A capturing lambda inside the co_await would be destroyed twice (CONTRIBUTING.md).
    const std::function<void(const QString &)> onChanged = [log](const QString &code) {
        // The dialog is already closed when the choice is reported.
        log->append(QStringLiteral("changed ") + code + (openDialog() ? QStringLiteral(" (dialog open)") : QString()));
        // The callback is an ordinary function and cannot co_await. QCoro tasks start running when
        // they are called, so setLocale has run at least to its first suspension when the callback
        // returns.
        auto t = global::i18n().setLocale(code);
    };
    co_await DlgLanguageSwitch::show(ctx, locale, onChanged);
    log->append(QStringLiteral("closed"));
}

} // namespace

// Each test gets its own host window: init() creates it and cleanup() destroys it. The dialogs and
// overlays are opened on that window, so their lifetime ends with it at the latest.
class TestDialogs : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> host;

private Q_SLOTS:
    // Runs once, before the first init(). A default-constructed QSettings takes its location from
    // the organization and application names, so these have to be set before init() clears the
    // settings.
    void initTestCase() {
        // The dialogs as the tool shows them: their looks (and the rows' click areas) come from the theme.
        KestTheme::apply(*qApp);
        QVERIFY(testsupport::isolatePreferences());
        QApplication::setOrganizationName(QStringLiteral("zel-tests"));
        QApplication::setApplicationName(QStringLiteral("test_dialogs"));
    }

    // Runs before every test function and every data row. Clearing the settings keeps a language
    // stored by one test from reaching the next, which relies on initTestCase() having moved the
    // preferences to an isolated place.
    void init() {
        QSettings().clear();
        host = std::make_unique<QWidget>();
        host->setWindowTitle(QStringLiteral("ZEL-2-DALI"));
        host->resize(800, 600);
        host->show();
        // Positions on screen and input events are only dependable once the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        // The showLoading calls below name no window. They find this one through appContext, which
        // is why overlays(host.get()) can see the result.
        KestDlgUtils::appContext = host.get();
        // Without a translator the buttons show their plain keys, "OK" and "Cancel", which several
        // tests compare against.
        KestDlgUtils::translator = nullptr;
    }

    // Also runs after a failed check. The overlay and the dialog are closed while their window
    // still exists, then the window goes. After closedWindowEndsTheWait the host is already null,
    // and resetting it again does nothing.
    void cleanup() {
        KestDlgUtils::hideLoading();
        if (QDialog *d = openDialog()) d->reject();
        host.reset();
    }

    // The press column holds the object name of the button, not its caption. An empty string
    // stands for the Escape key, which has to count as "no" just like Cancel.
    void confirmShowsCancelThenOk_data() {
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("expected");
        QTest::newRow("OK") << "okButton" << true;
        QTest::newRow("Cancel") << "cancelButton" << false;
        QTest::newRow("Escape") << "" << false;
    }
    void confirmShowsCancelThenOk() {
        QFETCH(QString, press);
        QFETCH(bool, expected);
        std::optional<bool> result;
        // The task runs up to its first suspension here and the rest follows from the event loop.
        // The dialog may therefore appear a little later, so the next line polls for it instead of
        // checking once.
        auto task = recordConfirm(host.get(), &result);
        QTRY_VERIFY(openDialog());
        QDialog *dlg = openDialog();
        // Untranslated before the tables are loaded, Cancel left of OK.
        QCOMPARE(buttonTexts(dlg), (QStringList{"Cancel", "OK"}));
        QVERIFY(dlg->isModal());
        QCOMPARE(dlg->findChild<QLabel *>(QStringLiteral("dialogMessage"))->text(), QStringLiteral("Are you sure?"));
        // Showing the dialog must not produce an answer by itself. The coroutine is still
        // suspended at this point.
        QVERIFY(!result.has_value());
        if (press.isEmpty())
            QTest::keyClick(dlg, Qt::Key_Escape);
        else
            QTest::mouseClick(dlg->findChild<QPushButton *>(press), Qt::LeftButton);
        // Checked without spinning the event loop, so the coroutine has to resume inside the click
        // or key press itself. Only the disappearance of the dialog, checked last, is given time.
        QVERIFY(result.has_value());
        QCOMPARE(*result, expected);
        QTRY_VERIFY(!openDialog());
    }

    void alertShowsOneButton() {
        bool closed = false;
        auto task = recordAlert(host.get(), &closed);
        QTRY_VERIFY(openDialog());
        QDialog *dlg = openDialog();
        QCOMPARE(buttonTexts(dlg), QStringList{"OK"});
        // A click beside the dialog (on the window behind) does not close it.
        QTest::mouseClick(host.get(), Qt::LeftButton, {}, QPoint(5, 5));
        // Both checks are needed: the waiting coroutine must not have resumed, and the dialog must
        // still be on screen.
        QVERIFY(!closed);
        QVERIFY(dlg->isVisible());
        QTest::mouseClick(dlg->findChild<QPushButton *>(QStringLiteral("okButton")), Qt::LeftButton);
        QVERIFY(closed);
    }

    void buttonsTranslatedOnceTablesAreSet() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("en.json"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"({"OK": "Confirm it", "Cancel": "Leave it"})");
        // Closing flushes the text to disk. Before that, loadLangJson could read an empty or
        // partial file.
        f.close();
        KestI18n i18n;
        QVERIFY(testsupport::run(i18n.loadLangJson(QStringLiteral("en"), {file})).ok());
        // The tables are loaded before the translator is set, so the dialog opened next finds both
        // keys. The buttons keep their places: the caption for "Cancel" stays on the left.
        KestDlgUtils::translator = &i18n;
        std::optional<bool> result;
        auto task = recordConfirm(host.get(), &result);
        QTRY_VERIFY(openDialog());
        QCOMPARE(buttonTexts(openDialog()), (QStringList{"Leave it", "Confirm it"}));
        // Looked up by object name, because the caption has been translated and is no longer "OK".
        openDialog()->findChild<QPushButton *>(QStringLiteral("okButton"))->click();
        QCOMPARE(result, std::optional<bool>(true));
        // The i18n object is local to this test, so the shared pointer has to be cleared before it
        // is destroyed.
        KestDlgUtils::translator = nullptr;
    }

    void closedWindowEndsTheWait() {
        std::optional<bool> result;
        auto task = recordConfirm(host.get(), &result);
        QTRY_VERIFY(openDialog());
        // The dialog goes with its window; the caller resumes with "no" instead of waiting forever.
        host.reset();
        // Unlike a button press, the end of the window may reach the coroutine through the event
        // loop, so the result is polled.
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, false);
    }

    void actionsListItemsThenCancel() {
        QStringList log;
        // The last field decides whether an item gets a button: "Hidden" has false and must not
        // appear. The handlers receive the dialog and close it themselves, which only "Edit" does.
        // They capture the log by reference, so it is declared before the list.
        QList<ActionItem> items = {
            {QStringLiteral("Edit"), [&log](QDialog *d) { d->accept(); log << "edit"; }, true},
            {QStringLiteral("Hidden"), [&log](QDialog *) { log << "hidden"; }, false},
            {QStringLiteral("Delete"), [&log](QDialog *) { log << "delete"; }, true},
        };
        bool closed = false;
        auto task = recordActions(host.get(), items, &closed);
        QTRY_VERIFY(openDialog());
        QDialog *dlg = openDialog();
        QStringList texts;
        // Taken in findChildren order, not sorted by position as in buttonTexts. The clicks below
        // use the same order: index 0 is "Edit" and index 1 is "Delete".
        for (auto *b : dlg->findChildren<QPushButton *>()) texts << b->text();
        QCOMPARE(texts, (QStringList{"Edit", "Delete", "Cancel"}));
        // An action that does not close the dialog leaves it open.
        dlg->findChildren<QPushButton *>().at(1)->click();
        QCOMPARE(log, QStringList{"delete"});
        QVERIFY(!closed);
        dlg->findChildren<QPushButton *>().at(0)->click();
        QCOMPARE(log, (QStringList{"delete", "edit"}));
        QVERIFY(closed);

        // The flag is still true from the first round and would hide a dialog that never closes.
        // Cancel ends the wait without running a handler, so the log must stay as it was.
        closed = false;
        auto again = recordActions(host.get(), items, &closed);
        QTRY_VERIFY(openDialog());
        openDialog()->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
        QVERIFY(closed);
        QCOMPARE(log, (QStringList{"delete", "edit"}));
    }

    void secondShowLoadingReplacesTheFirst() {
        QVERIFY(testsupport::run(KestDlgUtils::showLoading(0, QStringLiteral("Reading"))).ok());
        QVERIFY(testsupport::run(KestDlgUtils::showLoading(0, QStringLiteral("Writing"), 50)).ok());
        // Because overlays() counts hidden ones too, a size of 1 proves that the first overlay was
        // removed and not just covered or hidden.
        const auto shown = overlays(host.get());
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0]->isVisible());
        // The geometry is relative to the parent, so it equals the host's rect only if the overlay
        // starts at (0, 0) and fills the whole 800 by 600 window.
        QCOMPARE(shown[0]->geometry(), host->rect());
        QCOMPARE(shown[0]->message(), QStringLiteral("Writing"));
        QCOMPARE(shown[0]->progress(), std::optional<int>(50));
        QCOMPARE(KestDlgUtils::loadingContext.data(), shown[0]);
    }

    void showLoadingContent_data() {
        QTest::addColumn<QString>("msg");
        QTest::addColumn<int>("progress");  // -1: none
        QTest::newRow("spinner, no text") << "" << -1;
        QTest::newRow("empty circle") << "" << 0;
        QTest::newRow("half with text") << "Updating" << 50;
        QTest::newRow("over 100 is full") << "Updating" << 140;
    }
    void showLoadingContent() {
        QFETCH(QString, msg);
        QFETCH(int, progress);
        // The int column cannot hold "no value", so -1 is turned into nullopt here. Zero stays a
        // real progress value: it asks for an empty circle, not for the spinner.
        const std::optional<int> p = progress < 0 ? std::nullopt : std::optional<int>(progress);
        QVERIFY(testsupport::run(KestDlgUtils::showLoading(0, msg, p)).ok());
        // value(0) yields a null pointer on an empty list, so a missing overlay fails the next
        // check instead of reading past the end.
        auto *overlay = overlays(host.get()).value(0);
        QVERIFY(overlay);
        auto *label = overlay->findChild<QLabel *>(QStringLiteral("loadingMessage"));
        QCOMPARE(label->isVisible(), !msg.isEmpty());
        // Progress is capped at 100: a request of 140 must read back as 100, while 0 and 50 come
        // back unchanged and nullopt stays nullopt.
        QCOMPARE(overlay->progress(), p ? std::optional<int>(std::min(*p, 100)) : std::nullopt);
    }

    void showLoadingWaitsItsDelay() {
        KestStopwatch sw;
        QVERIFY(testsupport::run(KestDlgUtils::showLoading(150)).ok());
        // The limit lies 10 ms below the requested 150, since a timer may fire slightly early.
        // There is no upper limit, so a slow machine does not fail the test.
        QVERIFY2(sw.elapsedMs() >= 140, qPrintable(QString::number(sw.elapsedMs())));
        // Shown from the moment it was requested.
        QCOMPARE(overlays(host.get()).size(), 1);
    }

    void hideLoadingTwiceIsHarmless() {
        QVERIFY(testsupport::run(KestDlgUtils::showLoading(0, QStringLiteral("Reading"))).ok());
        KestDlgUtils::hideLoading();
        // No events are processed in between, so hideLoading has to take the overlay out of the
        // window before it returns. The second call then starts from a null loadingContext.
        QVERIFY(overlays(host.get()).isEmpty());
        QVERIFY(KestDlgUtils::loadingContext.isNull());
        KestDlgUtils::hideLoading();
        QVERIFY(overlays(host.get()).isEmpty());
        // And a new overlay can be shown afterwards.
        QVERIFY(testsupport::run(KestDlgUtils::showLoading(0, QStringLiteral("Again"))).ok());
        QCOMPARE(overlays(host.get()).size(), 1);
    }

    void overlaySwallowsInputBehindIt() {
        auto *button = new QPushButton(QStringLiteral("behind"), host.get());
        button->setGeometry(10, 10, 120, 30);
        // A child added to a window that is already visible stays hidden until it is shown itself.
        button->show();
        int clicks = 0;
        connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
        QVERIFY(testsupport::run(KestDlgUtils::showLoading(0)).ok());
        // QTest delivers the events to the button directly and does not look for the topmost
        // widget at that point. Lying above the button is therefore not enough: the overlay has to
        // hold the input back.
        QTest::mouseClick(button, Qt::LeftButton);
        // Space presses a focused button, so this covers the keyboard path, which a mouse block
        // alone would leave open.
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(clicks, 0);
        // The counterpart: the same click counts once the overlay is gone, so the zero above came
        // from the overlay and not from a button that cannot be clicked.
        KestDlgUtils::hideLoading();
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks, 1);
    }

    void dialogOverOverlayOpensAfterItClosed() {
        QVERIFY(testsupport::run(KestDlgUtils::showLoading(0, QStringLiteral("Reading"))).ok());
        bool closed = false;
        bool overlayGoneWhenShown = false;
        bool shown = false;
        // Look at the overlay at the moment the dialog appears.
        QTimer poll;
        // Only the first sighting is recorded, because later ticks would find the overlay gone in
        // any case. The timer is declared after the flags it captures, so it is destroyed before
        // them.
        connect(&poll, &QTimer::timeout, [&] {
            if (!shown && openDialog()) {
                shown = true;
                overlayGoneWhenShown = overlays(host.get()).isEmpty() && KestDlgUtils::loadingContext.isNull();
            }
        });
        poll.start(1);
        auto task = recordAlert(host.get(), &closed);
        // With an overlay showing, the alert must not open its dialog within the call. The overlay
        // has to go first.
        QVERIFY(!openDialog());
        QTRY_VERIFY(shown);
        QVERIFY(overlayGoneWhenShown);
        openDialog()->findChild<QPushButton *>(QStringLiteral("okButton"))->click();
        QVERIFY(closed);
    }

    void languageDialogRowsAndStartMark_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("marked");
        QTest::newRow("en") << "en" << "language_en";
        QTest::newRow("chs") << "chs" << "language_chs";
        QTest::newRow("cht") << "cht" << "language_cht";
        QTest::newRow("unknown code marks nothing") << "fr" << "";
    }
    void languageDialogRowsAndStartMark() {
        QFETCH(QString, locale);
        QFETCH(QString, marked);
        // Built directly and never shown, since only its starting state matters here: the rows,
        // the title and the marked button.
        DlgLanguageSwitch dlg(locale, nullptr, host.get());
        QStringList codes, texts;
        for (const auto &l : dlg.languages()) {
            codes << l.code;
            texts << l.text;
        }
        QCOMPARE(codes, (QStringList{"en", "chs", "cht"}));
        QCOMPARE(texts, (QStringList{"English", "Simplified_Chinese", "Traditional_Chinese"}));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Language"));
        QStringList checked;
        // Collects every checked button rather than the first one, so a second mark would fail the
        // comparison too. For "fr" the list must be empty.
        for (auto *r : dlg.findChildren<QRadioButton *>())
            if (r->isChecked()) checked << r->objectName();
        QCOMPARE(checked, marked.isEmpty() ? QStringList{} : QStringList{marked});
    }

    void languageDialogCancelChangesNothing() {
        KestI18n &i18n = global::i18n();
        // The locale is set first and the stored value removed afterwards. In the other order
        // setLocale could leave a key behind, and the last check could not tell it from one
        // written by the dialog.
        QVERIFY(testsupport::run(i18n.setLocale(QStringLiteral("en"))).ok());
        QSettings().remove(i18n.localeStorageKey());
        QStringList log;
        auto task = recordLanguage(host.get(), i18n.locale(), &log);
        QTRY_VERIFY(openDialog());
        auto *dlg = qobject_cast<DlgLanguageSwitch *>(openDialog());
        QVERIFY(dlg);
        // Clicking a row moves the mark and selectedCode at once, but this is only the dialog's
        // own state. Cancel must drop it without calling the callback, so the log holds nothing
        // but "closed".
        QTest::mouseClick(dlg->findChild<QRadioButton *>(QStringLiteral("language_cht")), Qt::LeftButton);
        QCOMPARE(dlg->selectedCode(), QStringLiteral("cht"));
        QVERIFY(dlg->findChild<QRadioButton *>(QStringLiteral("language_cht"))->isChecked());
        QVERIFY(!dlg->findChild<QRadioButton *>(QStringLiteral("language_en"))->isChecked());
        QTest::mouseClick(dlg->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
        QCOMPARE(log, QStringList{"closed"});
        QCOMPARE(i18n.locale(), QStringLiteral("en"));
        QVERIFY(!QSettings().contains(i18n.localeStorageKey()));
    }

    void languageDialogOkStoresTheChoice() {
        KestI18n &i18n = global::i18n();
        QVERIFY(testsupport::run(i18n.setLocale(QStringLiteral("en"))).ok());
        QSettings().remove(i18n.localeStorageKey());
        QStringList log;
        auto task = recordLanguage(host.get(), i18n.locale(), &log);
        QTRY_VERIFY(openDialog());
        auto *dlg = qobject_cast<DlgLanguageSwitch *>(openDialog());
        // Two choices in a row: only the one that is marked when OK is pressed may be reported.
        // The log thus has a single "changed chs", and the missing "(dialog open)" suffix shows
        // that the dialog had closed before the callback ran.
        QTest::mouseClick(dlg->findChild<QRadioButton *>(QStringLiteral("language_cht")), Qt::LeftButton);
        QTest::mouseClick(dlg->findChild<QRadioButton *>(QStringLiteral("language_chs")), Qt::LeftButton);
        QTest::mouseClick(dlg->findChild<QPushButton *>(QStringLiteral("okButton")), Qt::LeftButton);
        QCOMPARE(log, (QStringList{"changed chs", "closed"}));
        QCOMPARE(i18n.locale(), QStringLiteral("chs"));
        // The locale changes at once, but storing it may finish later in the task that the
        // callback started, so the settings are polled.
        QTRY_COMPARE(QSettings().value(i18n.localeStorageKey()).toString(), QStringLiteral("chs"));
        // The i18n object is shared by the whole program, and init() clears only the stored
        // settings, not the locale in memory.
        QVERIFY(testsupport::run(i18n.setLocale(QStringLiteral("en"))).ok());
    }
};

QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
