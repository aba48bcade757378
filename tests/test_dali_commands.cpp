// DALI commands and queries of the link against the emulated gateway over real UDP: the datagrams
// they produce, the gear state they change, the answers they read back, and the answer listener.
#include "link_rig.h"
#include "kest/dali_percent_levels.h"
#include "support/test_support.h"

#include <QHostAddress>
#include <QUdpSocket>
#include <QtTest>
#include <functional>

using namespace linktest;
using testsupport::run;

namespace {
// The link tells the gateway from other senders by IP address alone in these tests, so both
// addresses are loopback ones and differ only in the last byte.
const QString kGwIp = QStringLiteral("127.0.4.2");
const QString kStrangerIp = QStringLiteral("127.0.4.9");
constexpr int kSa = 7;  // the gear under test

using Action = std::function<QCoro::Task<>(KestUdpDali *)>;
using Store = std::function<QCoro::Task<>(KestUdpDali *, int)>;
using Query = std::function<QCoro::Task<int>(KestUdpDali *)>;

// Builds the datagram expected for a bus frame: a fixed head, a kind byte chosen by the frame's
// length, the port, then the frame. dg({15, 5}, 1) gives 195, 112, 0, 134, 1, 15, 5. A length
// other than 1 or 2 falls through to 133, the kind for three bytes.
ByteList dg(const ByteList &frame, int port = 0) {
    const quint8 kind = frame.size() == 2 ? 134 : frame.size() == 1 ? 136 : 133;
    return ByteList{195, 112, 0, kind, static_cast<quint8>(port)} + frame;
}

// Level commands are started, not awaited: give their datagram time to leave.
QCoro::Task<> settle() { co_await Kest::sleep(150); }
} // namespace

// The data tables store these callables in columns, which needs them known as metatypes. The macro
// specialises a Qt template, so it has to stand outside the unnamed namespace and before the first
// addColumn or QFETCH.
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Store)
Q_DECLARE_METATYPE(Query)

class TestDaliCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls a slot ending in _data first and then runs its namesake once per row. Each
    // test builds its own rig or link, so no gear state passes from one to the next.
    void datagrams_data();
    void datagrams();
    void sendTwicePacing();
    void parameters_data();
    void parameters();
    void colourTemperatureTakesEffect();
    void sceneRecallsLevelAndColour();
    void groups();
    void queryControlGear();
    void queryWithoutAnswerFails();
    void collisionReadsMinusOne();
    void answersFromAnotherAddressIgnored();
    void answerListener_data();
    void answerListener();
    void helpers();
};

