// The bus monitor's link side: the decoder's reading of every gateway frame kind and of DALI
// commands across the address kinds, the observer tap on a real link, and a whole search against
// the emulator read without a single unknown line.
#include "dali_search_run.h"
#include "kest/dali_decoder.h"
#include "kest/kest_udp_observer.h"
#include "support/test_support.h"
#include "zel_build_settings.h"

#include <QTemporaryDir>
#include <QtTest>
#include <vector>

using namespace linktest;
using testsupport::run;

namespace {
const QString kGwIp = QStringLiteral("127.0.6.2");
// These two scales are passed only to the rig of the search test. The other tests build their rig
// with its default scales.
constexpr double kToolScale = 0.1;
constexpr double kSimScale = 0.5;

// Wraps a DALI frame in the gateway's datagram and picks the kind byte by length: 134 for two
// bytes, 136 for one, 133 for anything else, meant for three. For example, dali({11, 160}, 1)
// gives 195, 112, 0, 134, 1, 11, 160. The decoder reads such bytes as a forward frame only when it
// is told they were sent.
ByteList dali(const ByteList &frame, int port = 0) {
    const quint8 kind = frame.size() == 2 ? 134 : frame.size() == 1 ? 136 : 133;
    return ByteList{195, 112, 0, kind, static_cast<quint8>(port)} + frame;
}
ByteList cat(std::initializer_list<ByteList> parts) {
    ByteList out;
    for (const ByteList &p : parts) out += p;
    return out;
}
ByteList zeros(int n) { return ByteList(n, 0); }
ByteList ascii(const char *text, int length) { return Kest::stringToByteList(QString::fromLatin1(text), length); }
// Taken from the build settings, so the expected frames follow the build and need no change here
// when those values do.
const ByteList kGuard{zel::build::commandGuard[0], zel::build::commandGuard[1]};
const ByteList kFwName = ascii("FIRMWARE.BIN", 12);

// Records every datagram it is offered.
class Recorder : public KestUdpObserver {
public:
    // Stores a copy, so the tests can read the datagrams after the call that delivered them has
    // returned.
    void observe(const KestDatagram &d) override { seen.push_back(d); }
    std::vector<KestDatagram> seen;
};

// Counts before it throws, so the count shows whether the link goes on calling an observer that
// has already failed.
class Thrower : public KestUdpObserver {
public:
    void observe(const KestDatagram &) override {
        ++calls;
        throw std::runtime_error("observer fault");
    }
    int calls = 0;
};

// Detaches another observer the first time it runs.
class Detacher : public KestUdpObserver {
public:
    explicit Detacher(KestUdpObserver *other) : m_other(other) {}
    // Runs for each datagram, so from the second one on it detaches an observer that is no longer
    // attached. detach() has to accept that.
    void observe(const KestDatagram &) override { m_other->detach(); }

private:
    // Not owned. The other observer must live longer than this one, which is why the test declares
    // it first.
    KestUdpObserver *m_other;
};
} // namespace

// Lets QList<Gear> serve as a data column in the search test. It has to stand outside the unnamed
// namespace, because the macro specialises a Qt template.
Q_DECLARE_METATYPE(linktest::Gear)

class TestBusDecoder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void gatewayFrames_data();
    void gatewayFrames();
    void daliCommands_data();
    void daliCommands();
    void answerNamesItsQuery();
    void unansweredQueryIsNamed();
    void enabledDeviceTypeLastsOneCommand();
    void observerSeesBothDirections();
    void faultyObserverCannotBreakTheLink();
    void observerMayDetachAnotherWhileCalled();
    void searchReadsWithoutUnknownLines_data();
    void searchReadsWithoutUnknownLines();

private:
    // Kept as a member so that the directory lasts for the whole run; QTemporaryDir deletes it
    // when the test object is destroyed.
    QTemporaryDir m_home;
};

void TestBusDecoder::initTestCase() {
    QVERIFY(m_home.isValid());
    QVERIFY(useTemporaryHome(m_home));
}

