// The Zel command screen against the emulated gateway: the scene recall and the channel level
// reach the gateway as the exact datagrams, the slider sends once after it rests.
#include "screen_rig.h"
#include "kest_widgets/kest_dropdown_button_form_field.h"
#include "kest_widgets/kest_icon_button.h"
#include <QToolButton>
#include "kest_widgets/kest_button.h"
#include "kest_widgets/kest_slider.h"
#include "kest_widgets/kest_slider_card.h"
#include "screens/zel_cmd_screen.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace screentest;
using Screen = ZelCmdScreen;

namespace {

// Unpacks each datagram in the gateway's zelRecord into a byte list, in record order. The tests
// compare the whole list, so an extra or repeated send fails as surely as a wrong byte.
QList<ByteList> zelDatagrams(const Rig &rig) {
    QList<ByteList> out;
    for (const auto &r : rig.gw->dali().zelRecord()) out << Kest::fromBytes(r.datagram);
    return out;
}

} // namespace

class TestZelCmdScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initProgram(); }

    // Qt Test pairs this table with commandBytes by name, and each row runs it once. No rig is
    // needed, since the byte builders are static.
    void commandBytes_data() {
        QTest::addColumn<ByteList>("bytes");
        QTest::addColumn<ByteList>("expected");
        QTest::newRow("recall zone 64 scene 0") << Screen::sceneRecallBytes(64, 0) << ByteList{128, 64, 19, 0, 0, 0, 5};
        // Percent is scaled to 0..255 and rounded: 50 * 255 / 100 = 127.5 becomes 128.
        QTest::newRow("level 50%") << Screen::channelLevelBytes(2, 7, 50) << ByteList{128, 2, 67, 7, 0, 128, 5};
        QTest::newRow("level 100%") << Screen::channelLevelBytes(1, 1, 100) << ByteList{128, 1, 67, 1, 0, 255, 5};
        QTest::newRow("level 0%") << Screen::channelLevelBytes(1, 1, 0) << ByteList{128, 1, 67, 1, 0, 0, 5};
        // Highest channel with the lowest non-zero level: 1% is 2.55, which must round to 3, where
        // truncation would give 2.
        QTest::newRow("channel 255") << Screen::channelLevelBytes(3, 255, 1) << ByteList{128, 3, 67, 255, 0, 3, 5};
    }
    void commandBytes() {
        QFETCH(ByteList, bytes);
        QFETCH(ByteList, expected);
        QCOMPARE(bytes, expected);
    }

    void opensQuietWithDefaults() {
        Rig rig;
        auto *s = rig.push(new Screen);
        QCOMPARE(s->zoneField()->currentText(), QStringLiteral("1"));
        QCOMPARE(s->sceneField()->currentText(), QStringLiteral("1"));
        QCOMPARE(s->channelField()->currentText(), QStringLiteral("1"));
        QCOMPARE(s->levelCard()->titleLabel()->text(), QStringLiteral("100%"));
        // Longer than the 50 ms slider rest, so a level send set off by the initial 100% would
        // have shown up by now.
        QTest::qWait(150);
        QVERIFY(rig.gw->received().isEmpty());
    }

    // Zone 2, scene 3: the datagram of the example, once, at once.
    void recallReachesGateway() {
        Rig rig;
        auto *s = rig.push(new Screen);
        pickIndexOf(s->zoneField(), 2);
        pickIndexOf(s->sceneField(), 3);
        QTest::qWait(50);
        QVERIFY(rig.gw->received().isEmpty());  // choosing sends nothing
        s->recallButton()->button()->click();
        // The gateway records five bytes, 195 112 36 128 0, ahead of the seven from
        // sceneRecallBytes(2, 3).
        QTRY_COMPARE(zelDatagrams(rig), (QList<ByteList>{{195, 112, 36, 128, 0, 128, 2, 19, 3, 0, 0, 5}}));
        // QTRY_COMPARE stops at the first match, so wait on and count again to catch a late
        // duplicate.
        QTest::qWait(100);
        QCOMPARE(zelDatagrams(rig).size(), 1);
    }

    // Dragging sends one channel level 50 ms after the slider rests, with the values of then.
    void levelSentAfterRest() {
        Rig rig({}, {}, 1.0);
        auto *s = rig.push(new Screen);
        pickIndexOf(s->zoneField(), 5);
        pickIndexOf(s->channelField(), 255);
        // Five values about 5 ms apart, well inside the 50 ms rest, so each step must restart the
        // wait and 90 to 60 must never be sent.
        for (int v = 90; v >= 50; v -= 10) {
            s->levelCard()->slider()->setValue(v);
            QTest::qWait(5);
        }
        QElapsedTimer rest;
        rest.start();
        QCOMPARE(s->levelCard()->titleLabel()->text(), QStringLiteral("50%"));
        QCOMPARE(s->state().levelPercent, 50);
        QTRY_COMPARE(zelDatagrams(rig), (QList<ByteList>{{195, 112, 36, 128, 0, 128, 5, 67, 255, 0, 128, 5}}));
        // The clock starts after the loop's last 5 ms wait, so part of the 50 ms has already
        // passed; hence 45.
        QVERIFY2(rest.elapsed() >= 45, qPrintable(QString::number(rest.elapsed())));
        QTest::qWait(100);
        QCOMPARE(zelDatagrams(rig).size(), 1);
    }
};

QTEST_MAIN(TestZelCmdScreen)
#include "test_zel_cmd_screen.moc"