// Expected address bytes follow the DALI scheme: a command to short address sa goes to 2 * sa + 1,
// so 7 gives 15 and 63 gives 127. A direct level uses the even byte, 2 * sa. Groups start at 128,
// and 254 and 255 are broadcast.
void TestDaliCommands::datagrams_data() {
    QTest::addColumn<Action>("action");
    QTest::addColumn<QList<ByteList>>("expected");

    QTest::newRow("sendDali 2-byte, port 1")
        << Action([](KestUdpDali *l) { return l->sendDali({11, 160}, 1); })
        << QList<ByteList>{{195, 112, 0, 134, 1, 11, 160}};
    QTest::newRow("sendDali 3-byte")
        << Action([](KestUdpDali *l) { return l->sendDali({255, 254, 29}, 0); })
        << QList<ByteList>{{195, 112, 0, 133, 0, 255, 254, 29}};
    QTest::newRow("sendDali 1-byte")
        << Action([](KestUdpDali *l) { return l->sendDali({5}, 1); })
        << QList<ByteList>{{195, 112, 0, 136, 1, 5}};
    QTest::newRow("sendDaliTwice")
        << Action([](KestUdpDali *l) { return l->sendDaliTwice({15, 5}, 0); })
        << times(2, dg({15, 5}));
    // The arguments are port, value, short address. The value goes to DTR0 through address byte
    // 163, and only then does the store command copy it, so the order of the two pairs matters as
    // much as their content.
    QTest::newRow("storeDtrAsMaxLevel(0, 200, 7)")
        << Action([](KestUdpDali *l) { return l->storeDtrAsMaxLevel(0, 200, 7); })
        << times(2, dg({163, 200})) + times(2, dg({15, 42}));
    QTest::newRow("storeDtrAsMinLevel")
        << Action([](KestUdpDali *l) { return l->storeDtrAsMinLevel(1, 20, 3); })
        << times(2, dg({163, 20}, 1)) + times(2, dg({7, 43}, 1));
    QTest::newRow("storeDtrAsFailureLevel")
        << Action([](KestUdpDali *l) { return l->storeDtrAsFailureLevel(0, 9, 63); })
        << times(2, dg({163, 9})) + times(2, dg({127, 44}));
    QTest::newRow("storeDtrAsPowerOnLevel")
        << Action([](KestUdpDali *l) { return l->storeDtrAsPowerOnLevel(0, 254, 0); })
        << times(2, dg({163, 254})) + times(2, dg({1, 45}));
    QTest::newRow("storeDtrAsFadeTime")
        << Action([](KestUdpDali *l) { return l->storeDtrAsFadeTime(0, 4, 1); })
        << times(2, dg({163, 4})) + times(2, dg({3, 46}));
    QTest::newRow("storeDtrAsFadeRate")
        << Action([](KestUdpDali *l) { return l->storeDtrAsFadeRate(0, 7, 1); })
        << times(2, dg({163, 7})) + times(2, dg({3, 47}));
    // The scene number is added to the command: 64 + 15 = 79 stores scene 15, and in the next row
    // 80 + 3 = 83 removes scene 3. Removing needs no value, so no DTR0 pair precedes it.
    QTest::newRow("storeDtrAsScene")
        << Action([](KestUdpDali *l) { return l->storeDtrAsScene(0, 100, 15, 2); })
        << times(2, dg({163, 100})) + times(2, dg({5, 79}));
    QTest::newRow("removeScene")
        << Action([](KestUdpDali *l) { return l->removeScene(0, 3, 2); })
        << times(2, dg({5, 83}));
    // Group numbers are added to the command as well: 96 + 15 = 111 adds to group 15, and 112 + 0
    // = 112 removes from group 0. These rows take the two ends of the range.
    QTest::newRow("addToGroup")
        << Action([](KestUdpDali *l) { return l->addToGroup(0, 15, 2); })
        << times(2, dg({5, 111}));
    QTest::newRow("removeFromGroup")
        << Action([](KestUdpDali *l) { return l->removeFromGroup(0, 0, 2); })
        << times(2, dg({5, 112}));
    // Four of each, not two: the send-twice pair is itself repeated. The value 255 in DTR0 makes
    // the gear drop its short address instead of taking a new one.
    QTest::newRow("storeDtrAsShortAddr broadcast delete")
        << Action([](KestUdpDali *l) { return l->storeDtrAsShortAddr(255, 0, 255); })
        << times(4, dg({163, 255})) + times(4, dg({255, 128}));
    // Group 5 gives 128 + 2 * 5 = 138, the even byte that marks a direct level. The call returns
    // before its datagram has left, so settle() is what the test awaits.
    QTest::newRow("arcPowerByGroup(0, 5, 200)")
        << Action([](KestUdpDali *l) { l->arcPowerByGroup(0, 5, 200); return settle(); })
        << QList<ByteList>{dg({138, 200})};
    QTest::newRow("arcPowerByBroadcast(0, 0)")
        << Action([](KestUdpDali *l) { l->arcPowerByBroadcast(0, 0); return settle(); })
        << QList<ByteList>{dg({254, 0})};
    // Here the level comes before the short address, while arcPowerByGroup takes the group before
    // the level. Swapped arguments would still compile, as all of them are numbers; 63 gives 2 *
    // 63 = 126.
    QTest::newRow("arcPowerByShortAddr(0, 0, 63)")
        << Action([](KestUdpDali *l) { l->arcPowerByShortAddr(0, 0, 63); return settle(); })
        << QList<ByteList>{dg({126, 0})};
    // These commands take a ready address byte first and the port second, the reverse of the store
    // commands. The caller therefore chooses between gear, group and broadcast: 129 in the next
    // row is group 0.
    QTest::newRow("recallMaxLevel")
        << Action([](KestUdpDali *l) { l->recallMaxLevel(255, 1); return settle(); })
        << QList<ByteList>{dg({255, 5}, 1)};
    QTest::newRow("recallMinLevel")
        << Action([](KestUdpDali *l) { l->recallMinLevel(129, 0); return settle(); })
        << QList<ByteList>{dg({129, 6})};
    QTest::newRow("stepDownAndOff")
        << Action([](KestUdpDali *l) { l->stepDownAndOff(15, 0); return settle(); })
        << QList<ByteList>{dg({15, 7})};
    QTest::newRow("stepUpAndOn")
        << Action([](KestUdpDali *l) { l->stepUpAndOn(15, 0); return settle(); })
        << QList<ByteList>{dg({15, 8})};
    // The order is address byte, port, scene, and the command is 16 + 15 = 31.
    QTest::newRow("goToScene")
        << Action([](KestUdpDali *l) { l->goToScene(255, 0, 15); return settle(); })
        << QList<ByteList>{dg({255, 31})};
    QTest::newRow("enableDT8, setTempCct, activate")
        << Action([](KestUdpDali *l) -> QCoro::Task<> {
               co_await l->enableDT8(0);
               co_await l->setTempCct(15, 0);
               co_await l->activate(15, 0);
           })
        << QList<ByteList>{dg({193, 8}), dg({15, 231}), dg({15, 226})};
    // 370 does not fit one byte and is split as 1 * 256 + 114: the low byte goes to DTR0 (163),
    // the high byte to DTR1 (195). The frame 193, 8 comes before both colour commands because
    // enabling a device type holds only for the command that follows it.
    QTest::newRow("setCctProcess(255, 370, 0)")
        << Action([](KestUdpDali *l) { return l->setCctProcess(255, 370, 0); })
        << times(2, dg({163, 114})) + times(2, dg({195, 1})) +
               QList<ByteList>{dg({193, 8}), dg({255, 231}), dg({193, 8}), dg({255, 226})};
    // The selector 2 is put in DTR0 before query 250; the value is then fetched from the gear in
    // two byte-sized reads, 152 and 156. Each query appears once because the gear answers it; an
    // unanswered one would be repeated.
    QTest::newRow("queryColorValueByDtr")
        << Action([](KestUdpDali *l) -> QCoro::Task<> { co_await l->queryColorValueByDtr(0, kSa); })
        << times(2, dg({163, 2})) + QList<ByteList>{dg({193, 8}), dg({15, 250}), dg({15, 152}), dg({15, 156})};
    // 176 + 15 = 191 asks for the level of scene 15.
    QTest::newRow("queryScene")
        << Action([](KestUdpDali *l) -> QCoro::Task<> { co_await l->queryScene(0, 15, kSa); })
        << QList<ByteList>{dg({15, 191})};
    QTest::newRow("group queries")
        << Action([](KestUdpDali *l) -> QCoro::Task<> {
               co_await l->queryGroup0to7(0, kSa);
               co_await l->queryGroup8to15(0, kSa);
           })
        << QList<ByteList>{dg({15, 192}), dg({15, 193})};
    // This datagram has its own head, with 36 as the third byte and 128 as the fourth, so it is
    // written out in full and not built by dg().
    QTest::newRow("sendZel")
        << Action([](KestUdpDali *l) { l->sendZel({1, 2, 3}); return settle(); })
        << QList<ByteList>{{195, 112, 36, 128, 0, 1, 2, 3}};
}