// The direction is a column because the same kind of bytes means different things each way. 196,
// 33 is a read request when sent and EEPROM data when received, and kind 134 is a forward frame
// when sent and an answer when received.
void TestBusDecoder::gatewayFrames_data() {
    QTest::addColumn<bool>("sent");
    QTest::addColumn<ByteList>("bytes");
    QTest::addColumn<QString>("meaning");
    // Eight bytes, used as the request and again as the start of the answer. The answer adds eight
    // more, which gives the 16 bytes that observerSeesBothDirections() expects on a real link.
    const ByteList handshake = cat({{192, 16}, kGuard, {0, 0, zel::build::handshakeCode, 5}});
    // The fields in order are the type byte 12, six bytes of MAC, 16 of name, six that the text
    // does not mention, the subnet mask, the gateway and a closing 5. A shift by one byte would
    // spoil every value after it.
    const ByteList info = cat({{192, 36, 0, 12}, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, ascii("Hall", 16), zeros(6),
                               {255, 255, 255, 0}, {192, 168, 1, 1}, {5}});
    QTest::newRow("handshake") << true << handshake << "Handshake request (type 16)";
    QTest::newRow("handshake 17") << true << cat({{192, 17}, kGuard, {0, 0, zel::build::handshakeCode, 5}})
                                  << "Handshake request (type 17)";
    QTest::newRow("handshake answer") << false << cat({handshake, {12}, zeros(6), {0}}) << "Handshake answer";
    QTest::newRow("information request")
        << true
        << ByteList{192, 36, zel::build::infoRequestPattern[0], zel::build::infoRequestPattern[1],
                    zel::build::infoRequestPattern[2], zel::build::infoRequestPattern[3], 5}
        << "Gateway information request";
    QTest::newRow("information") << false << info
                                 << "Gateway information: type 0x0C, MAC 00-1A-2B-3C-4D-5E, name \"Hall\", "
                                    "subnet mask 255.255.255.0, gateway 192.168.1.1";
    // Restart and factory initialisation differ only in the sixth byte, 0 or 1, so a decoder that
    // looked at the first two bytes alone would mix them up.
    QTest::newRow("restart") << true << cat({{192, 3}, kGuard, {0, 0, 5}}) << "Restart";
    QTest::newRow("factory initialisation") << true << cat({{192, 3}, kGuard, {0, 1, 5}}) << "Factory initialisation";
    QTest::newRow("version request") << true << ByteList{192, 24, 128, 0, 0, 0, 5} << "Firmware version request";
    QTest::newRow("version") << false << cat({{192, 24, 0}, ascii("2023042801", 10)})
                             << "Firmware version \"2023042801\"";
    QTest::newRow("set IP") << true << ByteList{192, 34, 192, 168, 1, 10, 192, 168, 1, 20, 5}
                            << "Set IP address 192.168.1.10 to 192.168.1.20";
    QTest::newRow("set mask and gateway") << true << ByteList{192, 19, 0, 255, 255, 0, 0, 10, 0, 0, 1, 5}
                                          << "Set subnet mask 255.255.0.0, default gateway 10.0.0.1";
    QTest::newRow("set name") << true << cat({{192, 4, 0}, ascii("GW", 16), {5}}) << "Set name \"GW\"";
    // EEPROM: 1024 bytes read at 0x1D00 (little-endian address and length).
    QTest::newRow("EEPROM read") << true << cat({{196, 33}, zeros(8), {0x00, 0x1D, 0, 0}, {0x00, 0x04}, {5}})
                                 << "EEPROM read request: 1024 bytes at 0x1D00";
    QTest::newRow("EEPROM data") << false << cat({{196, 33}, zeros(8), {0x00, 0x1D, 0, 0}, {3, 0}, {7, 8, 9}})
                                 << "EEPROM data: 3 bytes at 0x1D00";
    // The addresses are start, end and start again: 0x1D00 plus the length 0x80 is 0x1D80. The
    // length follows as two bytes, low one first, and then the data.
    QTest::newRow("EEPROM write")
        << true
        << cat({{195, 32}, ascii("WRITE", 5), zeros(3), {0x00, 0x1D, 0, 0}, {0x80, 0x1D, 0, 0}, {0x00, 0x1D, 0, 0},
                {0x80, 0}, zeros(128), {5}})
        << "EEPROM write: 128 bytes at 0x1D00";
    QTest::newRow("EEPROM write acknowledged") << false << cat({{195, 80}, zeros(4), {0x00, 0x1D, 0, 0}, {0x80, 0}, {5}})
                                               << "EEPROM write acknowledged: 128 bytes at 0x1D00";
    const ByteList fwTail{0, zel::build::firmwareGuard, 5};
    QTest::newRow("firmware init") << true << cat({{194, 16}, kGuard, fwTail}) << "Firmware update: initialise";
    QTest::newRow("firmware init ack") << false << cat({{194, 17}, kGuard, fwTail})
                                       << "Firmware update: initialise acknowledged";
    QTest::newRow("firmware erase") << true << cat({{194, 96}, kGuard, fwTail}) << "Firmware update: erase";
    QTest::newRow("firmware erase ack") << false << cat({{194, 97}, kGuard, fwTail})
                                        << "Firmware update: erase acknowledged";
    // Size comes before offset, both as four bytes with the low one first: 0, 1, 0, 0 is 256 and
    // 0, 2, 0, 0 is 512. The two values differ so that reading them in the wrong order shows up in
    // the text.
    QTest::newRow("firmware upload") << true << cat({{194, 32}, kFwName, {0, 1, 0, 0}, {0, 2, 0, 0}, zeros(256)})
                                     << "Firmware update: upload 256 bytes at offset 512";
    // The third byte tells the two replies apart, 1 for acknowledged and 0 for refused. The rest
    // repeats the size and offset, which the text leaves out.
    QTest::newRow("firmware upload ack") << false << ByteList{194, 33, 1, 0, 1, 0, 0, 0, 2, 0, 0}
                                         << "Firmware update: part acknowledged";
    QTest::newRow("firmware upload refused") << false << ByteList{194, 33, 0, 0, 1, 0, 0, 0, 2, 0, 0}
                                             << "Firmware update: part refused";
    QTest::newRow("firmware read back") << true << cat({{194, 64}, kFwName, {232, 0, 0, 0}, {0, 3, 0, 0}})
                                        << "Firmware update: read back 232 bytes at offset 768";
    QTest::newRow("firmware read-back data") << false << cat({{194, 65}, kFwName, {4, 0, 0, 0}, {0, 3, 0, 0}, {1, 2, 3, 4}})
                                             << "Firmware update: read-back data, 4 bytes at offset 768";
    QTest::newRow("firmware close") << true << cat({{194, 80}, kGuard, fwTail}) << "Firmware update: close";
    QTest::newRow("firmware close ack") << false << cat({{194, 81}, kGuard, fwTail})
                                        << "Firmware update: close acknowledged";
    // In a DALI address byte the short address is shifted left by one and the low bit marks a
    // command, so 11 is 2 * 5 + 1, a command to address 5.
    QTest::newRow("DALI 16-bit on port 1") << true << ByteList{195, 112, 0, 134, 1, 11, 160}
                                           << "DALI port 1: QUERY ACTUAL LEVEL to short address 5";
    QTest::newRow("DALI 24-bit") << true << ByteList{195, 112, 0, 133, 0, 255, 254, 29}
                                 << "DALI port 0: START QUIESCENT MODE to all devices (24-bit)";
    QTest::newRow("DALI 8-bit") << true << ByteList{195, 112, 0, 136, 0, 42} << "DALI port 0: 8-bit frame 0x2A";
    QTest::newRow("DALI answer") << false << ByteList{195, 112, 0, 134, 0, 254} << "DALI port 0: answer: 254 (0xFE)";
    // A seven-byte answer is as long as a sent 16-bit frame, so length cannot decide what it is.
    // The value is the sixth byte, and the one behind it is ignored.
    QTest::newRow("DALI answer, 7 bytes") << false << ByteList{195, 112, 0, 134, 1, 7, 0}
                                          << "DALI port 1: answer: 7 (0x07)";
    // Kind 135 reports that there is no usable value: status 16 stands for a collision and 17 for
    // no answer.
    QTest::newRow("DALI collision") << false << ByteList{195, 112, 0, 135, 1, 16}
                                    << "DALI port 1: collision (several answers at once)";
    QTest::newRow("DALI no answer") << false << ByteList{195, 112, 0, 135, 0, 17} << "DALI port 0: no answer (status 17)";
    // One gateway frame carries the whole 24-bit search address, high byte first, and the
    // comparison with it. The general search needs three SEARCHADDR frames and a COMPARE for the
    // same step.
    QTest::newRow("fast step") << true << ByteList{195, 112, 36, 144, 1, 33, 0x0A, 0x1B, 0x2C}
                               << "DALI port 1: fast search step: SEARCHADDR 0x0A1B2C and COMPARE";
    QTest::newRow("fast step YES") << false << ByteList{195, 112, 36, 144, 0, 35, 255} << "DALI port 0: fast search answer: YES";
    QTest::newRow("fast step NO") << false << ByteList{195, 112, 36, 144, 0, 35, 0} << "DALI port 0: fast search answer: NO";
    QTest::newRow("Zel scene recall") << true << ByteList{195, 112, 36, 128, 0, 128, 2, 19, 3, 0, 0, 5}
                                      << "Zel zone 2: recall scene 3";
    QTest::newRow("Zel channel level") << true << ByteList{195, 112, 36, 128, 0, 128, 1, 67, 255, 0, 128, 5}
                                       << "Zel zone 1: channel 255 level 128 (0x80)";
    // From here on the rows cover what cannot be read. Their texts contain the word unknown, and
    // searchReadsWithoutUnknownLines() relies on such lines being recognisable when it looks for
    // gaps in the decoder.
    QTest::newRow("unknown family") << false << ByteList{17, 2, 3} << "unknown datagram (3 bytes)";
    QTest::newRow("too short") << false << ByteList{192} << "unknown datagram (1 bytes)";
    QTest::newRow("unknown gateway command") << false << ByteList{192, 99, 5} << "unknown gateway command 99 (3 bytes)";
    // The kind byte announces a 16-bit frame but three bytes follow. The decoder must report the
    // mismatch instead of reading the first two bytes as a command.
    QTest::newRow("DALI kind and length disagree") << true << ByteList{195, 112, 0, 134, 0, 1, 2, 3}
                                                   << "DALI port 0: unknown forward frame kind 134 (8 bytes)";
}

