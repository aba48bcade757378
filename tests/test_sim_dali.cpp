// The emulator's DALI lines driven datagram by datagram through DaliSide::handle: no sockets.
#include "sim/dali_gear.h"
#include "sim/dali_line.h"
#include "sim/dali_side.h"

#include <QCommandLineParser>
#include <QTest>

#include <algorithm>

using namespace gwsim;
using Gear = DaliSide::GearSpec;
using Pairing = DaliBusRecord::Pairing;

namespace {

// Both markers are negative so that they cannot be mistaken for an answer byte, which lies between
// 0 and 255.
constexpr int none = -1;       // no answer datagram
constexpr int collision = -2;  // the collision status datagram

// Takes ints so that values above 127 can be written without casts; the low eight bits of each are
// kept, so 195 becomes the byte C3h.
QByteArray bytes(std::initializer_list<int> list) {
    QByteArray out;
    for (int v : list)
        out.append(char(quint8(v)));
    return out;
}

// A 16-bit frame takes seven bytes: a four-byte head ending in 134, the port, then the address
// byte and the data byte. Other last head bytes mean other kinds: 133 a 24-bit frame, 136 an 8-bit
// one, 135 a status.
QByteArray daliDatagram(int port, int a, int d) {
    return bytes({195, 112, 0, 134, port, a, d});
}

// A short address of -1 means none. A random address of -1 leaves the choice to the emulator, and
// an empty type list makes a gear of the base type, which answers 254 to QUERY DEVICE TYPE.
Gear gearAt(int shortAddress, qint64 randomAddress = -1, QList<int> types = {}) {
    Gear g;
    g.shortAddress = shortAddress;
    g.randomAddress = randomAddress;
    g.deviceTypes = types;
    return g;
}

// Port 1 stays empty unless gear is given for it, so a broadcast on port 0 cannot get help from
// the other line.
DaliSide::Options lineOf(QList<Gear> port0, QList<Gear> port1 = {}) {
    DaliSide::Options o;
    o.gear[0] = port0;
    o.gear[1] = port1;
    return o;
}

// A DALI master on the emulator's lines, with its own clock in emulator milliseconds.
struct Master {
    DaliSide side;
    // Time moves only when a test moves it, so nothing here waits. Frames sent one after another
    // are 20 ms apart, close enough for two equal ones to form a send-twice pair; a test that
    // doesn't want that adds a longer gap itself.
    qint64 now = 100000;

    explicit Master(const DaliSide::Options &o) : side(o) {}

    // The clock moves before the frame goes out, so gapMs is the time since the previous frame.
    QList<QByteArray> send(int a, int d, int port = 0, qint64 gapMs = 20) {
        now += gapMs;
        return side.handle(daliDatagram(port, a, d), now);
    }
    // The answer as the tool sees it: a byte, none or collision.
    int ask(int a, int d, int port = 0) { return decode(send(a, d, port), port); }
    // The repeat follows 50 ms after the first frame, inside the 100 ms that sendTwiceWindow
    // establishes as the limit.
    void twice(int a, int d, int port = 0) {
        send(a, d, port);
        send(a, d, port, 50);
    }
    // Loads DTR0 with the value, then sends the configuration command as a pair. store(15, 42,
    // 200) sends 163/200 and then 15/42 twice, which sets the maximum level of short address 7,
    // since 2 * 7 + 1 = 15.
    void store(int addressByte, int opcode, int value, int port = 0) {
        send(163, value, port);
        twice(addressByte, opcode, port);
    }
    // Sets a colour temperature the way a master does. 300 mirek is 012Ch, so DTR0 gets 44 and
    // DTR1 gets 1; command 231 copies them into the temporary colour and 226 activates it. An
    // ENABLE DEVICE TYPE covers one command, so 226 needs its own.
    void colour(int addressByte, int mirek, bool enableBeforeActivate = true) {
        send(163, mirek & 0xFF);
        send(195, mirek >> 8);
        send(193, 8);
        send(addressByte, 231);
        if (enableBeforeActivate)
            send(193, 8);
        send(addressByte, 226);
    }
    // The index is the position on the line, not the short address. The reference is to the
    // emulator's own gear, so a test can change its state directly.
    DaliGear &gear(int index, int port = 0) { return side.gear(port, index); }

    // Reduces the datagrams sent back to one number. -100 stands for anything unexpected, such as
    // two datagrams, a foreign head or the wrong port, and it equals no expected value, so the
    // comparison fails.
    static int decode(const QList<QByteArray> &answers, int port) {
        if (answers.isEmpty())
            return none;
        if (answers.size() != 1)
            return -100;
        const QByteArray &a = answers.first();
        if (a.size() == 6 && a.left(4) == bytes({195, 112, 0, 134}) && quint8(a[4]) == port)
            return quint8(a[5]);
        if (a == bytes({195, 112, 0, 135, port, 16}))
            return collision;
        return -100;
    }
};

// The pairing values become plain ints so that QCOMPARE can compare a whole record as one list.
QList<int> pairings(const DaliLine &line) {
    QList<int> out;
    for (const DaliBusRecord &r : line.record())
        out << int(r.pairing);
    return out;
}

// Finds the lowest random address still answering COMPARE, as a master's bisection does.
qint64 bisectLowest(Master &m) {
    // Sends the 24-bit search address as high, middle and low byte and then COMPARE. A gear
    // answers when its random address is not above it; for 123450h the three data bytes are 12h,
    // 34h and 50h.
    auto compareAt = [&m](quint32 address) {
        m.send(177, address >> 16 & 0xFF);
        m.send(179, address >> 8 & 0xFF);
        m.send(181, address & 0xFF);
        return m.ask(169, 0) != none;  // a collision is a YES too
    };
    // Asked over the whole range first. Without this check the loop would narrow down to FFFFFFh
    // and report a gear on a line where nobody answers.
    if (!compareAt(0xFFFFFF))
        return -1;
    // The lowest answering address stays between low and high throughout. A YES at mid pulls high
    // down to mid, a NO moves low just past it. The range holds 2^24 values, so the loop takes
    // exactly 24 steps.
    quint32 low = 0, high = 0xFFFFFF;
    while (low < high) {
        const quint32 mid = low + (high - low) / 2;
        if (compareAt(mid))
            high = mid;
        else
            low = mid + 1;
    }
    // The last probe may have been one too low: with 0 and 1 left and the gear at 1, the NO came
    // at 0. PROGRAM and QUERY SHORT ADDRESS act on the gear at the search address, so it has to be
    // set again.
    compareAt(low);  // leaves the search address on the gear found
    return low;
}

// Writes the options as one line that a data row can spell out. A gear reads types/short
// address/random address in hex, with "?" for a random address not given, as in "6+8/-1/a1b2c".
QString summary(const DaliSide::Options &o) {
    QStringList ports;
    for (int p = 0; p < 2; ++p) {
        QStringList gear;
        for (const Gear &g : o.gear[p]) {
            QStringList types;
            for (int t : g.deviceTypes)
                types << QString::number(t);
            // The health letters are added in the fixed order L, G, R, I, so the order of the
            // program options does not matter to the result.
            QString health;
            health += g.lampFailure ? QStringLiteral("L") : QString();
            health += g.gearFailure ? QStringLiteral("G") : QString();
            health += g.resetState ? QStringLiteral("R") : QString();
            health += g.ignoresGroupChanges ? QStringLiteral("I") : QString();
            gear << QStringLiteral("%1/%2/%3%4")
                        .arg(types.join(QLatin1Char('+')))
                        .arg(g.shortAddress)
                        .arg(g.randomAddress < 0 ? QStringLiteral("?") : QString::number(g.randomAddress, 16))
                        .arg(health.isEmpty() ? QString() : QLatin1Char('/') + health);
        }
        ports << gear.join(QLatin1Char(' '));
    }
    // A port without gear contributes an empty string, which is why some expected rows show two
    // spaces after the bar. The flags print as 0 or 1.
    return ports.join(QStringLiteral(" | ")) +
           QStringLiteral(" fast=%1 identical=%2 keep=%3 status=%4:%5 seed=%6")
               .arg(o.fastSearchStep)
               .arg(o.passIdenticalAnswers)
               .arg(o.keepRandomAddresses)
               .arg(o.noAnswerStatus)
               .arg(o.noAnswerStatusCode)
               .arg(o.seed);
}

} // namespace

// Tests make their own DaliSide, directly or through Master, so no gear state carries over from
// one test or data row to the next. Time goes in as an argument of handle, so even the 15-minute
// limit is tested without waiting.
class TestSimDali : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void datagramFraming_data();
    void datagramFraming();
    void configCommands_data();
    void configCommands();
    void sendTwiceWindow_data();
    void sendTwiceWindow();
    void sendTwicePairs();
    void levels_data();
    void levels();
    void groups();
    void dtrRegisters();
    void queryAnswers_data();
    void queryAnswers();
    void healthFlags();
    void memoryBank0();
    void colourValue_data();
    void colourValue();
    void colourTemperature_data();
    void colourTemperature();
    void deviceTypeEnableLastsOneCommand();
    void deviceTypes_data();
    void deviceTypes();
    void nextDeviceType_data();
    void nextDeviceType();
    void nextDeviceTypeOnlyStraightAfter();
    void nextDeviceTypeFromProgramOptions();
    void scenesWithColour();
    void searchFindsGearInOrder();
    void searchOfSixtyFiveGear();
    void initialiseSelects_data();
    void initialiseSelects();
    void initialisationEnds();
    void randomise();
    void programVerifyQueryShortAddress();
    void setShortAddress_data();
    void setShortAddress();
    void collisions_data();
    void collisions();
    void noAnswerStatus();
    void fastSearchStep_data();
    void fastSearchStep();
    void zelDatagramsRecorded();
    void runtimeSetup();
    void programOptions_data();
    void programOptions();
    void seededAddresses();
};

void TestSimDali::datagramFraming_data() {
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QByteArray>("answer");  // empty: no datagram back
    QTest::addColumn<int>("recorded");       // frames on port 1's bus record

    const QByteArray maxLevel = bytes({195, 112, 0, 134, 1, 254});
    // Address byte 11 is 2 * 5 + 1, a command to short address 5. That gear sits on port 1 alone,
    // so the same query on port 0 finds nobody.
    QTest::newRow("query on port 1") << bytes({195, 112, 0, 134, 1, 11, 161}) << maxLevel << 1;
    QTest::newRow("same query on port 0") << bytes({195, 112, 0, 134, 0, 11, 161}) << QByteArray() << 0;
    QTest::newRow("broadcast query") << bytes({195, 112, 0, 134, 1, 255, 161}) << maxLevel << 1;
    // The length must match the kind exactly: one byte too many or too few and the datagram
    // neither answers nor reaches the bus record.
    QTest::newRow("eighth byte") << bytes({195, 112, 0, 134, 1, 11, 161, 0}) << QByteArray() << 0;
    QTest::newRow("frame cut short") << bytes({195, 112, 0, 134, 1, 11}) << QByteArray() << 0;
    QTest::newRow("port 2") << bytes({195, 112, 0, 134, 2, 11, 161}) << QByteArray() << 0;
    QTest::newRow("other prefix") << bytes({195, 113, 0, 134, 1, 11, 161}) << QByteArray() << 0;
    QTest::newRow("status kind from the tool") << bytes({195, 112, 0, 135, 1, 11, 161}) << QByteArray() << 0;
    // Three frame bytes follow the port for kind 133 and one for kind 136. Such frames count as
    // bus traffic and are recorded, but these gear do not answer them.
    QTest::newRow("24-bit frame") << bytes({195, 112, 0, 133, 1, 11, 161, 0}) << QByteArray() << 1;
    QTest::newRow("8-bit frame") << bytes({195, 112, 0, 136, 1, 11}) << QByteArray() << 1;
    QTest::newRow("24-bit kind, 2 bytes") << bytes({195, 112, 0, 133, 1, 11, 161}) << QByteArray() << 0;
}

