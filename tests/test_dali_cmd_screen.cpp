// The DALI command bench against the emulated gateway: who the commands address, the sliders and
// their shared debounce, custom frames with the bus answer, the received-datagram list and the
// debug cards.
#include "screen_rig.h"
#include "screens/dali_cmd_screen.h"
#include "api/app_utils.h"
#include "store/my_store_notifier.h"
#include "kest_widgets/kest_button.h"
#include "kest_widgets/kest_byte_text_field.h"
#include "kest_widgets/kest_card.h"
#include "kest_widgets/kest_dropdown_button_form_field.h"
#include "kest_widgets/kest_labeled_radio.h"
#include "kest_widgets/kest_slider.h"
#include "kest_widgets/kest_slider_row.h"
#include "widgets/dali_addr_dropdown.h"
#include "widgets/dali_port_dropdown.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QUdpSocket>
#include <QtTest>

using namespace screentest;
using Screen = DaliCmdScreen;

namespace {

void press(QWidget *w) {
    if (auto *kb = qobject_cast<KestButton *>(w))
        kb->button()->click();
    else if (auto *b = qobject_cast<QAbstractButton *>(w))
        b->click();
}

// The frames of the last command, once the bus has been quiet for 150 ms.
// The frames once the first has come (a slider is debounced, a slow machine takes longer) and no
// new one has followed for 150 ms.
QList<ByteList> settledFrames(Rig &rig, int port = 0) {
    (void)testsupport::waitUntil([&rig, port] { return !rig.frames(port).isEmpty(); }, 3000);
    int n = -1;
    while (n != rig.frames(port).size()) {
        n = rig.frames(port).size();
        QTest::qWait(150);
    }
    return rig.frames(port);
}

void setScope(Screen *s, int scopeIndex, int group, int sa) {
    Q_EMIT s->scopeField()->comboBox()->activated(scopeIndex);
    if (scopeIndex == 1) Q_EMIT s->groupField()->comboBox()->activated(group);
    if (scopeIndex == 2) Q_EMIT s->addrDropdown()->comboBox()->activated(sa);
}

void typeBytes(Screen *s, const QStringList &texts) {
    for (int i = 0; i < texts.size(); ++i) {
        QLineEdit *e = s->byteField(i)->controller();
        e->selectAll();
        if (texts[i].isEmpty()) QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, texts[i]);
    }
}

} // namespace

class TestDaliCmdScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initProgram(); }
    void cleanup() { global::myStore().setIsDebugMode(false); }

    // The address byte follows the scope for buttons, scenes and sliders.
    void scopeAddressesCommands_data() {
        QTest::addColumn<int>("scope");  // index in the scope list
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("sa");
        QTest::addColumn<QString>("action");  // a button text, "scene N" or "level N"
        QTest::addColumn<QList<ByteList>>("frames");
        QTest::newRow("group 3 Max") << 1 << 3 << 0 << "Max" << QList<ByteList>{{135, 5}};
        QTest::newRow("group 3 scene 2") << 1 << 3 << 0 << "scene 2" << QList<ByteList>{{135, 18}};
        QTest::newRow("group 3 level 100") << 1 << 3 << 0 << "level 100" << QList<ByteList>{{134, 100}};
        QTest::newRow("address 10 -") << 2 << 0 << 10 << "-" << QList<ByteList>{{21, 7}};
        QTest::newRow("address 10 level 30") << 2 << 0 << 10 << "level 30" << QList<ByteList>{{20, 30}};
        QTest::newRow("broadcast +") << 0 << 0 << 0 << "+" << QList<ByteList>{{255, 8}};
        QTest::newRow("broadcast Min") << 0 << 0 << 0 << "Min" << QList<ByteList>{{255, 6}};
        QTest::newRow("broadcast level 254") << 0 << 0 << 0 << "level 254" << QList<ByteList>{{254, 254}};
    }
    void scopeAddressesCommands() {
        QFETCH(int, scope);
        QFETCH(int, group);
        QFETCH(int, sa);
        QFETCH(QString, action);
        QFETCH(QList<ByteList>, frames);
        Rig rig;
        auto *s = rig.push(new Screen);
        setScope(s, scope, group, sa);
        QCOMPARE(s->groupField()->isVisible(), scope == 1);
        QCOMPARE(s->addrDropdown()->isVisible(), scope == 2);
        if (action.startsWith(QLatin1String("scene"))) {
            Q_EMIT s->cmdTypeField()->comboBox()->activated(1);
            QVERIFY(s->sceneButton(0)->isVisible());
            press(s->sceneButton(action.mid(6).toInt()));
        } else if (action.startsWith(QLatin1String("level"))) {
            s->onLevelChanged(action.mid(6).toDouble());
        } else {
            press(s->levelButton(action));
        }
        QCOMPARE(settledFrames(rig), frames);
        QVERIFY(!rig.overlayShown());
    }

    // The colour slider sends to the scope's address byte; the gear in group 3 takes the colour.
    void cctSliderSendsToGroup() {
        Rig rig({gearByShort(4, {8})});
        rig.gearAt(0, 4).groups = 1 << 3;
        auto *s = rig.push(new Screen);
        setScope(s, 1, 3, 0);
        Q_EMIT s->cmdTypeField()->comboBox()->activated(2);
        QVERIFY(s->cctRow()->isVisible());
        s->onCctChanged(300.7);
        QCOMPARE(s->cctRow()->valueLabel()->text(), AppUtils::cctLevelString(300.7));
        const QList<ByteList> frames = settledFrames(rig);
        QVERIFY(frames.contains(ByteList{135, 231}));  // SET TEMPORARY COLOUR TEMPERATURE
        QVERIFY(frames.contains(ByteList{135, 226}));  // ACTIVATE
        QCOMPARE(int(rig.gearAt(0, 4).colourTemperature), 300);
    }

    // Step 127 of 255 is position 126.502: the label and the level sent are both 127.
    void levelLabelNamesLevelSent() {
        Rig rig;
        auto *s = rig.push(new Screen);
        s->levelRow()->slider()->setValue(127);
        QVERIFY(s->levelRow()->valueLabel()->text().endsWith(QStringLiteral("% (127)")));
        QCOMPARE(settledFrames(rig), (QList<ByteList>{{254, 127}}));
    }

    // One timer serves both sliders: a colour move within 50 ms of a level move sends only the colour.
    void sliderMovesShareOneTimer() {
        Rig rig({}, {}, 1.0);
        auto *s = rig.push(new Screen);
        for (int pos = 0; pos < 200; pos += 20) s->levelRow()->slider()->setValue(pos);
        s->onCctChanged(250);
        const QList<ByteList> frames = settledFrames(rig);
        QVERIFY(!frames.isEmpty());
        for (const ByteList &f : frames) QVERIFY2(f[0] % 2 == 1, "no arc power frame");
        QVERIFY(frames.contains(ByteList{255, 231}));
    }

    // Custom frame 0B A0 (QUERY ACTUAL LEVEL of address 5) on port 1: the datagram and the answer in hex.
    void customFrameShowsAnswer_data() {
        QTest::addColumn<QList<int>>("levels");  // actual levels of the gear at address 5
        QTest::addColumn<QString>("answer");
        QTest::newRow("FE") << QList<int>{254} << "FE";
        QTest::newRow("A, not 0A") << QList<int>{10} << "A";
        QTest::newRow("collision") << QList<int>{10, 20} << "-1";
        QTest::newRow("no answer") << QList<int>{} << "";
    }
    void customFrameShowsAnswer() {
        QFETCH(QList<int>, levels);
        QFETCH(QString, answer);
        QList<Gear> port1;
        for (int i = 0; i < levels.size(); ++i) port1 << gearByShort(5);
        Rig rig({}, port1);
        for (int i = 0; i < levels.size(); ++i) rig.gw->dali().line(1).gear(i).actualLevel = levels[i];
        auto *s = rig.push(new Screen);
        Q_EMIT s->portDropdown()->comboBox()->activated(1);
        typeBytes(s, {QStringLiteral("0B"), QStringLiteral("a0")});
        rig.clear();
        press(s->sendButton());
        QVERIFY(rig.settle(500));
        QTest::qWait(50);
        QCOMPARE(s->state().answerText, answer);
        QCOMPARE(s->answerField()->controller()->text(), answer);
        QCOMPARE(rig.frames(1), (QList<ByteList>{{11, 160}}));
        const auto received = rig.gw->received();
        QCOMPARE(received.size(), 1);
        QCOMPARE(received[0].bytes, QByteArray::fromHex("c370008601" "0ba0"));
        QVERIFY(!Rig::openDialog());
    }

    // Three bytes: the third field shows and the frame has three bytes; a bad field sends nothing.
    // A field that holds no byte in hexadecimal sends nothing and is named.
    void badByteIsNamed_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("field");
        QTest::newRow("zz in the third") << QStringList{"C1", "08", "zz"} << 3;
        QTest::newRow("empty first") << QStringList{"", "08", "01"} << 1;
        QTest::newRow("G in the second") << QStringList{"C1", "G1", "01"} << 2;
    }
    void badByteIsNamed() {
        QFETCH(QStringList, texts);
        QFETCH(int, field);
        Rig rig;
        auto *s = rig.push(new Screen);
        QVERIFY(s->byteField(2)->isHidden());
        s->byteCountRadio(3)->radio()->click();
        QCOMPARE(s->state().byteCount, 3);
        QVERIFY(!s->byteField(2)->isHidden());
        typeBytes(s, texts);
        press(s->sendButton());
        QTRY_COMPARE(Rig::dialogText(), global::t(QStringLiteral("Not_a_hexadecimal_byte")) +
                                            QStringLiteral("%1: \"%2\"").arg(field).arg(texts[field - 1]));
        QVERIFY(rig.gw->received().isEmpty());
        QVERIFY(!rig.overlayShown());
        Rig::answer(true);
        typeBytes(s, {QStringLiteral("C1"), QStringLiteral("08"), QStringLiteral("01")});
        press(s->sendButton());
        QVERIFY(rig.waitIdle(3000));
        QTRY_COMPARE(rig.gw->received().size(), 1);
        QCOMPARE(rig.gw->received()[0].bytes, QByteArray::fromHex("c370008500" "c10801"));
    }

    void sendTwiceWithDelay() {
        Rig rig({}, {}, 1.0);
        auto *s = rig.push(new Screen);
        typeBytes(s, {QStringLiteral("FF"), QStringLiteral("20")});  // RESET, broadcast
        // The longest pause offered still lands the second frame inside the 100 ms window.
        QCOMPARE(s->delayField()->itemTexts().last(), QStringLiteral("100ms"));
        const int index = s->delayField()->itemTexts().indexOf(QStringLiteral("100ms"));
        Q_EMIT s->delayField()->comboBox()->activated(index);
        QCOMPARE(s->state().sendTwiceDelay, 100);
        press(s->sendTwiceButton());
        QVERIFY(rig.waitIdle(3000));
        QTRY_COMPARE(rig.gw->received().size(), 2);
        const auto r = rig.gw->received();
        QCOMPARE(r[0].bytes, r[1].bytes);
        const qint64 gap = r[1].timeMs - r[0].timeMs;
        QVERIFY2(gap >= 90 && gap <= 240, qPrintable(QString::number(gap)));
    }

    // Newest first, at most 20; other families are not listed.
    void receivedListKeepsTwenty() {
        Rig rig;
        auto *s = rig.push(new Screen);
        QUdpSocket peer;
        QVERIFY(peer.bind(QHostAddress(QStringLiteral("127.0.0.3")), 0));
        auto sendTo = [&peer](const QByteArray &bytes) {
            peer.writeDatagram(bytes, QHostAddress(QStringLiteral("127.0.0.1")), 57277);
        };
        for (int i = 1; i <= 21; ++i) {
            sendTo(QByteArray::fromHex("c37000860000") + char(i));
            QTest::qWait(5);
        }
        sendTo(QByteArray::fromHex("c3702490002301"));  // fast search answer: third byte 36
        QTRY_COMPARE(s->state().receivedLines.size(), 20);
        QTest::qWait(100);
        const QStringList lines = s->state().receivedLines;
        QCOMPARE(lines.size(), 20);
        QVERIFY(lines.first().startsWith(QStringLiteral("C3-70-00-86-00-00-15---")));  // 21st, padded to 30
        QCOMPARE(lines.first().mid(30, 2), QStringLiteral("20"));  // the date follows at once
        QVERIFY(lines.last().startsWith(QStringLiteral("C3-70-00-86-00-00-02")));   // the 1st dropped
        QCOMPARE(s->receivedView()->toPlainText(), lines.join(QLatin1Char('\n')));
    }

    // The two debug cards come and go with debug mode; Remove All answered with Cancel sends nothing.
    void debugCards() {
        Rig rig;
        auto *s = rig.push(new Screen);
        QVERIFY(!s->editAddrCard()->isVisible());
        QVERIFY(!s->searchTestCard()->isVisible());
        global::myStore().setIsDebugMode(true);
        QVERIFY(s->editAddrCard()->isVisible());
        QVERIFY(s->searchTestCard()->isVisible());
        auto *removeAll = s->editAddrCard()->findChild<QPushButton *>(QStringLiteral("removeAllShortAddr"));
        removeAll->click();
        QTRY_COMPARE(Rig::dialogText(),
                     global::t(QStringLiteral("All_short_address_will_be_removed!_Are_you_sure_you_want_to_continue?")));
        Rig::answer(false);
        QTest::qWait(200);
        QVERIFY(rig.gw->received().isEmpty());
        removeAll->click();
        QTRY_VERIFY(Rig::openDialog());
        Rig::answer(true);
        // DTR0 = 255 (twice, twice), then STORE DTR AS SHORT ADDRESS to all (twice, twice).
        const ByteList dtr{163, 255}, store{255, 128};
        QCOMPARE(settledFrames(rig), (QList<ByteList>{dtr, dtr, dtr, dtr, store, store, store, store}));
        global::myStore().setIsDebugMode(false);
        QVERIFY(!s->editAddrCard()->isVisible());
        QVERIFY(!s->searchTestCard()->isVisible());
    }

    // Leaving removes the listener; a pending level still goes out.
    void closingRemovesListener() {
        Rig rig;
        auto *s = rig.push(new Screen);
        QVERIFY(global::udp().hasRecvEvent(Screen::recvEventKey));
        s->onLevelChanged(77);
        rig.nav()->pop();
        QTRY_VERIFY(!global::udp().hasRecvEvent(Screen::recvEventKey));
        QCOMPARE(settledFrames(rig), (QList<ByteList>{{254, 77}}));
    }
};

QTEST_MAIN(TestDaliCmdScreen)
#include "test_dali_cmd_screen.moc"