void TestBusDecoder::gatewayFrames() {
    QFETCH(bool, sent);
    QFETCH(ByteList, bytes);
    QFETCH(QString, meaning);
    // A new decoder for each row, so nothing is remembered from the row before. That is why the
    // answer rows expect a plain value and no name of a query.
    DaliDecoder decoder;
    QCOMPARE(decoder.decode(sent, kGwIp, bytes), meaning);
}

void TestBusDecoder::daliCommands_data() {
    // Frames sent before the one read (ENABLE DEVICE TYPE and the like), then the frame itself.
    QTest::addColumn<QList<ByteList>>("before");
    QTest::addColumn<ByteList>("frame");
    QTest::addColumn<QString>("meaning");
    const QList<ByteList> none;
    const QList<ByteList> dt8{{193, 8}};
    auto row = [](const char *name, const QList<ByteList> &before, const ByteList &frame, const char *meaning) {
        QTest::newRow(name) << before << frame << QString::fromLatin1(meaning);
    };
    // Direct arc power to every address kind.
    row("DAPC short", none, {126, 0}, "DIRECT ARC POWER 0 to short address 63");
    row("DAPC group", none, {138, 200}, "DIRECT ARC POWER 200 to group 5");
    row("DAPC broadcast", none, {254, 254}, "DIRECT ARC POWER 254 to broadcast");
    row("DAPC unaddressed", none, {252, 10}, "DIRECT ARC POWER 10 to broadcast unaddressed");
    row("DAPC mask", none, {0, 255}, "DIRECT ARC POWER MASK (no change) to short address 0");
    // Standard commands and queries.
    row("OFF", none, {255, 0}, "OFF to broadcast");
    row("RECALL MAX", none, {129, 5}, "RECALL MAX LEVEL to group 0");
    row("RECALL MIN", none, {159, 6}, "RECALL MIN LEVEL to group 15");
    row("STEP DOWN AND OFF", none, {1, 7}, "STEP DOWN AND OFF to short address 0");
    row("ON AND STEP UP", none, {127, 8}, "ON AND STEP UP to short address 63");
    // Several opcodes carry a number in their low four bits. Scene 3 is 16 + 3 = 19, SET SCENE 15
    // is 64 + 15 = 79, ADD TO GROUP 4 is 96 + 4 = 100 and QUERY SCENE LEVEL 15 is 176 + 15 = 191.
    // The rows use first and last numbers to test the edges of these ranges.
    row("GO TO SCENE", none, {255, 19}, "GO TO SCENE 3 to broadcast");
    row("RESET", none, {253, 32}, "RESET to broadcast unaddressed");
    row("SET MAX LEVEL", none, {15, 42}, "SET MAX LEVEL (DTR0) to short address 7");
    row("SET FADE RATE", none, {15, 47}, "SET FADE RATE (DTR0) to short address 7");
    row("SET SCENE", none, {15, 79}, "SET SCENE 15 (DTR0) to short address 7");
    row("REMOVE FROM SCENE", none, {15, 80}, "REMOVE FROM SCENE 0 to short address 7");
    row("ADD TO GROUP", none, {15, 100}, "ADD TO GROUP 4 to short address 7");
    row("REMOVE FROM GROUP", none, {15, 127}, "REMOVE FROM GROUP 15 to short address 7");
    row("SET SHORT ADDRESS", none, {255, 128}, "SET SHORT ADDRESS (DTR0) to broadcast");
    row("QUERY STATUS", none, {3, 144}, "QUERY STATUS to short address 1");
    row("QUERY CONTROL GEAR PRESENT", none, {3, 145}, "QUERY CONTROL GEAR PRESENT to short address 1");
    row("QUERY DEVICE TYPE", none, {3, 153}, "QUERY DEVICE TYPE to short address 1");
    row("QUERY FADE", none, {131, 165}, "QUERY FADE TIME/FADE RATE to group 1");
    row("QUERY SCENE LEVEL", none, {3, 191}, "QUERY SCENE LEVEL 15 to short address 1");
    row("QUERY GROUPS 8-15", none, {3, 193}, "QUERY GROUPS 8-15 to short address 1");
    row("QUERY RANDOM ADDRESS (L)", none, {3, 196}, "QUERY RANDOM ADDRESS (L) to short address 1");
    row("reserved opcode", none, {3, 200}, "unknown command 200 to short address 1");
    // Special commands.
    row("TERMINATE", none, {161, 0}, "TERMINATE");
    row("DTR0", none, {163, 200}, "DTR0 = 200 (0xC8)");
    row("DTR1", none, {195, 1}, "DTR1 = 1 (0x01)");
    row("DTR2", none, {197, 255}, "DTR2 = 255 (0xFF)");
    // The data byte selects who takes part: 0 is all gear, 255 is gear without a short address,
    // and otherwise it is an address in the form 2 * n + 1, so 11 means address 5.
    row("INITIALISE all", none, {165, 0}, "INITIALISE (all gear)");
    row("INITIALISE unaddressed", none, {165, 255}, "INITIALISE (gear without short address)");
    row("INITIALISE one", none, {165, 11}, "INITIALISE (short address 5)");
    row("RANDOMISE", none, {167, 0}, "RANDOMISE");
    row("COMPARE", none, {169, 0}, "COMPARE");
    row("WITHDRAW", none, {171, 0}, "WITHDRAW");
    row("SEARCHADDRH", none, {177, 0x80}, "SEARCHADDRH = 0x80");
    row("SEARCHADDRM", none, {179, 0x0A}, "SEARCHADDRM = 0x0A");
    row("SEARCHADDRL", none, {181, 0xFF}, "SEARCHADDRL = 0xFF");
    // The short address travels as 2 * n + 1 here too, so 9 is sent as 19, and 7 in the VERIFY row
    // below means address 3. The value 255 stands for deletion and must not be read as address
    // 127.
    row("PROGRAM SHORT ADDRESS", none, {183, 2 * 9 + 1}, "PROGRAM SHORT ADDRESS 9");
    row("PROGRAM SHORT ADDRESS delete", none, {183, 255}, "PROGRAM SHORT ADDRESS (delete)");
    row("VERIFY SHORT ADDRESS", none, {185, 7}, "VERIFY SHORT ADDRESS 3");
    row("QUERY SHORT ADDRESS", none, {187, 0}, "QUERY SHORT ADDRESS");
    row("ENABLE DEVICE TYPE 8", none, {193, 8}, "ENABLE DEVICE TYPE 8");
    row("reserved special", none, {0xCB, 1}, "unknown special command 0xCB, data 1 (0x01)");
    // Device type 8 after ENABLE DEVICE TYPE 8, to each address kind.
    row("DT8 SET TEMPORARY TC", dt8, {255, 231}, "SET TEMPORARY COLOUR TEMPERATURE TC (DT8) to broadcast");
    row("DT8 ACTIVATE", dt8, {15, 226}, "ACTIVATE (DT8) to short address 7");
    row("DT8 STEP COOLER", dt8, {133, 232}, "COLOUR TEMPERATURE TC STEP COOLER (DT8) to group 2");
    row("DT8 QUERY COLOUR VALUE", dt8, {15, 250}, "QUERY COLOUR VALUE (DT8) to short address 7");
    row("DT8 QUERY COLOUR STATUS", dt8, {15, 248}, "QUERY COLOUR STATUS (DT8) to short address 7");
    row("DT8 STORE TC LIMIT", dt8, {255, 242}, "STORE COLOUR TEMPERATURE TC LIMIT (DT8) to broadcast");
    // The enable must come directly before the command it serves. DTR0 ahead of it does no harm.
    row("DT8 enable after DTR0", QList<ByteList>{{163, 2}, {193, 8}}, {15, 250},
        "QUERY COLOUR VALUE (DT8) to short address 7");
    // A repeated enable must not count as the command that uses up the first one, so the query
    // after it is still read as device type 8.
    row("EXTENDED VERSION after two enables", QList<ByteList>{{193, 8}, {193, 8}}, {15, 255},
        "QUERY EXTENDED VERSION NUMBER (DT8) to short address 7");
    row("EXTENDED VERSION for DT6", QList<ByteList>{{193, 6}}, {15, 255},
        "QUERY EXTENDED VERSION NUMBER (DT6) to short address 7");
    row("DT6 extended command", QList<ByteList>{{193, 6}}, {15, 236}, "APPLICATION EXTENDED COMMAND 236 (DT6) to short address 7");
    row("DT8 command without enable", none, {15, 226},
        "APPLICATION EXTENDED COMMAND 226 without ENABLE DEVICE TYPE (ignored) to short address 7");
    // Opcode 231 uses up the enable, so the different opcode 226 after it has none left.
    row("enable spent by the command before", QList<ByteList>{{193, 8}, {15, 231}}, {15, 226},
        "APPLICATION EXTENDED COMMAND 226 without ENABLE DEVICE TYPE (ignored) to short address 7");
    // Here the same frame comes twice in a row, as commands of this kind are sent. The repeat
    // belongs to the first frame and keeps its device type, unlike the different command in the
    // row before.
    row("second frame of a DT8 pair", QList<ByteList>{{193, 8}, {255, 242}}, {255, 242},
        "STORE COLOUR TEMPERATURE TC LIMIT (DT8) to broadcast");
    // The list of earlier frames is empty because daliCommands() itself sends the enable on port 1
    // before each row. This row is the one that names that rule.
    row("enable on another line does not count", QList<ByteList>{}, {15, 231},
        "APPLICATION EXTENDED COMMAND 231 without ENABLE DEVICE TYPE (ignored) to short address 7");
    // 24-bit device commands.
    QTest::newRow("STOP QUIESCENT") << none << ByteList{255, 254, 30} << "STOP QUIESCENT MODE to all devices (24-bit)";
    QTest::newRow("other 24-bit") << none << ByteList{1, 2, 3} << "unknown 24-bit frame 01-02-03";
}

