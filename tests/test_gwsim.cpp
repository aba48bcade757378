// The gateway emulator's gateway side, driven by a plain UDP client over loopback.
#include "sim/gw_sim.h"

#include "zel_build_settings.h"

#include <QHostAddress>
#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>
#include <optional>

using gwsim::GwSim;

namespace {

// Addresses of their own, so a test program running beside this one never shares them.
const QString kGwIp = QStringLiteral("127.0.9.2");
const QString kGwIp2 = QStringLiteral("127.0.9.3");
const QString kMovedIp = QStringLiteral("127.0.9.20");
const QString kWrongIp = QStringLiteral("127.0.9.99");
const QString kBroadcast = QStringLiteral("255.255.255.255");
// Every gateway is addressed on this one port, so two emulators in a test are told apart by their
// loopback address alone.
constexpr quint16 kPort = 57277;

// Lets frames be written as plain numbers. char(v) keeps the low eight bits, so 192 is stored as
// byte 0xC0; code that reads a byte back casts it to quint8 first, because a signed char would
// give -64.
QByteArray b(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}
// Low byte first: 1000 is 0x03E8 and becomes E8 03. le32 follows the same order with four bytes.
QByteArray le16(int v) { return b({v & 0xFF, (v >> 8) & 0xFF}); }
QByteArray le32(quint32 v) { return b({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int((v >> 24) & 0xFF)}); }
QByteArray guard() { return b({zel::build::commandGuard[0], zel::build::commandGuard[1]}); }
QByteArray ipBytes(const QString &ip) {
    QByteArray out;
    for (const QString &p : ip.split(QLatin1Char('.')))
        out.append(char(p.toInt()));
    return out;
}

// Request frames, built here from the protocol as the tool sends them.
QByteArray handshake(int type = 16) { return b({192, type}) + guard() + b({0, 0, zel::build::handshakeCode, 5}); }
QByteArray infoRequest() {
    QByteArray r = b({192, 36});
    for (auto v : zel::build::infoRequestPattern)
        r.append(char(v));
    return r + b({5});
}
// A restart and a factory initialisation share command 3 and differ only in byte 5, which is 0 for
// the restart and 1 for the initialisation.
QByteArray restartFrame() { return b({192, 3}) + guard() + b({0, 0, 5}); }
QByteArray factoryInitFrame() { return b({192, 3}) + guard() + b({0, 1, 5}); }
QByteArray versionRequest() { return b({192, 24, 128, 0, 0, 0, 5}); }
// 17 bytes: a ten-byte head, the address at offset 10, the count at 14 and the end byte 5 at 16.
// The malformed rows patch or cut the frame at these offsets.
QByteArray readRequest(quint32 address, int n) { return b({196, 33, 0, 0, 0, 0, 0, 0, 0, 0}) + le32(address) + le16(n) + b({5}); }
// The head is 24 bytes: command and guard up to offset 6, three zero bytes, then start address at
// 10, end address at 14, start address again at 18 and count at 22. The end address is exclusive,
// so 128 bytes at 0x1D00 carry 0x1D80. Data and the end byte 5 follow.
QByteArray writeRequest(quint32 address, const QByteArray &data) {
    return b({195, 32}) + QByteArray(zel::build::writeGuard, 5) + b({0, 0, 0}) + le32(address) +
           le32(address + quint32(data.size())) + le32(address) + le16(int(data.size())) + data + b({5});
}
// The caller must pad the name to 16 bytes. With that the frame is 20 bytes long and its end byte
// sits at offset 19.
QByteArray nameFrame(const QByteArray &name16) { return b({192, 4, 0}) + name16 + b({5}); }
QByteArray maskFrame(const QString &mask, const QString &gw) { return b({192, 19, 0}) + ipBytes(mask) + ipBytes(gw) + b({5}); }
// The current address comes first because a broadcast reaches several gateways: the one whose
// address matches bytes 2 to 5 takes the new address in bytes 6 to 9.
QByteArray ipFrame(const QString &current, const QString &next) { return b({192, 34}) + ipBytes(current) + ipBytes(next) + b({5}); }
// Kind 16 starts an update, 96 erases and 80 leaves the update. The answer carries the kind plus
// one, so 16 is answered by 17.
QByteArray fwCommand(int kind) { return b({194, kind}) + guard() + b({0, zel::build::firmwareGuard, 5}); }
// 22 bytes: two command bytes, the twelve-character file name, the length at offset 14 and the
// flash offset at 18. Unlike the other frames there is no end byte, so the length field is what
// shows how much data belongs to a part.
QByteArray fwHead(int kind, int length, quint32 offset) { return b({194, kind}) + QByteArray("FIRMWARE.BIN") + le32(quint32(length)) + le32(offset); }
QByteArray fwPart(quint32 offset, const QByteArray &data) { return fwHead(32, int(data.size()), offset) + data; }
QByteArray fwRead(quint32 offset, int length) { return fwHead(64, length, offset); }

// The bytes depend only on the generator's seed and earlier draws, so a test with a fixed seed
// sees the same data in every run.
QByteArray randomBytes(QRandomGenerator &rng, int n) {
    QByteArray out(n, '\0');
    for (int i = 0; i < n; ++i)
        out[i] = char(rng.bounded(256));
    return out;
}

// The tool's side of the wire, reduced to a socket that sends and collects what comes back.
class Client {
public:
    // Port 0 lets the system pick a free port. That port later serves as the client's identity:
    // ofPort() uses it to separate this client's records from foreign traffic.
    Client() {
        QVERIFY2(m_socket.bind(QHostAddress::AnyIPv4, 0), qPrintable(m_socket.errorString()));
        QObject::connect(&m_socket, &QUdpSocket::readyRead, [this] {
            // Drains the whole queue, because QUdpSocket does not signal readyRead again for
            // further datagrams while one is still waiting unread.
            while (m_socket.hasPendingDatagrams())
                m_inbox.append(m_socket.receiveDatagram());
        });
    }
    void send(const QByteArray &data, const QString &ip) {
        QCOMPARE(m_socket.writeDatagram(data, QHostAddress(ip), kPort), qint64(data.size()));
    }
    // The next datagram from `from`; others (gateways of a neighbouring test program answering a
    // broadcast) are passed over.
    std::optional<QNetworkDatagram> next(const QString &from, int timeoutMs = 2000) {
        std::optional<QNetworkDatagram> found;
        (void)QTest::qWaitFor([&] {
            // Searches oldest first and removes the match, so repeated calls hand out one sender's
            // datagrams in order of arrival while those of other senders stay in the inbox.
            // qWaitFor keeps the event loop running, which is what lets readyRead fill the inbox
            // meanwhile.
            for (int i = 0; i < m_inbox.size(); ++i) {
                if (sender(m_inbox[i]) == from) {
                    found = m_inbox.takeAt(i);
                    return true;
                }
            }
            return false;
        }, timeoutMs);
        // Empty when the timeout passed without a datagram from that sender.
        return found;
    }
    // Sends and then waits for an answer from the very address asked. An answer leaving from
    // another address is not seen here, and an older unread one from the same address would be
    // returned first, so tests with a differing sender use send() and next().
    std::optional<QByteArray> ask(const QByteArray &data, const QString &ip, int timeoutMs = 2000) {
        send(data, ip);
        auto d = next(ip, timeoutMs);
        if (!d)
            return std::nullopt;
        return d->data();
    }
    // Takes what has already arrived, without waiting. Walking backwards keeps the indexes still
    // to be visited valid after takeAt(), and prepend() restores the order of arrival.
    QList<QNetworkDatagram> takeFrom(const QString &from) {
        QList<QNetworkDatagram> out;
        for (int i = m_inbox.size() - 1; i >= 0; --i)
            if (sender(m_inbox[i]) == from)
                out.prepend(m_inbox.takeAt(i));
        return out;
    }
    quint16 port() const { return m_socket.localPort(); }
    // Goes through the IPv4 value so that an address reported in IPv4-mapped IPv6 form still
    // compares equal to the dotted constants above.
    static QString sender(const QNetworkDatagram &d) { return QHostAddress(d.senderAddress().toIPv4Address()).toString(); }

private:
    QUdpSocket m_socket;
    QList<QNetworkDatagram> m_inbox;
};

// Broadcast reception is off unless a test needs it: test programs running beside this one
// broadcast too, and their datagrams would mix with this test's.
GwSim::Config baseConfig(const QString &ip = kGwIp, bool broadcast = false) {
    // The tests compare answers with these values, for example the MAC at bytes 4 to 9 of the
    // information answer. Fields not set here keep the defaults of GwSim::Config.
    GwSim::Config c;
    c.ip = ip;
    c.listenBroadcast = broadcast;
    c.name = QStringLiteral("Test GW");
    c.mac = QByteArray::fromHex("0211223344AA");
    c.submask = QStringLiteral("255.255.0.0");
    c.gateway = QStringLiteral("127.0.9.1");
    c.firmwareVersion = QStringLiteral("2023042801");
    return c;
}

// The records of one client's traffic (a broadcast of another program may reach the emulator too).
QList<gwsim::DatagramRecord> ofPort(const QList<gwsim::DatagramRecord> &all, quint16 port) {
    // Keeps the original order, so last() on the result is this client's most recent record.
    QList<gwsim::DatagramRecord> out;
    for (const auto &r : all)
        if (r.peerPort == port)
            out << r;
    return out;
}

} // namespace

