// The simple scene screen against the emulated gateway: reading and writing one scene of one gear
// with its mask, the live level, and the colour temperature dialog whose value a stored scene
// keeps.
#include "screen_rig.h"
#include "kest_widgets/kest_dropdown_button_form_field.h"
#include "kest_widgets/kest_icon_button.h"
#include <QToolButton>
#include "kest_widgets/kest_slider.h"
#include "kest_widgets/kest_slider_card.h"
#include "screens/scene_simple_screen.h"
#include "widgets/dali_addr_dropdown.h"
#include "widgets/dali_slider_card.h"
#include "widgets/dialogs/dlg_set_cct.h"

#include <QCheckBox>
#include <QComboBox>
#include <QtTest>

using namespace screentest;
using Screen = SceneSimpleScreen;

namespace {

// Drives the simple scene screen through its own widgets and checks the outcome in three places:
// the screen's state and labels, the frames that reached the gateway, and the emulated gear's
// stored levels and colour. Picking an address or a scene starts a read, so the tests wait for the
// rig to go idle before they clear the frame log or press a button. The buttons are found by
// object name, so renaming one in the screen breaks these tests.
void press(Screen *s, const char *name) { s->findChild<QToolButton *>(QString::fromLatin1(name))->click(); }

} // namespace

class TestSceneSimpleScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initProgram(); }

    // Pushing the screen must put no frame on the bus. Until a read or the check box enables the
    // level, both labels show a dash and the slider is disabled.
    void opensWithoutReading() {
        Rig rig({gearByShort(0)});
        auto *s = rig.push(new Screen);
        QTest::qWait(200);
        QVERIFY(rig.frames(0).isEmpty());
        QVERIFY(!s->state().levelEnabled);
        QCOMPARE(s->levelCard()->titleLabel()->text(), QStringLiteral("-"));
        QCOMPARE(s->levelCard()->valueLabel()->text(), QStringLiteral("-"));
        QVERIFY(!s->levelCard()->slider()->isEnabled());
    }

    void levelText_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<double>("level");
        QTest::addColumn<QString>("text");
        // The percentage follows a curve and is not the plain ratio: 229 of 254 gives 50.5, while
        // 254 gives 100.
        QTest::newRow("229") << true << 229.0 << QStringLiteral("50.5 (229)");
        QTest::newRow("cut toward zero") << true << 229.9 << QStringLiteral("50.5 (229)");
        QTest::newRow("0") << true << 0.0 << QStringLiteral("0 (0)");
        QTest::newRow("254") << true << 254.0 << QStringLiteral("100 (254)");
        QTest::newRow("off") << false << 100.0 << QStringLiteral("-");
        // 255 is the mask value, so it shows a dash even with the level enabled.
        QTest::newRow("mask") << true << 255.0 << QStringLiteral("-");
    }
    void levelText() {
        QFETCH(bool, enabled);
        QFETCH(double, level);
        QFETCH(QString, text);
        QCOMPARE(Screen::levelText(enabled, level), text);
    }

    // Read a mask, switch the level on (0), write: level 0 stored; switch it off, write: 255.
    void readWriteCycleWithMask() {
        Rig rig({gearByShort(9)});
        auto &g = rig.gearAt(0, 9);
        g.sceneLevel[4] = 255;
        g.sceneLevel[5] = 120;
        auto *s = rig.push(new Screen);
        pickIndexOf(s->addrDropdown(), 9);
        QVERIFY(rig.settle(500));
        QVERIFY(!Rig::openDialog());
        // Scene 0 of a reset gear is a mask.
        QVERIFY(!s->state().levelEnabled);
        // Scene 5 is read before scene 4 so that levelEnabled turns true first. The wait for false
        // further down then proves that the mask in scene 4 was really read.
        pickIndexOf(s->sceneDropdown(), 5);
        QVERIFY(rig.waitIdle());
        QTRY_VERIFY(s->state().levelEnabled);
        QCOMPARE(s->state().level, 120.0);
        QCOMPARE(s->levelCard()->titleLabel()->text(), Screen::levelText(true, 120));
        pickIndexOf(s->sceneDropdown(), 4);
        QTRY_VERIFY(!s->state().levelEnabled);
        QVERIFY(rig.waitIdle());
        QCOMPARE(s->levelCard()->titleLabel()->text(), QStringLiteral("-"));
        // A mask read leaves level 0 and not 255, which is why the check box then shows "0 (0)"
        // and the write stores 0.
        QCOMPARE(s->state().level, 0.0);

        rig.clear();
        s->levelCard()->checkBox()->click();
        QCOMPARE(s->levelCard()->titleLabel()->text(), QStringLiteral("0 (0)"));
        QTest::qWait(100);
        QVERIFY(rig.frames(0).isEmpty());  // the check box sends nothing
        press(s, "writeButton");
        QVERIFY(rig.waitIdle());
        QTRY_COMPARE(int(g.sceneLevel[4]), 0);
        QVERIFY(!Rig::openDialog());

        // Off again: DTR0 = 255 goes before the store, the gear leaves the scene.
        s->levelCard()->checkBox()->click();
        // Cleared after the click so that the log holds the frames of this write alone, which the
        // check on the first frame needs.
        rig.clear();
        press(s, "writeButton");
        QVERIFY(rig.waitIdle());
        QTRY_COMPARE(int(g.sceneLevel[4]), 255);
        const QList<ByteList> frames = rig.frames(0);
        const int dtr = int(frames.indexOf(ByteList{163, 255}));
        // 19 is 2 * 9 + 1, the command address of short address 9, and 64 + 4 stores DTR0 as scene
        // 4. DTR0 must be loaded earlier, or the gear would store whatever it held before.
        const int store = int(frames.indexOf(ByteList{19, 64 + 4}));
        // indexOf gives -1 for a missing frame, so this one condition fails if either frame is
        // absent or if they are in the wrong order.
        QVERIFY(dtr >= 0 && store > dtr);
        QCOMPARE(frames.first(), (ByteList{193, 8}));  // ENABLE DEVICE TYPE 8 opens the write
    }

    void failedReadKeepsState() {
        Rig rig({gearByShort(0)});
        rig.gearAt(0, 0).sceneLevel[2] = 77;
        auto *s = rig.push(new Screen);
        pickIndexOf(s->sceneDropdown(), 2);
        QTRY_COMPARE(s->state().level, 77.0);
        QVERIFY(rig.waitIdle());
        // Silenced only after the read of scene 2 has finished, so the 77 on the screen is a real
        // earlier value that the failed read of scene 3 could overwrite.
        rig.gw->setSilent(true);
        pickIndexOf(s->sceneDropdown(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(Rig::dialogText(), global::t(QStringLiteral("Error!")), 10000);
        QVERIFY(!rig.overlayShown());
        QCOMPARE(s->state().level, 77.0);
        QVERIFY(s->state().levelEnabled);
    }

    // A level preview and a colour temperature preview share one timer: the later one wins.
    void levelAndColourShareTimer() {
        Rig rig({gearByShort(0, {8})}, {}, 1.0);
        auto &g = rig.gearAt(0, 0);
        g.colourTemperature = 200;
        auto *s = rig.push(new Screen);
        s->levelCard()->checkBox()->click();
        s->levelCard()->iconButton()->click();
        QTRY_VERIFY(qobject_cast<DlgSetCct *>(Rig::openDialog()));
        auto *dlg = qobject_cast<DlgSetCct *>(Rig::openDialog());
        QCOMPARE(dlg->value(), 200.0);
        rig.clear();
        // Both sliders are moved without returning to the event loop, so the level preview is
        // still pending when the colour preview replaces it. A wait between the two lines would
        // let the level go out.
        s->levelCard()->slider()->setValue(127);
        dlg->sliderCard()->slider()->setValue(50);  // 145 + 2.55 * 50 = 272.5 -> 272
        QTRY_COMPARE(int(g.colourTemperature), 272);
        for (const ByteList &f : rig.frames(0)) QVERIFY2(f != (ByteList{0, 127}), "the level preview was not cancelled");
        rig.clear();
        dlg->sliderCard()->slider()->setValue(60);
        s->levelCard()->slider()->setValue(100);
        // The reverse order: 60 would be 145 + 2.55 * 60 = 298, but the level moved last. The log
        // must hold the level frame alone, and the gear keeps 272.
        QTRY_COMPARE(rig.frames(0), (QList<ByteList>{{0, 100}}));
        QCOMPARE(int(g.colourTemperature), 272);
    }

    // The dialog's colour reaches the gear, and a scene stored afterwards recalls it.
    void colourKeptByStoredScene() {
        Rig rig({gearByShort(3, {8})});
        auto &g = rig.gearAt(0, 3);
        g.colourTemperature = 350;
        auto *s = rig.push(new Screen);
        pickIndexOf(s->addrDropdown(), 3);
        QVERIFY(rig.settle(500));
        pickIndexOf(s->sceneDropdown(), 6);
        QVERIFY(rig.waitIdle());
        s->levelCard()->iconButton()->click();
        QTRY_VERIFY(qobject_cast<DlgSetCct *>(Rig::openDialog()));
        auto *dlg = qobject_cast<DlgSetCct *>(Rig::openDialog());
        // Kelvin is 1000000 divided by the stored value and cut to a whole number: 350 gives 2857,
        // and 247 gives 4048 from 4048.58.
        QCOMPARE(dlg->sliderCard()->valueLabel()->text(), QStringLiteral("2857K (350)"));
        dlg->sliderCard()->slider()->setValue(40);  // 145 + 2.55 * 40 = 247
        QCOMPARE(dlg->sliderCard()->valueLabel()->text(), QStringLiteral("4048K (247)"));
        QTRY_COMPARE(int(g.colourTemperature), 247);
        Rig::closeDialogs();
        QVERIFY(!Rig::openDialog());
        s->levelCard()->checkBox()->click();
        s->levelCard()->slider()->setValue(200);
        // Gives the level preview started by the slider time to go out before the write begins.
        QTest::qWait(100);
        press(s, "writeButton");
        QVERIFY(rig.waitIdle());
        QTRY_COMPARE(int(g.sceneLevel[6]), 200);
        // Another colour and level, then the scene brings back both.
        g.colourTemperature = 180;
        g.actualLevel = 10;
        // 2 * 3 + 1 = 7 is the command address of short address 3, and 6 is the scene stored
        // above. The recall goes straight through the link, so the result depends on what the gear
        // stored and not on the screen.
        global::udp().goToScene(2 * 3 + 1, 0, 6);
        QTRY_COMPARE(int(g.actualLevel), 200);
        QCOMPARE(int(g.colourTemperature), 247);
    }

    void colourReadFailure() {
        Rig rig({gearByShort(0)});
        auto *s = rig.push(new Screen);
        pickIndexOf(s->addrDropdown(), 4);  // nobody there
        QTRY_VERIFY_WITH_TIMEOUT(Rig::openDialog(), 10000);
        // This first dialog belongs to the scene read that the address pick started. It is
        // answered here so that the next dialog text can only come from the colour read.
        Rig::answer();
        QVERIFY(rig.waitIdle());
        s->levelCard()->iconButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(Rig::dialogText(), global::t(QStringLiteral("Unable_to_read_CCT_level!")), 10000);
        QVERIFY(!qobject_cast<DlgSetCct *>(Rig::openDialog()));
    }

    // A colour outside the slider's range sits at the nearest end while the label tells the truth.
    void colourOutsideRange() {
        DlgSetCct dlg(500, {});
        // 400 is the slider's upper end, 145 + 2.55 * 100. The label is computed from the 500
        // passed in, 1000000 / 500 = 2000, and not from the clamped slider position.
        QCOMPARE(dlg.sliderCard()->slider()->realValue(), 400.0);
        QCOMPARE(dlg.sliderCard()->valueLabel()->text(), QStringLiteral("2000K (500)"));
    }
};

QTEST_MAIN(TestSceneSimpleScreen)
#include "test_scene_simple_screen.moc"