void TestBusDecoder::daliCommands() {
    QFETCH(QList<ByteList>, before);
    QFETCH(ByteList, frame);
    QFETCH(QString, meaning);
    DaliDecoder decoder;
    // An enable on the other line must not leak into this one.
    decoder.decode(true, kGwIp, dali({193, 8}, 1));
    for (const ByteList &f : before)
        decoder.decode(true, kGwIp, dali(f, 0));
    // The frame goes to port 0 in each row, so the prefix is added here and the rows hold only the
    // command text. The decoder is the one that read the earlier frames, as it has to remember
    // them.
    QCOMPARE(decoder.decode(true, kGwIp, dali(frame, 0)), QStringLiteral("DALI port 0: ") + meaning);
}

// The decoder remembers the last query for each gateway and port, and the answer datagram itself
// says only which port it came from. Each step here tries a case where the wrong query could be
// attached to an answer.
void TestBusDecoder::answerNamesItsQuery() {
    DaliDecoder decoder;
    decoder.decode(true, kGwIp, dali({11, 160}, 1));
    decoder.decode(true, kGwIp, dali({1, 5}, 0));  // a command on the other line
    QCOMPARE(decoder.decode(false, kGwIp, {195, 112, 0, 134, 1, 200}),
             QStringLiteral("DALI port 1: answer to QUERY ACTUAL LEVEL to short address 5: 200 (0xC8)"));
    // COMPARE is a query, yet a collision keeps its own text and does not name it.
    decoder.decode(true, kGwIp, dali({169, 0}, 1));
    QCOMPARE(decoder.decode(false, kGwIp, {195, 112, 0, 135, 1, 16}),
             QStringLiteral("DALI port 1: collision (several answers at once)"));
    // A command is no query: a stray answer after it names nothing.
    decoder.decode(true, kGwIp, dali({255, 5}, 1));
    QCOMPARE(decoder.decode(false, kGwIp, {195, 112, 0, 134, 1, 1}), QStringLiteral("DALI port 1: answer: 1 (0x01)"));
    // Another gateway's line is another line.
    decoder.decode(true, kGwIp, dali({3, 145}, 0));
    QCOMPARE(decoder.decode(false, QStringLiteral("127.0.6.3"), {195, 112, 0, 134, 0, 255}),
             QStringLiteral("DALI port 0: answer: 255 (0xFF)"));
}