// Qt Test runs the private slots one by one, calling init() before and cleanup() after each data
// row, so no gateway state passes from one test to the next. A slot named with _data supplies the
// rows of the slot without that suffix. The helpers above the slots section are not slots and so
// are not run as tests.
class TestGwSim : public QObject {
    Q_OBJECT

    std::unique_ptr<GwSim> gw;
    // Must exist before rx() or tx() is called, because its port selects the records.
    std::unique_ptr<Client> client;

    QList<gwsim::DatagramRecord> rx(const GwSim &g) const { return ofPort(g.received(), client->port()); }
    QList<gwsim::DatagramRecord> rx() const { return rx(*gw); }
    QList<gwsim::DatagramRecord> tx() const { return ofPort(gw->sent(), client->port()); }
    // Waits until the emulator has taken in `count` datagrams of this client. Answers that are not
    // delayed go out while a datagram is handled, so after this the answer to it, if any, is sent.
    bool waitReceived(const GwSim &g, int count) const {
        // Compares with >= because more datagrams may have arrived between two checks. The count
        // covers all records of this client since the gateway was created or its records were
        // cleared, so callers add to an earlier count or start from zero.
        return QTest::qWaitFor([&] { return rx(g).size() >= count; }, 3000);
    }

    // May be called again within a test. The assignment destroys the previous emulator before
    // start() runs, so the new one can bind the same address.
    void startGw(const GwSim::Config &config = baseConfig()) {
        gw = std::make_unique<GwSim>(config);
        const QString error = gw->start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    // Sends a frame the emulator must ignore, and proves it answered nothing.
    void expectIgnored(const QByteArray &frame, const QString &to = kGwIp) {
        // Proves silence, not lack of effect. Name, mask, address and factory initialisation
        // frames are sent through this helper too, although the gateway acts on them, and their
        // effect is checked separately. Comparing counts from before and after makes it usable in
        // the middle of a test.
        const int before = rx().size();
        const int sentBefore = tx().size();
        client->send(frame, to);
        QVERIFY(waitReceived(*gw, before + 1));
        QCOMPARE(tx().size(), sentBefore);
    }

private Q_SLOTS:
    void init() { client = std::make_unique<Client>(); }
    // Runs after a failed test as well, so a QVERIFY that returns early cannot leave a gateway
    // bound for the next test. In tests that never call startGw() the first reset has nothing to
    // destroy.
    void cleanup() {
        gw.reset();
        client.reset();
    }

    void handshake_data() {
        QTest::addColumn<int>("type");
        QTest::newRow("type 16") << 16;
        QTest::newRow("type 17") << 17;
    }
    // The slot has the same name as the function that builds the frame, so the frame builder has
    // to be called as ::handshake here and throughout the class.
    void handshake() {
        QFETCH(int, type);
        startGw();
        const auto a = client->ask(::handshake(type), kGwIp);
        QVERIFY(a);
        QCOMPARE(a->size(), 16);
        // The first eight of the 16 bytes repeat the request, including the type, the guard and
        // the end byte.
        QCOMPARE(a->left(8), ::handshake(type));
        QCOMPARE(quint8(a->at(6)), zel::build::handshakeCode);
        QCOMPARE(quint8(a->at(7)), quint8(5));
        // the record holds both sides, with the client as peer
        QCOMPARE(rx().size(), 1);
        QCOMPARE(rx()[0].bytes, ::handshake(type));
        QCOMPARE(rx()[0].peerPort, client->port());
        QCOMPARE(rx()[0].localIp, kGwIp);
        QCOMPARE(tx().size(), 1);
        QCOMPARE(tx()[0].bytes, *a);
        QCOMPARE(tx()[0].localIp, kGwIp);
        QCOMPARE(tx()[0].peerPort, client->port());
    }

    // A gateway set to one handshake type answers that type and ignores the other.
    void handshakeOfOneType_data() {
        QTest::addColumn<int>("answers");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("answered");
        // The two loops give four rows; the gateway is expected to answer in the two where both
        // numbers are equal.
        for (const int answers : {16, 17})
            for (const int type : {16, 17})
                QTest::addRow("set to %d, asked %d", answers, type) << answers << type << (answers == type);
    }
    void handshakeOfOneType() {
        QFETCH(int, answers);
        QFETCH(int, type);
        QFETCH(bool, answered);
        GwSim::Config config = baseConfig();
        config.handshakeType = answers;
        startGw(config);
        if (answered) {
            const auto a = client->ask(::handshake(type), kGwIp);
            QVERIFY(a);
            QCOMPARE(a->left(8), ::handshake(type));
        } else {
            // Waiting for the record instead of a timeout makes the unanswered case quick, and it
            // shows that the request did arrive.
            expectIgnored(::handshake(type));
        }
    }

    void informationUnicastAndBroadcast() {
        startGw(baseConfig(kGwIp, true));
        GwSim::Config c2 = baseConfig(kGwIp2, true);
        // Differs from the default type 12 seen in the first gateway's answer, so the two
        // broadcast answers cannot be mistaken for each other.
        c2.type = 13;
        c2.name = QStringLiteral("Second");
        GwSim gw2(c2);
        QCOMPARE(gw2.start(), QString());

        const auto a = client->ask(infoRequest(), kGwIp);
        QVERIFY(a);
        // The checks below read up to byte 39, and QByteArray::at() must not be called past the
        // end.
        QVERIFY(a->size() >= 40);
        QCOMPARE(quint8(a->at(0)), quint8(192));
        QCOMPARE(quint8(a->at(1)), quint8(36));
        QCOMPARE(quint8(a->at(3)), quint8(12));
        QCOMPARE(a->mid(4, 6), QByteArray::fromHex("0211223344AA"));
        // The name field has a fixed 16 bytes: the seven characters of "Test GW" and nine zero
        // bytes.
        QCOMPARE(a->mid(10, 16), QByteArray("Test GW") + QByteArray(9, '\0'));
        QCOMPARE(a->mid(32, 4), b({255, 255, 0, 0}));
        QCOMPARE(a->mid(36, 4), b({127, 0, 9, 1}));

        // discovery: both gateways answer a broadcast, each from its own address
        client->send(infoRequest(), kBroadcast);
        // The two answers may arrive in either order. next() picks by sender and leaves the other
        // datagram in the inbox, so the order does not matter.
        const auto first = client->next(kGwIp);
        const auto second = client->next(kGwIp2);
        QVERIFY(first && second);
        QCOMPARE(first->data(), *a);
        QCOMPARE(quint8(second->data().at(3)), quint8(13));
        QCOMPARE(second->data().mid(10, 6), QByteArray("Second"));
        // A record holds the address the datagram was sent to, so a broadcast can be told from a
        // unicast; the answer still leaves from the gateway's own address.
        QCOMPARE(rx().last().localIp, kBroadcast);
        QCOMPARE(tx().last().localIp, kGwIp);
        // exactly one copy reached each gateway
        QCOMPARE(rx().size(), 2);
        QCOMPARE(rx(gw2).size(), 1);
    }

    void malformedIgnored_data() {
        QTest::addColumn<QByteArray>("frame");
        // Most rows start from a valid frame and change one thing, so a row that gets an answer
        // points at the one check that let it through.
        const QByteArray hs = ::handshake(16);
        QByteArray badGuard = hs;
        // Flipping a bit, instead of writing a fixed value, guarantees a wrong byte whatever the
        // build settings contain.
        badGuard[2] = char(quint8(badGuard[2]) ^ 1);
        QByteArray badCode = hs;
        badCode[6] = char(quint8(zel::build::handshakeCode) ^ 0xFF);
        QByteArray badInfo = infoRequest();
        badInfo[4] = char(quint8(badInfo[4]) ^ 1);
        QTest::newRow("handshake type 18") << ::handshake(18);
        QTest::newRow("handshake wrong guard") << badGuard;
        QTest::newRow("handshake wrong code") << badCode;
        QTest::newRow("handshake byte 4 set") << QByteArray(hs).replace(4, 1, b({1}));
        QTest::newRow("handshake end byte 6") << QByteArray(hs).replace(7, 1, b({6}));
        QTest::newRow("handshake one byte short") << hs.left(7);
        QTest::newRow("handshake one byte long") << hs + b({5});
        QTest::newRow("info wrong pattern") << badInfo;
        QTest::newRow("info end byte") << infoRequest().left(6) + b({4});
        QTest::newRow("info long") << infoRequest() + b({0});
        QTest::newRow("version byte 2 not 128") << b({192, 24, 127, 0, 0, 0, 5});
        QTest::newRow("version short") << b({192, 24, 128, 0, 0, 5});
        QTest::newRow("read nonzero byte 5") << QByteArray(readRequest(0x1D00, 128)).replace(5, 1, b({1}));
        QTest::newRow("read end byte") << readRequest(0x1D00, 128).left(16) + b({0});
        QTest::newRow("read zero bytes") << readRequest(0x1D00, 0);
        // One more than the largest section, 1024, which eepromWriteAndReadBack reads
        // successfully.
        QTest::newRow("read 1025 bytes") << readRequest(0, 1025);
        // Ten bytes remain from this address, so a count of 11 passes the end by one.
        QTest::newRow("read past the end") << readRequest(GwSim::eepromSize - 10, 11);
        QTest::newRow("read one byte long") << readRequest(0, 4) + b({5});
        // Only 0 and 1 have a meaning in byte 5, so 2 must trigger neither a restart nor a factory
        // initialisation.
        QTest::newRow("restart byte 5 is 2") << b({192, 3}) + guard() + b({0, 2, 5});
        QTest::newRow("restart wrong guard") << b({192, 3, 0, 0, 0, 0, 5});
        QTest::newRow("unknown gateway command") << b({192, 99, 0, 0, 5});
        QTest::newRow("firmware init wrong guard byte") << QByteArray(fwCommand(16)).replace(5, 1, b({quint8(zel::build::firmwareGuard) ^ 1}));
        QTest::newRow("firmware init end byte") << fwCommand(16).left(6) + b({0});
        QTest::newRow("firmware exit short") << fwCommand(80).left(6);
        // This frame and the read below it are well formed. They are ignored because of the
        // gateway's state, as no update has been started.
        QTest::newRow("firmware erase before init") << fwCommand(96);
        QTest::newRow("firmware read outside an update") << fwRead(0, 16);
        // A frame of one byte names a command family but has no command byte behind it, so the
        // length has to be checked before byte 1 is looked at.
        QTest::newRow("one byte 192") << b({192});
        QTest::newRow("one byte 194") << b({194});
        QTest::newRow("one byte 196") << b({196});
    }
    void malformedIgnored() {
        QFETCH(QByteArray, frame);
        startGw();
        // Taken before the frame is sent, so that a frame that is acted on without being answered
        // is caught as well.
        const QByteArray eepromBefore = gw->eeprom();
        expectIgnored(frame);
        QCOMPARE(gw->eeprom(), eepromBefore);
        QCOMPARE(gw->restartCount(), 0);
        QCOMPARE(gw->factoryInitCount(), 0);
        QVERIFY(!gw->firmwareUpdateActive());
        // the emulator still answers, and nothing else came back
        QVERIFY(client->ask(::handshake(), kGwIp));
        // ask() has already removed the handshake answer from the inbox, so anything still there
        // would be an unexpected extra answer.
        QCOMPARE(client->takeFrom(kGwIp).size(), 0);
    }

    // Setting commands expect no answer; a faulty one must leave the setting alone.
    void malformedSettingsIgnored_data() {
        QTest::addColumn<QByteArray>("frame");
        const QByteArray name = nameFrame(QByteArray("Other") + QByteArray(11, '\0'));
        // The text is 17 characters long, which makes the frame 21 bytes instead of 20.
        QTest::newRow("name 17 bytes") << nameFrame(QByteArray("Seventeen chars..").left(17));
        QTest::newRow("name end byte") << name.left(19) + b({0});
        QTest::newRow("name byte 2 set") << QByteArray(name).replace(2, 1, b({1}));
        const QByteArray mask = maskFrame(QStringLiteral("255.0.0.0"), QStringLiteral("10.0.0.1"));
        QTest::newRow("mask end byte") << mask.left(11) + b({4});
        QTest::newRow("mask short") << mask.left(10) + b({5});
        QTest::newRow("mask byte 2 set") << QByteArray(mask).replace(2, 1, b({9}));
        // The frame is valid but names a current address that is not this gateway's, as happens
        // when a broadcast is meant for another one.
        QTest::newRow("ip other gateway") << ipFrame(QStringLiteral("127.0.9.7"), kMovedIp);
        QTest::newRow("ip end byte") << ipFrame(kGwIp, kMovedIp).left(10) + b({0});
        QTest::newRow("ip to broadcast") << ipFrame(kGwIp, kBroadcast);
        QTest::newRow("ip to 0.0.0.0") << ipFrame(kGwIp, QStringLiteral("0.0.0.0"));
    }
    void malformedSettingsIgnored() {
        QFETCH(QByteArray, frame);
        startGw(baseConfig(kGwIp, true));
        // Byte 34 is the address change, which the tool broadcasts; the other settings go straight
        // to the gateway. This is also why broadcast reception is switched on above.
        expectIgnored(frame, frame.at(1) == 34 ? kBroadcast : kGwIp);
        QCOMPARE(gw->name(), QStringLiteral("Test GW"));
        QCOMPARE(gw->submask(), QStringLiteral("255.255.0.0"));
        QCOMPARE(gw->gateway(), QStringLiteral("127.0.9.1"));
        QCOMPARE(gw->ip(), kGwIp);
        // ip() is the address the gateway claims and boundIp() the one it listens on. They can
        // differ, as ipOutsideLoopbackIsRemembered shows, so both are checked.
        QCOMPARE(gw->boundIp(), kGwIp);
    }

    void eepromWriteAndReadBack() {
        startGw();
        // a 1000-byte table written in sections of 256, as the tool does, then read as one section
        QRandomGenerator rng(11);
        const QByteArray table = randomBytes(rng, 1000);
        // The second of the two 1000-byte tables that start at 15616, so base is 16616 and the
        // first table lies directly before it.
        const quint32 base = 15616 + 1000;
        // Offsets 0, 256, 512 and 768. mid() stops at the end of the table, so the last part has
        // 232 bytes and tests a short section.
        for (int off = 0; off < 1000; off += 256) {
            const QByteArray part = table.mid(off, 256);
            const auto ack = client->ask(writeRequest(base + off, part), kGwIp);
            QVERIFY(ack);
            QCOMPARE(quint8(ack->at(0)), quint8(195));
            QCOMPARE(quint8(ack->at(1)), quint8(80));
            // The acknowledgement repeats the address at offset 6 and the count at 10, which ties
            // it to the section just written.
            QCOMPARE(ack->mid(6, 4), le32(base + off));
            QCOMPARE(ack->mid(10, 2), le16(int(part.size())));
        }
        QCOMPARE(gw->eeprom(int(base), 1000), table);
        const auto a = client->ask(readRequest(base, 1000), kGwIp);
        QVERIFY(a);
        QCOMPARE(a->size(), 16 + 1000);
        // The answer opens with the request minus its end byte, then the data follows at offset 16
        // with no end byte after it.
        QCOMPARE(a->left(16), readRequest(base, 1000).left(16));
        QCOMPARE(a->mid(16), table);
        // neighbours untouched, and a later request still sees the data
        QCOMPARE(gw->eeprom(int(base) - 1000, 1000), QByteArray(1000, char(0xFF)));
        // The read straddles the end of the table: two bytes at 998 and 999, then two untouched
        // bytes of 255.
        const auto again = client->ask(readRequest(base + 998, 4), kGwIp);
        QVERIFY(again);
        QCOMPARE(again->mid(16), table.right(2) + b({255, 255}));
        // the largest section
        const auto big = client->ask(readRequest(0, 1024), kGwIp);
        QVERIFY(big);
        QCOMPARE(big->size(), 16 + 1024);
    }

    void eepromWriteFaultsIgnored_data() {
        QTest::addColumn<QByteArray>("frame");
        const QByteArray data(128, char(0x42));
        // 153 bytes: the 24-byte head, 128 data bytes and the end byte. The offsets used in the
        // rows below refer to this layout.
        const QByteArray good = writeRequest(0x1D00, data);
        QByteArray badGuard = good;
        badGuard[3] = char(badGuard[3] ^ 0x20);
        QTest::newRow("guard letter") << badGuard;
        QTest::newRow("guard padding") << QByteArray(good).replace(8, 1, b({1}));
        // The correct exclusive end is 0x1D80; the row sends 0x1D7F, the value an inclusive end
        // would have.
        QTest::newRow("end address") << QByteArray(good).replace(14, 4, le32(0x1D00 + 127));
        QTest::newRow("second start address") << QByteArray(good).replace(18, 4, le32(0x1D01));
        // The field claims 129 bytes while the frame carries 128. Trusting it would store the end
        // byte as data.
        QTest::newRow("count larger than data") << QByteArray(good).replace(22, 2, le16(129));
        QTest::newRow("end byte") << good.left(good.size() - 1) + b({0});
        QTest::newRow("missing end byte") << good.left(good.size() - 1);
        QTest::newRow("extra byte") << good + b({5});
        // One byte more than a write section may hold; 256 bytes are accepted in
        // eepromWriteAndReadBack.
        QTest::newRow("257 bytes") << writeRequest(0x1D00, QByteArray(257, char(0x42)));
        // The first 64 bytes would fit and the other 64 would not. The write must be refused as a
        // whole, which the comparison of the full EEPROM shows.
        QTest::newRow("past the end") << writeRequest(GwSim::eepromSize - 64, data);
        QTest::newRow("head only") << good.left(24);
    }
    void eepromWriteFaultsIgnored() {
        QFETCH(QByteArray, frame);
        startGw();
        const QByteArray before = gw->eeprom();
        expectIgnored(frame);
        QCOMPARE(gw->eeprom(), before);
    }

    void factoryDefaultsAndInitialisation() {
        startGw();
        const QByteArray f = GwSim::factoryEeprom();
        QCOMPARE(f.size(), GwSim::eepromSize);
        QCOMPARE(gw->eeprom(), f);
        // Each port has its own tables: gear lists at 15616 and 16616, DMX tables at 7424 and
        // 7552, and zone tables at 11520 and 11648.
        for (int port = 0; port < 2; ++port) {
            QCOMPARE(f.mid(15616 + 1000 * port, 1000), QByteArray(1000, char(0xFF)));   // no gear listed
            const QByteArray dmx = f.mid(7424 + 128 * port, 128);
            const QByteArray zel = f.mid(11520 + 128 * port, 128);
            for (int i = 0; i < 64; ++i) {
                // Each of the 64 entries takes two bytes, low byte first, so entry 63 is expected
                // to hold 64 and 0. The zone table also uses two bytes an entry, with the zone
                // first.
                const int channel = quint8(dmx[2 * i]) + 256 * quint8(dmx[2 * i + 1]);
                QCOMPARE(channel, i + 1);                 // DMX channels 1..64
                QCOMPARE(quint8(zel[2 * i]), quint8(1));  // zone 1
                QCOMPARE(quint8(zel[2 * i + 1]), quint8(i + 1));
            }
        }
        QVERIFY(client->ask(writeRequest(7424, QByteArray(128, char(7))), kGwIp));
        QVERIFY(client->ask(writeRequest(15616, QByteArray(10, char(0))), kGwIp));
        // Without this check the comparison after the initialisation would also pass if the two
        // writes had changed nothing.
        QVERIFY(gw->eeprom() != f);
        // The command gets no answer, so the helper checks the silence, and the counter and the
        // EEPROM below show that it took effect.
        expectIgnored(factoryInitFrame());
        QCOMPARE(gw->factoryInitCount(), 1);
        QCOMPARE(gw->eeprom(), f);
        QCOMPARE(gw->name(), QStringLiteral("Test GW"));   // identity stays
    }

    void initialEepromFromConfig() {
        GwSim::Config c = baseConfig();
        // Shorter than the EEPROM on purpose: the given bytes are placed at address 0, and the
        // bytes checked after them read 255.
        c.eeprom = QByteArray(100, char(0x11));
        startGw(c);
        QCOMPARE(gw->eeprom(0, 100), QByteArray(100, char(0x11)));
        QCOMPARE(gw->eeprom(100, 4), b({255, 255, 255, 255}));
        QCOMPARE(gw->eeprom().size(), GwSim::eepromSize);
        // Starts two bytes before the end of the configured part, so the answer shows both sides
        // of the boundary.
        const auto a = client->ask(readRequest(98, 4), kGwIp);
        QVERIFY(a);
        QCOMPARE(a->mid(16), b({0x11, 0x11, 255, 255}));
    }

    void restartMakesItDeafForAWhile() {
        GwSim::Config c = baseConfig();
        c.restartDowntimeMs = 600;
        startGw(c);
        QElapsedTimer t;
        t.start();
        // Both frames go out back to back, so the handshake arrives inside the downtime that the
        // restart begins.
        client->send(restartFrame(), kGwIp);
        client->send(::handshake(), kGwIp);
        // The count reaches 2 because datagrams are recorded even while the gateway is deaf. That
        // tells a handshake left unanswered from one that never arrived.
        QVERIFY(waitReceived(*gw, 2));
        // Stays 100 ms below the downtime of 600 ms. On a slower run the gateway could be back
        // already, and the check for silence would mean nothing.
        QVERIFY2(t.elapsed() < 500, "the machine was too slow to observe the downtime");
        QCOMPARE(gw->restartCount(), 1);
        QCOMPARE(tx().size(), 0);
        // Waits until 700 ms after the start, 100 ms beyond the downtime. If 20 ms have passed,
        // this waits 680; qMax keeps the wait from going negative.
        QTest::qWait(int(qMax<qint64>(0, 700 - t.elapsed())));
        QVERIFY(client->ask(::handshake(), kGwIp));
        QCOMPARE(gw->eeprom(), GwSim::factoryEeprom());   // a restart keeps the tables
    }

    void firmwareVersion() {
        startGw();
        const auto a = client->ask(versionRequest(), kGwIp);
        QVERIFY(a);
        QCOMPARE(*a, b({192, 24, 0}) + QByteArray("2023042801"));
        gw->setFirmwareVersion(QStringLiteral("1.2"));
        const auto shortText = client->ask(versionRequest(), kGwIp);
        QVERIFY(shortText);
        // The version field always takes ten bytes here: three characters and seven zero bytes.
        QCOMPARE(*shortText, b({192, 24, 0}) + QByteArray("1.2") + QByteArray(7, '\0'));
        // Overrides just the version given in the answer. The stored version stays "1.2", as the
        // last check shows.
        gw->setReportedFirmwareVersion(QStringLiteral("2023042800"));
        const auto old = client->ask(versionRequest(), kGwIp);
        QVERIFY(old);
        QCOMPARE(old->mid(3), QByteArray("2023042800"));
        QCOMPARE(gw->firmwareVersion(), QStringLiteral("1.2"));
    }

    void nameMaskAndGatewayChange() {
        startGw();
        expectIgnored(nameFrame(QByteArray("GW") + QByteArray(14, '\0')));
        QCOMPARE(gw->name(), QStringLiteral("GW"));
        // Sixteen characters fill the field completely, leaving no zero byte to mark the end of
        // the name.
        expectIgnored(nameFrame(QByteArray("ABCDEFGHIJKLMNOP")));
        QCOMPARE(gw->name(), QStringLiteral("ABCDEFGHIJKLMNOP"));
        expectIgnored(maskFrame(QStringLiteral("255.255.255.128"), QStringLiteral("127.0.9.254")));
        QCOMPARE(gw->submask(), QStringLiteral("255.255.255.128"));
        QCOMPARE(gw->gateway(), QStringLiteral("127.0.9.254"));
        const auto a = client->ask(infoRequest(), kGwIp);
        QVERIFY(a);
        QCOMPARE(a->mid(10, 16), QByteArray("ABCDEFGHIJKLMNOP"));
        QCOMPARE(a->mid(32, 4), b({255, 255, 255, 128}));
        QCOMPARE(a->mid(36, 4), b({127, 0, 9, 254}));
    }

    void ipMoveToAnotherLoopbackAddress() {
        GwSim::Config c = baseConfig(kGwIp, true);
        c.ipMoveGraceMs = 300;
        startGw(c);
        // the tool's order: the change twice by broadcast, then mask and gateway to the old address
        expectIgnored(ipFrame(kGwIp, kMovedIp), kBroadcast);
        // Without the grace period the mask frame below, sent to the old address, would reach
        // nobody. The steps up to that frame have to finish within the 300 ms set above.
        QCOMPARE(gw->ip(), kMovedIp);
        QCOMPARE(gw->boundIp(), kMovedIp);
        expectIgnored(ipFrame(kGwIp, kMovedIp), kBroadcast);   // the repeat no longer matches
        expectIgnored(maskFrame(QStringLiteral("255.0.0.0"), QStringLiteral("127.0.0.1")), kGwIp);
        QCOMPARE(gw->submask(), QStringLiteral("255.0.0.0"));
        const auto a = client->ask(::handshake(), kMovedIp);
        QVERIFY(a);
        const auto info = client->ask(infoRequest(), kMovedIp);
        QVERIFY(info);
        // after the grace period the old address is gone
        QTest::qWait(500);
        const int before = rx().size();
        // Sent before the request to the new address, so that a socket still open on the old one
        // would have had its chance to take it in. The count then rises by one instead of two.
        client->send(::handshake(), kGwIp);
        QVERIFY(client->ask(::handshake(), kMovedIp));
        QCOMPARE(rx().size(), before + 1);
        QCOMPARE(client->takeFrom(kGwIp).size(), 0);
    }

    void ipOutsideLoopbackIsRemembered() {
        startGw(baseConfig(kGwIp, true));
        expectIgnored(ipFrame(kGwIp, QStringLiteral("192.168.1.20")), kBroadcast);
        // An address outside loopback is taken over as the gateway's setting, while the emulator
        // goes on listening where it was so that the test can still reach it.
        QCOMPARE(gw->ip(), QStringLiteral("192.168.1.20"));
        QCOMPARE(gw->boundIp(), kGwIp);
        QVERIFY(client->ask(::handshake(), kGwIp));
        // the remembered address is the one a later change must name
        expectIgnored(ipFrame(kGwIp, kMovedIp), kBroadcast);
        // The gateway still listens on this address but no longer claims it, so a frame naming it
        // does not match.
        QCOMPARE(gw->boundIp(), kGwIp);
        expectIgnored(ipFrame(QStringLiteral("192.168.1.20"), kMovedIp), kBroadcast);
        QCOMPARE(gw->boundIp(), kMovedIp);
        QVERIFY(client->ask(::handshake(), kMovedIp));
    }

    void firmwareUpload() {
        startGw();
        QRandomGenerator rng(5);
        const QByteArray image = randomBytes(rng, 1000);
        // The order matters: the update has to be started before the erase, and parts are refused
        // until the erase is done.
        for (int kind : {16, 96}) {
            const auto a = client->ask(fwCommand(kind), kGwIp);
            QVERIFY(a);
            QCOMPARE(quint8(a->at(0)), quint8(194));
            QCOMPARE(quint8(a->at(1)), quint8(kind + 1));
            QCOMPARE(quint8(a->at(2)), zel::build::commandGuard[0]);
        }
        for (int off = 0; off < image.size(); off += 256) {
            const auto a = client->ask(fwPart(quint32(off), image.mid(off, 256)), kGwIp);
            QVERIFY(a);
            // Byte 2 is the verdict on the part: 1 for accepted, and 0 for refused as in
            // firmwareUploadRefusals.
            QCOMPARE(a->left(3), b({194, 33, 1}));
        }
        // 1000 bytes in parts of 256 make four, the last with 232 bytes.
        QCOMPARE(gw->firmwarePartsAcknowledged(), 4);
        for (int off = 0; off < image.size(); off += 256) {
            // The last read asks for the remaining 232 bytes, as 1000 - 768 is less than 256.
            const int n = int(qMin<qsizetype>(256, image.size() - off));
            const auto a = client->ask(fwRead(quint32(off), n), kGwIp);
            QVERIFY(a);
            QCOMPARE(a->left(2), b({194, 65}));
            // The answer has a 22-byte head of the same length as the request's, and the data
            // starts right after it.
            QCOMPARE(a->mid(22), image.mid(off, n));
        }
        const auto exit = client->ask(fwCommand(80), kGwIp);
        QVERIFY(exit);
        QCOMPARE(exit->left(2), b({194, 81}));
        QVERIFY(!gw->firmwareUpdateActive());
        QCOMPARE(gw->firmwareImage(), image);
    }

    void firmwareUploadRefusals_data() {
        QTest::addColumn<bool>("erase");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("answered");
        const QByteArray data(256, char(0x33));
        // There are two kinds of refusal. A well-formed part that cannot be stored is answered
        // with a 0 so the sender knows, while a malformed frame gets no answer at all.
        QTest::newRow("part before erase") << false << fwPart(0, data) << true;
        // Starts 128 bytes before the end of the flash with 256 bytes of data, so half of the part
        // would lie beyond it.
        QTest::newRow("part past the flash") << true << fwPart(GwSim::firmwareCapacity - 128, data) << true;
        QTest::newRow("wrong file name") << true << QByteArray(fwPart(0, data)).replace(2, 8, "FIRMWAR_") << false;
        // Claims 257 bytes while 256 follow. With no end byte in the frame, this comparison is the
        // way to notice a cut-off part.
        QTest::newRow("length field too large") << true << QByteArray(fwPart(0, data)).replace(14, 4, le32(257)) << false;
        QTest::newRow("length field zero") << true << fwPart(0, QByteArray()) << false;
        QTest::newRow("read-back with data") << true << fwRead(0, 4) + b({1}) << false;
    }
    void firmwareUploadRefusals() {
        QFETCH(bool, erase);
        QFETCH(QByteArray, frame);
        QFETCH(bool, answered);
        startGw();
        QVERIFY(client->ask(fwCommand(16), kGwIp));
        if (erase)
            QVERIFY(client->ask(fwCommand(96), kGwIp));
        if (answered) {
            const auto a = client->ask(frame, kGwIp);
            QVERIFY(a);
            QCOMPARE(a->left(3), b({194, 33, 0}));   // refused: the tool sends the part again
        } else {
            expectIgnored(frame);
        }
        // Refused parts must not count as acknowledged, nor leave any bytes in the image.
        QCOMPARE(gw->firmwarePartsAcknowledged(), 0);
        QCOMPARE(gw->firmwareImage(), QByteArray());
    }

    void corruptReadBack() {
        GwSim::Config c = baseConfig();
        c.faults.corruptReadBack = true;
        startGw(c);
        const QByteArray data(256, char(0x5C));
        QVERIFY(client->ask(fwCommand(16), kGwIp));
        QVERIFY(client->ask(fwCommand(96), kGwIp));
        QVERIFY(client->ask(fwPart(0, data), kGwIp));
        const auto a = client->ask(fwRead(0, 256), kGwIp);
        QVERIFY(a);
        QCOMPARE(a->size(), 22 + 256);
        // The length stays right and the content differs, so a tool notices the fault only by
        // comparing the data.
        QVERIFY(a->mid(22) != data);
        QCOMPARE(gw->firmwareImage(), data);   // only the report is wrong
        gw->setCorruptReadBack(false);
        const auto good = client->ask(fwRead(0, 256), kGwIp);
        QVERIFY(good);
        QCOMPARE(good->mid(22), data);
    }

    void dieAfterFirmwareParts() {
        startGw();
        // The second part is still acknowledged, and the gateway falls silent after it. Later
        // frames are recorded but have no effect.
        gw->setDieAfterFirmwareParts(2);
        QVERIFY(client->ask(fwCommand(16), kGwIp));
        QVERIFY(client->ask(fwCommand(96), kGwIp));
        QVERIFY(client->ask(fwPart(0, QByteArray(256, 'a')), kGwIp));
        QVERIFY(client->ask(fwPart(256, QByteArray(256, 'b')), kGwIp));
        expectIgnored(fwPart(512, QByteArray(256, 'c')));
        expectIgnored(::handshake());
        expectIgnored(fwCommand(80));
        QCOMPARE(gw->firmwarePartsAcknowledged(), 2);
        // A negative value turns the fault off. The update is still in progress afterwards, which
        // is why the part at 512 is accepted without another start and erase.
        gw->setDieAfterFirmwareParts(-1);   // revived
        QVERIFY(client->ask(::handshake(), kGwIp));
        // the same fault set again counts afresh
        gwsim::Faults f;
        f.dieAfterFirmwareParts = 1;
        QCOMPARE(gw->setFaults(f), QString());
        QVERIFY(client->ask(fwPart(512, QByteArray(256, 'c')), kGwIp));
        expectIgnored(::handshake());
        // Setting an unchanged fault also revives the gateway and restarts its count, so one more
        // part gets through before it goes silent again.
        QCOMPARE(gw->setFaults(f), QString());
        QVERIFY(client->ask(fwPart(768, QByteArray(256, 'd')), kGwIp));
        expectIgnored(fwPart(1024, QByteArray(256, 'e')));
        // The image ends at 1024 bytes: the c part at 512 and the d part at 768. The e part
        // arrived after the gateway went silent and must not appear.
        QCOMPARE(gw->firmwareImage().right(512), QByteArray(256, 'c') + QByteArray(256, 'd'));
    }

    void dropIsSeededAndReproducible() {
        // Starts a fresh gateway with the seed and returns which of 40 handshakes it dropped. An
        // empty list reports a failure, which the size checks below turn into a test failure,
        // since QVERIFY cannot be used in a lambda that returns a value.
        auto pattern = [this](quint64 seed) {
            GwSim::Config c = baseConfig();
            c.faults.dropFraction = 0.5;
            c.faults.dropSeed = seed;
            startGw(c);
            QList<bool> dropped;
            int answered = 0;
            for (int i = 0; i < 40; ++i) {
                client->send(::handshake(), kGwIp);
                // Each datagram is awaited before the next is sent, so the drop decisions line up
                // with the loop index.
                if (!waitReceived(*gw, i + 1))
                    return QList<bool>();
                // Dropped datagrams are recorded as well, with this flag set, which makes the
                // pattern readable from outside.
                dropped << rx().last().dropped;
                answered += tx().size() > answered ? 1 : 0;
            }
            if (answered != dropped.count(false))
                return QList<bool>();   // a dropped datagram was answered, or a kept one was not
            return dropped;
        };
        const QList<bool> a = pattern(7);
        QCOMPARE(a.size(), 40);
        // About 20 of 40 are expected at 0.5. The wide bounds of 6 to 34 only rule out a fault
        // that drops almost nothing or almost everything.
        QVERIFY(a.count(true) > 5 && a.count(true) < 35);
        QCOMPARE(pattern(7), a);
        const QList<bool> other = pattern(8);
        QCOMPARE(other.size(), 40);
        QVERIFY(other != a);
        // changing the fault while running starts the pattern again
        gw->setDrop(0.5, 7);
        QList<bool> again;
        // The gateway still holds the records of the run with seed 8, so the counting continues
        // from there.
        const int base = rx().size();
        for (int i = 0; i < 40; ++i) {
            client->send(::handshake(), kGwIp);
            QVERIFY(waitReceived(*gw, base + i + 1));
            again << rx().last().dropped;
        }
        QCOMPARE(again, a);
        gw->setDrop(0, 1);
        QVERIFY(client->ask(::handshake(), kGwIp));
    }

    void delay_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("expectedMs");
        QTest::newRow("scale 1") << 1.0 << 300 << 300;
        // 1500 ms at a scale of 0.2 last 300 ms of real time.
        QTest::newRow("scale 0.2") << 0.2 << 1500 << 300;
    }
    void delay() {
        QFETCH(double, scale);
        QFETCH(int, delayMs);
        QFETCH(int, expectedMs);
        GwSim::Config c = baseConfig();
        c.timeScale = scale;
        startGw(c);
        gw->setDelayMs(delayMs);
        QElapsedTimer t;
        t.start();
        const auto a = client->ask(::handshake(), kGwIp, 5000);
        const qint64 took = t.elapsed();
        QVERIFY(a);
        // Five milliseconds of tolerance for timer rounding. The upper limit below leaves room for
        // a slow machine, yet at 1100 ms it stays under the 1500 ms an unscaled delay would take.
        QVERIFY2(took >= expectedMs - 5, qPrintable(QString::number(took)));
        QVERIFY2(took < expectedMs + 800, qPrintable(QString::number(took)));
        const auto rec = rx();
        QVERIFY(tx().last().timeMs - rec.last().timeMs >= expectedMs - 5);
        // a stopped emulator forgets a delayed answer
        client->send(::handshake(), kGwIp);
        // The request must be in before stop(), so that an answer is really pending when the
        // emulator stops. The wait after it outlasts the delay.
        QVERIFY(waitReceived(*gw, 2));
        gw->stop();
        QTest::qWait(expectedMs + 100);
        QCOMPARE(tx().size(), 1);
        QCOMPARE(client->takeFrom(kGwIp).size(), 0);
    }