void TestDaliCommands::datagrams() {
    QFETCH(Action, action);
    QFETCH(QList<ByteList>, expected);
    // The gear has to sit at kSa and support type 8: the rows that await a query would otherwise
    // run into repetitions and an error instead of the listed datagrams.
    Rig rig(kGwIp, {gearByRandom(0x111111, {8}, kSa)});
    QVERIFY2(rig.startError.isEmpty(), qPrintable(rig.startError));
    const auto outcome = run(action(rig.link.get()));
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    // The whole list is compared, so an extra, missing or reordered datagram fails the row.
    QCOMPARE(rig.received({195}), expected);
}

void TestDaliCommands::sendTwicePacing() {
    // Datagrams 50 ms apart, the 100 ms pause after DTR0, and the gear taking both pairs.
    Rig rig(kGwIp, {gearByRandom(0x111111, {}, kSa)});
    QVERIFY(run(rig.link->storeDtrAsMaxLevel(0, 200, kSa)).ok());
    const auto records = rig.gw->received();
    QCOMPARE(records.size(), 4);
    const qint64 gap1 = records[1].timeMs - records[0].timeMs;
    const qint64 gap2 = records[2].timeMs - records[1].timeMs;
    const qint64 gap3 = records[3].timeMs - records[2].timeMs;
    // Lower bounds are the behaviour; the upper ones only leave room for a loaded machine.
    QVERIFY2(gap1 >= 45 && gap1 < 150, qPrintable(QString::number(gap1)));
    // The second gap holds both waits, 50 + 100 = 150 ms; the lower bound leaves 5 ms for timer
    // tolerance.
    QVERIFY2(gap2 >= 145 && gap2 < 300, qPrintable(QString::number(gap2)));
    QVERIFY2(gap3 >= 45 && gap3 < 150, qPrintable(QString::number(gap3)));
    const auto &bus = rig.bus();
    QCOMPARE(bus.size(), 4);
    // The gear acts on a configuration command only at its second copy, so the first of the pair
    // is expected to have no effect yet.
    QVERIFY(!bus[2].tookEffectAsSendTwice());
    QVERIFY(bus[3].tookEffectAsSendTwice());
    QCOMPARE(rig.gw->dali().gear(0, 0).maxLevel, 200);
}

