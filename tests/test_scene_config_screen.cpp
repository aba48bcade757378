// The advanced scene screen against the emulated gateway: the device list decides which gear are
// shown and queried, writing stores levels and masks in the gear, a failed store is reported,
// real-time output, the colour temperature button and the column count.
#include "screen_rig.h"
#include "kest_widgets/kest_dropdown_button_form_field.h"
#include "kest_widgets/kest_icon_button.h"
#include <QToolButton>
#include "core/dali_gw_flash_utils.h"
#include "kest_widgets/kest_responsive_grid.h"
#include "kest_widgets/kest_slider.h"
#include "kest_widgets/kest_slider_card.h"
#include "screens/scene_config_screen.h"
#include "widgets/dali_slider_card.h"
#include "widgets/dialogs/dlg_set_cct.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QSpontaneKeyEvent>
#include <QtTest>

using namespace screentest;
using Screen = SceneConfigScreen;

namespace {

// Stores a device list in the emulator's EEPROM: (short address, device type) per gear.
void storeDeviceList(Rig &rig, int port, const QList<QPair<int, int>> &gear) {
    QList<ControlGear> list;
    for (const auto &[sa, type] : gear) list << ControlGear{port, 0x100000 + sa, type, sa};
    rig.gw->setEeprom(DaliGwFlashUtils::deviceListAddress(port),
                      Kest::toBytes(DaliGwFlashUtils::controlGearListToBytes(list, port)));
}

// Short addresses asked QUERY SCENE LEVEL of `scene`, in order.
QList<int> sceneQueries(const Rig &rig, int scene, int port = 0) {
    QList<int> out;
    for (const ByteList &f : rig.frames(port))
        if (f.size() == 2 && (f[0] & 1) && f[0] != 255 && f[1] == 176 + scene) out << (f[0] >> 1);
    return out;
}

QList<int> shownCards(Screen *s) {
    QList<int> out;
    for (int sa = 0; sa < Screen::kAddrCount; ++sa)
        if (s->cardGrid()->isItemVisible(s->card(sa)) && s->card(sa)->isVisible()) out << sa;
    return out;
}

// As the window system delivers it (spontaneous): a wheel may give focus and goes on to the parents.
void wheelDown(QWidget *w) {
    const QPointF local(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent ev(local, w->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&ev);
    qApp->notify(w, &ev);
}

// Gear 0, 1, 5 in the device list; gear 7 answers too but is not listed.
struct Setup {
    Rig rig{{gearByShort(0), gearByShort(1), gearByShort(5, {8}), gearByShort(7)}};
    Screen *s = nullptr;
    Setup() {
        storeDeviceList(rig, 0, {{0, 6}, {1, 6}, {5, 8}});
        rig.gearAt(0, 0).sceneLevel[0] = 200;
        rig.gearAt(0, 1).sceneLevel[0] = 255;
        rig.gearAt(0, 5).sceneLevel[0] = 100;
        rig.gearAt(0, 7).sceneLevel[0] = 50;
        s = rig.push(new Screen);
    }
    bool readDone() {
        return QTest::qWaitFor([this] { return s->state().sceneLevels[5] == 100; }, 5000) && rig.waitIdle();
    }
};

} // namespace

class TestSceneConfigScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initProgram(); }

    void showsAndQueriesOnlyListedGear() {
        Setup st;
        Screen *s = st.s;
        QVERIFY(st.readDone());
        QCOMPARE(shownCards(s), (QList<int>{0, 1, 5}));
        QCOMPARE(sceneQueries(st.rig, 0), (QList<int>{0, 1, 5}));
        QCOMPARE(s->card(0)->titleLabel()->text(), QStringLiteral("0"));
        QCOMPARE(s->card(5)->titleLabel()->text(), QStringLiteral("5"));
        QCOMPARE(s->card(0)->valueLabel()->text(), QStringLiteral("22.9% (200)"));
        QVERIFY(s->card(0)->checkBox()->isChecked());
        // Level 255 means the gear is not in the scene.
        QVERIFY(!s->card(1)->checkBox()->isChecked());
        QCOMPARE(s->card(1)->valueLabel()->text(), QStringLiteral("-"));
        QCOMPARE(s->state().sceneLevels[1], 0.0);
        // Only the device type 8 gear has the colour temperature button.
        QVERIFY(s->card(5)->iconButton()->isVisibleTo(s->card(5)));
        QVERIFY(!s->card(0)->iconButton()->isVisibleTo(s->card(0)));
        QVERIFY(!Rig::openDialog());

        // All 64 cards; those never read show 0 with the check box on.
        s->onlyFoundCheckBox()->click();
        QCOMPARE(shownCards(s).size(), 64);
        QCOMPARE(s->card(7)->valueLabel()->text(), QStringLiteral("0% (0)"));
        QVERIFY(s->card(7)->checkBox()->isChecked());
    }

    // A gear that does not answer: check box off, level 0; the others are still read.
    void silentGearIsMasked() {
        Rig rig({gearByShort(0), gearByShort(2)});
        storeDeviceList(rig, 0, {{0, 6}, {1, 6}, {2, 6}});
        rig.gearAt(0, 0).sceneLevel[0] = 10;
        rig.gearAt(0, 2).sceneLevel[0] = 20;
        auto *s = rig.push(new Screen);
        QVERIFY(QTest::qWaitFor([s] { return s->state().sceneLevels[2] == 20; }, 5000));
        QVERIFY(rig.waitIdle());
        QVERIFY(!s->state().sceneEnabled[1]);
        QVERIFY(s->state().sceneEnabled[0]);
        // At most two queries for the silent one.
        QCOMPARE(sceneQueries(rig, 0).count(1), 2);
        QVERIFY(!Rig::openDialog());
    }

    void deviceListFailureShowsError() {
        Rig rig({gearByShort(0)});
        rig.gw->setSilent(true);
        auto *s = rig.push(new Screen);
        QTRY_COMPARE_WITH_TIMEOUT(Rig::dialogText(), global::t(QStringLiteral("Error!")), 10000);
        QVERIFY(!rig.overlayShown());
        QVERIFY(s->state().controlGears.isEmpty());
        QVERIFY(sceneQueries(rig, 0).isEmpty());
    }

    // Levels, a mask read then switched on (stores 0) and a level switched off (removed).
    void writeStoresLevelsAndMasks() {
        Setup st;
        Screen *s = st.s;
        QVERIFY(st.readDone());
        pickIndexOf(s->sceneDropdown(), 3);
        QVERIFY(st.rig.waitIdle());
        QTRY_COMPARE(sceneQueries(st.rig, 3), (QList<int>{0, 1, 5}));
        // Scene 3 is empty in every gear: all check boxes off.
        for (int sa : {0, 1, 5}) QVERIFY(!s->state().sceneEnabled[sa]);
        st.rig.gearAt(0, 5).sceneLevel[3] = 90;
        s->card(0)->checkBox()->click();
        s->card(0)->slider()->setValue(230);  // 254 * 230 / 255 = 229.1
        QCOMPARE(s->card(0)->valueLabel()->text(), QStringLiteral("50.5% (229)"));
        s->card(1)->checkBox()->click();
        QCOMPARE(s->card(1)->valueLabel()->text(), QStringLiteral("0% (0)"));
        st.rig.clear();
        QElapsedTimer timer;
        timer.start();
        s->findChild<QToolButton *>(QStringLiteral("writeButton"))->click();
        QTRY_VERIFY(Rig::openDialog());
        QCOMPARE(Rig::dialogText(), global::t(QStringLiteral("Are_you_sure_you_want_to_write_to_scene_")) + QStringLiteral("3?"));
        Rig::answer(true);
        QVERIFY(QTest::qWaitFor([&st] { return st.rig.overlayShown(); }, 1000));
        QVERIFY(st.rig.waitIdle(10000));
        // 64 pauses of 80 ms at the rig's time scale.
        QVERIFY2(timer.elapsed() >= 64 * 80 * Rig::kDefaultScale, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!Rig::openDialog());
        QCOMPARE(int(st.rig.gearAt(0, 0).sceneLevel[3]), 229);
        QCOMPARE(int(st.rig.gearAt(0, 1).sceneLevel[3]), 0);
        QCOMPARE(int(st.rig.gearAt(0, 5).sceneLevel[3]), 255);  // removed from the scene
        QCOMPARE(int(st.rig.gearAt(0, 7).sceneLevel[3]), 255);  // not listed, not written
        QCOMPARE(int(st.rig.gearAt(0, 7).sceneLevel[0]), 50);
    }

    void cancelWritesNothing() {
        Setup st;
        QVERIFY(st.readDone());
        st.rig.clear();
        st.s->findChild<QToolButton *>(QStringLiteral("writeButton"))->click();
        QTRY_VERIFY(Rig::openDialog());
        Rig::answer(false);
        QTest::qWait(200);
        QVERIFY(st.rig.frames(0).isEmpty());
        QVERIFY(!st.rig.overlayShown());
    }

    // A store that fails ends the run with t("Error!") after the overlay closed; later gear are
    // not written.
    void failedStoreShowsError() {
        Setup st;
        Screen *s = st.s;
        QVERIFY(st.readDone());
        s->card(0)->slider()->setValue(100);  // 254 * 100 / 255 = 99.6 -> 100
        s->card(5)->slider()->setValue(30);
        QTest::qWait(100);
        // The link refuses every send once the first gear holds its new level.
        QObject::connect(st.rig.gw.get(), &gwsim::GwSim::datagramReceived, st.rig.gw.get(), [&st](const gwsim::DatagramRecord &) {
            if (st.rig.gearAt(0, 0).sceneLevel[0] == 100) global::udp().defaultTargetIp = QStringLiteral("no address");
        });
        s->findChild<QToolButton *>(QStringLiteral("writeButton"))->click();
        QTRY_VERIFY(Rig::openDialog());
        Rig::answer(true);
        QTRY_COMPARE_WITH_TIMEOUT(Rig::dialogText(), global::t(QStringLiteral("Error!")), 10000);
        QVERIFY(!st.rig.overlayShown());
        QCOMPARE(int(st.rig.gearAt(0, 0).sceneLevel[0]), 100);
        QCOMPARE(int(st.rig.gearAt(0, 1).sceneLevel[0]), 255);
        QCOMPARE(int(st.rig.gearAt(0, 5).sceneLevel[0]), 100);
        global::udp().defaultTargetIp = st.rig.gw->config().ip;
    }

    // With real-time output off a slider sends nothing; switching it on sends every shown level,
    // 50 ms apart.
    void realTimeOutput() {
        Rig rig({gearByShort(0), gearByShort(1), gearByShort(5)}, {}, 1.0);
        storeDeviceList(rig, 0, {{0, 6}, {1, 6}, {5, 6}});
        rig.gearAt(0, 0).sceneLevel[0] = 40;
        rig.gearAt(0, 1).sceneLevel[0] = 255;
        rig.gearAt(0, 5).sceneLevel[0] = 100;
        auto *s = rig.push(new Screen);
        QVERIFY(QTest::qWaitFor([s] { return s->state().sceneLevels[5] == 100; }, 5000));
        QVERIFY(rig.waitIdle());
        s->realTimeCheckBox()->click();
        QVERIFY(!s->state().realTimeOutput);
        rig.clear();
        s->card(0)->slider()->setValue(100);
        QTest::qWait(150);
        QVERIFY(rig.frames(0).isEmpty());
        s->realTimeCheckBox()->click();
        QTRY_COMPARE(rig.bus(0).size(), 3);
        const auto &bus = rig.bus(0);
        QCOMPARE(Kest::fromBytes(bus[0].frame), (ByteList{0, 100}));  // 254 * 100 / 255 = 99.6
        QCOMPARE(Kest::fromBytes(bus[1].frame), (ByteList{2, 0}));    // masked: level 0
        QCOMPARE(Kest::fromBytes(bus[2].frame), (ByteList{10, 100}));
        // Datagrams meet some jitter on the way; the pauses between them do not shrink overall.
        for (int i = 1; i < 3; ++i) {
            const qint64 gap = bus[i].timeMs - bus[i - 1].timeMs;
            QVERIFY2(gap >= 25 && gap < 250, qPrintable(QString::number(gap)));
        }
        QVERIFY2(bus[2].timeMs - bus[0].timeMs >= 90, qPrintable(QString::number(bus[2].timeMs - bus[0].timeMs)));
        // Live again: one send per resting slider.
        rig.clear();
        s->card(5)->slider()->setValue(200);
        s->card(5)->slider()->setValue(230);
        QTRY_COMPARE(rig.frames(0), (QList<ByteList>{{10, 229}}));
    }

    // The colour temperature button reads the gear's colour, and the dialog drives it live.
    void colourTemperatureDialog() {
        Setup st;
        Screen *s = st.s;
        QVERIFY(st.readDone());
        st.rig.gearAt(0, 5).colourTemperature = 250;
        s->card(5)->iconButton()->click();
        QTRY_VERIFY(qobject_cast<DlgSetCct *>(Rig::openDialog()));
        auto *dlg = qobject_cast<DlgSetCct *>(Rig::openDialog());
        QCOMPARE(dlg->value(), 250.0);
        QCOMPARE(dlg->windowTitle(), QStringLiteral("CCT"));
        QVERIFY(!st.rig.overlayShown());
        dlg->sliderCard()->slider()->setValue(60);  // 145 + 255 * 0.6 = 298
        QCOMPARE(dlg->value(), 298.0);
        QTRY_COMPARE(int(st.rig.gearAt(0, 5).colourTemperature), 298);
    }

    // The wheel passing over a scene slider or the scene drop-down changes nothing and sends
    // nothing (real-time output is on); once the user clicked into the control, it takes the wheel.
    void wheelChangesOnlyFocusedControl_data() {
        QTest::addColumn<bool>("slider");
        QTest::newRow("level slider") << true;
        QTest::newRow("scene drop-down") << false;
    }
    void wheelChangesOnlyFocusedControl() {
        QFETCH(bool, slider);
        Setup st;
        Screen *s = st.s;
        QVERIFY(st.readDone());
        QVERIFY(s->state().realTimeOutput);
        QWidget *control = slider ? static_cast<QWidget *>(s->card(0)->slider()) : s->sceneDropdown()->comboBox();
        st.rig.app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(st.rig.app.get()));
        const qsizetype framesBefore = st.rig.frames(0).size();
        wheelDown(control);
        QTest::qWait(200);
        QCOMPARE(s->state().sceneLevels[0], 200.0);
        QCOMPARE(s->state().scene, 0);
        QCOMPARE(st.rig.frames(0).size(), framesBefore);
        QVERIFY(!st.rig.overlayShown());

        control->setFocus();
        QTRY_VERIFY(control->hasFocus());
        wheelDown(control);
        if (slider) {
            QVERIFY(s->state().sceneLevels[0] != 200.0);
            QTRY_VERIFY(st.rig.frames(0).size() > framesBefore);  // the level went out
        } else {
            QCOMPARE(s->state().scene, 1);
        }
    }

    void columnsFollowWindow() {
        Setup st;
        QVERIFY(st.readDone());
        QCOMPARE(st.rig.app->width(), 1024);
        QCOMPARE(st.s->cardGrid()->columnCount(), 2);
        QCOMPARE(st.s->settingsGrid()->columnCount(), 2);
        QCOMPARE(st.s->cardGrid()->cellOf(st.s->card(5)), (QPair<int, int>{1, 0}));
    }
};

QTEST_MAIN(TestSceneConfigScreen)
#include "test_scene_config_screen.moc"
