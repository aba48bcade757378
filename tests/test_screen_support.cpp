// What every screen shares: actions bound to the screen's life, the overlay as operations hold it,
// dialogs that wait for the running work, tidying up on failure, the first-show hook, the debounce
// timer, the file chooser seam and the wheel that changes only a focused control.
#include "kest/kest.h"
#include "kest_widgets/kest_debounce.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest_widgets/kest_file_dialog.h"
#include "kest_widgets/kest_first_show.h"
#include "kest_widgets/kest_loading_overlay.h"
#include "kest_widgets/kest_progress.h"
#include "kest_widgets/kest_scope_exit.h"
#include "kest_widgets/kest_screen.h"
#include "kest_widgets/kest_task_scope.h"
#include "kest_widgets/kest_wheel_guard.h"
#include "support/test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QSpontaneKeyEvent>
#include <QtTest>
#include <memory>

namespace {

// Exercises the shared screen helpers without a real screen: small coroutines stand in for a
// screen's actions, and plain widgets on one shown window stand in for the screens. A test
// launches such an action through a task scope, then waits in the event loop and looks at what the
// user would see, an overlay in the window or a top-level dialog, and at what the action wrote
// into local variables. Closing a screen is played by resetting its scope. The coroutines keep
// pointers to those locals, so a test must not return while one of them can still use its pointer.
// Open dialogs and the anonymous overlay are cleared between tests.
QDialog *openDialog() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible()) return d;
    return nullptr;
}

// Gives an empty string when no dialog is open and also when the open one has no message label, so
// it can be polled before the dialog appears.
QString openDialogText() {
    QDialog *d = openDialog();
    if (!d) return {};
    auto *label = d->findChild<QLabel *>(QStringLiteral("dialogMessage"));
    return label ? label->text() : QString();
}

// Handling events after each reject lets the code that awaited the dialog go on. That may bring up
// the next waiting dialog, so the loop runs until none is visible.
void closeDialogs() {
    while (QDialog *d = openDialog()) {
        d->reject();
        QCoreApplication::processEvents();
    }
}

// Looks for the overlay widget itself, visible or not. A false result therefore means that the
// overlay is gone from the window and not merely hidden.
bool overlayShown(QWidget *window) { return !window->findChildren<KestLoadingOverlay *>().isEmpty(); }

KestLoadingOverlay *overlayOf(QWidget *window) { return window->findChild<KestLoadingOverlay *>(); }

// "(none)" keeps a missing overlay apart from one with an empty message, and lets a test poll
// before the overlay exists.
QString overlayMessage(QWidget *window) {
    KestLoadingOverlay *o = overlayOf(window);
    return o ? o->message() : QStringLiteral("(none)");
}

void pressOk() {
    if (QDialog *d = openDialog()) d->findChild<QPushButton *>(QStringLiteral("okButton"))->click();
}

// A stand-in for a screen's state: what its action writes, and where.
struct Probe {
    // Stays 0 if the action ended before it could store a result. Finished actions store 42 or 7,
    // and a failed attempt stores -1.
    int applied = 0;
    bool sawOverlay = false;
    // Must be set before applyAction() is launched, which looks for the overlay in this window.
    QWidget *window = nullptr;
};

QCoro::Task<> pause(int ms) { co_await Kest::sleep(ms); }

QCoro::Task<int> valueAfter(int ms, int value) {
    co_await Kest::sleep(ms);
    co_return value;
}

// Throws only after a suspension, so the error arrives through the awaiting code and not out of
// the call that started it. The text is taken by value because the coroutine outlives the caller's
// temporary.
QCoro::Task<> failAfter(int ms, QString text) {
    co_await Kest::sleep(ms);
    throw KestError(text);
}

// An action as screens write it: every await guarded, results applied to the screen's state.
QCoro::Task<> applyAction(KestTaskScope *scope, Probe *probe, int ms) {
    // Read before the first await, so it tells whether the overlay was already up when the action
    // began.
    probe->sawOverlay = overlayShown(probe->window);
    const int v = co_await scope->guard(valueAfter(ms, 42));
    // Reached only if the scope still exists when the value arrives. screenClosedWhileWaiting()
    // relies on this to find applied still 0.
    probe->applied = v;
}