void TestSimDali::datagramFraming() {
    QFETCH(QByteArray, datagram);
    QFETCH(QByteArray, answer);
    QFETCH(int, recorded);
    DaliSide side(lineOf({}, {gearAt(5)}));
    const QList<QByteArray> out = side.handle(datagram, 1000);
    // No answer means an empty list, not a list holding an empty datagram, so the two cases are
    // built separately.
    QCOMPARE(out, answer.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{answer});
    QCOMPARE(side.line(1).record().size(), recorded);
    if (recorded) {
        // mid(5) cuts off the four head bytes and the port: the record keeps the frame as it was
        // on the bus, together with the time passed to handle.
        QCOMPARE(side.line(1).record().first().frame, datagram.mid(5));
        QCOMPARE(side.line(1).record().first().timeMs, 1000);
    }
}

void TestSimDali::configCommands_data() {
    QTest::addColumn<QList<int>>("before");  // (opcode, value) pairs stored first
    QTest::addColumn<int>("level");          // direct arc power before the command, -1: none
    QTest::addColumn<int>("opcode");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("query");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("actualLevel");  // expected afterwards, -1: not checked

    // The gear's physical minimum is 10.
    QTest::newRow("max 200") << QList<int>{} << -1 << 42 << 200 << 161 << 200 << -1;
    // A stored 255 becomes 254, the highest real level, because 255 means "no value" as a level.
    QTest::newRow("max 255 is 254") << QList<int>{} << -1 << 42 << 255 << 161 << 254 << -1;
    // The minimum is 50 before the command, so a maximum of 20 is raised to it. The minimum above
    // the maximum is limited in the same way, and so the two cannot cross.
    QTest::newRow("max below min is min") << QList<int>{43, 50} << -1 << 42 << 20 << 161 << 50 << -1;
    // Changing a limit acts on a lit lamp at once: 254 drops to 100 without a level command. In
    // the next row the lamp is off and stays at 0.
    QTest::newRow("max pulls a lit lamp down") << QList<int>{} << 254 << 42 << 100 << 161 << 100 << 100;
    QTest::newRow("max leaves a dark lamp dark") << QList<int>{} << 0 << 42 << 100 << 161 << 100 << 0;
    QTest::newRow("min 30") << QList<int>{} << -1 << 43 << 30 << 162 << 30 << -1;
    QTest::newRow("min above max is max") << QList<int>{42, 100} << -1 << 43 << 200 << 162 << 100 << -1;
    QTest::newRow("min 255 is max") << QList<int>{} << -1 << 43 << 255 << 162 << 254 << -1;
    // The gear of this test has a physical minimum of 10, so a requested 5 ends up as 10.
    QTest::newRow("min below physical") << QList<int>{} << -1 << 43 << 5 << 162 << 10 << -1;
    QTest::newRow("min lifts a lit lamp") << QList<int>{} << 20 << 43 << 60 << 162 << 60 << 60;
    QTest::newRow("min leaves a dark lamp dark") << QList<int>{} << 0 << 43 << 60 << 162 << 60 << 0;
    // 255 is stored unchanged here, unlike for the maximum and minimum levels.
    QTest::newRow("power on 255 kept") << QList<int>{} << -1 << 45 << 255 << 163 << 255 << -1;
    QTest::newRow("power on 0") << QList<int>{} << -1 << 45 << 0 << 163 << 0 << -1;
    QTest::newRow("system failure 100") << QList<int>{} << -1 << 44 << 100 << 164 << 100 << -1;
    // The answer packs the fade time into the high four bits and the fade rate into the low four.
    // The rate starts at 7, so time 4 reads as 47h.
    QTest::newRow("fade time 4") << QList<int>{} << -1 << 46 << 4 << 165 << 0x47 << -1;
    QTest::newRow("fade time 20 is 15") << QList<int>{} << -1 << 46 << 20 << 165 << 0xF7 << -1;
    QTest::newRow("fade rate 0 is 1") << QList<int>{} << -1 << 47 << 0 << 165 << 0x01 << -1;
    // Fade time 2 is stored first and must survive: rate 20 is limited to 15, and the byte reads
    // 2Fh.
    QTest::newRow("fade rate 20 is 15") << QList<int>{46, 2} << -1 << 47 << 20 << 165 << 0x2F << -1;
    // Scene commands carry the scene in their low four bits: 64 + 4 stores a level for scene 4 and
    // 176 + 4 reads it. The next row asks for scene 5, where 255 means the gear is not in the
    // scene.
    QTest::newRow("scene 4 level") << QList<int>{} << -1 << 68 << 90 << 180 << 90 << -1;
    QTest::newRow("other scene untouched") << QList<int>{} << -1 << 68 << 90 << 181 << 255 << -1;
    // store puts 0 into DTR0 before the pair, so reading back 77 shows that the command itself
    // overwrote the register.
    QTest::newRow("store actual level in DTR0") << QList<int>{} << 77 << 33 << 0 << 152 << 77 << 77;
}

void TestSimDali::configCommands() {
    QFETCH(QList<int>, before);
    QFETCH(int, level);
    QFETCH(int, opcode);
    QFETCH(int, value);
    QFETCH(int, query);
    QFETCH(int, expected);
    QFETCH(int, actualLevel);
    // Short address 7 is reached by byte 14 for a direct level and by byte 15 for a command.
    Gear g = gearAt(7);
    g.physicalMinimum = 10;
    Master m(lineOf({g, gearAt(8)}));
    // The list holds opcode and value in turn; stopping at i + 1 keeps the second index inside it.
    for (int i = 0; i + 1 < before.size(); i += 2)
        m.store(15, before[i], before[i + 1]);
    // The level goes out after the earlier settings and before the tested command, so it is the
    // new limit that moves the lamp.
    if (level >= 0)
        m.send(14, level);
    m.store(15, opcode, value);
    QCOMPARE(m.ask(15, query), expected);
    if (actualLevel >= 0)
        QCOMPARE(m.ask(15, 160), actualLevel);
    // The gear at short address 8 saw the same frames but was not addressed.
    QCOMPARE(m.ask(17, 161), 254);
    // These are the values a fresh gear starts with: maximum 254, minimum 1, fade time 0 with rate
    // 7.
    QCOMPARE(m.ask(17, 162), 1);
    QCOMPARE(m.ask(17, 165), 0x07);
}

void TestSimDali::sendTwiceWindow_data() {
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<QByteArray>("between");  // a frame datagram halfway through the gap, or empty
    QTest::addColumn<bool>("takesEffect");

    QTest::newRow("50 ms") << 50 << QByteArray() << true;
    QTest::newRow("same millisecond") << 0 << QByteArray() << true;
    // The limit is inclusive: 100 ms still completes a pair and 101 ms does not.
    QTest::newRow("100 ms") << 100 << QByteArray() << true;
    QTest::newRow("101 ms") << 101 << QByteArray() << false;
    QTest::newRow("a second later") << 1000 << QByteArray() << false;
    QTest::newRow("query between") << 60 << daliDatagram(0, 15, 160) << false;
    // DTR0 already holds 100, so the register does not change. What stops the command is the frame
    // standing between the two halves.
    QTest::newRow("same DTR0 between") << 60 << daliDatagram(0, 163, 100) << false;
    // Byte 17 is short address 8. Its command is sent once only, so neither gear takes the new
    // maximum.
    QTest::newRow("other gear's same command between") << 60 << daliDatagram(0, 17, 42) << false;
    QTest::newRow("ENABLE DEVICE TYPE between") << 60 << daliDatagram(0, 193, 8) << false;
    QTest::newRow("24-bit frame between") << 60 << bytes({195, 112, 0, 133, 0, 255, 254, 29}) << false;
    // Pairs are tracked for each line separately, so traffic on port 1 does not disturb a pair on
    // port 0. The Zel datagram in the next row is not a DALI frame at all and does not disturb it
    // either.
    QTest::newRow("same frame on the other line") << 60 << daliDatagram(1, 15, 42) << true;
    QTest::newRow("Zel datagram between") << 60 << bytes({195, 112, 36, 128, 0, 128, 2, 19, 3, 0, 0, 5}) << true;
}

void TestSimDali::sendTwiceWindow() {
    QFETCH(int, gapMs);
    QFETCH(QByteArray, between);
    QFETCH(bool, takesEffect);
    Master m(lineOf({gearAt(7), gearAt(8)}, {gearAt(7)}));
    // Both lines get 100 in DTR0, so a maximum that stays at 254 on either one comes from a
    // missing pair and not from a missing value.
    m.send(163, 100);
    m.send(163, 100, 1);
    m.send(15, 42, 0, 30);
    // This goes to handle directly and leaves m.now alone, so gapMs still counts from the first
    // frame: with a gap of 60 the frame lands 30 ms in and the repeat at 60 ms.
    if (!between.isEmpty())
        m.side.handle(between, m.now + gapMs / 2);
    m.send(15, 42, 0, gapMs);
    QCOMPARE(m.ask(15, 161), takesEffect ? 100 : 254);
    QCOMPARE(m.ask(17, 161), 254);
    QCOMPARE(m.ask(15, 161, 1), 254);  // a single frame on line 1 never completes a pair

    // The search runs from the end, where the queries above were recorded last. The first 15/42 it
    // meets is therefore the repeat, not the frame that opened the pair.
    const QList<DaliBusRecord> &rec = m.side.line(0).record();
    auto second = std::find_if(rec.rbegin(), rec.rend(), [](const DaliBusRecord &r) {
        return r.frame == bytes({15, 42});
    });
    QVERIFY(second != rec.rend());
    QCOMPARE(second->tookEffectAsSendTwice(), takesEffect);
}