void TestDaliCommands::parameters_data() {
    QTest::addColumn<Store>("store");
    QTest::addColumn<Query>("query");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expected");
    const Query maxQ = [](KestUdpDali *l) { return l->queryMaxLevel(0, kSa); };
    const Query minQ = [](KestUdpDali *l) { return l->queryMinLevel(0, kSa); };
    const Query powerQ = [](KestUdpDali *l) { return l->queryPowerOnLevel(0, kSa); };
    const Query failQ = [](KestUdpDali *l) { return l->queryFailureLevel(0, kSa); };
    // A row compares one int, so both fade values are packed into it: time * 100 + rate. Time 4
    // with the reset rate 7 reads 407, and a rate of 2 with time 0 reads 2. A store that disturbed
    // the other value would show.
    const Query fadeQ = [](KestUdpDali *l) -> QCoro::Task<int> {
        const DaliFade f = co_await l->queryFadeTimeAndFadeRate(0, kSa);
        co_return f.fadeTime * 100 + f.fadeRate;
    };
    const Store maxS = [](KestUdpDali *l, int v) { return l->storeDtrAsMaxLevel(0, v, kSa); };
    const Store minS = [](KestUdpDali *l, int v) { return l->storeDtrAsMinLevel(0, v, kSa); };
    const Store powerS = [](KestUdpDali *l, int v) { return l->storeDtrAsPowerOnLevel(0, v, kSa); };
    const Store failS = [](KestUdpDali *l, int v) { return l->storeDtrAsFailureLevel(0, v, kSa); };
    const Store fadeTimeS = [](KestUdpDali *l, int v) { return l->storeDtrAsFadeTime(0, v, kSa); };
    const Store fadeRateS = [](KestUdpDali *l, int v) { return l->storeDtrAsFadeRate(0, v, kSa); };
    QTest::newRow("max level 200") << maxS << maxQ << 200 << 200;
    QTest::newRow("min level 30") << minS << minQ << 30 << 30;
    QTest::newRow("power-on level 100") << powerS << powerQ << 100 << 100;
    QTest::newRow("system failure level 55") << failS << failQ << 55 << 55;
    // Reset values: fade time 0, fade rate 7; the answer carries the time in the high nibble.
    QTest::newRow("fade time 4") << fadeTimeS << fadeQ << 4 << 407;
    QTest::newRow("fade rate 2") << fadeRateS << fadeQ << 2 << 2;
}

void TestDaliCommands::parameters() {
    QFETCH(Store, store);
    QFETCH(Query, query);
    QFETCH(int, value);
    QFETCH(int, expected);
    // The second gear listens at address byte 17, next to 15, so a wrong address calculation or an
    // accidental broadcast would change it.
    Rig rig(kGwIp, {gearByRandom(0x111111, {}, kSa), gearByRandom(0x222222, {}, kSa + 1)});
    QVERIFY(run(store(rig.link.get(), value)).ok());
    // The value is read back over the bus and not from the emulated gear, so the store and the
    // query are checked together.
    const auto after = run(query(rig.link.get()));
    QVERIFY2(after.ok(), qPrintable(after.error));
    QCOMPARE(*after.value, expected);
    // The neighbour at the next short address kept its reset values.
    QCOMPARE(rig.gw->dali().gear(0, 1).maxLevel, 254);
    QCOMPARE(rig.gw->dali().gear(0, 1).minLevel, 1);
    QCOMPARE(rig.gw->dali().gear(0, 1).fadeRate, 7);
}