// Ends with the exception type whose text is meant for the user. launch() shows that text itself,
// where a KestError gives the general "Error!".
QCoro::Task<> messageAction(KestTaskScope *scope) {
    co_await scope->guard(pause(5));
    throw KestScreenMessage(QStringLiteral("Unable_to_read_data!"));
}

// Polls every 5 ms, so a test sees the effect of setting its flag only after a short wait. The
// flag must stay alive until the loop has seen it become true.
QCoro::Task<> until(const bool *flag) {
    while (!*flag) co_await Kest::sleep(5);
}

// An operation that shows `message` with a Stop button and holds the overlay until *release.
QCoro::Task<> holdingOperation(KestTaskScope *scope, KestProgress progress, QString message, const bool *release) {
    // std::nullopt shows the message without a progress value; askingOperation() passes 40 instead
    // and expects to find it again later.
    co_await scope->guard(progress.show(message, std::nullopt, 0));
    progress.setStop(QStringLiteral("Stop"), [] {});
    co_await scope->guard(until(release));
}

// An operation that asks in the middle of its work.
QCoro::Task<> askingOperation(KestTaskScope *scope, KestProgress progress, std::optional<bool> *answered,
                              const bool *release) {
    co_await scope->guard(progress.show(QStringLiteral("Writing"), 40, 0));
    progress.setStop(QStringLiteral("Stop"), [] {});
    *answered = co_await scope->guard(KestDlgUtils::confirm(nullptr, QStringLiteral("Sure?")));
    // Keeps the operation running after the answer. Without this await it would end at once, and
    // the test could not see the overlay come back.
    co_await scope->guard(until(release));
}

QCoro::Task<> recordDialogWhenIdle(QString message, bool *shown) {
    co_await KestDlgUtils::dialogWhenIdle(nullptr, message);
    *shown = true;
}

// The tidy-up belongs to a local object, so it runs when the coroutine throws and also when the
// coroutine is ended at its guarded await because the screen is gone. Only the last line, on the
// successful path, switches it off.
QCoro::Task<> tidyingAction(KestTaskScope *scope, QString ending, int *tidied) {
    KestScopeExit tidy([tidied] { ++*tidied; });
    co_await scope->guard(pause(30));
    if (ending == QLatin1String("failure")) throw KestError(QStringLiteral("boom"));
    tidy.release();
}

// The await makes this a coroutine and the throw ends it, so it needs no co_return. The error text
// is what attempt() must write to the log.
QCoro::Task<int> failingValue() {
    co_await Kest::sleep(5);
    throw KestError(QStringLiteral("no answer"));
}

QCoro::Task<> attemptAction(KestTaskScope *scope, Probe *probe, bool fail, int ms) {
    // Named first: g++ 12 mishandles a conditional expression inside co_await.
    QCoro::Task<int> read = fail ? failingValue() : valueAfter(ms, 7);
    const std::optional<int> v = co_await scope->attempt(std::move(read), QStringLiteral("Reading"));
    // -1 marks an attempt that failed while the action went on. If the scope was gone, this line
    // is not reached and applied keeps its 0.
    probe->applied = v.value_or(-1);
}

// As the window system delivers it: focus by wheel and the hand-on to the parents apply only to
// such (spontaneous) events.
void sendWheel(QWidget *w, int angle) {
    const QPointF local(w->width() / 2.0, w->height() / 2.0);
    // The 120 units are one notch of an ordinary wheel. A negative angle turns it towards the
    // user, which scrolls a page down.
    QWheelEvent ev(local, w->mapToGlobal(local), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&ev);
    // notify() is called directly because sendEvent() would reset the spontaneous mark set on the
    // line above.
    qApp->notify(w, &ev);
}

