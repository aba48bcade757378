// The gear configuration screen against the emulated gateway: the read on opening, an absent
// gear, storing one parameter, and a store that fails.
#include "screen_rig.h"
#include "screens/control_gears/control_gear_config_screen.h"
#include "screens/control_gears/control_gear_setting_test_screen.h"
#include "kest_widgets/kest_dropdown_button_form_field.h"
#include "kest_widgets/kest_icon_button.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QtTest>

using namespace screentest;
using Screen = ControlGearConfigScreen;

class TestConfigScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initProgram(); }

    void readsGearValues() {
        Rig rig({}, {gearByShort(9, {8})});
        auto &g = rig.gearAt(1, 9);
        g.maxLevel = 230;
        g.minLevel = 0;  // no entry of its list: the first is shown, the field keeps 0
        g.powerOnLevel = 255;
        g.systemFailureLevel = 120;
        g.fadeTime = 4;
        g.fadeRate = 7;
        g.groups = 0x8005;
        auto *s = rig.open(new Screen(1, 9, 8));
        QVERIFY(!Rig::openDialog());
        QCOMPARE(s->identityLines()[0]->text(), global::t(QStringLiteral("DALI_Port")) + QStringLiteral(": 2nd"));
        QCOMPARE(s->identityLines()[1]->text(), global::t(QStringLiteral("Short_Address")) + QStringLiteral(": 9"));
        QCOMPARE(s->identityLines()[2]->text(), global::t(QStringLiteral("Device_Type")) + QStringLiteral(": 8"));
        QCOMPARE(s->state().maxLevel, 230);
        QCOMPARE(s->state().minLevel, 0);
        QCOMPARE(s->paramField(Screen::MinLevel)->currentIndex(), 0);
        QCOMPARE(s->state().powerOnLevel, 255);
        QCOMPARE(s->state().failureLevel, 120);
        QCOMPARE(s->state().fadeTime, 4);  // answer 0x47
        QCOMPARE(s->state().fadeRate, 7);
        QCOMPARE(s->paramField(Screen::FadeTime)->value(), 4);
        QCOMPARE(s->state().groupMask, 0x8005);
        QVERIFY(s->groupSection()->isVisible());
        QList<int> ticked;
        for (int g = 0; g < 16; ++g)
            if (s->groupBox(g)->isChecked()) ticked << g;
        QCOMPARE(ticked, (QList<int>{0, 2, 15}));
        QVERIFY(rig.frames(0).isEmpty());
    }

    // Ticks are sent only for the groups that changed, each command twice, then read back; a gear
    // that keeps its groups is an error the user sees, and the boxes show what it holds.
    void saveGroups_data() {
        QTest::addColumn<bool>("ignores");
        QTest::newRow("taken") << false;
        QTest::newRow("not taken") << true;
    }
    void saveGroups() {
        QFETCH(bool, ignores);
        Gear gear = gearByShort(6);
        gear.ignoresGroupChanges = ignores;
        Rig rig({gear});
        rig.gearAt(0, 6).groups = 0x0003;
        auto *s = rig.open(new Screen(0, 6, 0));
        QVERIFY(!Rig::openDialog());
        s->groupBox(1)->click();
        s->groupBox(9)->click();
        QCOMPARE(s->state().wantedGroupMask, 0x0201);
        rig.clear();
        s->groupSaveButton()->click();
        QVERIFY(rig.settle(500));
        QCOMPARE(rig.frames(0), (QList<ByteList>{{13, 113}, {13, 113}, {13, 105}, {13, 105}, {13, 192}, {13, 193}}));
        QCOMPARE(int(rig.gearAt(0, 6).groups), ignores ? 0x0003 : 0x0201);
        QCOMPARE(s->state().groupMask, ignores ? 0x0003 : 0x0201);
        QCOMPARE(s->groupBox(1)->isChecked(), ignores);
        QCOMPARE(s->groupBox(9)->isChecked(), !ignores);
        if (ignores)
            QTRY_VERIFY(Rig::dialogText().startsWith(global::t(QStringLiteral("Groups_not_taken"))));
        else
            QVERIFY(!Rig::openDialog());
    }

    void absentGearKeepsInitialValues() {
        Rig rig({gearByShort(1)});
        auto *s = rig.open(new Screen(0, 5, 0));
        QTRY_COMPARE(Rig::dialogText(), global::t(QStringLiteral("Unable_to_read_data!")));
        QVERIFY(!rig.overlayShown());
        QCOMPARE(s->state().maxLevel, 254);
        QCOMPARE(s->state().minLevel, 0);
        QCOMPARE(s->state().powerOnLevel, 100);
        QCOMPARE(s->state().failureLevel, 100);
        QCOMPARE(s->state().fadeTime, 0);
        QCOMPARE(s->state().fadeRate, 0);
    }

    // Fade time 4 on port 1, address 9: DTR0 twice, a pause, STORE DTR AS FADE TIME twice.
    void saveFadeTimeSendsFrames() {
        Rig rig({}, {gearByShort(9)}, 1.0);
        auto *s = rig.open(new Screen(1, 9, 0));
        QVERIFY(!Rig::openDialog());
        pickIndexOf(s->paramField(Screen::FadeTime), 4);
        QTest::qWait(60);
        rig.clear();
        s->saveButton(Screen::FadeTime)->click();
        QVERIFY(rig.settle(500));
        QCOMPARE(rig.frames(1), (QList<ByteList>{{163, 4}, {163, 4}, {19, 46}, {19, 46}}));
        const auto &bus = rig.bus(1);
        const qint64 gap = bus[2].timeMs - bus[1].timeMs;
        // 50 after the 2nd, then 100; the emulator may log the first frame late on a busy machine,
        // which shortens the gap it records, but without the pause it would be below 50.
        QVERIFY2(gap >= 110 && gap < 400, qPrintable(QString::number(gap)));
        QCOMPARE(rig.gearAt(1, 9).fadeTime, 4);
        QVERIFY(!Rig::openDialog());
    }

    // A store the link refuses closes the overlay and says so.
    void failedStoreShowsError() {
        Rig rig({gearByShort(2)});
        auto *s = rig.open(new Screen(0, 2, 0));
        QVERIFY(!Rig::openDialog());
        global::udp().defaultTargetIp = QStringLiteral("no-address");
        s->saveButton(Screen::MaxLevel)->click();
        QTRY_COMPARE(Rig::dialogText(), global::t(QStringLiteral("Error!")));
        QVERIFY(!rig.overlayShown());
        global::udp().defaultTargetIp = QStringLiteral("127.0.0.2");
    }

    // The setting screen's stores end the same way.
    void failedStoreOnSettingScreen() {
        Rig rig({gearByShort(0)});
        auto *s = rig.open(new ControlGearSettingTestScreen);
        QVERIFY(rig.waitIdle());
        QVERIFY(!Rig::openDialog());
        global::udp().defaultTargetIp = QStringLiteral("no-address");
        s->saveButton(ControlGearSettingTestScreen::FadeRate)->click();
        QTRY_COMPARE(Rig::dialogText(), global::t(QStringLiteral("Error!")));
        QVERIFY(!rig.overlayShown());
        global::udp().defaultTargetIp = QStringLiteral("127.0.0.2");
    }

    // Choosing without saving and leaving sends nothing.
    void leavingUnsavedSendsNothing() {
        Rig rig({gearByShort(2)});
        auto *s = rig.open(new Screen(0, 2, 0));
        rig.clear();
        pickIndexOf(s->paramField(Screen::MaxLevel), 100);
        QCOMPARE(s->state().maxLevel, 100);
        rig.nav()->pop();
        QTest::qWait(200);
        QVERIFY(rig.frames(0).isEmpty());
        QCOMPARE(rig.gearAt(0, 2).maxLevel, 254);
    }
};

QTEST_MAIN(TestConfigScreen)
#include "test_config_screen.moc"