void TestDaliCommands::colourTemperatureTakesEffect() {
    Rig rig(kGwIp, {gearByRandom(0x111111, {8}, kSa)});
    // Reads the gear's starting value first, so that the 250 below can only come from the command.
    QCOMPARE(*run(rig.link->queryColorValueByDtr(0, kSa)).value, 370);
    QVERIFY(run(rig.link->setCctProcess(2 * kSa + 1, 250, 0)).ok());
    QCOMPARE(rig.gw->dali().gear(0, 0).colourTemperature, quint16(250));
    const auto read = run(rig.link->queryColorValueByDtr(0, kSa));
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(*read.value, 250);
    QCOMPARE(*run(rig.link->queryCctColorValue(0, kSa)).value, 250);
    // A value beyond the physical warmest is clamped by the gear, and read back as it holds it.
    QVERIFY(run(rig.link->setCctProcess(255, 500, 0)).ok());
    // The gear held 250 just before, so reading 370 shows that the broadcast arrived and was
    // limited, not that it was ignored.
    QCOMPARE(*run(rig.link->queryColorValueByDtr(0, kSa)).value, 370);
}

void TestDaliCommands::sceneRecallsLevelAndColour() {
    Rig rig(kGwIp, {gearByRandom(0x111111, {8}, kSa)});
    KestUdpDali *l = rig.link.get();
    QVERIFY(run(l->setCctProcess(2 * kSa + 1, 200, 0)).ok());
    // The level comes from DTR0, but the colour is the one the gear holds at this moment. The
    // colour must therefore be set to 200 before the store.
    QVERIFY(run(l->storeDtrAsScene(0, 180, 3, kSa)).ok());
    QCOMPARE(*run(l->queryScene(0, 3, kSa)).value, 180);
    // Move away from the scene, then recall it.
    QVERIFY(run(l->setCctProcess(2 * kSa + 1, 300, 0)).ok());
    l->arcPowerByShortAddr(0, 60, kSa);
    // goToScene and the level commands are only started by the call; without this wait the query
    // could overtake them and read the old level.
    QVERIFY(run(settle()).ok());
    QCOMPARE(*run(l->queryActualLevel(0, kSa)).value, 60);
    QCOMPARE(*run(l->queryColorValueByDtr(0, kSa)).value, 300);
    l->goToScene(2 * kSa + 1, 0, 3);
    QVERIFY(run(settle()).ok());
    QCOMPARE(*run(l->queryActualLevel(0, kSa)).value, 180);
    QCOMPARE(*run(l->queryColorValueByDtr(0, kSa)).value, 200);
    // Removed from the scene: the query says "not in the scene" and a recall changes nothing.
    QVERIFY(run(l->removeScene(0, 3, kSa)).ok());
    // 255 is the DALI mask value, which no stored level can have, as levels end at 254.
    QCOMPARE(*run(l->queryScene(0, 3, kSa)).value, 255);
}

void TestDaliCommands::groups() {
    Rig rig(kGwIp, {gearByRandom(0x111111, {}, kSa), gearByRandom(0x222222, {}, kSa + 1)});
    KestUdpDali *l = rig.link.get();
    QVERIFY(run(l->addToGroup(0, 3, kSa)).ok());
    QVERIFY(run(l->addToGroup(0, 10, kSa)).ok());
    QCOMPARE(*run(l->queryGroup0to7(0, kSa)).value, 1 << 3);
    // The second query covers groups 8 to 15 from bit 0 upwards, so group 10 is bit 10 - 8 = 2,
    // value 4. Group 3 must not show here.
    QCOMPARE(*run(l->queryGroup8to15(0, kSa)).value, 1 << 2);
    l->arcPowerByGroup(0, 3, 100);
    QVERIFY(run(settle()).ok());
    QCOMPARE(*run(l->queryActualLevel(0, kSa)).value, 100);
    // The neighbour is in no group and keeps its starting level of 254.
    QCOMPARE(*run(l->queryActualLevel(0, kSa + 1)).value, 254);
    QVERIFY(run(l->removeFromGroup(0, 3, kSa)).ok());
    QCOMPARE(*run(l->queryGroup0to7(0, kSa)).value, 0);
    l->arcPowerByBroadcast(0, 0);
    // Off comes first, then the step up: from 0 it switches the lamp on at its minimum level,
    // which is 1 after reset. In the reverse order the gear would end at 0.
    l->stepUpAndOn(255, 0);
    QVERIFY(run(settle()).ok());
    QCOMPARE(*run(l->queryActualLevel(0, kSa + 1)).value, 1);
}