void TestSimDali::sendTwicePairs() {
    Master m(lineOf({gearAt(0)}));
    const int first = int(Pairing::First), done = int(Pairing::Completed), single = int(Pairing::None);

    // Four identical frames are two pairs; a third after a pair starts a new one.
    for (int i = 0; i < 4; ++i)
        m.send(165, 0);
    // The frames are 20 ms apart, so each is close enough to pair with its neighbour. A completed
    // pair is closed, and the third frame opens a new one instead of joining the second.
    QCOMPARE(pairings(m.side.line(0)), (QList<int>{first, done, first, done}));
    m.side.clearRecords();
    for (int i = 0; i < 3; ++i)
        m.send(165, 0);
    QCOMPARE(pairings(m.side.line(0)), (QList<int>{first, done, first}));

    // A different frame in the window is a new first frame: only the repeated one acts.
    m.send(163, 50);
    // Clearing here drops the DTR0 frame from the record, so the list below holds just the three
    // frames under test.
    m.side.clearRecords();
    m.send(1, 42);
    m.send(1, 43);
    m.send(1, 43);
    QCOMPARE(pairings(m.side.line(0)), (QList<int>{first, first, done}));
    // Command 42 went out once and did nothing, so the maximum is still 254; 43 came twice and set
    // the minimum to 50.
    QCOMPARE(m.ask(1, 161), 254);
    QCOMPARE(m.ask(1, 162), 50);

    // A late repeat is a new first frame, and its own repeat completes it.
    m.send(163, 120);
    m.side.clearRecords();
    m.send(1, 42);
    m.send(1, 42, 0, 150);
    m.send(1, 42, 0, 40);
    // The second frame came 150 ms after the first, too late to complete it, but it opened a pair
    // of its own that the third frame, 40 ms later, completed.
    QCOMPARE(pairings(m.side.line(0)), (QList<int>{first, first, done}));
    QCOMPARE(m.ask(1, 161), 120);

    // Commands outside the send-twice range act at once.
    m.side.clearRecords();
    m.send(0, 100);
    m.send(1, 5);
    QCOMPARE(pairings(m.side.line(0)), (QList<int>{single, single}));
    // The command 1/5 is RECALL MAX, and the maximum was set to 120 above, so the level has moved
    // on from the 100 sent just before.
    QCOMPARE(m.gear(0).actualLevel, 120);
}

void TestSimDali::levels_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("addressByte");
    QTest::addColumn<int>("data");
    QTest::addColumn<int>("expected");  // gear 0 (short address 2, min 20, max 200, member of group 3)
    QTest::addColumn<int>("other");     // gear 1 (short address 4, min 1, max 254), starting at 150

    QTest::newRow("arc power 100") << 50 << 4 << 100 << 100 << 150;
    QTest::newRow("arc power 0") << 50 << 4 << 0 << 0 << 150;
    // Gear 0 has limits 20 and 200. A level outside them is brought to the nearer one: 5 gives 20
    // and 250 gives 200.
    QTest::newRow("arc power below min") << 50 << 4 << 5 << 20 << 150;
    QTest::newRow("arc power above max") << 50 << 4 << 250 << 200 << 150;
    // 255 as a direct level means "no change" and is not limited to the maximum, so 77 stays.
    QTest::newRow("arc power mask") << 77 << 4 << 255 << 77 << 150;
    // Each gear applies its own limits to the same frame: 230 becomes 200 on gear 0 and stays 230
    // on gear 1.
    QTest::newRow("broadcast arc power") << 77 << 254 << 230 << 200 << 230;
    // Group bytes start at 128: 128 + 2 * 3 = 134 sends a level to group 3, and 135 sends a
    // command to it.
    QTest::newRow("group arc power") << 77 << 134 << 30 << 30 << 150;
    // 252 reaches gear without a short address. Both gear here have one, so neither moves.
    QTest::newRow("unaddressed broadcast skips addressed gear") << 77 << 252 << 30 << 77 << 150;
    QTest::newRow("OFF") << 77 << 5 << 0 << 0 << 150;
    QTest::newRow("RECALL MAX") << 0 << 5 << 5 << 200 << 150;
    QTest::newRow("RECALL MIN") << 0 << 5 << 6 << 20 << 150;
    QTest::newRow("STEP UP") << 100 << 5 << 3 << 101 << 150;
    // Plain STEP UP does not switch a dark lamp on; the ON AND STEP UP rows below do that and
    // start at the minimum, 20.
    QTest::newRow("STEP UP stays off") << 0 << 5 << 3 << 0 << 150;
    QTest::newRow("STEP DOWN stops at min") << 20 << 5 << 4 << 20 << 150;
    // At the minimum this command switches off, where plain STEP DOWN in the row above stays at
    // 20.
    QTest::newRow("STEP DOWN AND OFF at min") << 20 << 5 << 7 << 0 << 150;
    QTest::newRow("STEP DOWN AND OFF when off") << 0 << 5 << 7 << 0 << 150;
    QTest::newRow("STEP DOWN AND OFF above min") << 100 << 5 << 7 << 99 << 150;
    QTest::newRow("ON AND STEP UP from off") << 0 << 5 << 8 << 20 << 150;
    QTest::newRow("ON AND STEP UP at max") << 200 << 5 << 8 << 200 << 150;
    QTest::newRow("ON AND STEP UP") << 100 << 5 << 8 << 101 << 150;
    // Scene 0 was never stored for this gear, so recalling it leaves 77. Scene 1 in the next row
    // was stored with level 0 and does switch the lamp off, so the two cases must not be confused.
    QTest::newRow("GO TO SCENE not in scene") << 77 << 5 << 16 << 77 << 150;
    QTest::newRow("GO TO SCENE 0 level") << 77 << 5 << 17 << 0 << 150;
    QTest::newRow("GO TO SCENE below min") << 77 << 5 << 18 << 20 << 150;
    QTest::newRow("GO TO SCENE above max") << 77 << 5 << 19 << 200 << 150;
    QTest::newRow("GO TO SCENE 10") << 77 << 5 << 20 << 120 << 150;
    QTest::newRow("group GO TO SCENE") << 77 << 135 << 20 << 120 << 150;
}

void TestSimDali::levels() {
    QFETCH(int, start);
    QFETCH(int, addressByte);
    QFETCH(int, data);
    QFETCH(int, expected);
    QFETCH(int, other);
    Master m(lineOf({gearAt(2), gearAt(4)}));
    // Gives gear 0 its limits, its membership of group 3 and scenes 1 to 4. Gear 1 keeps the
    // defaults, so it shows which frames reach beyond gear 0.
    m.store(5, 43, 20);
    m.store(5, 42, 200);
    m.twice(5, 96 + 3);
    for (auto [scene, level] : std::initializer_list<std::pair<int, int>>{{1, 0}, {2, 5}, {3, 240}, {4, 120}})
        m.store(5, 64 + scene, level);
    // Sent after the limits are in place. Start values are 0 or lie between 20 and 200, so they
    // are taken as they are.
    m.send(4, start);
    m.send(8, 150);
    m.send(addressByte, data);
    QCOMPARE(m.ask(5, 160), expected);
    QCOMPARE(m.ask(9, 160), other);
}

void TestSimDali::groups() {
    Master m(lineOf({gearAt(0), gearAt(1)}));
    for (int g : {1, 9, 15})
        m.twice(1, 96 + g);
    // One bit per group: group 1 is bit 1 of the low byte, 02h. Groups 9 and 15 are bits 1 and 7
    // of the high byte, 02h + 80h = 82h.
    QCOMPARE(m.ask(1, 192), 0x02);
    QCOMPARE(m.ask(1, 193), 0x82);
    QCOMPARE(m.ask(3, 192), 0);
    QCOMPARE(m.ask(3, 193), 0);

    // Group addressing reaches members only.
    m.send(254, 40);
    // Group 9 is byte 146. The broadcast above put both gear at 40, so the gear that isn't a
    // member shows that value still.
    m.send(128 + 2 * 9, 90);
    QCOMPARE(m.ask(1, 160), 90);
    QCOMPARE(m.ask(3, 160), 40);
    // A query to a group of one member answers like the gear itself.
    QCOMPARE(m.ask(129 + 2 * 15, 192), 0x02);

    // 112 plus the group number removes a gear from the group and needs a pair. Groups 1 and 15
    // go, and the single frame leaves group 9 in place, hence 02h in the high byte.
    m.twice(1, 112 + 1);
    m.twice(1, 112 + 15);
    m.send(1, 112 + 9);  // a single frame does nothing
    QCOMPARE(m.ask(1, 192), 0);
    QCOMPARE(m.ask(1, 193), 0x02);
    // Group 1 has no members any more, so the 200 reaches nobody and the level stays 90.
    m.send(128 + 2 * 1, 200);
    QCOMPARE(m.ask(1, 160), 90);
}

void TestSimDali::dtrRegisters() {
    Master m(lineOf({gearAt(0), gearAt(1)}));
    // These three frames have no gear address: the first byte names the register, and both gear on
    // the line load it.
    m.send(163, 11);
    m.send(195, 22);
    m.send(197, 33);
    for (int a : {1, 3}) {
        QCOMPARE(m.ask(a, 152), 11);
        QCOMPARE(m.ask(a, 156), 22);
        QCOMPARE(m.ask(a, 157), 33);
    }
    m.send(0, 123);
    m.twice(1, 33);  // STORE ACTUAL LEVEL IN DTR0 on gear 0 only
    // The registers belong to each gear, not to the line. Gear 0 now holds its own level in DTR0
    // while gear 1 keeps the 11 from the common load.
    QCOMPARE(m.ask(1, 152), 123);
    QCOMPARE(m.ask(3, 152), 11);
}

void TestSimDali::queryAnswers_data() {
    // Each query as IEC 62386-102 numbers it, to one gear alone on its line: gear A holds short
    // address 3, gear U has none, gear F (short address 5) has a failed lamp. Before the query the
    // master sets DTR0 = 16h, DTR1 = 0 and DTR2 = 22h.
    QTest::addColumn<int>("opcode");
    QTest::addColumn<QList<int>>("expected");  // answers of A, U and F
    const auto row = [](int opcode, const char *name, QList<int> answers) {
        QTest::addRow("%d %s", opcode, name) << opcode << answers;
    };
    // Bit 2 is "lamp on" and bit 6 "no short address", so gear U gives 40h + 04h = 44h. The failed
    // lamp of gear F gives bit 1 alone, since it is not lit.
    row(144, "STATUS", {0x04, 0x44, 0x02});
    row(145, "CONTROL GEAR PRESENT", {255, 255, 255});
    // A yes/no query is answered with 255 for yes and with silence for no, which is why none
    // appears in these rows instead of 0.
    row(146, "LAMP FAILURE", {none, none, 255});
    row(147, "LAMP POWER ON", {255, 255, none});
    row(148, "LIMIT ERROR", {none, none, none});
    row(149, "RESET STATE", {none, none, none});
    row(150, "MISSING SHORT ADDRESS", {none, 255, none});
    row(151, "VERSION NUMBER", {8, 8, 8});
    row(152, "CONTENT DTR0", {0x16, 0x16, 0x16});
    // Gear U has no extra type and answers 254.
    row(153, "DEVICE TYPE", {6, 254, 8});
    row(154, "PHYSICAL MINIMUM", {1, 1, 1});
    row(155, "POWER FAILURE", {none, none, none});
    row(156, "CONTENT DTR1", {0, 0, 0});
    row(157, "CONTENT DTR2", {0x22, 0x22, 0x22});
    row(158, "OPERATING MODE", {0, 0, 0});
    row(159, "LIGHT SOURCE TYPE", {6, 6, 6});
    row(160, "ACTUAL LEVEL", {254, 254, 255});
    // A failed lamp has no level to report, so gear F answers 255 although its maximum is 254.
    row(161, "MAX LEVEL", {254, 254, 254});
    row(162, "MIN LEVEL", {1, 1, 1});
    row(163, "POWER ON LEVEL", {254, 254, 254});
    row(164, "SYSTEM FAILURE LEVEL", {254, 254, 254});
    row(165, "FADE TIME/FADE RATE", {0x07, 0x07, 0x07});
    row(192, "GROUPS 0-7", {0, 0, 0});
    row(193, "GROUPS 8-15", {0, 0, 0});
    row(194, "RANDOM ADDRESS H", {0x12, 0xAB, 0x0F});
    row(195, "RANDOM ADDRESS M", {0x34, 0xCD, 0x0E});
    row(196, "RANDOM ADDRESS L", {0x56, 0xEF, 0x0D});
    row(197, "READ MEMORY LOCATION", {8, 8, 8});  // bank 0, location 16h: the 102 version
    row(198, "reserved", {none, none, none});
    row(199, "reserved", {none, none, none});
}