// Gives one comparable number for the three kinds of control in the wheel test, and -1 for a
// widget of another kind.
int controlValue(QWidget *w) {
    if (auto *c = qobject_cast<QComboBox *>(w)) return c->currentIndex();
    if (auto *s = qobject_cast<QAbstractSlider *>(w)) return s->value();
    if (auto *b = qobject_cast<QSpinBox *>(w)) return b->value();
    return -1;
}

// Writes the result only once the chooser has ended, so a caller can tell "still open" from
// "cancelled" by whether its own initial text is still there.
QCoro::Task<> recordOpen(QString *out) { *out = co_await KestFileDialog::getOpenFileName(nullptr, QStringLiteral("Open")); }

} // namespace

class TestScreenSupport : public QObject {
    Q_OBJECT
    std::unique_ptr<QWidget> m_window;

private Q_SLOTS:
    void initTestCase() {
        m_window = std::make_unique<QWidget>();
        m_window->resize(800, 600);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // Tests pass nullptr as the parent of their dialogs and search this window for overlays,
        // so the context must be set before the first of them runs.
        KestDlgUtils::appContext = m_window.get();
    }
    // Runs after each test, also after a failed one, so that a dialog left open does not reach the
    // next. hideLoading() takes away only the anonymous overlay; one held by an operation goes
    // when that operation ends.
    void cleanup() {
        closeDialogs();
        KestDlgUtils::hideLoading();
    }

    void launchAppliesResultBehindOverlay() {
        auto screen = std::make_unique<QWidget>(m_window.get());
        // Declared after the screen and so destroyed before it, which keeps the scope from
        // outliving the widget it was given.
        KestTaskScope scope(screen.get(), QStringLiteral("Probe"));
        Probe probe;
        probe.window = m_window.get();
        // The lambda is an ordinary function that starts the coroutine and returns its task. Scope
        // and probe go in as pointer parameters, so the coroutine does not depend on the lambda's
        // captures once the call has returned.
        scope.launch([&scope, &probe] { return applyAction(&scope, &probe, 20); }, {.overlay = true});
        QTRY_COMPARE(probe.applied, 42);
        QVERIFY(probe.sawOverlay);
        QVERIFY(!overlayShown(m_window.get()));
        QVERIFY(!openDialog());
    }

    void launchShowsFailureAndClosesOverlay_data() {
        QTest::addColumn<bool>("screenMessage");
        QTest::addColumn<QString>("shown");
        QTest::newRow("link failure") << false << "Error!";
        QTest::newRow("message for the user") << true << "Unable_to_read_data!";
    }
    void launchShowsFailureAndClosesOverlay() {
        QFETCH(bool, screenMessage);
        QFETCH(QString, shown);
        auto screen = std::make_unique<QWidget>(m_window.get());
        KestTaskScope scope(screen.get(), QStringLiteral("Probe"));
        // Capturing starts before the launch so that the line logged for the failure cannot be
        // missed.
        testsupport::LogCapture log;
        if (screenMessage)
            scope.launch([&scope] { return messageAction(&scope); }, {.overlay = true});
        else
            scope.launch([] { return failAfter(5, QStringLiteral("udp is not bound!")); }, {.overlay = true});
        QTRY_COMPARE(openDialogText(), shown);
        QVERIFY(!overlayShown(m_window.get()));
        // The failure's own text goes to the log.
        const QString logged = screenMessage ? QStringLiteral("Unable_to_read_data!") : QStringLiteral("udp is not bound!");
        QVERIFY(!log.lines().filter(logged).isEmpty());
    }

    void errorTextMapsFailure() {
        auto screen = std::make_unique<QWidget>(m_window.get());
        KestTaskScope scope(screen.get(), QStringLiteral("Probe"));
        // Fails with a KestError, which would show "Error!" by default. The errorText function
        // given here replaces that text.
        scope.launch([] { return failAfter(1, QStringLiteral("x")); },
                     {.errorText = [](const std::exception &) { return QStringLiteral("Connection_Error!"); }});
        QTRY_COMPARE(openDialogText(), QStringLiteral("Connection_Error!"));
    }