void TestBusDecoder::unansweredQueryIsNamed() {
    DaliDecoder decoder;
    // COMPARE sent twice, the first one unanswered, the second one answered.
    QCOMPARE(decoder.decode(true, kGwIp, dali({169, 0})), QStringLiteral("DALI port 0: COMPARE"));
    // The decoder has no clock in these calls. It learns that a query went unanswered only when
    // the next frame is sent on the same line, so the note is attached to that later frame.
    QCOMPARE(decoder.decode(true, kGwIp, dali({169, 0})),
             QStringLiteral("DALI port 0: COMPARE; no answer to the query before"));
    // The answer closes the second COMPARE, and so the next frame carries no note. That frame is a
    // query itself and is closed by status 17 below.
    decoder.decode(false, kGwIp, {195, 112, 0, 134, 0, 255});
    QCOMPARE(decoder.decode(true, kGwIp, dali({3, 145})), QStringLiteral("DALI port 0: QUERY CONTROL GEAR PRESENT to short address 1"));
    // A collision and the gateway's no-answer status are answers too.
    decoder.decode(false, kGwIp, {195, 112, 0, 135, 0, 17});
    QCOMPARE(decoder.decode(true, kGwIp, dali({255, 5})), QStringLiteral("DALI port 0: RECALL MAX LEVEL to broadcast"));
    // Nothing waits after a command.
    QCOMPARE(decoder.decode(true, kGwIp, dali({255, 6})), QStringLiteral("DALI port 0: RECALL MIN LEVEL to broadcast"));
    // An unanswered query on the other line says nothing about this one.
    decoder.decode(true, kGwIp, dali({3, 145}, 1));
    QCOMPARE(decoder.decode(true, kGwIp, dali({255, 0})), QStringLiteral("DALI port 0: OFF to broadcast"));
    // The query sent on port 1 is still open after the traffic on port 0, and the note appears
    // with the next frame on port 1.
    QCOMPARE(decoder.decode(true, kGwIp, dali({255, 0}, 1)),
             QStringLiteral("DALI port 1: OFF to broadcast; no answer to the query before"));
}