void TestSimDali::queryAnswers() {
    QFETCH(int, opcode);
    QFETCH(QList<int>, expected);
    Gear failed = gearAt(5, 0x0F0E0D, {8});
    failed.lampFailure = true;
    // The number next to each gear is the address byte for a command to it: 2 * 3 + 1 = 7 and 2 *
    // 5 + 1 = 11. Gear U has no short address and can be reached by broadcast, 255.
    const QList<std::pair<Gear, int>> cases{
        {gearAt(3, 0x123456, {6}), 7}, {gearAt(-1, 0xABCDEF), 255}, {failed, 11}};
    for (int k = 0; k < cases.size(); ++k) {
        // A new line for each gear keeps broadcast answers from colliding and starts the registers
        // afresh.
        Master m(lineOf({cases[k].first}));
        m.send(163, 0x16);
        m.send(195, 0);
        m.send(197, 0x22);
        const int answer = m.ask(cases[k].second, opcode);
        QVERIFY2(answer == expected[k], qPrintable(QStringLiteral("gear %1 answered %2").arg(k).arg(answer)));
    }
}

void TestSimDali::healthFlags() {
    // The status byte follows the flags a test sets and the commands that change them: bit 0
    // control gear failure, 1 lamp failure, 2 lamp on, 3 limit error, 5 reset state, 6 no short
    // address, 7 power cycle seen.
    Master m(lineOf({gearAt(0)}));
    // g refers to the gear on the line, so setting a flag on it shows in the very next answer.
    DaliGear &g = m.gear(0);
    QCOMPARE(m.ask(1, 144), 0x04);
    g.controlGearFailure = true;
    QCOMPARE(m.ask(1, 144), 0x05);
    QCOMPARE(m.ask(1, 170), 255);
    g.controlGearFailure = false;
    QCOMPARE(m.ask(1, 170), none);
    g.powerCycleSeen = true;
    // The power cycle bit is 80h, and the lamp is still on: 80h + 04h = 84h.
    QCOMPARE(m.ask(1, 144), 0x84);
    QCOMPARE(m.ask(1, 155), 255);

    // A level below min is raised to it and recorded as a limit error; off is no error.
    m.store(1, 43, 50);
    m.send(0, 10);
    QCOMPARE(m.ask(1, 160), 50);
    QCOMPARE(m.ask(1, 148), 255);
    // 0Ch is limit error 08h plus lamp on 04h. The power cycle bit from above is gone.
    QCOMPARE(m.ask(1, 144), 0x0C);  // the level command also ended "power cycle seen"
    m.send(0, 0);
    QCOMPARE(m.ask(1, 148), none);
    QCOMPARE(m.ask(1, 147), none);
    QCOMPARE(m.ask(1, 144), 0x00);

    // RESET brings the reset state; a changed setting ends it.
    m.twice(1, 32);
    QCOMPARE(m.ask(1, 149), 255);
    // Reset state is 20h, and the lamp is on again after the reset: 20h + 04h = 24h.
    QCOMPARE(m.ask(1, 144), 0x24);
    m.store(1, 46, 3);
    QCOMPARE(m.ask(1, 149), none);

    // Settable from the gear's setup, and a failed lamp gives no light.
    Gear unhealthy = gearAt(-1);
    unhealthy.lampFailure = unhealthy.gearFailure = unhealthy.resetState = true;
    Master f(lineOf({unhealthy}));
    // 63h is gear failure 01h, lamp failure 02h, reset state 20h and no short address 40h. The
    // lamp-on bit is missing because the lamp failed. The gear is asked by broadcast because it
    // has no address.
    QCOMPARE(f.ask(255, 144), 0x63);
}

void TestSimDali::memoryBank0() {
    // READ MEMORY LOCATION reads bank 0 from DTR0 on and moves DTR0 on; other banks and
    // locations beyond the last are not answered.
    Master m(lineOf({gearAt(2, 0x0A0B0C)}));
    // DTR0 chooses the location and DTR1 the bank, so both are set before the first read.
    m.send(163, 0);
    m.send(195, 0);
    QCOMPARE(m.ask(5, 197), 0x1A);
    // The read moved DTR0 from 0 to 1, which lets a master read a run of locations without loading
    // the register again.
    QCOMPARE(m.ask(5, 152), 1);
    m.send(163, 0x10);
    // Locations 10h to 12h hold the random address, high byte first. DTR0 is loaded once and the
    // reads step through it.
    QCOMPARE(m.ask(5, 197), 0x0A);
    QCOMPARE(m.ask(5, 197), 0x0B);
    QCOMPARE(m.ask(5, 197), 0x0C);
    m.send(163, 0x16);
    // Location 16h must agree with QUERY VERSION NUMBER, whatever the number is.
    QCOMPARE(m.ask(5, 197), m.ask(5, 151));
    m.send(163, 0x1B);
    QCOMPARE(m.ask(5, 197), none);
    // A read past the end is silent and leaves DTR0 where it was, so a master can see that it went
    // too far.
    QCOMPARE(m.ask(5, 152), 0x1B);
    m.send(163, 0);
    m.send(195, 1);
    QCOMPARE(m.ask(5, 197), none);
}

void TestSimDali::colourValue_data() {
    QTest::addColumn<int>("selector");
    QTest::addColumn<int>("coolestLimit");  // stored with STORE COLOUR TEMPERATURE LIMIT first, 0: none
    QTest::addColumn<int>("expected");

    QTest::newRow("actual") << 2 << 0 << 250;
    QTest::newRow("coolest") << 128 << 0 << 153;
    // A stored limit replaces the coolest value that selector 128 reports, while selector 129
    // keeps reporting the physical 153.
    QTest::newRow("coolest after a limit") << 128 << 200 << 200;
    QTest::newRow("physical coolest after a limit") << 129 << 200 << 153;
    QTest::newRow("warmest") << 130 << 0 << 370;
    QTest::newRow("physical warmest") << 131 << 0 << 370;
    QTest::newRow("temporary") << 194 << 0 << 300;
    // 65535 is FFFFh, the mask for "no value", given here as FFh in both bytes.
    QTest::newRow("unknown selector") << 7 << 0 << 65535;
}

void TestSimDali::colourValue() {
    QFETCH(int, selector);
    QFETCH(int, coolestLimit);
    QFETCH(int, expected);
    Master m(lineOf({gearAt(3, -1, {8})}));
    // Storing a limit takes two steps: the value goes into the temporary colour with 231, then 242
    // stores it as the limit that DTR2 names, 0 being the coolest. Command 242 must be sent twice,
    // and one ENABLE covers the pair.
    if (coolestLimit) {
        m.send(163, coolestLimit & 0xFF);
        m.send(195, coolestLimit >> 8);
        m.send(197, 0);
        m.send(193, 8);
        m.send(7, 231);
        m.send(193, 8);
        m.twice(7, 242);
    }
    m.colour(7, 250);
    // Loads 300 into the temporary colour without activating it, so the actual colour (250) and
    // the temporary one (300) differ and their selectors can be told apart.
    m.send(163, 300 & 0xFF);
    m.send(195, 300 >> 8);
    m.send(193, 8);
    m.send(7, 231);

    m.send(163, selector);
    // Sent after DTR0 is loaded, because a register frame in between would use up the ENABLE.
    m.send(193, 8);
    // The answer is the high byte; the low byte is left in DTR0 and the high byte also in DTR1.
    // For 300 the answer is 1, DTR0 reads 44 and DTR1 reads 1.
    QCOMPARE(m.ask(7, 250), expected >> 8);
    QCOMPARE(m.ask(7, 152), expected & 0xFF);
    QCOMPARE(m.ask(7, 156), expected >> 8);
}

void TestSimDali::colourTemperature_data() {
    QTest::addColumn<QList<int>>("frames");  // address, data pairs after DTR0/DTR1 hold 250 mirek
    QTest::addColumn<int>("expected");       // colour temperature of gear 0 afterwards (starts at 370)

    QTest::newRow("ENABLE before each command") << QList<int>{193, 8, 1, 231, 193, 8, 1, 226} << 250;
    QTest::newRow("broadcast") << QList<int>{193, 8, 255, 231, 193, 8, 255, 226} << 250;
    // The first ENABLE was spent on command 231, so 226 is ignored and the colour stays at its
    // starting 370.
    QTest::newRow("ACTIVATE without its own ENABLE") << QList<int>{193, 8, 1, 231, 1, 226} << 370;
    QTest::newRow("no ENABLE at all") << QList<int>{1, 231, 1, 226} << 370;
    // The frame in between loads the 250 that DTR0 holds already. It changes no value but still
    // ends the ENABLE, so 231 is ignored and there is nothing new to activate.
    QTest::newRow("frame between ENABLE and command") << QList<int>{193, 8, 163, 250, 1, 231, 193, 8, 1, 226} << 370;
    QTest::newRow("ENABLE of another type") << QList<int>{193, 6, 1, 231, 193, 6, 1, 226} << 370;
    QTest::newRow("ENABLE twice in a row") << QList<int>{193, 8, 193, 8, 1, 231, 193, 8, 193, 8, 1, 226} << 250;
    QTest::newRow("SET TEMPORARY alone changes nothing") << QList<int>{193, 8, 1, 231} << 370;
}

void TestSimDali::colourTemperature() {
    QFETCH(QList<int>, frames);
    QFETCH(int, expected);
    Master m(lineOf({gearAt(0, -1, {8}), gearAt(1)}));
    m.send(163, 250);
    m.send(195, 0);
    for (int i = 0; i + 1 < frames.size(); i += 2)
        m.send(frames[i], frames[i + 1]);
    QCOMPARE(int(m.gear(0).colourTemperature), expected);
    // The broadcast row reaches this gear too. Having no type 8, it must leave its temporary
    // colour at the mask.
    QCOMPARE(m.gear(1).temporaryColour, DaliGear::colourMask);  // not a colour gear

    // Clamping to the limits and the ignored 0.
    m.colour(1, 100);
    // 100 is below the coolest limit and is raised to 153; 500 further down is lowered to 370.
    QCOMPARE(int(m.gear(0).colourTemperature), 153);
    m.colour(1, 500);
    QCOMPARE(int(m.gear(0).colourTemperature), 370);
    m.colour(1, 0);
    // The limits apply to the active colour only: the temporary one still holds the 500 asked for.
    // The 0 sent last did not replace it.
    QCOMPARE(int(m.gear(0).temporaryColour), 500);
}

