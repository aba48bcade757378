// The gear setting and test screen against the emulated gateway: the read on opening, reading a
// chosen gear, failures, storing one parameter, the live level slider and the scene buttons.
#include "screen_rig.h"
#include "screens/control_gears/control_gear_setting_test_screen.h"
#include "widgets/dali_addr_dropdown.h"
#include "widgets/dali_port_dropdown.h"
#include "kest_widgets/kest_icon_button.h"
#include "kest_widgets/kest_slider.h"
#include "kest_widgets/kest_slider_row.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QtTest>

using namespace screentest;
using Screen = ControlGearSettingTestScreen;

namespace {

QList<int> storedParams(const gwsim::DaliGear &g) {
    return {g.maxLevel, g.minLevel, g.powerOnLevel, g.systemFailureLevel, g.fadeTime, g.fadeRate};
}

// Arc power frames (address byte even, not a command) sent to short address sa.
QList<int> arcLevels(const Rig &rig, int sa, int port = 0) {
    QList<int> out;
    for (const ByteList &f : rig.frames(port))
        if (f.size() == 2 && f[0] == 2 * sa) out << f[1];
    return out;
}

} // namespace

class TestSettingTestScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initProgram(); }

    // Opening reads port 0, address 0 at once; nothing answers there.
    void openingReadsAddressZero() {
        Rig rig({gearByShort(5)});
        QVERIFY(rig.startError.isEmpty());
        auto *s = rig.push(new Screen);
        QTRY_COMPARE_WITH_TIMEOUT(Rig::dialogText(), global::t(QStringLiteral("Unable_to_read_data!")), 3000);
        QVERIFY(!rig.overlayShown());
        // The presence query went to short address 0 and nothing else was asked.
        const QList<ByteList> frames = rig.frames(0);
        QVERIFY(!frames.isEmpty());
        for (const ByteList &f : frames) QCOMPARE(f, (ByteList{1, 145}));
        QCOMPARE(s->state().maxLevel, 254);
        QCOMPARE(s->state().minLevel, 0);
        QCOMPARE(s->state().powerOnLevel, 100);
        QCOMPARE(s->state().failureLevel, 254);
        QCOMPARE(s->paramField(Screen::MaxLevel)->value(), 254);
    }

    // A new port alone reads nothing; a new address reads that gear's values at once.
    void choosingAddressReadsGear() {
        Rig rig({}, {gearByShort(5)});
        auto &g = rig.gearAt(1, 5);
        g.actualLevel = 200;
        g.maxLevel = 230;
        g.minLevel = 10;
        g.powerOnLevel = 255;
        g.systemFailureLevel = 120;
        g.fadeTime = 3;
        g.fadeRate = 9;
        auto *s = rig.push(new Screen);
        QTRY_VERIFY(Rig::openDialog());
        Rig::answer();
        rig.clear();
        pickIndexOf(s->portDropdown(), 1);
        QCOMPARE(s->state().daliPort, 1);
        QTest::qWait(100);
        QVERIFY(rig.frames(1).isEmpty());
        QVERIFY(!rig.overlayShown());
        pickIndexOf(s->addrDropdown(), 5);
        QVERIFY(rig.waitIdle());
        QTRY_COMPARE(s->state().fadeRate, 9);
        QVERIFY(!Rig::openDialog());
        QCOMPARE(s->state().actualLevel, 200);
        QCOMPARE(s->state().maxLevel, 230);
        QCOMPARE(s->state().minLevel, 10);
        QCOMPARE(s->state().powerOnLevel, 255);  // no entry shows it, the field keeps it
        QCOMPARE(s->state().failureLevel, 120);
        QCOMPARE(s->state().fadeTime, 3);
        QCOMPARE(s->paramField(Screen::MaxLevel)->value(), 230);
        QCOMPARE(s->paramField(Screen::FadeTime)->value(), 3);
        QCOMPARE(s->actualLevelLabel()->text(),
                 global::t(QStringLiteral("Actual_Level")) + QStringLiteral(": 22.9% (200)"));
    }

    void maskedActualLevelShowsMinusOne() {
        Rig rig({gearByShort(0)});
        rig.gearAt(0, 0).actualLevel = 255;
        auto *s = rig.push(new Screen);
        QTRY_COMPARE_WITH_TIMEOUT(s->state().actualLevel, 255, 3000);
        QVERIFY(rig.waitIdle());
        QCOMPARE(s->actualLevelLabel()->text(), global::t(QStringLiteral("Actual_Level")) + QStringLiteral(": -1% (255)"));
    }

    // The gateway goes silent after the presence answer: t("Error!"), the overlay closed, the
    // fields read before keep their new values.
    void failedQueryShowsError() {
        Rig rig({gearByShort(0)});
        rig.gearAt(0, 0).actualLevel = 77;
        rig.gearAt(0, 0).maxLevel = 200;
        int queries = 0;
        QObject::connect(rig.gw.get(), &gwsim::GwSim::datagramReceived, rig.gw.get(), [&](const gwsim::DatagramRecord &) {
            // presence, actual level, then silence
            if (++queries == 2) QMetaObject::invokeMethod(rig.gw.get(), [&rig] { rig.gw->setSilent(true); }, Qt::QueuedConnection);
        });
        auto *s = rig.push(new Screen);
        QTRY_COMPARE_WITH_TIMEOUT(Rig::dialogText(), global::t(QStringLiteral("Error!")), 5000);
        QVERIFY(!rig.overlayShown());
        QCOMPARE(s->state().actualLevel, 77);
        QCOMPARE(s->state().maxLevel, 254);
    }

    // Each save button stores its own field in the gear, as the user left it.
    void saveStoresOneParameter_data() {
        QTest::addColumn<int>("param");
        QTest::addColumn<int>("value");
        QTest::newRow("max") << int(Screen::MaxLevel) << 200;
        QTest::newRow("min") << int(Screen::MinLevel) << 40;
        QTest::newRow("power on") << int(Screen::PowerOnLevel) << 150;
        QTest::newRow("failure") << int(Screen::FailureLevel) << 0;
        QTest::newRow("fade time") << int(Screen::FadeTime) << 7;
        QTest::newRow("fade rate") << int(Screen::FadeRate) << 2;
    }
    void saveStoresOneParameter() {
        QFETCH(int, param);
        QFETCH(int, value);
        Rig rig({gearByShort(0)});
        auto *s = rig.push(new Screen);
        QVERIFY(QTest::qWaitFor([s] { return s->state().fadeRate == 7; }, 3000));  // the gear's own values read
        QVERIFY(rig.waitIdle());
        const QList<int> before = storedParams(rig.gearAt(0, 0));
        QVERIFY(before[param] != value);
        pickIndexOf(s->paramField(Screen::Param(param)), value);
        QCOMPARE(s->paramField(Screen::Param(param))->value(), value);
        QTest::qWait(50);
        // Choosing alone sends nothing.
        QCOMPARE(storedParams(rig.gearAt(0, 0)), before);
        s->saveButton(Screen::Param(param))->click();
        QVERIFY(rig.settle(500));
        QList<int> expected = before;
        expected[param] = value;
        QCOMPARE(storedParams(rig.gearAt(0, 0)), expected);
        QVERIFY(!Rig::openDialog());
    }

    // A drag sends one arc power, about 50 ms after the slider rests, with the level shown.
    void sliderSendsLastLevelOnce() {
        Rig rig({gearByShort(3)}, {}, 1.0);
        auto *s = rig.push(new Screen);
        QTRY_VERIFY(Rig::openDialog());
        Rig::answer();
        pickIndexOf(s->addrDropdown(), 3);
        QVERIFY(rig.waitIdle(3000));
        QTest::qWait(50);
        rig.clear();
        KestSlider *slider = s->levelRow()->slider();
        for (int pos = 0; pos <= 255; pos += 15) {
            slider->setValue(pos);
            QTest::qWait(5);
        }
        slider->setValue(230);  // 254 * 230 / 255 = 229.1 -> 229
        QElapsedTimer rest;
        rest.start();
        QCOMPARE(s->state().sliderLevel, 229);
        QCOMPARE(s->levelRow()->valueLabel()->text(), QStringLiteral("50.5% (229)"));
        QVERIFY(arcLevels(rig, 3).isEmpty());
        QTRY_COMPARE(arcLevels(rig, 3), QList<int>{229});
        QVERIFY2(rest.elapsed() >= 45, qPrintable(QString::number(rest.elapsed())));
        QTest::qWait(100);
        QCOMPARE(arcLevels(rig, 3), QList<int>{229});
        QCOMPARE(rig.gearAt(0, 3).actualLevel, 229);
    }

    // The last slider position is sent even when the screen was closed meanwhile.
    void sliderLevelSentAfterClose() {
        Rig rig({gearByShort(0)});
        auto *s = rig.push(new Screen);
        QVERIFY(QTest::qWaitFor([s] { return s->state().fadeRate == 7; }, 3000));
        QVERIFY(rig.waitIdle());
        rig.clear();
        s->levelRow()->slider()->setValue(100);
        rig.nav()->pop();
        QTRY_COMPARE(arcLevels(rig, 0), QList<int>{100});  // 254 * 100 / 255 = 99.6 -> 100
    }

    void sceneButtonRecallsScene() {
        Rig rig({gearByShort(63)});
        auto *s = rig.push(new Screen);
        QTRY_VERIFY(Rig::openDialog());
        Rig::answer();
        pickIndexOf(s->addrDropdown(), 63);
        QVERIFY(rig.waitIdle(3000));
        QTest::qWait(50);
        rig.clear();
        qobject_cast<QAbstractButton *>(s->sceneButton(15))->click();
        QTRY_COMPARE(rig.frames(0), (QList<ByteList>{{127, 16 + 15}}));
        QVERIFY(!rig.overlayShown());
    }

    // Leaving while the read waits: no dialog, no crash, the overlay closes.
    void leavingDuringRead() {
        Rig rig({gearByShort(0)});
        rig.gw->setDelayMs(150);
        auto *s = rig.push(new Screen);
        Q_UNUSED(s);
        QVERIFY(QTest::qWaitFor([&rig] { return rig.overlayShown(); }, 1000));
        rig.nav()->pop();
        QTest::qWait(600);
        QVERIFY(!Rig::openDialog());
        QVERIFY(!rig.overlayShown());
    }
};

QTEST_MAIN(TestSettingTestScreen)
#include "test_setting_test_screen.moc"