void TestBusDecoder::enabledDeviceTypeLastsOneCommand() {
    // The colour temperature change as the link sends it: DTR0, DTR1 (each twice), then ENABLE
    // DEVICE TYPE 8 before each of the two device type 8 commands.
    DaliDecoder decoder;
    // DTR1 holds the high byte and DTR0 the low byte of the colour temperature, here 256 * 1 + 114
    // = 370 mirek. The two device type 8 commands are at index 5 and 7, which are the lines
    // checked below.
    const QList<ByteList> frames{{163, 114}, {163, 114}, {195, 1}, {195, 1}, {193, 8}, {255, 231}, {193, 8}, {255, 226}};
    QStringList lines;
    for (const ByteList &f : frames)
        lines << decoder.decode(true, kGwIp, dali(f));
    QCOMPARE(lines.at(5), QStringLiteral("DALI port 0: SET TEMPORARY COLOUR TEMPERATURE TC (DT8) to broadcast"));
    QCOMPARE(lines.at(7), QStringLiteral("DALI port 0: ACTIVATE (DT8) to broadcast"));
    // The enable is spent: what follows is read without it.
    QCOMPARE(decoder.decode(true, kGwIp, dali({3, 145})), QStringLiteral("DALI port 0: QUERY CONTROL GEAR PRESENT to short address 1"));
    QVERIFY(decoder.decode(true, kGwIp, dali({255, 226})).contains(QLatin1String("without ENABLE DEVICE TYPE")));
    decoder.reset();
    QVERIFY(decoder.decode(true, kGwIp, dali({255, 226})).contains(QLatin1String("without ENABLE DEVICE TYPE")));
}