void TestSimDali::deviceTypeEnableLastsOneCommand() {
    Master m(lineOf({gearAt(0, -1, {8})}));
    DaliLine &line = m.side.line(0);
    m.send(193, 8);
    QCOMPARE(line.enabledDeviceType(), 8);
    m.send(163, 0);
    // Loading a register is enough to end the ENABLE; the frame in between need not be an extended
    // command.
    QCOMPARE(line.enabledDeviceType(), -1);

    // A send-twice application extended command: the ENABLE holds for both frames of the pair.
    m.send(163, 200 & 0xFF);
    m.send(195, 0);
    m.send(193, 8);
    m.send(1, 231);
    // Loaded before the ENABLE, since this frame would otherwise cancel it.
    m.send(197, 0);  // DTR2 0: coolest
    m.send(193, 8);
    m.send(1, 242);
    // The line shows no enabled type after the first half, yet the repeat takes effect. The pair
    // remembers that its first frame was enabled.
    QCOMPARE(line.enabledDeviceType(), -1);
    m.send(1, 242, 0, 50);
    QVERIFY(line.record().last().tookEffectAsSendTwice());
    QCOMPARE(int(m.gear(0).coolest), 200);

    // Without the ENABLE the same pair is two ignored frames.
    m.send(163, 220);
    m.send(193, 8);
    m.send(1, 231);
    m.twice(1, 242);
    // The pair without an ENABLE left the limit at 200, while the 220 sent with one did reach the
    // temporary colour. That 220 is what the next enabled pair stores.
    QCOMPARE(int(m.gear(0).coolest), 200);
    QCOMPARE(int(m.gear(0).temporaryColour), 220);

    // The second frame of a pair does not carry the ENABLE on to the frame after it.
    m.send(193, 8);
    m.twice(1, 242);
    QCOMPARE(int(m.gear(0).coolest), 220);
    // Command 255 needs an ENABLE of its own. Silence here shows that the one before the pair did
    // not last beyond it.
    QCOMPARE(m.ask(1, 255), none);
}

void TestSimDali::deviceTypes_data() {
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<int>("deviceType");
    QTest::addColumn<int>("afterEnable8");
    QTest::addColumn<int>("afterEnable6");

    QTest::newRow("base only") << QList<int>{} << 254 << none << none;
    QTest::newRow("colour temperature") << QList<int>{8} << 8 << 2 << none;
    QTest::newRow("LED") << QList<int>{6} << 6 << none << 1;
    // 255 to QUERY DEVICE TYPE means more than one type; a single type answers with its own number
    // and none with 254. Command 255 gives the version of the type enabled before it, 2 for type 8
    // and 1 for type 6.
    QTest::newRow("LED and colour") << QList<int>{6, 8} << 255 << 2 << 1;
}

void TestSimDali::deviceTypes() {
    QFETCH(QList<int>, types);
    QFETCH(int, deviceType);
    QFETCH(int, afterEnable8);
    QFETCH(int, afterEnable6);
    Master m(lineOf({gearAt(9, -1, types)}));
    QCOMPARE(m.ask(19, 153), deviceType);
    QCOMPARE(m.ask(19, 255), none);
    m.send(193, 8);
    // Repeating the ENABLE does not stretch it: the first 255 is answered and the second is not.
    m.send(193, 8);
    QCOMPARE(m.ask(19, 255), afterEnable8);
    QCOMPARE(m.ask(19, 255), none);
    m.send(193, 6);
    QCOMPARE(m.ask(19, 255), afterEnable6);
    m.send(193, 8);
    // An ordinary query uses up the ENABLE as well, so the extended query after it gets no answer.
    m.send(19, 160);
    QCOMPARE(m.ask(19, 255), none);
}

// QUERY NEXT DEVICE TYPE (167) sent to short address 9 after the opcodes listed (each to the same
// gear); the answers to every frame, -1 for none.
void TestSimDali::nextDeviceType_data() {
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<QList<int>>("opcodes");
    QTest::addColumn<QList<int>>("answers");

    // The types are listed as 8, 6 but come back in rising order. After the last one the gear
    // answers 254, and it goes on doing so while the same query is repeated.
    QTest::newRow("two types, lowest first") << QList<int>{8, 6} << QList<int>{153, 167, 167, 167, 167}
                                             << QList<int>{255, 6, 8, 254, 254};
    QTest::newRow("three types") << QList<int>{6, 8, 1} << QList<int>{153, 167, 167, 167, 167}
                                 << QList<int>{255, 1, 6, 8, 254};
    // A gear with one type has told everything in its answer to 153, so 167 has nothing to walk
    // through and stays silent.
    QTest::newRow("one type: no walk") << QList<int>{8} << QList<int>{153, 167, 167} << QList<int>{8, none, none};
    QTest::newRow("base only: no walk") << QList<int>{} << QList<int>{153, 167} << QList<int>{254, none};
    QTest::newRow("without QUERY DEVICE TYPE") << QList<int>{6, 8} << QList<int>{167, 167} << QList<int>{none, none};
    QTest::newRow("another query ends the walk") << QList<int>{6, 8} << QList<int>{153, 167, 160, 167}
                                                 << QList<int>{255, 6, 254, none};
    // A new 153 in the middle starts over, so the next 167 gives 6 again and not 15.
    QTest::newRow("QUERY DEVICE TYPE starts again") << QList<int>{6, 8, 15} << QList<int>{153, 167, 167, 153, 167}
                                                    << QList<int>{255, 6, 8, 255, 6};
    QTest::newRow("after 254 stays 254") << QList<int>{6, 8} << QList<int>{153, 167, 167, 167, 167, 153}
                                         << QList<int>{255, 6, 8, 254, 254, 255};
}

void TestSimDali::nextDeviceType() {
    QFETCH(QList<int>, types);
    QFETCH(QList<int>, opcodes);
    QFETCH(QList<int>, answers);
    // The second gear has two types of its own but is not addressed. Were it to answer as well,
    // the result would be a collision instead of a byte.
    Master m(lineOf({gearAt(9, -1, types), gearAt(10, -1, {6, 8})}));
    QList<int> got;
    for (int op : opcodes)
        got << m.ask(19, op);
    QCOMPARE(got, answers);
}

void TestSimDali::nextDeviceTypeOnlyStraightAfter() {
    Master m(lineOf({gearAt(0, -1, {6, 8}), gearAt(1, -1, {1, 8})}));
    // Any frame on the line between two queries ends the walk, even one for other gear.
    QCOMPARE(m.ask(1, 153), 255);
    // Address byte 3 is gear 1, so even a query that gear 0 has no part in ends gear 0's walk.
    QCOMPARE(m.ask(3, 160), 254);
    QCOMPARE(m.ask(1, 167), none);
    QCOMPARE(m.ask(1, 153), 255);
    m.send(163, 5);
    QCOMPARE(m.ask(1, 167), none);
    QCOMPARE(m.ask(1, 153), 255);
    m.send(193, 6);
    QCOMPARE(m.ask(1, 167), none);
    // A walk belongs to the gear asked: the other gear's next query does not continue it.
    QCOMPARE(m.ask(1, 153), 255);
    // Gear 1 was not asked for its device type, so it has no walk to continue. Its frame also ends
    // the walk of gear 0, as the next check shows.
    QCOMPARE(m.ask(3, 167), none);
    QCOMPARE(m.ask(1, 167), none);
    // Asked by broadcast, each gear walks its own types (here both answer at once, so they collide).
    m.side.setPassIdenticalAnswers(true);
    // Both gear have two types and both answer 255. Equal answers are passed through for this
    // part, so a collision below means that the answers really differ.
    QCOMPARE(m.ask(255, 153), 255);
    QCOMPARE(m.ask(255, 167), collision);  // 6 and 1
    // The walks run side by side: after 6 and 1 both gear give 8, and then both give 254.
    QCOMPARE(m.ask(255, 167), 8);
    QCOMPARE(m.ask(255, 167), 254);
    m.side.setPassIdenticalAnswers(false);
    // A 24-bit frame is on the bus as well.
    QCOMPARE(m.ask(1, 153), 255);
    // handle is called directly here, so the clock has to be moved by hand to keep time running
    // forward.
    m.now += 20;
    QVERIFY(m.side.handle(bytes({195, 112, 0, 133, 0, 0xFF, 0xFE, 0x1D}), m.now).isEmpty());
    QCOMPARE(m.side.line(0).record().last().frame.size(), 3);
    QCOMPARE(m.ask(1, 167), none);
}

void TestSimDali::nextDeviceTypeFromProgramOptions() {
    QCommandLineParser parser;
    DaliSide::addOptions(parser);
    // The reference 0:1 is port 0, gear 1. With --addressed the gear take their index as short
    // address, so gear 1 answers to byte 3.
    QVERIFY(parser.parse({"gwsim", "--gear0", "2", "--gear1", "0", "--addressed", "--types", "0:1=17+6+8"}));
    DaliSide::Options o;
    QString error;
    QVERIFY2(DaliSide::optionsFrom(parser, o, error), qPrintable(error));
    Master m(o);
    QList<int> got;
    for (int op : {153, 167, 167, 167, 167})
        got << m.ask(3, op);
    // The option lists 17, 6, 8, and the walk still gives 6, 8, 17.
    QCOMPARE(got, (QList<int>{255, 6, 8, 17, 254}));
    QCOMPARE(m.ask(1, 153), 254);  // gear 0 keeps the default: the base type only
    QCOMPARE(m.ask(1, 167), none);
}

void TestSimDali::scenesWithColour() {
    Master m(lineOf({gearAt(0, -1, {8}), gearAt(1)}));
    m.colour(255, 250);
    // Stores level 100 for scene 3 on both gear. The colour gear also saves its temporary colour,
    // 250, with it.
    m.store(255, 64 + 3, 100);
    QCOMPARE(m.ask(1, 176 + 3), 100);
    QCOMPARE(m.ask(3, 176 + 3), 100);
    QCOMPARE(m.gear(0).sceneColour[3], 250);

    // Moves colour and level away from the stored scene, so that the recall below has something
    // visible to bring back.
    m.colour(255, 300);
    m.send(254, 200);
    m.send(255, 16 + 3);
    QCOMPARE(m.ask(1, 160), 100);
    QCOMPARE(m.ask(3, 160), 100);
    QCOMPARE(int(m.gear(0).colourTemperature), 250);

    // A masked temporary colour keeps the scene's colour.
    m.send(163, 255);
    // Two bytes of 255 make FFFFh, the mask, as the temporary colour. The store that follows
    // changes the level to 120 but has no new colour to save.
    m.send(195, 255);
    m.send(193, 8);
    m.send(1, 231);
    m.store(1, 64 + 3, 120);
    QCOMPARE(m.gear(0).sceneColour[3], 250);
    m.colour(1, 300);
    m.send(1, 16 + 3);
    QCOMPARE(m.ask(1, 160), 120);
    QCOMPARE(int(m.gear(0).colourTemperature), 250);

    // Removed from the scene: the scene changes nothing any more.
    m.twice(1, 80 + 3);
    QCOMPARE(m.ask(1, 176 + 3), 255);
    QCOMPARE(m.gear(0).sceneColour[3], DaliGear::colourMask);
    m.colour(1, 300);
    // Level and colour stay at 120 and 300, the values before the recall, because the gear left
    // the scene.
    m.send(1, 16 + 3);
    QCOMPARE(m.ask(1, 160), 120);
    QCOMPARE(int(m.gear(0).colourTemperature), 300);
}