    // The screen closes while its action waits: the result goes nowhere, nothing is shown, and the
    // overlay still closes.
    void screenClosedWhileWaiting() {
        auto screen = std::make_unique<QWidget>(m_window.get());
        auto scope = std::make_unique<KestTaskScope>(screen.get(), QStringLiteral("Probe"));
        Probe probe;
        probe.window = m_window.get();
        // The action gets the plain pointer because the unique_ptr is reset while it waits. It may
        // use the pointer only up to its guarded await.
        KestTaskScope *raw = scope.get();
        scope->launch([raw, &probe] { return applyAction(raw, &probe, 80); }, {.overlay = true});
        QTRY_VERIFY(overlayShown(m_window.get()));
        scope.reset();
        screen.reset();
        // 200 ms is well past the 80 ms delay, so the value has arrived by now and had its chance
        // to be applied.
        QTest::qWait(200);
        QCOMPARE(probe.applied, 0);
        QVERIFY(!openDialog());
        QVERIFY(!overlayShown(m_window.get()));
    }

    void failureAfterScreenClosedShowsNothing() {
        auto screen = std::make_unique<QWidget>(m_window.get());
        auto scope = std::make_unique<KestTaskScope>(screen.get(), QStringLiteral("Probe"));
        // No guard is used here, so the coroutine really throws 50 ms later, when its scope is
        // already gone. The error must then be dropped without a dialog.
        scope->launch([] { return failAfter(50, QStringLiteral("late")); });
        scope.reset();
        QTest::qWait(150);
        QVERIFY(!openDialog());
    }

    void withOverlayClosesOnFailure() {
        const std::function<QCoro::Task<>()> failing = [] { return failAfter(5, QStringLiteral("boom")); };
        // Runs without a task scope, so the error reaches the caller in out.error instead of a
        // dialog. The overlay must be gone both after this failure and after the normal end below.
        const auto out = testsupport::run(kestWithOverlay(failing));
        QCOMPARE(out.error, QStringLiteral("boom"));
        QVERIFY(!overlayShown(m_window.get()));
        const std::function<QCoro::Task<>()> fine = [] { return pause(5); };
        QVERIFY(testsupport::run(kestWithOverlay(fine)).ok());
        QVERIFY(!overlayShown(m_window.get()));
    }

    // ---- The overlay as operations hold it ------------------------------------------------

    // The operation's own dialog is never below its overlay: the overlay stands aside while the
    // dialog is open and comes back, Stop and all, while the work goes on.
    void operationDialogStandsAsideAndComesBack() {
        auto screen = std::make_unique<QWidget>(m_window.get());
        KestTaskScope scope(screen.get(), QStringLiteral("Probe"));
        std::optional<bool> answered;
        bool release = false;
        scope.launch([&](KestProgress p) { return askingOperation(&scope, p, &answered, &release); });
        QTRY_VERIFY(openDialog());
        QVERIFY(!overlayShown(m_window.get()));
        // The overlay is out of the way but the operation still counts as running, which is what
        // keeps unsolicited dialogs waiting.
        QVERIFY(KestProgress::anyRunning());
        pressOk();
        // Compared without a retry, so the answer has to reach the operation during the click
        // itself.
        QCOMPARE(answered, std::optional<bool>(true));
        QTRY_VERIFY(overlayShown(m_window.get()));
        // Looked up only now, because no overlay was in the window while the dialog was open.
        // Message, progress 40 and the Stop button must all have been restored.
        KestLoadingOverlay *o = overlayOf(m_window.get());
        QCOMPARE(o->message(), QStringLiteral("Writing"));
        QCOMPARE(o->progress(), std::optional<int>(40));
        QVERIFY(o->actionButton()->isVisible());
        release = true;
        QTRY_VERIFY(!overlayShown(m_window.get()));
        QVERIFY(!KestProgress::anyRunning());
    }

