// The window, the navigation stack, the route table and the app-wide state.
#include "app_routes.h"
#include "core/site_db.h"
#include "global.h"
#include "kest/kest.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest/kest_i18n.h"
#include "kest/kest_udp_dali.h"
#include "kest_widgets/kest_app_bar.h"
#include "kest_widgets/kest_navigator.h"
#include "my_app.h"
#include "screens/main_screen.h"
#include "store/my_store_notifier.h"
#include "support/test_support.h"
#include "zel_build_settings.h"

#include <QDialog>
#include <QLabel>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QToolButton>
#include <QtTest>
#include <memory>

namespace {

// Pushes a screen and records when the push completes (the screen was popped).
QCoro::Task<> pushAndRecord(KestNavigator *nav, QWidget *screen, QStringList *log, QString name) {
    // The call suspends here until the screen leaves the stack. nav and log are raw pointers used
    // after the resume, so both must outlive the task; name is a copy held in the coroutine, so a
    // temporary string is fine.
    co_await nav->push(screen);
    log->append(name);
}

// Same idea for a named route, but a KestError thrown by pushNamed is caught and logged. A test
// can then tell "popped /x" from "error ..." by comparing strings.
QCoro::Task<> pushNamedAndRecord(KestNavigator *nav, QString route, QStringList *log) {
    try {
        co_await nav->pushNamed(route);
        log->append(QStringLiteral("popped ") + route);
    } catch (const KestError &e) {
        log->append(QStringLiteral("error ") + e.message());
    }
}

// The label has no parent, so ownership passes with the push or setHome call. The object name is
// what the stack tests compare, because the screens share one class.
QWidget *screenNamed(const QString &name) {
    auto *w = new QLabel(name);
    w->setObjectName(name);
    return w;
}

} // namespace