void TestSimDali::searchFindsGearInOrder() {
    // Close together (differing in the lowest bits), and at both ends of the range.
    const QList<qint64> randoms{0x123453, 0x123450, 0xFFFFFE, 0x123452, 0x000000, 0x123451};
    QList<Gear> gearList;
    // One gear gets type 8 to show that the device type plays no part in the search.
    for (qint64 r : randoms)
        gearList << gearAt(-1, r, r == 0x123452 ? QList<int>{8} : QList<int>{});
    Master m(lineOf(gearList, {gearAt(-1, 0x000001)}));
    m.twice(165, 0);
    // After INITIALISE for all gear, the six on this line answer COMPARE together, hence a
    // collision and not a single YES.
    QCOMPARE(m.ask(169, 0), collision);

    QList<qint64> found;
    // Six rounds find a gear and the seventh ends the loop. The bound of 10 stops the test if
    // WITHDRAW fails and the same gear is found again and again.
    for (int sa = 0; sa < 10; ++sa) {
        const qint64 r = bisectLowest(m);
        if (r < 0)
            break;
        found << r;
        QCOMPARE(m.ask(187, 0), 255);  // QUERY SHORT ADDRESS: none yet
        // Works on the gear at the search address, which bisectLowest left on the one just found.
        // The data is the address in command form: address 2 is sent as 5.
        m.twice(183, 2 * sa + 1);
        QCOMPARE(m.ask(185, 2 * sa + 1), 255);
        QCOMPARE(m.ask(187, 0), 2 * sa + 1);
        QCOMPARE(m.ask(2 * sa + 1, 194), int(r >> 16));
        QCOMPARE(m.ask(2 * sa + 1, 196), int(r & 0xFF));
        // A single YES: gear with lower random addresses are withdrawn and those with higher ones
        // do not answer, so just the gear found is left.
        QCOMPARE(m.ask(169, 0), 255);  // the lower ones are withdrawn already
        m.send(171, 0);
        // Withdrawn: silent to COMPARE, still there for QUERY SHORT ADDRESS.
        QCOMPARE(m.ask(169, 0), none);
        QCOMPARE(m.ask(187, 0), 2 * sa + 1);
    }
    QList<qint64> sorted = randoms;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(found, sorted);
    QCOMPARE(m.ask(169, 0), none);
    // Short addresses were given in rising order of random address, so each equals the position in
    // the sorted list. Gear 0 with 123453h is fifth and has address 4; 000000h has address 0.
    for (int i = 0; i < randoms.size(); ++i)
        QCOMPARE(m.gear(i).shortAddress, int(sorted.indexOf(randoms[i])));
    QCOMPARE(m.ask(169, 0, 1), none);  // line 1 never saw INITIALISE
    QCOMPARE(m.gear(0, 1).shortAddress, -1);

    // Command 161 ends the initialisation. PROGRAM, VERIFY and QUERY SHORT ADDRESS depend on that
    // state, so the last two fall silent.
    m.send(161, 0);
    QCOMPARE(m.ask(185, 1), none);
    QCOMPARE(m.ask(187, 0), none);
    QCOMPARE(m.ask(1, 145), 255);  // ordinary commands go on working
}

void TestSimDali::searchOfSixtyFiveGear() {
    DaliSide::Options o;
    o.gear[0].resize(65);
    Master m(o);
    m.twice(165, 0);
    // Gives the gear new random addresses; it must be sent twice, and after INITIALISE.
    m.twice(167, 0);
    QSet<quint32> randoms;
    for (const DaliGear &g : m.side.line(0).allGear())
        randoms.insert(g.randomAddress);
    // The addresses must differ. Two gear with the same one could not be told apart and would be
    // withdrawn together, giving fewer than 65 rounds.
    QCOMPARE(randoms.size(), 65);

    int programmed = 0;
    for (qint64 r = bisectLowest(m); r >= 0; r = bisectLowest(m)) {
        // The first 64 gear get addresses 0 to 63, sent as 1, 3 and so on up to 127. There is no
        // address left for the last one, and 255 leaves it without.
        m.twice(183, programmed < 64 ? 2 * programmed + 1 : 255);
        m.send(171, 0);
        ++programmed;
    }
    QCOMPARE(programmed, 65);
    QSet<int> addresses;
    for (const DaliGear &g : m.side.line(0).allGear())
        addresses.insert(g.shortAddress);
    QCOMPARE(addresses.size(), 65);  // 0..63 and one without
    QVERIFY(addresses.contains(-1) && addresses.contains(63));
    // Every gear takes 24 halvings, each of four frames: three search address bytes and a COMPARE.
    // That alone is 65 * 24 * 4 = 6240 frames, and the rest comes on top, so the record must not
    // drop old entries at that size.
    QVERIFY(m.side.line(0).record().size() > 65 * 24 * 4);
}

void TestSimDali::initialiseSelects_data() {
    QTest::addColumn<int>("data");
    QTest::addColumn<QList<bool>>("enabled");  // gear with short addresses none, 3, 7

    QTest::newRow("all") << 0 << QList<bool>{true, true, true};
    // 255 chooses gear that have no short address; 0 in the row above chooses all of them.
    QTest::newRow("without short address") << 255 << QList<bool>{true, false, false};
    // An odd value names one short address in command form, 2 * 3 + 1 = 7. Even values other than
    // 0, and those beyond 2 * 63 + 1 = 127, choose nobody.
    QTest::newRow("short address 3") << 7 << QList<bool>{false, true, false};
    QTest::newRow("short address 7") << 15 << QList<bool>{false, false, true};
    QTest::newRow("even data") << 6 << QList<bool>{false, false, false};
    QTest::newRow("beyond 63") << 129 << QList<bool>{false, false, false};
}

void TestSimDali::initialiseSelects() {
    QFETCH(int, data);
    QFETCH(QList<bool>, enabled);
    Master m(lineOf({gearAt(-1, 10), gearAt(3, 20), gearAt(7, 30)}));
    m.send(165, data);  // a single INITIALISE does nothing
    for (int i = 0; i < 3; ++i)
        QVERIFY(!m.gear(i).initialising());
    // Moves past the send-twice window. Otherwise the first frame of the pair below would complete
    // the single one sent above.
    m.now += 200;
    m.twice(165, data);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(m.gear(i).initialisationState == DaliGear::InitialisationState::Enabled, enabled[i]);
    QCOMPARE(m.ask(169, 0) != none, enabled.contains(true));
}

void TestSimDali::initialisationEnds() {
    Master m(lineOf({gearAt(-1, 10), gearAt(-1, 20)}));
    m.twice(165, 0);
    // The time of the second INITIALISE frame, the one that takes effect, from which the limit is
    // counted.
    const qint64 start = m.now;
    m.send(177, 0);
    m.send(179, 0);
    m.send(181, 10);
    m.send(171, 0);  // gear 0 withdrawn
    QVERIFY(m.gear(0).initialisationState == DaliGear::InitialisationState::Withdrawn);
    // Only the low byte changes; the other two are still 0, so the search address is now 20. Gear
    // 0 at 10 would answer as well if it were not withdrawn.
    m.send(181, 20);
    QCOMPARE(m.ask(169, 0), 255);  // gear 1 alone

    // The 15 minutes count from INITIALISE; a renewed INITIALISE restarts them and ends a withdrawal.
    m.now = start + DaliGear::initialisationLimitMs - 200;
    // ask adds 20 ms, so this falls 180 ms before the end of the first period.
    QCOMPARE(m.ask(169, 0), 255);
    m.twice(165, 0);
    const qint64 renewed = m.now;
    // Both gear answer again, so the renewed INITIALISE has also brought back the withdrawn gear
    // 0.
    QCOMPARE(m.ask(169, 0), collision);
    m.now = renewed + DaliGear::initialisationLimitMs - 100;
    QCOMPARE(m.ask(169, 0), collision);
    // The 20 ms that ask adds are taken off beforehand, so COMPARE arrives exactly 1 ms after the
    // limit.
    m.now = renewed + DaliGear::initialisationLimitMs + 1 - 20;
    QCOMPARE(m.ask(169, 0), none);
    QVERIFY(!m.gear(0).initialising() && !m.gear(1).initialising());

    m.twice(165, 0);
    m.send(161, 0);
    QCOMPARE(m.ask(169, 0), none);
    // Ignored, although gear 1 sits exactly at the search address: after TERMINATE a gear takes no
    // short address.
    m.twice(183, 5);
    QCOMPARE(m.gear(1).shortAddress, -1);
}

void TestSimDali::randomise() {
    DaliSide::Options o = lineOf({gearAt(1, 0x111111), gearAt(-1, 0x222222), gearAt(-1, 0x333333)});
    o.seed = 77;
    // Two masters with the same options and seed get the same frames, which allows the drawn
    // addresses to be compared at the end.
    Master a(o), b(o);
    for (Master *m : {&a, &b}) {
        m->twice(165, 255);  // gear without short address only
        m->send(167, 0);     // alone: nothing
        QCOMPARE(m->gear(1).randomAddress, 0x222222u);
        // Without the longer pause the next RANDOMISE would pair with the single one above, and
        // the pair would not be tested by itself.
        m->now += 200;
        m->twice(167, 0);
    }
    // Gear 0 has a short address, so INITIALISE with 255 passed it over and RANDOMISE left its
    // address alone.
    QCOMPARE(a.gear(0).randomAddress, 0x111111u);
    QVERIFY(a.gear(1).randomAddress != 0x222222u);
    QVERIFY(a.gear(2).randomAddress != 0x333333u);
    // FFFFFEh is the highest address drawn. FFFFFFh is the first search address of bisectLowest
    // and lies above every drawn one.
    QVERIFY(a.gear(1).randomAddress <= 0xFFFFFE && a.gear(2).randomAddress <= 0xFFFFFE);
    // The same seed, the same addresses.
    QCOMPARE(a.gear(1).randomAddress, b.gear(1).randomAddress);
    QCOMPARE(a.gear(2).randomAddress, b.gear(2).randomAddress);

    // The answers to QUERY RANDOM ADDRESS follow the new address.
    const quint32 r = a.gear(1).randomAddress;
    a.twice(165, 0);
    // Sets the search address to exactly the new random address, so that PROGRAM gives short
    // address 20 to this gear alone. Byte 41 then reaches it.
    a.send(177, r >> 16);
    a.send(179, r >> 8 & 0xFF);
    a.send(181, r & 0xFF);
    a.twice(183, 2 * 20 + 1);
    QCOMPARE(a.ask(41, 194), int(r >> 16));
    QCOMPARE(a.ask(41, 195), int(r >> 8 & 0xFF));
    QCOMPARE(a.ask(41, 196), int(r & 0xFF));

    o.keepRandomAddresses = true;
    Master kept(o);
    kept.twice(165, 0);
    kept.twice(167, 0);
    // With keepRandomAddresses set, a complete RANDOMISE pair changes nothing, so a test can rely
    // on the addresses it gave.
    QCOMPARE(kept.gear(1).randomAddress, 0x222222u);
    kept.side.setKeepRandomAddresses(false);
    kept.now += 200;
    kept.twice(167, 0);
    QVERIFY(kept.gear(1).randomAddress != 0x222222u);
}