    // Only the operation that opened the overlay takes its content away: a second one shows its
    // own until it ends, and the anonymous hideLoading() closes neither.
    void onlyTheOwnerClosesIt_data() {
        QTest::addColumn<bool>("firstEndsFirst");
        QTest::newRow("second ends first") << false;
        QTest::newRow("first ends first") << true;
    }
    void onlyTheOwnerClosesIt() {
        QFETCH(bool, firstEndsFirst);
        auto screen = std::make_unique<QWidget>(m_window.get());
        KestTaskScope scope(screen.get(), QStringLiteral("Probe"));
        bool releaseA = false, releaseB = false;
        scope.launch([&](KestProgress p) { return holdingOperation(&scope, p, QStringLiteral("Searching"), &releaseA); });
        QTRY_COMPARE(overlayMessage(m_window.get()), QStringLiteral("Searching"));
        KestDlgUtils::hideLoading();
        QCOMPARE(overlayMessage(m_window.get()), QStringLiteral("Searching"));
        scope.launch([&](KestProgress p) { return holdingOperation(&scope, p, QStringLiteral("Reading"), &releaseB); });
        QTRY_COMPARE(overlayMessage(m_window.get()), QStringLiteral("Reading"));
        // Two operations are running but share one overlay widget, which shows the content of the
        // later one.
        QCOMPARE(m_window->findChildren<KestLoadingOverlay *>().size(), 1);
        (firstEndsFirst ? releaseA : releaseB) = true;
        QTest::qWait(50);
        // If the first operation ends, "Reading" stays, since its owner still runs. If the second
        // ends, the overlay falls back to "Searching" from the first.
        QCOMPARE(overlayMessage(m_window.get()), firstEndsFirst ? QStringLiteral("Reading") : QStringLiteral("Searching"));
        (firstEndsFirst ? releaseB : releaseA) = true;
        QTRY_VERIFY(!overlayShown(m_window.get()));
    }

    // What nobody asked for just now waits: while an operation runs (its overlay and Stop stay up)
    // or while another dialog is open; then it is shown.
    void unsolicitedDialogWaits_data() {
        QTest::addColumn<bool>("duringOperation");
        QTest::newRow("operation running") << true;
        QTest::newRow("dialog open") << false;
    }
    void unsolicitedDialogWaits() {
        QFETCH(bool, duringOperation);
        auto screen = std::make_unique<QWidget>(m_window.get());
        KestTaskScope scope(screen.get(), QStringLiteral("Probe"));
        bool release = false, shown = false;
        if (duringOperation) {
            scope.launch([&](KestProgress p) { return holdingOperation(&scope, p, QStringLiteral("Searching"), &release); });
            QTRY_VERIFY(overlayShown(m_window.get()));
        } else {
            auto asked = KestDlgUtils::alert(nullptr, QStringLiteral("Something happened"));
            QTRY_VERIFY(openDialog());
        }
        auto offer = recordDialogWhenIdle(QStringLiteral("Update available"), &shown);
        // Time enough for the offer to appear wrongly. Both cases then check that what was there
        // before is still in place.
        QTest::qWait(250);
        QVERIFY(!shown);
        if (duringOperation) {
            QVERIFY(!openDialog());
            KestLoadingOverlay *o = overlayOf(m_window.get());
            QVERIFY(o && o->isVisible());
            QCOMPARE(o->message(), QStringLiteral("Searching"));
            QVERIFY(o->actionButton()->isVisible());
            QVERIFY(o->actionButton()->isEnabled());
            release = true;
        } else {
            QCOMPARE(openDialogText(), QStringLiteral("Something happened"));
            pressOk();
        }
        // The same two events free the waiting dialog in both cases: the operation's end or the
        // answer to the open dialog. No further call is needed.
        QTRY_COMPARE(openDialogText(), QStringLiteral("Update available"));
        QVERIFY(!overlayShown(m_window.get()));
        pressOk();
        QTRY_VERIFY(shown);
    }