    void silentActsOnNothing() {
        GwSim::Config c = baseConfig();
        c.faults.silent = true;
        startGw(c);
        expectIgnored(::handshake());
        expectIgnored(nameFrame(QByteArray("Quiet") + QByteArray(11, '\0')));
        expectIgnored(writeRequest(7424, QByteArray(4, char(9))));
        QCOMPARE(gw->name(), QStringLiteral("Test GW"));
        QCOMPARE(gw->eeprom(), GwSim::factoryEeprom());
        // A silent gateway still records what it receives, so a test can see that the frames
        // arrived.
        QCOMPARE(rx().size(), 3);
        gw->setSilent(false);
        QVERIFY(client->ask(::handshake(), kGwIp));
    }

    void wrongSender() {
        startGw();
        QCOMPARE(gw->setWrongSenderIp(kWrongIp), QString());
        // ask() would wait for an answer from kGwIp, which does not come while the fault is set,
        // so sending and waiting are separate here.
        client->send(::handshake(), kGwIp);
        const auto a = client->next(kWrongIp);
        QVERIFY(a);
        QCOMPARE(a->data().left(8), ::handshake());
        QCOMPARE(tx().last().localIp, kWrongIp);
        QCOMPARE(client->takeFrom(kGwIp).size(), 0);
        // datagrams sent to the wrong address are not the gateway's
        const int before = rx().size();
        // Sent while the wrong address is still in use. Only the handshake to the real address may
        // add a record, hence before + 1.
        client->send(::handshake(), kWrongIp);
        QCOMPARE(gw->setWrongSenderIp(QString()), QString());
        QVERIFY(client->ask(::handshake(), kGwIp));
        QCOMPARE(rx().size(), before + 1);
        QCOMPARE(tx().last().localIp, kGwIp);
        // an address that would take the tool's own traffic is refused; the answers stay right
        QVERIFY(!gw->setWrongSenderIp(QStringLiteral("127.0.0.1")).isEmpty());
        QCOMPARE(gw->faults().wrongSenderIp, QString());
        QVERIFY(client->ask(::handshake(), kGwIp));
    }