void TestSimDali::programVerifyQueryShortAddress() {
    Master m(lineOf({gearAt(4, 0x0000AA), gearAt(-1, 0x0000BB)}));
    auto searchAt = [&m](quint32 r) {
        m.send(177, r >> 16);
        m.send(179, r >> 8 & 0xFF);
        m.send(181, r & 0xFF);
    };
    // Disabled gear take no part.
    searchAt(0xAA);
    // 11 would be short address 5, but no INITIALISE has been sent yet, so the gear keeps its 4
    // and the two queries below go unanswered.
    m.twice(183, 11);
    QCOMPARE(m.gear(0).shortAddress, 4);
    QCOMPARE(m.ask(185, 9), none);
    QCOMPARE(m.ask(187, 0), none);

    m.twice(165, 0);
    QCOMPARE(m.ask(185, 9), 255);
    QCOMPARE(m.ask(185, 11), none);
    // The search address was sent before INITIALISE and still holds afterwards, so gear 0 is the
    // one that answers, with 2 * 4 + 1 = 9.
    QCOMPARE(m.ask(187, 0), 9);
    m.send(183, 10);  // even data: ignored
    QCOMPARE(m.gear(0).shortAddress, 4);
    m.send(183, 255);  // deletes
    QCOMPARE(m.gear(0).shortAddress, -1);
    // 255 here means "no short address". The gear does answer, which differs from the silence of a
    // gear not taking part.
    QCOMPARE(m.ask(187, 0), 255);
    // 127 is the highest value that names a short address, 63.
    m.send(183, 2 * 63 + 1);
    QCOMPARE(m.gear(0).shortAddress, 63);
    QCOMPARE(m.gear(1).shortAddress, -1);

    // Withdrawn gear still take PROGRAM, VERIFY and QUERY SHORT ADDRESS.
    searchAt(0xBB);
    m.send(171, 0);
    m.send(183, 2 * 12 + 1);
    QCOMPARE(m.gear(1).shortAddress, 12);
    QCOMPARE(m.ask(185, 25), 255);
    QCOMPARE(m.ask(187, 0), 25);
    QCOMPARE(m.ask(169, 0), 255);  // only gear 0 still compares (AA <= BB)
}

void TestSimDali::setShortAddress_data() {
    QTest::addColumn<int>("addressByte");
    QTest::addColumn<int>("dtr0");
    QTest::addColumn<bool>("twice");
    QTest::addColumn<QList<int>>("expected");  // gear starting at 3, 5 and none

    QTest::newRow("broadcast delete") << 255 << 255 << true << QList<int>{-1, -1, -1};
    QTest::newRow("gear 3 to 10") << 7 << 21 << true << QList<int>{10, 5, -1};
    // 253 is a command to gear without a short address. Just the third gear qualifies, and DTR0 =
    // 81 gives it 40, as 2 * 40 + 1 = 81.
    QTest::newRow("unaddressed gear to 40") << 253 << 81 << true << QList<int>{3, 5, 40};
    QTest::newRow("gear 5 deleted") << 11 << 255 << true << QList<int>{3, -1, -1};
    // DTR0 has to be an odd value up to 127, or 255 to delete. 20 is even and 129 would be address
    // 64, so both leave the gear unchanged.
    QTest::newRow("even value ignored") << 7 << 20 << true << QList<int>{3, 5, -1};
    QTest::newRow("beyond 63 ignored") << 7 << 129 << true << QList<int>{3, 5, -1};
    QTest::newRow("sent once") << 255 << 255 << false << QList<int>{3, 5, -1};
}

void TestSimDali::setShortAddress() {
    QFETCH(int, addressByte);
    QFETCH(int, dtr0);
    QFETCH(bool, twice);
    QFETCH(QList<int>, expected);
    Master m(lineOf({gearAt(3), gearAt(5), gearAt(-1)}));
    m.send(163, dtr0);
    if (twice)
        m.twice(addressByte, 128);
    else
        m.send(addressByte, 128);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(m.gear(i).shortAddress, expected[i]);
    // Counts the gear that should be left without an address. 253 reaches just those: with none
    // there is silence, with one a clear 255, and with more, such as the three after a broadcast
    // delete, a collision.
    const int missing = int(std::count(expected.begin(), expected.end(), -1));
    QCOMPARE(m.ask(253, 150), missing == 0 ? none : missing == 1 ? 255 : collision);
    QCOMPARE(m.ask(253, 144) != none, missing > 0);
}

void TestSimDali::collisions_data() {
    QTest::addColumn<bool>("passIdentical");
    QTest::addColumn<QList<int>>("levels");  // actual levels of the gear answering QUERY ACTUAL LEVEL
    QTest::addColumn<int>("expected");

    QTest::newRow("one answer") << false << QList<int>{80} << 80;
    QTest::newRow("two different") << false << QList<int>{80, 90} << collision;
    // Two equal answers count as a collision by default; the option in the next row lets them
    // through as one.
    QTest::newRow("two identical") << false << QList<int>{80, 80} << collision;
    QTest::newRow("identical passed") << true << QList<int>{80, 80} << 80;
    QTest::newRow("three identical passed") << true << QList<int>{80, 80, 80} << 80;
    QTest::newRow("different, identical passed") << true << QList<int>{80, 80, 90} << collision;
    QTest::newRow("nobody") << false << QList<int>{} << none;
}

void TestSimDali::collisions() {
    QFETCH(bool, passIdentical);
    QFETCH(QList<int>, levels);
    QFETCH(int, expected);
    QList<Gear> gearList;
    for (int i = 0; i < levels.size(); ++i)
        gearList << gearAt(i);
    // The gear go on port 1 and port 0 is left empty, so the port is checked along with the
    // answer.
    DaliSide::Options o = lineOf({}, gearList);
    o.passIdenticalAnswers = passIdentical;
    Master m(o);
    for (int i = 0; i < levels.size(); ++i)
        m.send(2 * i, levels[i], 1);
    QCOMPARE(m.ask(255, 160, 1), expected);
    // The bus record has its own constants for silence and collision, so the test's markers are
    // translated before they are compared.
    QCOMPARE(m.side.line(1).record().last().answer, expected == none ? DaliBusRecord::noAnswer
                                                    : expected == collision ? DaliBusRecord::collision
                                                                            : expected);
    // The same short address twice collides as well.
    if (levels.size() >= 2) {
        // Gives gear 1 the address of gear 0. Both then answer the same byte 1, and as their
        // answers are equal the option decides the result.
        m.side.setShortAddress(1, 1, 0);
        QCOMPARE(m.ask(1, 145, 1), passIdentical ? 255 : collision);
    }
}

void TestSimDali::noAnswerStatus() {
    DaliSide::Options o = lineOf({gearAt(0)});
    Master quiet(o);
    // Byte 3 is short address 1, which no gear has. Without the option an unanswered query brings
    // no datagram at all.
    QCOMPARE(quiet.send(3, 160), QList<QByteArray>());
    o.noAnswerStatus = true;
    o.noAnswerStatusCode = 3;
    Master status(o);
    QCOMPARE(status.send(3, 160), QList<QByteArray>{bytes({195, 112, 0, 135, 0, 3})});
    // RECALL MAX is not a query and has no answer, yet with the option on the tool gets the status
    // datagram for it too.
    QCOMPARE(status.send(1, 5), QList<QByteArray>{bytes({195, 112, 0, 135, 0, 3})});
    // A real answer comes back alone, with no status next to it.
    QCOMPARE(status.send(1, 160), QList<QByteArray>{bytes({195, 112, 0, 134, 0, 254})});
    status.side.setNoAnswerStatus(false);
    QCOMPARE(status.send(3, 160), QList<QByteArray>());
}

void TestSimDali::fastSearchStep_data() {
    QTest::addColumn<bool>("offered");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("expected");  // byte 6 of the answer, -1: no answer

    QTest::newRow("below every gear") << true << 0 << 0x0FFFFF << 0;
    QTest::newRow("at the lowest gear") << true << 0 << 0x100000 << 255;
    // Both gear answer, which collides on the bus, but the step reports a plain YES just as for
    // one gear.
    QTest::newRow("above both (collision)") << true << 0 << 0xFFFFFF << 255;
    // The line was never initialised, so its gear keep quiet. The step still replies, with 0 for
    // NO, unlike the last row where it is not offered and nothing comes back.
    QTest::newRow("other line not initialised") << true << 1 << 0xFFFFFF << 0;
    QTest::newRow("not offered") << false << 0 << 0xFFFFFF << -1;
}

void TestSimDali::fastSearchStep() {
    QFETCH(bool, offered);
    QFETCH(int, port);
    QFETCH(int, address);
    QFETCH(int, expected);
    DaliSide::Options o = lineOf({gearAt(-1, 0x100000), gearAt(-1, 0x200000)}, {gearAt(-1, 0x100000)});
    o.fastSearchStep = offered;
    Master m(o);
    // Sent on port 0 only. Clearing the records afterwards leaves just the frames of the step to
    // count.
    m.twice(165, 0);
    m.side.clearRecords();
    // The request carries the port, the code 33 and the search address in three bytes, high byte
    // first. One datagram replaces the four frames of an ordinary search step.
    const QByteArray request =
        bytes({195, 112, 36, 144, port, 33, address >> 16, address >> 8 & 0xFF, address & 0xFF});
    const QList<QByteArray> out = m.side.handle(request, m.now + 10);
    if (expected < 0) {
        QVERIFY(out.isEmpty());
        QVERIFY(m.side.line(port).record().isEmpty());
        // A request that is not offered must have no side effect: no reply, no frames on the bus
        // and the search address still at its starting FFFFFFh.
        QCOMPARE(m.gear(0, port).searchAddress, 0xFFFFFFu);
        return;
    }
    // The reply repeats the head and the port, with 35 where the request had 33, followed by 255
    // for YES or 0 for NO.
    QCOMPARE(out, QList<QByteArray>{bytes({195, 112, 36, 144, port, 35, expected})});
    // Holds on the line that was not initialised too: the gear take the search address even when
    // they do not compare.
    QCOMPARE(m.gear(0, port).searchAddress, quint32(address));
    const QList<DaliBusRecord> &rec = m.side.line(port).record();
    // The step appears on the bus as the four frames a master would send, three address bytes and
    // COMPARE, each marked as part of a fast step.
    QCOMPARE(rec.size(), 4);
    QCOMPARE(rec[0].frame, bytes({177, address >> 16}));
    QCOMPARE(rec[3].frame, bytes({169, 0}));
    QVERIFY(std::all_of(rec.begin(), rec.end(), [](const DaliBusRecord &r) { return r.fastStep; }));
    QVERIFY(m.side.line(1 - port).record().isEmpty());

    // Malformed requests get nothing.
    QVERIFY(m.side.handle(request.left(8), m.now + 20).isEmpty());
    // The length must be exactly nine bytes; one more is refused just like one fewer.
    QVERIFY(m.side.handle(request + char(0), m.now + 30).isEmpty());
    QByteArray otherPort = request;
    otherPort[4] = char(2);
    QVERIFY(m.side.handle(otherPort, m.now + 40).isEmpty());
}