    void stopRunsOnceAndStaysDisabled() {
        KestProgress progress = KestProgress::begin();
        int stops = 0;
        progress.update(QStringLiteral("Searching"));
        progress.setStop(QStringLiteral("Stop"), [&stops] { ++stops; });
        QPushButton *stop = overlayOf(m_window.get())->actionButton();
        stop->click();
        QCOMPARE(stops, 1);
        // The overlay is looked up again after each step, so the check holds whether an update
        // keeps the widget or replaces it.
        QVERIFY(!overlayOf(m_window.get())->actionButton()->isEnabled());
        // The found count goes on; the button stays pressed.
        progress.update(QStringLiteral("Found 3"));
        QCOMPARE(overlayMessage(m_window.get()), QStringLiteral("Found 3"));
        QVERIFY(!overlayOf(m_window.get())->actionButton()->isEnabled());
        // A click on a disabled button does nothing in Qt, so the count stays at 1.
        overlayOf(m_window.get())->actionButton()->click();
        QCOMPARE(stops, 1);
        progress.close();
        QVERIFY(!overlayShown(m_window.get()));
    }

    // A lost connection ends everything: every operation's overlay goes, and what they show later
    // comes up no more.
    void closeAllEndsEveryOverlay() {
        KestProgress a = KestProgress::begin(), b = KestProgress::begin();
        a.update(QStringLiteral("Searching"));
        b.update(QStringLiteral("Reading"));
        QVERIFY(overlayShown(m_window.get()));
        KestDlgUtils::closeAll();
        QVERIFY(!overlayShown(m_window.get()));
        QVERIFY(!a.isRunning() && !b.isRunning());
        // The handle outlives closeAll(), and a late update through it must not bring the overlay
        // back.
        a.update(QStringLiteral("Found 2"));
        QVERIFY(!overlayShown(m_window.get()));
        QVERIFY(KestDlgUtils::isIdle());
    }

    // An operation whose screen is gone neither shows nor keeps others waiting, even while its
    // coroutine is still suspended.
    void goneScreenHoldsNothing() {
        auto screen = std::make_unique<QWidget>(m_window.get());
        auto scope = std::make_unique<KestTaskScope>(screen.get(), QStringLiteral("Probe"));
        bool release = false;
        KestTaskScope *raw = scope.get();
        scope->launch([raw, &release](KestProgress p) { return holdingOperation(raw, p, QStringLiteral("Searching"), &release); });
        QTRY_VERIFY(overlayShown(m_window.get()));
        QVERIFY(!KestDlgUtils::isIdle());
        scope.reset();
        // Checked right after the reset, before any event is handled, so the operation must stop
        // counting at once. The overlay widget itself may take until the next events to go.
        QVERIFY(KestDlgUtils::isIdle());
        QTRY_VERIFY(!overlayShown(m_window.get()));
        // The polling coroutine may still be reading this local. Setting it and waiting 30 ms,
        // several polls of 5 ms, lets the loop end before the variable goes out of scope.
        release = true;
        QTest::qWait(30);
    }

    // ---- Tidying up, attempts -----------------------------------------------------------------

    void scopeExitTidiesUnlessDone_data() {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("tidied");
        QTest::newRow("done") << "done" << 0;
        QTest::newRow("failure") << "failure" << 1;
        QTest::newRow("screen gone") << "screen gone" << 1;
    }
    void scopeExitTidiesUnlessDone() {
        QFETCH(QString, ending);
        QFETCH(int, tidied);
        auto screen = std::make_unique<QWidget>(m_window.get());
        auto scope = std::make_unique<KestTaskScope>(screen.get(), QStringLiteral("Probe"));
        int count = 0;
        KestTaskScope *raw = scope.get();
        // With showError off, the "failure" row leaves no dialog behind and the test looks at the
        // tidy-up count alone.
        scope->launch([raw, ending, &count] { return tidyingAction(raw, ending, &count); }, {.showError = false});
        // The action is inside its 30 ms pause at this point, so the scope goes away in the middle
        // of an await.
        if (ending == QLatin1String("screen gone")) scope.reset();
        QTest::qWait(120);
        QCOMPARE(count, tidied);
    }

