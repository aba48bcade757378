// A search from the device list that the user stops, against the emulated gateway.
#include "api/update_checker.h"
#include "device_list_support.h"
#include "kest_widgets/kest_loading_overlay.h"
#include "screens/main_screen.h"
#include "sim/dali_gear.h"

#include <QPushButton>
#include <QtTest>

using namespace screentest;
using Screen = DeviceListScreen;

class TestDeviceListStop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        initProgram();
        QVERIFY(useTemporaryHome(m_home));
    }

    // The hourly update offer arriving during a search waits until the search and its result
    // dialog are over; meanwhile the overlay and its Stop button stay up.
    void updateOfferWaitsForSearch() {
        Rig rig(unaddressed({0x123456, 0x654321, 0x0A0B0C}), {}, kSearchToolScale);
        rig.gw->setTimeScale(kSearchSimScale);
        auto *s = rig.open(new Screen);
        QVERIFY(startSearch(s, false));
        QTRY_VERIFY_WITH_TIMEOUT(rig.app->findChild<KestLoadingOverlay *>(), 5000);
        auto *main = qobject_cast<MainScreen *>(rig.nav()->screenAt(0));
        main->offerUpdate(AppcastItem{QStringLiteral("99.0"), {}, QUrl(QStringLiteral("https://example.invalid/zel2dali-99.0.msi"))});
        QTest::qWait(300);
        QVERIFY(!Rig::openDialog());
        auto *overlay = rig.app->findChild<KestLoadingOverlay *>();
        QVERIFY(overlay && overlay->isVisible());
        QVERIFY(overlay->actionButton()->isVisible());
        QVERIFY(overlay->actionButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(Rig::dialogText().startsWith(foundText(3) + QStringLiteral(" - ")), 20000);
        QCOMPARE(s->state().controlGears.size(), 3);
        // The search's own result first; the offer only after it is closed.
        QTest::qWait(200);
        QVERIFY(Rig::dialogText().startsWith(foundText(3)));
        Rig::answer(true);
        QTRY_COMPARE(Rig::dialogText(), global::t(QStringLiteral("Update_Available")) + QStringLiteral("99.0"));
        QVERIFY(!rig.overlayShown());
        Rig::answer(false);
    }

    // Stopped after two of five: two addressed gear, a table of two, nobody left initialising;
    // an expansion search then finds the other three.
    void stoppedSearchKeepsAddressedGear() {
        Rig rig(unaddressed({0x123456, 0x654321, 0x0A0B0C, 0xF00001, 0x333333}), {}, kSearchToolScale);
        rig.gw->setTimeScale(kSearchSimScale);
        auto *s = rig.open(new Screen);
        QVERIFY(startSearch(s, false));
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(s), 2, 15000);
        auto *overlay = rig.app->findChild<KestLoadingOverlay *>();
        QVERIFY(overlay);
        QVERIFY(overlay->actionButton()->isVisible());
        QCOMPARE(overlay->actionButton()->text(), global::t(QStringLiteral("Stop")));
        overlay->actionButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(Rig::dialogText().contains(global::t(QStringLiteral("Search_stopped!"))), 10000);
        QVERIFY(Rig::dialogText().contains(foundText(2)));
        const QList<ControlGear> two = s->state().controlGears;
        QCOMPARE(two.size(), 2);
        QCOMPARE(storedTable(rig, 0), two);
        QCOMPARE(checkBus(rig, two), QString());
        int addressed = 0;
        for (const auto &g : rig.gw->dali().line(0).allGear()) addressed += g.shortAddress >= 0 ? 1 : 0;
        QCOMPARE(addressed, 2);
        // The last bus step was TERMINATE: nothing is left listening for search frames.
        Rig::answer(true);

        QVERIFY(startSearch(s, true));
        QTRY_VERIFY_WITH_TIMEOUT(Rig::dialogText().startsWith(foundText(3) + QStringLiteral(" - ")), 20000);
        QVERIFY(!Rig::dialogText().contains(global::t(QStringLiteral("Search_stopped!"))));
        QCOMPARE(s->state().controlGears.size(), 5);
        QCOMPARE(s->state().controlGears.mid(0, 2), two);
        QCOMPARE(storedTable(rig, 0), s->state().controlGears);
        QCOMPARE(checkBus(rig, s->state().controlGears), QString());
    }

    // Closing the window (or Ctrl+Q) during a search asks first; Quit stops the search the safe
    // way (TERMINATE, the list of the gear addressed stored), then the window closes.
    void quitDuringSearchEndsItSafely_data() {
        QTest::addColumn<bool>("shortcut");
        QTest::newRow("close button") << false;
        QTest::newRow("Ctrl+Q") << true;
    }
    void quitDuringSearchEndsItSafely() {
        QFETCH(bool, shortcut);
        Rig rig(unaddressed({0x123456, 0x654321, 0x0A0B0C, 0xF00001, 0x333333}), {}, kSearchToolScale);
        rig.gw->setTimeScale(kSearchSimScale);
        auto *s = rig.open(new Screen);
        QVERIFY(startSearch(s, false));
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(s), 1, 15000);
        if (shortcut) {
            rig.app->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(rig.app.get()));
            // As a real key press: to the focus, which the overlay holds while it is up.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : rig.app.get(), Qt::Key_Q,
                            Qt::ControlModifier);
        } else {
            rig.app->close();
        }
        QTRY_COMPARE(Rig::dialogText(), global::t(QStringLiteral("Quit_while_working")));
        QVERIFY(rig.app->isVisible());
        Rig::answer(true);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.app->isVisible(), 15000);
        const QList<ControlGear> found = s->state().controlGears;
        QVERIFY(!found.isEmpty() && found.size() < 5);
        QCOMPARE(storedTable(rig, 0), found);
        QCOMPARE(checkBus(rig, found), QString());
        int addressed = 0;
        for (const auto &g : rig.gw->dali().line(0).allGear()) addressed += g.shortAddress >= 0 ? 1 : 0;
        QCOMPARE(addressed, found.size());
    }

    // Answering No leaves the search running and the window open.
    void quitRefusedLeavesSearchRunning() {
        Rig rig(unaddressed({0x123456, 0x654321}), {}, kSearchToolScale);
        rig.gw->setTimeScale(kSearchSimScale);
        auto *s = rig.open(new Screen);
        QVERIFY(startSearch(s, false));
        QTRY_VERIFY_WITH_TIMEOUT(rig.overlayShown(), 5000);
        rig.app->close();
        QTRY_COMPARE(Rig::dialogText(), global::t(QStringLiteral("Quit_while_working")));
        Rig::answer(false);
        QTRY_VERIFY_WITH_TIMEOUT(Rig::dialogText().startsWith(foundText(2) + QStringLiteral(" - ")), 20000);
        QVERIFY(!Rig::dialogText().contains(global::t(QStringLiteral("Search_stopped!"))));
        QVERIFY(rig.app->isVisible());
        Rig::answer(true);
        // Without work under way the window closes at once.
        QVERIFY(rig.waitIdle());
        rig.app->close();
        QTRY_VERIFY(!rig.app->isVisible());
        QVERIFY(!Rig::openDialog());
    }

private:
    QTemporaryDir m_home;
};

QTEST_MAIN(TestDeviceListStop)
#include "test_device_list_stop.moc"