void TestSimDali::zelDatagramsRecorded() {
    Master m(lineOf({gearAt(0)}));
    const QByteArray zel = bytes({195, 112, 36, 128, 0, 128, 2, 19, 3, 0, 0, 5});
    QVERIFY(m.side.handle(zel, 5000).isEmpty());
    // The fourth byte differs, 129 instead of 128, so this datagram is not added to the Zel
    // record.
    QVERIFY(m.side.handle(bytes({195, 112, 36, 129, 0, 1}), 5001).isEmpty());
    QCOMPARE(m.side.zelRecord().size(), 1);
    QCOMPARE(m.side.zelRecord().first().datagram, zel);
    QCOMPARE(m.side.zelRecord().first().timeMs, 5000);
    // A Zel datagram is kept apart from the DALI lines: no frame is recorded and the lamp stays at
    // 254.
    QVERIFY(m.side.line(0).record().isEmpty());
    QCOMPARE(m.gear(0).actualLevel, 254);
    m.side.clearRecords();
    QVERIFY(m.side.zelRecord().isEmpty());
}

void TestSimDali::runtimeSetup() {
    Master m(lineOf({}));
    QCOMPARE(m.ask(255, 145), none);
    Gear g = gearAt(12, 0x00ABCD, {8});
    // The new gear's index is its position on the line, 0 here because the line was empty.
    const int index = m.side.addGear(0, g);
    QCOMPARE(index, 0);
    QCOMPARE(m.ask(25, 145), 255);
    QCOMPARE(m.ask(25, 153), 8);
    QCOMPARE(m.ask(25, 195), 0xAB);
    m.side.setRandomAddress(0, 0, 0x123456);
    QCOMPARE(m.ask(25, 194), 0x12);
    m.side.setShortAddress(0, 0, 30);
    // The gear moved from address 12 to 30, so byte 25 is silent and 2 * 30 + 1 = 61 answers.
    QCOMPARE(m.ask(25, 145), none);
    QCOMPARE(m.ask(61, 145), 255);
    m.side.addGear(0, gearAt(-1));
    QCOMPARE(m.side.gearCount(0), 2);
    // No random address was given, so the emulator drew one in the valid range.
    QVERIFY(m.gear(1).randomAddress <= 0xFFFFFE);
    // Removing a gear moves the later ones down. The gear without a short address was at index 1
    // and is now the first, which the last check of this test relies on.
    m.side.removeGear(0, 0);
    QCOMPARE(m.ask(61, 145), none);
    QCOMPARE(m.ask(253, 145), 255);
    QVERIFY(!m.side.line(0).record().isEmpty());
    m.side.clearRecords();
    QVERIFY(m.side.line(0).record().isEmpty());
    m.side.setFastSearchStep(false);
    QVERIFY(m.side.handle(bytes({195, 112, 36, 144, 0, 33, 255, 255, 255}), m.now).isEmpty());
    QVERIFY(m.side.describeGear().first().contains(QStringLiteral("short address none")));
}

void TestSimDali::programOptions_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");  // summary of the options, or "error: " and part of the message

    // By default port 0 has four gear and port 1 has two. Those with an odd index are colour gear
    // of type 8, the others are of the base type.
    QTest::newRow("defaults") << QStringList{}
                              << "/-1/? 8/-1/? /-1/? 8/-1/? | /-1/? 8/-1/? fast=1 identical=0 keep=0 status=0:0 seed=1";
    QTest::newRow("counts and all colour")
        << QStringList{"--gear0", "2", "--gear1", "1", "--dt8", "all"}
        << "8/-1/? 8/-1/? | 8/-1/? fast=1 identical=0 keep=0 status=0:0 seed=1";
    QTest::newRow("even, and a list")
        << QStringList{"--gear0", "3", "--gear1", "2", "--dt8", "even"}
        << "8/-1/? /-1/? 8/-1/? | 8/-1/? /-1/? fast=1 identical=0 keep=0 status=0:0 seed=1";
    QTest::newRow("listed colour gear")
        << QStringList{"--gear0", "2", "--gear1", "2", "--dt8", "0:0,1:1"}
        << "8/-1/? /-1/? | /-1/? 8/-1/? fast=1 identical=0 keep=0 status=0:0 seed=1";
    // --types decides for the gear it names, and the order of its entries does not matter: gear 0
    // gets 6 and gear 1 gets 6+8.
    QTest::newRow("types override")
        << QStringList{"--gear0", "2", "--gear1", "0", "--dt8", "none", "--types", "0:1=6+8,0:0=6"}
        << "6/-1/? 6+8/-1/? |  fast=1 identical=0 keep=0 status=0:0 seed=1";
    // Random addresses are read as hex, and the summary prints them without leading zeros, so
    // 0a1b2c shows as a1b2c.
    QTest::newRow("addresses")
        << QStringList{"--gear0", "3", "--gear1", "1", "--dt8", "none", "--random", "0:0=0a1b2c,1:0=ffffff",
                       "--short", "0:2=7"}
        << "/-1/a1b2c /-1/? /7/? | /-1/ffffff fast=1 identical=0 keep=0 status=0:0 seed=1";
    // --addressed numbers the gear from 0 on each port, and --short overrides it: gear 1 gets 9
    // instead of 1.
    QTest::newRow("addressed")
        << QStringList{"--gear0", "2", "--gear1", "1", "--dt8", "none", "--addressed", "--short", "0:1=9"}
        << "/0/? /9/? | /0/? fast=1 identical=0 keep=0 status=0:0 seed=1";
    QTest::newRow("flags")
        << QStringList{"--gear0", "0", "--gear1", "0", "--no-fast-step", "--pass-identical", "--keep-random",
                       "--no-answer-status", "3", "--seed", "42"}
        << " |  fast=0 identical=1 keep=1 status=1:3 seed=42";
    QTest::newRow("health")
        << QStringList{"--gear0", "3", "--gear1", "1", "--dt8", "none", "--lamp-failure", "0:1,1:0", "--gear-failure",
                       "0:1", "--reset-state", "0:2", "--ignore-groups", "1:0"}
        << "/-1/? /-1/?/LG /-1/?/R | /-1/?/LI fast=1 identical=0 keep=0 status=0:0 seed=1";
    // Port 0 has four gear by default, 0 to 3, so 0:4 names none and the option is refused.
    QTest::newRow("health of a missing gear") << QStringList{"--lamp-failure", "0:4"} << "error: --lamp-failure";
    QTest::newRow("bad count") << QStringList{"--gear0", "x"} << "error: --gear0";
    QTest::newRow("too many") << QStringList{"--gear1", "201"} << "error: --gear1";
    QTest::newRow("missing gear") << QStringList{"--dt8", "0:9"} << "error: --dt8";
    QTest::newRow("bad reference") << QStringList{"--dt8", "2:0"} << "error: --dt8";
    QTest::newRow("short address 64") << QStringList{"--short", "0:0=64"} << "error: --short";
    // Read as hex this is 1000000h, one more than a 24-bit address can hold.
    QTest::newRow("random too big") << QStringList{"--random", "0:0=1000000"} << "error: --random";
    QTest::newRow("no value") << QStringList{"--random", "0:0"} << "error: --random";
    QTest::newRow("status 16") << QStringList{"--no-answer-status", "16"} << "error: --no-answer-status";
    QTest::newRow("bad type") << QStringList{"--types", "0:0=8+x"} << "error: --types";
    QTest::newRow("bad seed") << QStringList{"--seed", "abc"} << "error: --seed";
}

void TestSimDali::programOptions() {
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    QCommandLineParser parser;
    DaliSide::addOptions(parser);
    // The parser takes the first entry as the program's name, so one is put in front of the
    // arguments.
    QVERIFY2(parser.parse(QStringList{"gwsim"} + args), qPrintable(parser.errorText()));
    DaliSide::Options o;
    // A value that no row expects. If it is still there after a failed call, the options were not
    // partly overwritten.
    o.seed = 999;
    QString error;
    const bool ok = DaliSide::optionsFrom(parser, o, error);
    if (expected.startsWith(QLatin1String("error: "))) {
        QVERIFY(!ok);
        // The prefix "error: " has seven characters; the rest is what the message must begin with,
        // the name of the option at fault.
        QVERIFY2(error.startsWith(expected.mid(7)), qPrintable(error));
        QCOMPARE(o.seed, quint64(999));  // left alone
        return;
    }
    QVERIFY2(ok, qPrintable(error));
    QCOMPARE(summary(o), expected);
    // With no arguments, the parser's defaults and defaultOptions() must describe the same setup,
    // so a change to one has to be made in the other.
    if (args.isEmpty())
        QCOMPARE(summary(DaliSide::defaultOptions()), expected);
}

void TestSimDali::seededAddresses() {
    DaliSide::Options o;
    o.gear[0].resize(40);
    o.gear[1].resize(3);
    // A fixed address among the drawn ones: the others must avoid it, and it must not depend on
    // the seed.
    o.gear[0][5].randomAddress = 0x000042;
    DaliSide a(o), b(o);
    // Changed after a and b were built, so those two share the old seed and only c draws with the
    // new one.
    o.seed = 2;
    DaliSide c(o);
    QSet<quint32> seen;
    bool differs = false;
    for (int i = 0; i < 40; ++i) {
        const quint32 r = a.gear(0, i).randomAddress;
        QVERIFY(r <= 0xFFFFFE);
        seen.insert(r);
        QCOMPARE(r, b.gear(0, i).randomAddress);
        // Gear 5 is left out because its address is fixed. One other gear that differs is enough
        // to show that the seed matters.
        differs = differs || (i != 5 && r != c.gear(0, i).randomAddress);
    }
    // The set drops duplicates, so 40 entries mean that no two gear on the line share an address,
    // the fixed one included.
    QCOMPARE(seen.size(), 40);
    QCOMPARE(a.gear(0, 5).randomAddress, 0x42u);
    QCOMPARE(c.gear(0, 5).randomAddress, 0x42u);
    QVERIFY(differs);
}

// These tests use no windows, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestSimDali)
#include "test_sim_dali.moc"