    // DALI datagrams go to the DALI side; its answers leave like the gateway's own, faults included,
    // and it sees the emulator's scaled clock.
    void daliFramesReachTheDaliSide() {
        GwSim::Config c = baseConfig();
        gwsim::DaliSide::GearSpec gear;
        gear.shortAddress = 5;
        gear.randomAddress = 0x123456;
        // The index selects the DALI line and matches byte 4 of the frames: 1 here, and 0 in the
        // clock test.
        c.dali.gear[1] = {gear};
        startGw(c);
        // Byte 5 is the DALI address byte, 5 * 2 + 1 = 11 for a command to short address 5, and
        // 161 is the query for the maximum level. The answer repeats the first five bytes and then
        // gives the level, 254.
        const QByteArray queryMax = b({195, 112, 0, 134, 1, 11, 161});
        const auto a = client->ask(queryMax, kGwIp);
        QVERIFY(a);
        QCOMPARE(*a, b({195, 112, 0, 134, 1, 254}));
        // the EEPROM write shares the first byte but is the gateway's
        QVERIFY(client->ask(writeRequest(7424, b({1, 2})), kGwIp));
        QCOMPARE(gw->eeprom(7424, 2), b({1, 2}));

        QCOMPARE(gw->setWrongSenderIp(kWrongIp), QString());
        client->send(queryMax, kGwIp);
        const auto wrong = client->next(kWrongIp);
        QVERIFY(wrong);
        QCOMPARE(wrong->data(), b({195, 112, 0, 134, 1, 254}));
        QCOMPARE(gw->setWrongSenderIp(QString()), QString());

        gw->setSilent(true);
        expectIgnored(queryMax);
        gw->setSilent(false);
    }