void TestDaliCommands::queryControlGear() {
    Rig rig(kGwIp, {gearByRandom(0x111111, {}, kSa)});
    QCOMPARE(*run(rig.link->queryControlGear(0, kSa)).value, true);
    // Nobody at 9: false after the retries, no exception.
    QCOMPARE(*run(rig.link->queryControlGear(0, 9, 100)).value, false);
    // Address 9 gives 2 * 9 + 1 = 19. Filtering by the full datagram leaves out the earlier query
    // to address 7, so the three are the first try and two repetitions.
    QCOMPARE(rig.received(dg({19, 145})).size(), 3);
}

void TestDaliCommands::queryWithoutAnswerFails() {
    Rig rig(kGwIp, {});
    KestStopwatch watch;
    const auto outcome = run(rig.link->queryMaxLevel(1, 5));
    QVERIFY(!outcome.ok());
    // The error names the key under which the answer was awaited, the same text that
    // genDaliResKy(1) returns.
    QCOMPARE(outcome.error, QStringLiteral("Cannot get responseKey - \"daliRes;daliPort=1\""));
    // One query and two repetitions, 250 ms apart.
    QCOMPARE(rig.received({195}).size(), 3);
    // Three tries of 250 ms make 750 ms, so the last try also waits its full time before the
    // error. The watch starts after the rig is up and does not count its start.
    QVERIFY2(watch.elapsedMs() >= 750 && watch.elapsedMs() < 1500, qPrintable(QString::number(watch.elapsedMs())));
}

void TestDaliCommands::collisionReadsMinusOne() {
    // Two gear at one short address answer at once.
    Rig rig(kGwIp, {gearByRandom(0x111111, {}, kSa), gearByRandom(0x222222, {}, kSa)});
    // Both gear hold the same reset maximum, yet the result is -1: overlapping answers count as a
    // collision even when their values agree.
    QCOMPARE(*run(rig.link->queryMaxLevel(0, kSa)).value, -1);
}

void TestDaliCommands::answersFromAnotherAddressIgnored() {
    // The gateway's answers leave from another address: they are not taken as bus answers.
    Rig rig(kGwIp, {gearByRandom(0x111111, {}, kSa)});
    // This first query must succeed; it shows that the failures below come from the changed sender
    // address and not from the setup.
    QCOMPARE(*run(rig.link->queryMaxLevel(0, kSa)).value, 254);
    QVERIFY(rig.gw->setWrongSenderIp(kStrangerIp).isEmpty());
    const auto outcome = run(rig.link->queryMaxLevel(0, kSa));
    QCOMPARE(outcome.error, QStringLiteral("Cannot get responseKey - \"daliRes;daliPort=0\""));
    // For this query silence means "not present", so the ignored answers lead to false where
    // queryMaxLevel reports an error.
    QCOMPARE(*run(rig.link->queryControlGear(0, kSa, 100)).value, false);
}

// The fifth byte of an answer is the port and picks the key; the sixth is the value. Kind 134
// carries an answer, and kind 135 with 16 in the sixth byte a collision, filed as -1.
void TestDaliCommands::answerListener_data() {
    QTest::addColumn<bool>("fromGateway");
    QTest::addColumn<ByteList>("datagram");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QList<int>>("filed");  // empty: nothing filed
    const QString port0 = KestUdpDali::genDaliResKy(0);
    const QString port1 = KestUdpDali::genDaliResKy(1);
    const QString fast = KestUdpDali::fastSearchAddrHMLKey;
    QTest::newRow("answer") << true << ByteList{195, 112, 0, 134, 0, 254} << port0 << QList<int>{254};
    // One byte more than usual is accepted, but only the 9 is filed; the 77 is dropped. With 5 or
    // 8 bytes, as in the next rows, nothing is filed.
    QTest::newRow("answer, 7 bytes") << true << ByteList{195, 112, 0, 134, 1, 9, 77} << port1 << QList<int>{9};
    QTest::newRow("answer, 8 bytes") << true << ByteList{195, 112, 0, 134, 0, 254, 0, 0} << port0 << QList<int>{};
    QTest::newRow("answer, 5 bytes") << true << ByteList{195, 112, 0, 134, 0} << port0 << QList<int>{};
    QTest::newRow("collision") << true << ByteList{195, 112, 0, 135, 1, 16} << port1 << QList<int>{-1};
    QTest::newRow("other status") << true << ByteList{195, 112, 0, 135, 1, 17} << port1 << QList<int>{};
    // A fast search step is filed whole, head included, under one key without a port, and only
    // when its sixth byte is 35.
    QTest::newRow("fast step") << true << ByteList{195, 112, 36, 144, 0, 35, 255} << fast
                               << QList<int>{195, 112, 36, 144, 0, 35, 255};
    QTest::newRow("fast step, other code") << true << ByteList{195, 112, 36, 144, 0, 34, 255} << fast << QList<int>{};
    QTest::newRow("answer from a stranger") << false << ByteList{195, 112, 0, 134, 0, 254} << port0 << QList<int>{};
    QTest::newRow("collision from a stranger") << false << ByteList{195, 112, 0, 135, 0, 16} << port0 << QList<int>{};
    QTest::newRow("fast step from a stranger") << false << ByteList{195, 112, 36, 144, 0, 35, 0} << fast
                                               << QList<int>{};
}