    // A failed await inside an action is logged and gives none; the action goes on. When the
    // screen is gone meanwhile, the action ends there.
    void attemptLogsAndGivesNone_data() {
        QTest::addColumn<bool>("fail");
        QTest::addColumn<bool>("screenGone");
        QTest::addColumn<int>("applied");
        QTest::newRow("answer") << false << false << 7;
        QTest::newRow("failure") << true << false << -1;
        QTest::newRow("screen gone") << false << true << 0;
    }
    void attemptLogsAndGivesNone() {
        QFETCH(bool, fail);
        QFETCH(bool, screenGone);
        QFETCH(int, applied);
        auto screen = std::make_unique<QWidget>(m_window.get());
        auto scope = std::make_unique<KestTaskScope>(screen.get(), QStringLiteral("Probe"));
        Probe probe;
        testsupport::LogCapture log;
        KestTaskScope *raw = scope.get();
        scope->launch([raw, &probe, fail] { return attemptAction(raw, &probe, fail, 30); });
        if (screenGone) scope.reset();
        QTest::qWait(120);
        QCOMPARE(probe.applied, applied);
        // The log line joins the label given to attempt() and the error's text. There must be
        // exactly one on failure and none in the other two rows.
        QCOMPARE(log.lines().filter(QStringLiteral("Reading: no answer")).size(), fail ? 1 : 0);
        QVERIFY(!openDialog());
    }

    // ---- The wheel ------------------------------------------------------------------------------