void TestBusDecoder::observerSeesBothDirections() {
    Rig rig(kGwIp, {});
    QVERIFY2(rig.startError.isEmpty(), qPrintable(rig.startError));
    // The list of observers is shared by the whole process, so this holds only if no other test
    // has left one attached.
    QVERIFY(!KestUdpObserver::anyAttached());
    Recorder recorder;
    recorder.attach();
    QVERIFY(KestUdpObserver::anyAttached());
    const auto before = std::chrono::steady_clock::now();
    const auto ok = run(rig.link->handshake());
    QVERIFY(ok.ok() && *ok.value);
    // One handshake is one request and one answer, recorded in that order. The references taken
    // below point into the recorder's vector and stay valid while nothing is added to it.
    QCOMPARE(recorder.seen.size(), std::size_t(2));
    const KestDatagram &out = recorder.seen[0];
    const KestDatagram &in = recorder.seen[1];
    QVERIFY(out.isSent());
    QVERIFY(!in.isSent());
    QCOMPARE(out.peer, kGwIp);
    QCOMPARE(in.peer, kGwIp);
    // Peer and port name the gateway's side in both directions, so sent and received datagrams can
    // be matched by the same pair of values.
    QCOMPARE(out.port, quint16(57277));
    QCOMPARE(in.port, quint16(57277));
    QCOMPARE(out.bytes.mid(0, 2), ByteList({192, 16}));
    QCOMPARE(in.bytes.size(), 16);
    // The times come from the steady clock, so the comparisons hold even if the system time is
    // changed during the test.
    QVERIFY(out.at >= before);
    QVERIFY(in.at >= out.at);

    // Detached, it hears nothing more.
    recorder.detach();
    QVERIFY(!KestUdpObserver::anyAttached());
    const auto again = run(rig.link->handshake());
    QVERIFY(again.ok() && *again.value);
    QCOMPARE(recorder.seen.size(), std::size_t(2));
}

void TestBusDecoder::faultyObserverCannotBreakTheLink() {
    Rig rig(kGwIp, {});
    Thrower thrower;
    Recorder recorder;
    // The thrower is attached first so that it is called before the recorder. In the other order
    // the recorder would have its copy already, and the test would not show that an exception
    // leaves later observers unharmed.
    thrower.attach();
    recorder.attach();
    const auto ok = run(rig.link->handshake());
    QVERIFY(ok.ok());
    QVERIFY(*ok.value);  // the answer still reached the handshake's listener
    // Two calls mean that it stayed attached after the first exception: it saw both the request
    // and the answer.
    QCOMPARE(thrower.calls, 2);
    QCOMPARE(recorder.seen.size(), std::size_t(2));  // the observer after the faulty one still heard both
    {
        // An observer destroyed while attached leaves no dangling entry behind.
        Recorder shortLived;
        shortLived.attach();
    }
    const auto again = run(rig.link->handshake());
    QVERIFY(again.ok() && *again.value);
    // Two datagrams from each handshake. The second handshake also runs after the short-lived
    // observer is gone, and an entry left behind for it would be used here.
    QCOMPARE(recorder.seen.size(), std::size_t(4));
}