void TestDaliCommands::answerListener() {
    QFETCH(bool, fromGateway);
    QFETCH(ByteList, datagram);
    QFETCH(QString, key);
    QFETCH(QList<int>, filed);
    // A bare link without the emulated gateway: the test sends the datagrams itself and so
    // controls both their bytes and their sender.
    KestUdpDali link;
    link.init();
    link.defaultTargetIp = kGwIp;
    QVERIFY(link.hasRecvEvent(KestUdpDali::daliResEventKey));
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress(fromGateway ? kGwIp : kStrangerIp), 0));
    // A marker from the gateway afterwards tells when the datagram under test has been handled.
    const ByteList marker{195, 112, 0, 134, 3, 1};
    peer.writeDatagram(Kest::toBytes(datagram), QHostAddress::LocalHost, KestUdpBase::kPort);
    QUdpSocket gwPeer;
    QVERIFY(gwPeer.bind(QHostAddress(kGwIp), 0));
    // The marker uses port 3, which no row uses, so its key cannot be mistaken for the one under
    // test. Waiting for it spares the rows that expect nothing a long timeout.
    gwPeer.writeDatagram(Kest::toBytes(marker), QHostAddress::LocalHost, KestUdpBase::kPort);
    QVERIFY(QTest::qWaitFor([&] { return link.responseMap.contains(KestUdpDali::genDaliResKy(3)); }, 2000));
    QTest::qWait(20);
    // Absence is tested with contains(), because value() would return an empty list both for a
    // missing key and for one filed empty.
    if (filed.isEmpty())
        QVERIFY2(!link.responseMap.contains(key), qPrintable(key));
    else
        QCOMPARE(link.responseMap.value(key), filed);
}

void TestDaliCommands::helpers() {
    QCOMPARE(KestUdpDali::getAddrHMLString(16777215), QStringLiteral("FF-FF-FF"));
    QCOMPARE(KestUdpDali::getAddrHMLString(0), QStringLiteral("00-00-00"));
    // Three different bytes show the order, high to low, and that a byte below 16 keeps its
    // leading zero.
    QCOMPARE(KestUdpDali::getAddrHMLString(0x0A1B2C), QStringLiteral("0A-1B-2C"));
    QCOMPARE(KestUdpDali::genDaliResKy(0), QStringLiteral("daliRes;daliPort=0"));
    QCOMPARE(KestUdpDali::genDaliResKy(1), QStringLiteral("daliRes;daliPort=1"));
    const QList<double> withMask = KestUdpDali::dali_percent_level_w_mask_list();
    // The index is the DALI level, so 256 entries cover 0 to 255. Level 254 is 100 percent, and
    // 255, the mask, has no percentage and is marked by -1.
    QCOMPARE(withMask.size(), 256);
    QCOMPARE(withMask.last(), -1.0);
    QCOMPARE(withMask[254], 100.0);
    QCOMPARE(withMask[214], daliPercentLevels[214]);
    // The high nibble is the fade time and the low one the fade rate: 0x47 splits into 4 and 7.
    QCOMPARE(DaliFade::fromAnswer(0x47), (DaliFade{4, 7}));
}

// The link needs an event loop for its sockets and timers but no widgets, so a main without a GUI
// is enough.
QTEST_GUILESS_MAIN(TestDaliCommands)
#include "test_dali_commands.moc"
