// What every screen shares: actions bound to the screen's life, the overlay around them, the
// first-show hook, the debounce timer and the file chooser seam.
#include "kest/kest.h"
#include "kest_widgets/kest_debounce.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest_widgets/kest_file_dialog.h"
#include "kest_widgets/kest_first_show.h"
#include "kest_widgets/kest_loading_overlay.h"
#include "kest_widgets/kest_screen.h"
#include "kest_widgets/kest_task_scope.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QtTest>
#include <memory>

namespace {

QDialog *openDialog() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible()) return d;
    return nullptr;
}

QString openDialogText() {
    QDialog *d = openDialog();
    if (!d) return {};
    auto *label = d->findChild<QLabel *>(QStringLiteral("dialogMessage"));
    return label ? label->text() : QString();
}

void closeDialogs() {
    while (QDialog *d = openDialog()) {
        d->reject();
        QCoreApplication::processEvents();
    }
}

bool overlayShown(QWidget *window) { return !window->findChildren<KestLoadingOverlay *>().isEmpty(); }

// A stand-in for a screen's state: what its action writes, and where.
struct Probe {
    int applied = 0;
    bool sawOverlay = false;
    QWidget *window = nullptr;
};

QCoro::Task<> pause(int ms) { co_await Kest::sleep(ms); }

QCoro::Task<int> valueAfter(int ms, int value) {
    co_await Kest::sleep(ms);
    co_return value;
}

QCoro::Task<> failAfter(int ms, QString text) {
    co_await Kest::sleep(ms);
    throw KestError(text);
}

// An action as screens write it: every await guarded, results applied to the screen's state.
QCoro::Task<> applyAction(KestTaskScope *scope, Probe *probe, int ms) {
    probe->sawOverlay = overlayShown(probe->window);
    const int v = co_await scope->guard(valueAfter(ms, 42));
    probe->applied = v;
}

QCoro::Task<> messageAction(KestTaskScope *scope) {
    co_await scope->guard(pause(5));
    throw KestScreenMessage(QStringLiteral("Unable_to_read_data!"));
}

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
        KestDlgUtils::appContext = m_window.get();
    }
    void cleanup() {
        closeDialogs();
        KestDlgUtils::hideLoading();
    }

    void launchAppliesResultBehindOverlay() {
        auto screen = std::make_unique<QWidget>(m_window.get());
        KestTaskScope scope(screen.get(), QStringLiteral("Probe"));
        Probe probe;
        probe.window = m_window.get();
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
        KestTaskScope *raw = scope.get();
        scope->launch([raw, &probe] { return applyAction(raw, &probe, 80); }, {.overlay = true});
        QTRY_VERIFY(overlayShown(m_window.get()));
        scope.reset();
        screen.reset();
        QTest::qWait(200);
        QCOMPARE(probe.applied, 0);
        QVERIFY(!openDialog());
        QVERIFY(!overlayShown(m_window.get()));
    }

    void failureAfterScreenClosedShowsNothing() {
        auto screen = std::make_unique<QWidget>(m_window.get());
        auto scope = std::make_unique<KestTaskScope>(screen.get(), QStringLiteral("Probe"));
        scope->launch([] { return failAfter(50, QStringLiteral("late")); });
        scope.reset();
        QTest::qWait(150);
        QVERIFY(!openDialog());
    }

    void withOverlayClosesOnFailure() {
        const std::function<QCoro::Task<>()> failing = [] { return failAfter(5, QStringLiteral("boom")); };
        const auto out = testsupport::run(kestWithOverlay(failing));
        QCOMPARE(out.error, QStringLiteral("boom"));
        QVERIFY(!overlayShown(m_window.get()));
        const std::function<QCoro::Task<>()> fine = [] { return pause(5); };
        QVERIFY(testsupport::run(kestWithOverlay(fine)).ok());
        QVERIFY(!overlayShown(m_window.get()));
    }

    void firstShowRunsOnceAfterShow() {
        QWidget w(m_window.get());
        int runs = 0;
        bool visibleThen = false;
        KestFirstShow::install(&w, [&] {
            ++runs;
            visibleThen = w.isVisible();
        });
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
            debounce->call([&ran, &sinceLast, &firedAfter, i] {
                ran << i;
                firedAfter = sinceLast.elapsed();
            });
            sinceLast.restart();
            QTest::qWait(10);
        }
        QVERIFY(ran.isEmpty());
        debounce.reset();  // the owner goes away; the last value is still sent
        QTRY_COMPARE(ran, QList<int>{10});
        QVERIFY2(firedAfter >= 48 && firedAfter < 150, qPrintable(QString::number(firedAfter)));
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
        QTest::qWait(60);
        QVERIFY(!ran);
    }

    void fileChooserAnsweredBySeam() {
        KestFileDialog::setNextFileName(QStringLiteral("/tmp/a.bin"));
        const auto chosen = testsupport::run(KestFileDialog::getOpenFileName(nullptr, QStringLiteral("Open")));
        QCOMPARE(*chosen.value, QStringLiteral("/tmp/a.bin"));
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
        QCOMPARE(chosen, QStringLiteral("unset"));
        auto *dlg = qobject_cast<QFileDialog *>(KestFileDialog::current());
        QVERIFY(dlg);
        dlg->reject();
        QTRY_COMPARE(chosen, QString());
    }
};

QTEST_MAIN(TestScreenSupport)
#include "test_screen_support.moc"