    // A send-twice pair counts only within 100 ms of the DALI side's clock, which runs on the
    // emulator's scale: at 0.05 a pair 15 ms apart is 300 ms apart on the bus; at 2 it is 7.5 ms
    // apart, and stays a pair even when the machine stalls the second frame by 150 ms.
    void daliSideRunsOnTheEmulatorClock_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("expectedMax");
        QTest::newRow("scale 2: a pair") << 2.0 << 100;
        QTest::newRow("scale 0.05: too far apart") << 0.05 << 254;
    }
    void daliSideRunsOnTheEmulatorClock() {
        QFETCH(double, scale);
        QFETCH(int, expectedMax);
        GwSim::Config c = baseConfig();
        gwsim::DaliSide::GearSpec gear;
        gear.shortAddress = 5;
        c.dali.gear[0] = {gear};
        c.timeScale = scale;
        startGw(c);
        client->send(b({195, 112, 0, 134, 0, 163, 100}), kGwIp);   // DTR0 = 100
        QVERIFY(waitReceived(*gw, 1));
        // Command 42 stores DTR0 as the maximum level and must be received twice to count. The
        // query at the end returns 100 if the pair was accepted, and the unchanged 254 if not.
        const QByteArray setMax = b({195, 112, 0, 134, 0, 11, 42});
        client->send(setMax, kGwIp);
        QVERIFY(waitReceived(*gw, 2));
        QTest::qWait(15);
        client->send(setMax, kGwIp);
        QVERIFY(waitReceived(*gw, 3));
        const auto a = client->ask(b({195, 112, 0, 134, 0, 11, 161}), kGwIp);
        QVERIFY(a);
        QCOMPARE(*a, b({195, 112, 0, 134, 0, expectedMax}));
    }

    void junkNeverAnswered() {
        startGw();
        QRandomGenerator rng(2024);
        // 65507 bytes is the largest UDP payload over IPv4, 65535 less 20 for the IP header and 8
        // for UDP. The long entries reach it exactly, for example 2 + 12 + 65493.
        QList<QByteArray> junk{QByteArray(), b({0}), b({192}), b({195}), b({196, 33}), b({194, 32}),
                               QByteArray(65507, char(0xAA)), b({192, 16}) + QByteArray(65505, char(0)),
                               b({195, 32}) + QByteArray(65505, char(5)), b({194, 32}) + QByteArray("FIRMWARE.BIN") + QByteArray(65493, char(1))};
        // Real command families mixed with unused first bytes, so that part of the random data
        // gets past the first check and reaches the deeper ones.
        const int heads[] = {192, 194, 196, 0, 255, 5};
        for (int i = 0; i < 300; ++i) {
            QByteArray d = randomBytes(rng, rng.bounded(300));
            const int pick = rng.bounded(7);
            if (!d.isEmpty())
                d[0] = char(pick < 6 ? heads[pick] : 195);
            if (pick == 6 && d.size() > 1)
                d[1] = char(32);   // the rest of the 195 family is the DALI side's
            junk << d;
        }
        // one at a time, so no socket buffer overflows and every datagram reaches the emulator
        for (int i = 0; i < junk.size(); ++i) {
            client->send(junk[i], kGwIp);
            QVERIFY2(waitReceived(*gw, i + 1), qPrintable(QStringLiteral("datagram %1").arg(i)));
        }
        QCOMPARE(tx().size(), 0);
        // Entry 0 is the empty datagram and entry 6 the first of the largest ones; both have to be
        // recorded at full length.
        QCOMPARE(rx()[0].bytes.size(), 0);
        QCOMPARE(rx()[6].bytes.size(), 65507);
        QCOMPARE(gw->eeprom(), GwSim::factoryEeprom());
        QVERIFY(client->ask(::handshake(), kGwIp));
    }

    void clearRecordsAndRestart() {
        startGw();
        QVERIFY(client->ask(::handshake(), kGwIp));
        gw->clearRecords();
        QVERIFY(rx().isEmpty() && tx().isEmpty());
        gw->stop();
        QVERIFY(!gw->isRunning());
        QCOMPARE(gw->start(), QString());
        // Shows that a stopped emulator can be started again on the same address, and that the
        // record begins anew after clearRecords().
        QVERIFY(client->ask(::handshake(17), kGwIp));
        QCOMPARE(rx().size(), 1);
    }

    void recordsKeepTheLatest() {
        GwSim::Config c = baseConfig();
        c.recordLimit = 3;
        startGw(c);
        for (int type : {16, 17, 16, 17, 16})
            QVERIFY(client->ask(::handshake(type), kGwIp));
        // Reads the unfiltered lists, because the limit applies to the whole record and not to one
        // client. Of the five types sent, the last three remain: 16, 17, 16.
        QCOMPARE(gw->received().size(), 3);
        QCOMPARE(gw->sent().size(), 3);
        QCOMPARE(gw->received()[0].bytes, ::handshake(16));
        QCOMPARE(gw->received()[1].bytes, ::handshake(17));
        QCOMPARE(gw->sent()[2].bytes.left(8), ::handshake(16));
    }

    void startFailures_data() {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("name");
        QTest::newRow("not an address") << QStringLiteral("gateway") << QStringLiteral("A");
        // 17 characters, one more than the name field holds.
        QTest::newRow("name too long") << kGwIp << QStringLiteral("Seventeen chars!!");
        QTest::newRow("name not ASCII") << kGwIp << QStringLiteral("Gär");
        QTest::newRow("the tool's address") << QStringLiteral("127.0.0.1") << QStringLiteral("A");
        QTest::newRow("outside loopback") << QStringLiteral("10.213.0.1") << QStringLiteral("A");
    }
    void startFailures() {
        QFETCH(QString, ip);
        QFETCH(QString, name);
        GwSim::Config c = baseConfig(ip);
        c.name = name;
        GwSim g(c);
        // start() reports a failure as a text, and an empty string means success.
        QVERIFY(!g.start().isEmpty());
        QVERIFY(!g.isRunning());
    }

    // The program: several gateways from one command line, ended by SIGTERM.
    void programStartsSeveralGateways() {
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../sim/zel2dali-gwsim");
        QVERIFY2(QFileInfo(program).isExecutable(), "build the zel2dali-gwsim target");
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, {QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--ip"), QStringLiteral("127.0.9.40"),
                          QStringLiteral("--name"), QStringLiteral("Prog"), QStringLiteral("--type"), QStringLiteral("13"),
                          QStringLiteral("--mac"), QStringLiteral("02-00-00-00-00-10"),
                          QStringLiteral("--firmware-version"), QStringLiteral("2022010101")});
        QVERIFY(p.waitForStarted(5000));
        QByteArray output;
        // Output can arrive in pieces, so it is collected before counting. The wait also ends when
        // the program exits, which turns a failed start into a prompt failure showing the
        // program's output instead of a ten-second timeout.
        QVERIFY(QTest::qWaitFor([&] {
            output += p.readAll();
            return output.count("gateway \"") == 2 || p.state() == QProcess::NotRunning;
        }, 10000));
        QVERIFY2(p.state() == QProcess::Running, output.constData());
        const QString second = QStringLiteral("127.0.9.41");
        for (const QString &ip : {QStringLiteral("127.0.9.40"), second}) {
            const auto info = client->ask(infoRequest(), ip);
            QVERIFY(info);
            QCOMPARE(quint8(info->at(3)), quint8(13));
            const bool first = ip != second;
            // The program counts up from the given values: the last MAC byte goes from 10 to 11,
            // the address from .40 to .41, and the name gets a number.
            QCOMPARE(info->mid(4, 6), QByteArray::fromHex(first ? "020000000010" : "020000000011"));
            QCOMPARE(info->mid(10, 16), QByteArray(first ? "Prog 1" : "Prog 2") + QByteArray(10, '\0'));
            const auto version = client->ask(versionRequest(), ip);
            QVERIFY(version);
            QCOMPARE(version->mid(3), QByteArray("2022010101"));
        }
        // On Unix this sends SIGTERM. A normal exit with code 0 shows that the program handles the
        // signal, since a process killed by it would be reported as crashed.
        p.terminate();
        QVERIFY(p.waitForFinished(5000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    }

    void programRefusesBadOptions_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("address outside loopback") << QStringList{QStringLiteral("--ip"), QStringLiteral("192.168.1.5")};
        QTest::newRow("drop above 1") << QStringList{QStringLiteral("--drop"), QStringLiteral("1.5")};
        QTest::newRow("malformed MAC") << QStringList{QStringLiteral("--mac"), QStringLiteral("02-00-00")};
        QTest::newRow("count 0") << QStringList{QStringLiteral("--count"), QStringLiteral("0")};
        QTest::newRow("name too long") << QStringList{QStringLiteral("--name"), QStringLiteral("Seventeen chars!!")};
    }
    void programRefusesBadOptions() {
        QFETCH(QStringList, args);
        QProcess p;
        // Adds a loopback address unless the row brings its own. mid(2) skips both entries and
        // adds nothing, while mid(0) adds them all, so the option never appears twice.
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../sim/zel2dali-gwsim"),
                args + QStringList{QStringLiteral("--ip"), QStringLiteral("127.0.9.50")}.mid(args.contains(QStringLiteral("--ip")) ? 2 : 0));
        QVERIFY(p.waitForFinished(5000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY(p.exitCode() != 0);
    }

    void scaledClock() {
        GwSim g(baseConfig());
        // At 0.1 the emulator's clock runs ten times as fast as real time, so a wait of 100 ms
        // should pass about 1000 ms on it. The gateway need not be started for this. The upper
        // limit of 5000 allows for a wait stretched to half a second.
        g.setTimeScale(0.1);
        const qint64 start = g.nowMs();
        QTest::qWait(100);
        const qint64 passed = g.nowMs() - start;
        QVERIFY2(passed >= 900 && passed < 5000, qPrintable(QString::number(passed)));
        g.setTimeScale(1);
        const qint64 atSwitch = g.nowMs();
        QVERIFY(atSwitch >= start + passed);   // continuous across a change of scale
    }
};

// Creates a QCoreApplication without a GUI, which supplies the event loop for the sockets and
// timers as well as applicationDirPath(). The moc output is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(TestGwSim)
#include "test_gwsim.moc"