// Tests build their own MyApp or KestNavigator, but the global:: objects, KestDlgUtils and the
// settings are shared by the whole process. A test that changes those has to put them back, or a
// later one starts from a different state. Slots run in the order they are declared.
class TestShell : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // This has to succeed before anything else runs: mainScreenFirstShow writes a setting and
        // deletes the file at SiteDb::defaultPath(), which must not belong to a real profile. When
        // initTestCase fails, Qt Test skips the tests.
        QVERIFY(testsupport::isolatePreferences());
        // A default-constructed QSettings picks its storage from the organization name, so the
        // name is set before the first one is made.
        QCoreApplication::setOrganizationName(QStringLiteral("zel2dali-test"));
    }

    void windowTitleAndSizes() {
        MyApp app;
        app.show();
        // Size and position are settled with the window system, so they are read after the window
        // has been exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QCOMPARE(app.windowTitle(), QStringLiteral("ZEL-2-DALI"));
        QCOMPARE(app.minimumSize(), QSize(700, 600));
        // QWIDGETSIZE_MAX is Qt's value for "no maximum", so this checks that no upper limit was
        // set.
        QCOMPARE(app.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        QCOMPARE(app.size(), QSize(1024, 800));
        QCOMPARE(app.pos(), QPoint(0, 0));
        // Never smaller than the minimum, larger is allowed.
        app.resize(500, 400);
        // Qt raises each dimension to the minimum on its own: 500 becomes 700 and 400 becomes 600.
        QCOMPARE(app.size(), QSize(700, 600));
        app.resize(1600, 1000);
        QCOMPARE(app.size(), QSize(1600, 1000));
    }

    // The window icon offers its files' sizes and gives each size asked for from the nearest file
    // at least as large (the picture itself: an opaque pixel at its centre).
    void windowIconSizes_data() {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("given");
        QTest::newRow("a file's size") << 48 << 48;
        QTest::newRow("between two files") << 40 << 40;
        QTest::newRow("below the smallest") << 12 << 12;
        // A QIcon shrinks its pictures but does not enlarge them, so asking for 256 gives the
        // largest file, 128. The row for 40 is the opposite case: the 48 file scaled down.
        QTest::newRow("above the largest") << 256 << 128;
    }
    void windowIconSizes() {
        QFETCH(int, asked);
        QFETCH(int, given);
        const QIcon icon = MyApp::windowIcon();
        // The list is compared with its order, so the sizes must also be registered from small to
        // large.
        QCOMPARE(icon.availableSizes(),
                 (QList<QSize>{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}}));
        QCOMPARE(icon.actualSize(QSize(asked, asked)), QSize(given, given));
        const QImage image = icon.pixmap(QSize(asked, asked)).toImage();
        QCOMPARE(image.size(), QSize(given, given));
        // For 48 this reads pixel (24, 24). Alpha 255 is fully opaque, so an empty or transparent
        // picture of the right size still fails.
        QCOMPARE(qAlpha(image.pixel(given / 2, given / 2)), 255);
    }

    void startsWithMainScreenAndDebugOff() {
        MyApp app;
        app.show();
        KestNavigator *nav = app.navigator();
        QCOMPARE(nav->depth(), 1);
        QCOMPARE(nav->currentScreen()->metaObject()->className(), "MainScreen");
        // The store lives as long as the process, so this also depends on earlier tests having
        // left the flag off.
        QCOMPARE(global::myStore().isDebugMode(), false);
        QVERIFY(!global::currentGw().has_value());
        // The home screen offers no back button.
        auto *bar = nav->currentScreen()->findChild<KestAppBar *>();
        QVERIFY(bar);
        // A widget under a hidden parent reports itself invisible as well, so this check means
        // something only because the app was shown above.
        QVERIFY(!bar->backButton()->isVisible());
    }

    void mainScreenFirstShow() {
        // Cleared first, because an app built by an earlier test may have set it. The wait below
        // then proves that this start sets the translator.
        KestDlgUtils::translator = nullptr;
        DaliGwInfo stored;
        stored.uuid = QStringLiteral("6f1c2a3e-0000-1000-8000-000000000001");
        stored.ip = QStringLiteral("192.168.1.50");
        stored.name = QStringLiteral("Lobby");
        // A profile of an earlier version: the first site database reads its list in.
        QSettings().setValue(QStringLiteral("@DaliGws"), QStringList{QString::fromStdString(stored.toJson())});
        // The shared database is dropped before its files are deleted, so the next use opens a new
        // one and takes in the stored list. The -wal and -shm files are SQLite's companions of the
        // main file and have to go with it.
        SiteDb::resetShared();
        for (const char *suffix : {"", "-wal", "-shm"}) QFile::remove(SiteDb::defaultPath() + QLatin1String(suffix));
        MyApp app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        // The overlay's context, the link bound, every table loaded, dialogs translated from then on.
        QCOMPARE(KestDlgUtils::appContext.data(), app.navigator()->screenAt(0));
        // Checked at once, unlike the translator and the gateway list, which are filled in later
        // and so are waited for with QTRY_COMPARE.
        QVERIFY(global::udp().isInited);
        QTRY_COMPARE(KestDlgUtils::translator.data(), &global::i18n());
        QStringList loaded = global::i18n().tables().keys();
        loaded.sort();
        QCOMPARE(loaded, (QStringList{"chs", "cht", "en"}));
        QCOMPARE(global::i18n().t(QStringLiteral("OK")).isEmpty(), false);
        // The stored gateways, then the hotkey.
        auto *main = qobject_cast<MainScreen *>(app.navigator()->screenAt(0));
        QVERIFY(main);
        // The wait on the size comes first; reading at(0) from a list that is still empty would
        // abort the program.
        QTRY_COMPARE(main->gwList().size(), 1);
        QCOMPARE(main->gwList().at(0), stored);
        // Removes the old-style list again so that it does not outlast this test in the shared
        // settings.
        QSettings().remove(QStringLiteral("@DaliGws"));

        // The debug hotkey flips the flag and notifies every time.
        QSignalSpy spy(&global::myStore(), &MyStoreNotifier::changed);
        // The starting value is read rather than assumed, because the order of the two notices
        // further down depends on it.
        const bool before = global::myStore().isDebugMode();
        // Turns the configured letter into a Qt key code by its distance from 'A': a 'D' would
        // give Key_A + 3, which is Key_D. The letter must be an upper-case one from A to Z.
        const auto key = Qt::Key(Qt::Key_A + (zel::build::debugHotkeyLetter - 'A'));
        const auto mods = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier;
        QTest::keyClick(&app, key, mods);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(global::myStore().isDebugMode(), !before);
        QTest::keyClick(&app, key, mods);
        QCOMPARE(global::myStore().isDebugMode(), before);
        // The letter alone does nothing.
        QTest::keyClick(&app, key);
        // Still two signals, one for each full hotkey press above; the bare letter added none.
        QCOMPARE(spy.count(), 2);
        // Each toggle says so in a dialog, the second once the first is closed; both are closed
        // here so that no notice is left waiting when the test ends.
        const auto shownDialog = [] {
            // The search is repeated on each call because the dialog changes: once the first is
            // closed, the same lambda finds the second.
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible()) return d;
            // The cast gives both return statements the type QDialog *, which the deduced return
            // type of the lambda requires.
            return static_cast<QDialog *>(nullptr);
        };
        const QString enabled = QStringLiteral("DebugMode is enabled!"), disabled = QStringLiteral("DebugMode is disabled!");
        // With the flag off at the start, the first press enables and the second disables, so the
        // notices come in that order; with the flag on it is the reverse.
        for (const QString &text : before ? QStringList{disabled, enabled} : QStringList{enabled, disabled}) {
            QTRY_VERIFY(shownDialog());
            QStringList texts;
            for (const QLabel *label : shownDialog()->findChildren<QLabel *>()) texts << label->text();
            QVERIFY2(texts.contains(text), qPrintable(texts.join(QLatin1Char('|'))));
            // Rejecting hides this dialog, so the next round's wait can be satisfied only by the
            // one that follows it.
            shownDialog()->reject();
        }
        QTRY_VERIFY(KestDlgUtils::isIdle());
    }

    void routeTableInOrder() {
        QStringList names;
        for (const auto &r : appRoutes()) names << r.first;
        const QStringList expected = {
            "/searchGwScreen", "/daliGwScreen",  "/daliCmdScreen",      "/controlGearSettingScreen",
            "/deviceListScreen", "/groupMatrixScreen", "/dmxPatchScreen", "/zelPatchScreen",   "/zelCmdScreen",
            "/exportImportScreen", "/sceneSimpleScreen", "/sceneConfigScreen"};
        QCOMPARE(names, expected);
        // The constant and the table entry are separate strings; a change to one of them alone is
        // caught here.
        QCOMPARE(kControlGearSettingScreenRoute, QStringLiteral("/controlGearSettingScreen"));
    }

    void namedRouteOpensItsScreen_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("screenClass");
        QTest::newRow("search") << "/searchGwScreen" << "SearchGwScreen";
        QTest::newRow("menu") << "/daliGwScreen" << "DaliGwScreen";
        QTest::newRow("command") << "/daliCmdScreen" << "DaliCmdScreen";
        // The class name does not follow from the route here: this route opens
        // ControlGearSettingTestScreen.
        QTest::newRow("setting") << "/controlGearSettingScreen" << "ControlGearSettingTestScreen";
        QTest::newRow("devices") << "/deviceListScreen" << "DeviceListScreen";
        QTest::newRow("groups") << "/groupMatrixScreen" << "GroupMatrixScreen";
        QTest::newRow("dmx") << "/dmxPatchScreen" << "DmxPatchScreen";
        QTest::newRow("zel patch") << "/zelPatchScreen" << "ZelPatchScreen";
        QTest::newRow("zel command") << "/zelCmdScreen" << "ZelCmdScreen";
        QTest::newRow("backup") << "/exportImportScreen" << "ExportImportScreen";
        QTest::newRow("simple scene") << "/sceneSimpleScreen" << "SceneSimpleScreen";
        QTest::newRow("scene config") << "/sceneConfigScreen" << "SceneConfigScreen";
    }
    void namedRouteOpensItsScreen() {
        QFETCH(QString, route);
        QFETCH(QString, screenClass);
        MyApp app;
        app.show();
        QStringList log;
        // The coroutine runs straight away up to its wait inside pushNamed, so the depth is
        // already 2 on the next line, with no event loop turn between them.
        auto task = pushNamedAndRecord(app.navigator(), route, &log);
        QCOMPARE(app.navigator()->depth(), 2);
        QCOMPARE(QString::fromLatin1(app.navigator()->currentScreen()->metaObject()->className()), screenClass);
        QVERIFY(app.navigator()->currentScreen()->isVisible());
        // Its back button leaves it and resumes the caller.
        auto *bar = app.navigator()->currentScreen()->findChild<KestAppBar *>();
        QVERIFY(bar);
        // The click needs a visible button, so the event loop gets time to show it first.
        QTRY_VERIFY(bar->backButton()->isVisible());
        QTest::mouseClick(bar->backButton(), Qt::LeftButton);
        // The log is complete right after the click: the caller is resumed from within the pop,
        // not in a later event.
        QCOMPARE(log, QStringList{QStringLiteral("popped ") + route});
        QCOMPARE(app.navigator()->depth(), 1);
    }

    void unknownRouteRaises() {
        KestNavigator nav;
        nav.setHome(screenNamed("home"));
        nav.setRoutes(appRoutes());
        QStringList log;
        auto task = pushNamedAndRecord(&nav, QStringLiteral("/noSuchScreen"), &log);
        // The exception carries the route's name, and the depth stays 1 because nothing was pushed
        // before the throw.
        QCOMPARE(log, QStringList{QStringLiteral("error Unknown route /noSuchScreen")});
        QCOMPARE(nav.depth(), 1);
    }

    void pushCompletesWhenPopped() {
        KestNavigator nav;
        nav.setHome(screenNamed("home"));
        nav.show();
        QStringList log;
        // QPointer turns null when the widget is destroyed, which is how the release is observed
        // below. A plain pointer would dangle at that moment.
        QPointer<QWidget> a = screenNamed("a");
        auto task = pushAndRecord(&nav, a, &log, "a");
        QCOMPARE(nav.currentScreen(), a.data());
        QVERIFY(a->isVisible());
        QVERIFY(log.isEmpty());
        nav.pop();
        // The caller has resumed by the time pop returns, while the screen itself may be released
        // later; hence a plain comparison here and a wait below.
        QCOMPARE(log, QStringList{"a"});
        QCOMPARE(nav.currentScreen()->objectName(), QStringLiteral("home"));
        // The popped screen is released.
        QTRY_VERIFY(a.isNull());
        // Popping the home screen does nothing.
        nav.pop();
        QCOMPARE(nav.depth(), 1);
    }

    void popToFirstResumesEveryCallerTopFirst() {
        KestNavigator nav;
        nav.setHome(screenNamed("home"));
        nav.show();
        QStringList log;
        auto t1 = pushAndRecord(&nav, screenNamed("one"), &log, "one");
        auto t2 = pushAndRecord(&nav, screenNamed("two"), &log, "two");
        auto t3 = pushAndRecord(&nav, screenNamed("three"), &log, "three");
        QCOMPARE(nav.depth(), 4);
        QCOMPARE(nav.currentScreen()->objectName(), QStringLiteral("three"));
        nav.pop();
        QCOMPARE(log, QStringList{"three"});
        QCOMPARE(nav.currentScreen()->objectName(), QStringLiteral("two"));
        nav.popToFirst();
        // One popToFirst call takes off "two" and then "one", resuming their callers in that order
        // after the "three" logged by the earlier pop.
        QCOMPARE(log, (QStringList{"three", "two", "one"}));
        QCOMPARE(nav.depth(), 1);
        QCOMPARE(nav.currentScreen()->objectName(), QStringLiteral("home"));
    }

    void callerMayPushAgainWhenResumed() {
        KestNavigator nav;
        nav.setHome(screenNamed("home"));
        QStringList log;
        // chain is suspended on its first screen. The pop below resumes it, and it pushes "second"
        // before pop returns, so the navigator must cope with a push during its own pop.
        auto t = chain(&nav, &log);
        nav.pop();
        // The caller pushed its next screen right from the resumed coroutine.
        QCOMPARE(nav.depth(), 2);
        QCOMPARE(nav.currentScreen()->objectName(), QStringLiteral("second"));
        nav.pop();
        QCOMPARE(log, (QStringList{"first closed", "second closed"}));
    }

    void screenDeletedElsewhereLeavesTheStack() {
        KestNavigator nav;
        nav.setHome(screenNamed("home"));
        QStringList log;
        QWidget *a = screenNamed("a");
        auto task = pushAndRecord(&nav, a, &log, "a");
        // Deleting the widget directly bypasses pop. The navigator has to notice it, drop the
        // entry and resume the caller, or the task would wait for ever.
        delete a;
        QCOMPARE(log, QStringList{"a"});
        QCOMPARE(nav.depth(), 1);
        QCOMPARE(nav.currentScreen()->objectName(), QStringLiteral("home"));
    }

    void debugModeSetterAlwaysNotifies() {
        MyStoreNotifier store;
        QSignalSpy spy(&store, &MyStoreNotifier::changed);
        QCOMPARE(store.isDebugMode(), false);
        store.setIsDebugMode(false);
        QCOMPARE(spy.count(), 1);
        store.setIsDebugMode(true);
        QCOMPARE(store.isDebugMode(), true);
        store.setIsDebugMode(true);
        // Three setter calls give three signals, although two of them set the value the flag
        // already had. Listeners must not take a signal as proof of a change.
        QCOMPARE(spy.count(), 3);
        QCOMPARE(store.isDebugMode(), true);
    }

    void appWideObjectsAreSingletons() {
        QCOMPARE(&global::i18n(), &global::i18n());
        QCOMPARE(&global::myStore(), &global::myStore());
        QCOMPARE(&global::udp(), &global::udp());
        DaliGwInfo gw;
        gw.ip = QStringLiteral("127.0.0.2");
        // currentGw returns a reference to the stored optional, so assigning to the call's result
        // changes the app-wide value.
        global::currentGw() = gw;
        QCOMPARE(global::currentGw()->ip, QStringLiteral("127.0.0.2"));
        // Clears the shared value again so that this gateway does not outlast the test.
        global::currentGw().reset();
    }

private:
    // Being private and not a slot, this helper is not run as a test. Both pointers are used again
    // after each resume and must stay valid until the second screen closes.
    static QCoro::Task<> chain(KestNavigator *nav, QStringList *log) {
        co_await nav->push(screenNamed("first"));
        log->append("first closed");
        co_await nav->push(screenNamed("second"));
        log->append("second closed");
    }
};

// QTEST_MAIN creates a QApplication here, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestShell)
#include "test_shell.moc"