void TestBusDecoder::observerMayDetachAnotherWhileCalled() {
    Rig rig(kGwIp, {});
    Recorder victim;
    Detacher detacher(&victim);
    // The order matters: the detacher runs first and removes the victim while the same datagram is
    // still being handed round. The victim must then be skipped at once, so it has seen nothing,
    // not even the first datagram.
    detacher.attach();
    victim.attach();
    const auto ok = run(rig.link->handshake());
    QVERIFY(ok.ok() && *ok.value);
    QVERIFY(!victim.isAttached());
    QVERIFY(victim.seen.empty());
}

void TestBusDecoder::searchReadsWithoutUnknownLines_data() {
    QTest::addColumn<bool>("general");
    QTest::addColumn<QList<Gear>>("gearList");
    // Three gear, one of them colour control gear: the search reads its device type through
    // ENABLE DEVICE TYPE 8 and QUERY EXTENDED VERSION NUMBER. The general step, four times
    // slower, with one gear: it adds the search address frames and COMPARE.
    QTest::newRow("fast step, 3 gear") << false << QList<Gear>{gearByRandom(0x123456), gearByRandom(0x654321, {6, 8}), gearByRandom(0xABCDEF, {8})};
    QTest::newRow("general step, 1 gear") << true << QList<Gear>{gearByRandom(0x654321, {6, 8})};
}

void TestBusDecoder::searchReadsWithoutUnknownLines() {
    QFETCH(bool, general);
    QFETCH(QList<Gear>, gearList);
    Rig rig(kGwIp, gearList, kToolScale, kSimScale);
    QVERIFY2(rig.startError.isEmpty(), qPrintable(rig.startError));
    Recorder recorder;
    recorder.attach();
    const SearchOutcome out = search(rig, false, general, 60000);
    recorder.detach();
    QVERIFY(out.done);
    QVERIFY2(out.value.has_value(), qPrintable(out.error));
    // The search must have found the gear first. An empty or broken search would also give no
    // unknown lines, and the check on the decoder would prove little.
    QCOMPARE(out.value->second.size(), gearList.size());

    DaliDecoder decoder;
    QStringList lines;
    // The recording is decoded afterwards in its original order and with a single decoder, because
    // enabled device types and open queries carry over from one frame to the next.
    for (const KestDatagram &d : recorder.seen)
        lines << decoder.decode(d.isSent(), d.peer, d.bytes);
    const QStringList unknown = lines.filter(DaliDecode::kUnknown, Qt::CaseInsensitive);
    QVERIFY2(unknown.isEmpty(), qPrintable(unknown.join(QLatin1Char('\n'))));
    // The steps of the search are there by name.
    QVERIFY(!lines.filter(QStringLiteral("START QUIESCENT MODE")).isEmpty());
    QVERIFY(!lines.filter(QStringLiteral("INITIALISE (all gear)")).isEmpty());
    // The found gear get short addresses from 0 upwards, so three gear need frames for 0, 1 and 2.
    // The filter matches parts of a line, which would let address 1 also match 10, but the lists
    // here are too short for that.
    for (int sa = 0; sa < gearList.size(); ++sa)
        QVERIFY(!lines.filter(QStringLiteral("PROGRAM SHORT ADDRESS %1").arg(sa)).isEmpty());
    QVERIFY(!lines.filter(QStringLiteral("answer to QUERY EXTENDED VERSION NUMBER (DT8)")).isEmpty());
    // The second filter works on the result of the first, so one and the same line must hold both
    // the query's name and the value 255.
    QVERIFY(!lines.filter(QStringLiteral("answer to QUERY DEVICE TYPE to short address")).filter(QStringLiteral("255 (0xFF)")).isEmpty());
    QVERIFY(!lines.filter(QStringLiteral("STOP QUIESCENT MODE")).isEmpty());
    // Each kind of search must show its own frames. The general one uses no fast steps and gets at
    // least one YES to COMPARE, which is 255, while the fast one must have met both a YES and a
    // NO.
    if (general) {
        QVERIFY(lines.filter(QStringLiteral("fast search")).isEmpty());
        QVERIFY(!lines.filter(QStringLiteral("SEARCHADDRH = 0x")).isEmpty());
        QVERIFY(!lines.filter(QStringLiteral("answer to COMPARE: 255 (0xFF)")).isEmpty());
    } else {
        QVERIFY(!lines.filter(QStringLiteral("fast search answer: YES")).isEmpty());
        QVERIFY(!lines.filter(QStringLiteral("fast search answer: NO")).isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestBusDecoder)
#include "test_bus_decoder.moc"