    // Over a control without the focus the wheel scrolls the page and changes nothing; once the
    // user clicked or tabbed into it, the wheel changes it.
    void wheelChangesOnlyFocusedControl_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("drop-down") << "combo";
        QTest::newRow("slider") << "slider";
        QTest::newRow("spin box") << "spin";
    }
    void wheelChangesOnlyFocusedControl() {
        QFETCH(QString, kind);
        KestWheelGuard::install(*qApp);
        QScrollArea area;
        area.resize(320, 240);
        auto *body = new QWidget;
        auto *col = new QVBoxLayout(body);
        col->addSpacing(60);
        QWidget *control = nullptr;
        if (kind == QLatin1String("combo")) {
            auto *c = new QComboBox;
            for (int i = 0; i < 10; ++i) c->addItem(QString::number(i));
            // Each control starts away from both ends of its range, so a wheel step in either
            // direction would change its value.
            c->setCurrentIndex(5);
            control = c;
        } else if (kind == QLatin1String("slider")) {
            auto *s = new QSlider(Qt::Horizontal);
            s->setRange(0, 100);
            s->setValue(50);
            control = s;
        } else {
            auto *b = new QSpinBox;
            b->setRange(0, 100);
            b->setValue(50);
            control = b;
        }
        auto *other = new QPushButton(QStringLiteral("elsewhere"));
        col->addWidget(control);
        col->addWidget(other);
        // Makes the page far taller than the 240 pixel view. Without it the scroll bar would have
        // no range, and the check that the page scrolled could not pass.
        col->addSpacing(1200);
        area.setWidget(body);
        area.show();
        area.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&area));
        // Focus is put elsewhere on purpose, as the control might otherwise hold it from the
        // moment the window is activated.
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());

        const int before = controlValue(control);
        sendWheel(control, -120);
        QVERIFY(!control->hasFocus());
        QCOMPARE(controlValue(control), before);
        const int scrolled = area.verticalScrollBar()->value();
        QVERIFY2(scrolled > 0, "the page did not scroll");

        control->setFocus();
        QTRY_VERIFY(control->hasFocus());
        sendWheel(control, -120);
        QVERIFY(controlValue(control) != before);
        // The focused control must use up the event. If the wheel also reached the page, the
        // scroll position would have moved on from the value noted before.
        QCOMPARE(area.verticalScrollBar()->value(), scrolled);
    }

    void firstShowRunsOnceAfterShow() {
        QWidget w(m_window.get());
        int runs = 0;
        bool visibleThen = false;
        KestFirstShow::install(&w, [&] {
            ++runs;
            visibleThen = w.isVisible();
        });
        // Installing on a hidden widget must not run the action, even after the event loop has had
        // time to do so.
        QTest::qWait(20);
        QCOMPARE(runs, 0);
        w.show();
        QCOMPARE(runs, 0);  // after the frame, not inside the show
        QTRY_COMPARE(runs, 1);
        QVERIFY(visibleThen);
        w.hide();
        w.show();
        QTest::qWait(20);
        QCOMPARE(runs, 1);
    }

    // The same once-only rule through the virtual hook: the screen overrides firstShown() and
    // installs nothing itself.
    void screenFirstShownOnce() {
        struct Screen : KestScreen {
            int shown = 0;
            Screen(QWidget *p) : KestScreen(QStringLiteral("S"), QStringLiteral("Title"), 4, p) {}
            void firstShown() override { ++shown; }
        };
        Screen s(m_window.get());
        s.show();
        QTRY_COMPARE(s.shown, 1);
        s.hide();
        s.show();
        QTest::qWait(20);
        QCOMPARE(s.shown, 1);
    }

    // A drag of many moves runs only the last one, once, about 50 ms after the moves stop; the
    // pending action outlives its owner.
    void debounceRunsLastCallOnce() {
        QList<int> ran;
        QElapsedTimer sinceLast;
        qint64 firedAfter = -1;
        auto debounce = std::make_unique<KestDebounce>(50);
        for (int i = 0; i <= 10; ++i) {
            // The index is captured by value, so the list shows which of the eleven calls ran.
            // Calls come about 10 ms apart, within the 50 ms delay, so each one replaces the
            // action before it.
            debounce->call([&ran, &sinceLast, &firedAfter, i] {
                ran << i;
                firedAfter = sinceLast.elapsed();
            });
            // Restarted after each call, so the time read when the action fires counts from the
            // last call and not from the first.
            sinceLast.restart();
            QTest::qWait(10);
        }
        QVERIFY(ran.isEmpty());
        debounce.reset();  // the owner goes away; the last value is still sent
        QTRY_COMPARE(ran, QList<int>{10});
        QVERIFY2(firedAfter >= 48 && firedAfter < 150, qPrintable(QString::number(firedAfter)));
        // Longer than one full delay, so a second firing would show up in the list.
        QTest::qWait(80);
        QCOMPARE(ran, QList<int>{10});
    }

    void debounceCancel() {
        KestDebounce d(20);
        bool ran = false;
        d.call([&ran] { ran = true; });
        QVERIFY(d.isPending());
        d.cancel();
        QVERIFY(!d.isPending());
        // Three times the 20 ms delay, so an action that survived the cancel would have run by
        // now.
        QTest::qWait(60);
        QVERIFY(!ran);
    }

    void fileChooserAnsweredBySeam() {
        KestFileDialog::setNextFileName(QStringLiteral("/tmp/a.bin"));
        const auto chosen = testsupport::run(KestFileDialog::getOpenFileName(nullptr, QStringLiteral("Open")));
        QCOMPARE(*chosen.value, QStringLiteral("/tmp/a.bin"));
        // One call uses up the prepared answer, so a name cannot leak into the next chooser. An
        // empty name is an answer too and stands for Cancel.
        QVERIFY(!KestFileDialog::hasNextFileName());
        KestFileDialog::setNextFileName(QString());  // Cancel
        QCOMPARE(*testsupport::run(KestFileDialog::getSaveFileName(nullptr, QStringLiteral("Save"))).value, QString());
    }

    // Without an answer the real chooser opens without a nested event loop: the caller goes on
    // and gets the file once the chooser is accepted.
    void fileChooserOpensWithoutNestedLoop() {
        QString chosen = QStringLiteral("unset");
        auto task = recordOpen(&chosen);
        QTRY_VERIFY(KestFileDialog::current() && KestFileDialog::current()->isVisible());
        // The coroutine has started and is waiting, yet control is back in the test while the
        // chooser is open. Cancelling then gives an empty string, which differs from "unset".
        QCOMPARE(chosen, QStringLiteral("unset"));
        auto *dlg = qobject_cast<QFileDialog *>(KestFileDialog::current());
        QVERIFY(dlg);
        dlg->reject();
        QTRY_COMPARE(chosen, QString());
    }
};

QTEST_MAIN(TestScreenSupport)
#include "test_screen_support.moc"
