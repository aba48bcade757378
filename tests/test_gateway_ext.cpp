// Gateway maintenance commands of the link against the emulator (and a bare peer for answers the
// emulator never gives), over real UDP on loopback.
#include "link_rig.h"

#include "zel_build_settings.h"

#include <QRandomGenerator>

using namespace linktest;
using testsupport::randomBytes;
using testsupport::run;

// Sends the link's maintenance commands over loopback UDP and checks the outcome of the call, the
// exact datagrams the other end received and, for changes, the emulator's state afterwards. One
// link object and one emulator are created in initTestCase and shared, so init puts target, faults
// and record back before a test function or data row runs. Tests that need wrong or short answers
// start a RawPeer with a scripted reply and point defaultTargetIp at it. Commands that would wipe
// the shared tables or move the shared address run against an emulator of their own.
Q_DECLARE_METATYPE(QList<int>)

namespace {
const QString kGwIp = QStringLiteral("127.0.31.2");
const QString kPeerIp = QStringLiteral("127.0.31.50");
const QString kOtherIp = QStringLiteral("127.0.31.51");
const QString kMoveFromIp = QStringLiteral("127.0.31.10");
const QString kMoveToIp = QStringLiteral("127.0.31.20");

// Read answer for a request, with the data the peer makes up (address-dependent, so a section
// read from the wrong place shows).
QByteArray readAnswer(const QByteArray &request, int dataLength) {
    // The first 16 bytes of a read request are the 10-byte head, the 4-byte address and the 2-byte
    // length. An answer repeats them and puts the data where the request has its closing 5.
    QByteArray a = request.left(16);
    // Each byte is the low byte of its own address: for a request at 0x2D80 the data starts 0x80,
    // 0x81, and the 100th byte is 0xE3.
    for (int i = 0; i < dataLength; ++i)
        a.append(char((le32(request, 10) + i) & 0xFF));
    return a;
}
} // namespace

class TestGatewayExt : public QObject {
    Q_OBJECT

    std::unique_ptr<KestUdpExt> udp;
    std::unique_ptr<gwsim::GwSim> gw;

private Q_SLOTS:
    void initTestCase() {
        // Several tests check elapsed milliseconds (190, 240, 700), so the link's delays must run
        // at full length here.
        Kest::setTimeScale(1.0);
        udp = std::make_unique<KestUdpExt>();
        QVERIFY(udp->init());
        QVERIFY(udp->_udp);
        gw = startGw(gwConfig(kGwIp));
        // Varied content makes a section taken from the wrong address or joined in the wrong order
        // compare unequal, which a constant fill would hide.
        gw->setEeprom(randomBytes(gwsim::GwSim::eepromSize, 7));
    }
    // Runs before every test function and every data row. silentGatewayFailsTheTransfer and
    // writeFailsMidway leave the emulator silent, and other tests leave the target null or at a
    // peer, so whatever follows them depends on these resets.
    void init() {
        udp->defaultTargetIp = kGwIp;
        gw->setFaults(gwsim::Faults{});
        gw->clearRecords();
    }
    void cleanupTestCase() {
        gw.reset();
        udp.reset();
    }

    // A read is split at 1024 bytes. 1025 bytes from 100 become 1024 at 100 and 1 at 1124, listed
    // flat as {100, 1024, 1124, 1}.
    void readEepromSections_data() {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("length");
        QTest::addColumn<QList<int>>("sections");  // address, length pairs
        QTest::newRow("1025 at 100") << 100 << 1025 << QList<int>{100, 1024, 1124, 1};
        QTest::newRow("1000 in one") << 15616 << 1000 << QList<int>{15616, 1000};
        QTest::newRow("2048 in two") << 0 << 2048 << QList<int>{0, 1024, 1024, 1024};
        QTest::newRow("one byte") << 7424 << 1 << QList<int>{7424, 1};
        // A length of 0 must succeed with an empty result and without a single request.
        QTest::newRow("nothing") << 500 << 0 << QList<int>{};
    }
    void readEepromSections() {
        QFETCH(int, address);
        QFETCH(int, length);
        QFETCH(QList<int>, sections);
        const auto out = run(udp->readEeprom(address, length));
        QVERIFY2(out.ok(), qPrintable(out.error));
        QCOMPARE(toArray(*out.value), gw->eeprom(address, length));
        const auto reads = eepromReads(*gw);
        // Two list entries describe one request, hence the halving. A failed QCOMPARE leaves the
        // function, so the loop below cannot index past the expected list.
        QCOMPARE(reads.size(), sections.size() / 2);
        for (int i = 0; i < reads.size(); ++i) {
            QCOMPARE(reads[i].size(), 17);
            // Read request, 17 bytes: 196, 33 and eight zeros, then the address at 10 and the
            // length at 14, both little-endian, and a closing 5 at 16.
            QCOMPARE(reads[i].left(10), head({196, 33, 0, 0, 0, 0, 0, 0, 0, 0}));
            QCOMPARE(int(le32(reads[i], 10)), sections[2 * i]);
            QCOMPARE(le16(reads[i], 14), sections[2 * i + 1]);
            QCOMPARE(quint8(reads[i][16]), quint8(5));
        }
    }

    // Writes are split at 256 bytes, a quarter of the read section: 1000 gives three full sections
    // and 1000 - 3 * 256 = 232. The 256 and 257 rows sit on both sides of the boundary.
    void writeEepromSections_data() {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("length");
        QTest::addColumn<QList<int>>("sectionLengths");
        QTest::newRow("1000 as four") << 15616 << 1000 << QList<int>{256, 256, 256, 232};
        QTest::newRow("256 as one") << 3000 << 256 << QList<int>{256};
        QTest::newRow("257 as two") << 3000 << 257 << QList<int>{256, 1};
        QTest::newRow("128 as one") << 7424 << 128 << QList<int>{128};
    }
    void writeEepromSections() {
        QFETCH(int, address);
        QFETCH(int, length);
        QFETCH(QList<int>, sectionLengths);
        // The EEPROM is shared and earlier rows have already changed it, so the expectation starts
        // from what it holds now and not from the initial fill.
        const QByteArray before = gw->eeprom();
        // More data than the length: only the first `length` bytes may be written.
        const QByteArray data = randomBytes(length + 10, quint32(address + length));
        const auto out = run(udp->writeEeprom(toList(data), address, length));
        QVERIFY2(out.ok(), qPrintable(out.error));
        QCOMPARE(*out.value, true);

        QByteArray expected = before;
        expected.replace(address, length, data.left(length));
        // Comparing the whole EEPROM also catches bytes written before or after the range,
        // including the 10 surplus ones.
        QCOMPARE(gw->eeprom(), expected);

        const auto writes = eepromWrites(*gw);
        QCOMPARE(writes.size(), sectionLengths.size());
        int offset = 0;
        for (int i = 0; i < writes.size(); ++i) {
            const int n = sectionLengths[i];
            // In a write frame the section length is at 22 and the data starts at 24. The running
            // offset proves that sections follow each other without gap or overlap.
            QCOMPARE(le16(writes[i], 22), n);
            QCOMPARE(int(le32(writes[i], 10)), address + offset);
            QCOMPARE(writes[i].mid(24, n), data.mid(offset, n));
            offset += n;
        }
    }

    // Pins the write frame byte by byte, where writeEepromSections looks at address, length and
    // data alone. The size is 24 bytes before the data, 128 of data and the closing 5, so 153.
    void writeEepromFrame() {
        const QByteArray data = randomBytes(128, 3);
        const auto out = run(udp->writeEeprom(toList(data), 0x1D00, 128));
        QVERIFY2(out.ok(), qPrintable(out.error));
        const auto writes = eepromWrites(*gw);
        QCOMPARE(writes.size(), 1);
        const QByteArray &f = writes[0];
        QCOMPARE(f.size(), 153);
        QCOMPARE(f.left(2), head({195, 32}));
        // The guard bytes come from the build settings, so the expected frame follows that setting
        // instead of repeating its value here.
        QCOMPARE(f.mid(2, 5), QByteArray(zel::build::writeGuard, 5));
        QCOMPARE(f.mid(7, 3), head({0, 0, 0}));
        // Three little-endian 32-bit values: the start 0x1D00, the end 0x1D00 + 0x80 = 0x1D80,
        // which is one past the last byte, and the start value once more.
        QCOMPARE(f.mid(10, 12), QByteArray::fromHex("001D0000801D0000001D0000"));
        QCOMPARE(f.mid(22, 2), QByteArray::fromHex("8000"));
        QCOMPARE(f.mid(24, 128), data);
        QCOMPARE(quint8(f[152]), quint8(5));
    }

    // With 100 bytes supplied for a length of 128 the call must fail before the first section goes
    // out, or the EEPROM would be left partly written. The message has to name the length asked
    // for.
    void writeEepromShortDataSendsNothing() {
        const auto out = run(udp->writeEeprom(ByteList(100, 1), 0x1D00, 128));
        QVERIFY(!out.ok());
        QVERIFY(out.error.contains(QStringLiteral("128")));
        QVERIFY(gw->received().isEmpty());
    }

    // The peer gets the request, answers it wrongly first and rightly the second time: the wrong
    // answer must be ignored, the request repeated after the time-out, and the right one taken.
    void wrongAnswerIgnored_data() {
        QTest::addColumn<bool>("isWrite");
        QTest::addColumn<int>("fault");
        // faults: 0 address + 1, 1 length + 1, 2 first byte, 3 data one byte short (reads only),
        // 4 right answer from another address
        QTest::newRow("read, wrong address") << false << 0;
        QTest::newRow("read, wrong length") << false << 1;
        QTest::newRow("read, wrong kind") << false << 2;
        QTest::newRow("read, short data") << false << 3;
        QTest::newRow("read, other sender") << false << 4;
        QTest::newRow("write, wrong address") << true << 0;
        QTest::newRow("write, wrong length") << true << 1;
        QTest::newRow("write, wrong kind") << true << 2;
        QTest::newRow("write, other sender") << true << 4;
    }
    void wrongAnswerIgnored() {
        QFETCH(bool, isWrite);
        QFETCH(int, fault);
        const int address = 0x2D80;
        const int length = 100;
        auto answerFor = [isWrite, length](const QByteArray &request) {
            if (!isWrite)
                return readAnswer(request, length);
            // A write is acknowledged with 13 bytes and no data: six head bytes, the start address
            // at 6, the length at 10 and the closing 5. Address and length are copied from offsets
            // 10 and 22 of the request.
            QByteArray a = head({195, 80, 0, 0, 0, 0});
            a += request.mid(10, 4);  // start address
            a += request.mid(22, 2);  // n
            a += head({5});
            return a;
        };
        RawPeer peer(
            kPeerIp,
            [&](int n, const QByteArray &request) -> QList<RawPeer::Answer> {
                QByteArray a = answerFor(request);
                // n counts requests from 0, so the first one gets the spoiled answer and any
                // repeat the right one.
                if (n > 0)
                    return {{a}};
                // Read and write answers carry the echoed address and length at different offsets,
                // so the same fault has to be put in a different place for each.
                const int addressAt = isWrite ? 6 : 10;
                const int lengthAt = isWrite ? 10 : 14;
                switch (fault) {
                // Low byte first: 0x2D80 becomes 0x2D81, and in the next case the length 100
                // becomes 101. Neither carries into the next byte, so the answer is wrong in one
                // field alone.
                case 0: a[addressAt] = char(quint8(a[addressAt]) + 1); break;
                case 1: a[lengthAt] = char(quint8(a[lengthAt]) + 1); break;
                case 2: a[0] = char(quint8(a[0]) + 1); break;
                case 3: a.chop(1); break;
                // The bytes stay right; the flag has the answer sent from kOtherIp, so the
                // sender's address is the sole ground for refusing it.
                case 4: return {{a, true}};
                }
                return {{a}};
            },
            kOtherIp);
        udp->defaultTargetIp = kPeerIp;

        if (isWrite) {
            const auto out = run(udp->writeEeprom(ByteList(length, 9), address, length));
            QVERIFY2(out.ok(), qPrintable(out.error));
        } else {
            const auto out = run(udp->readEeprom(address, length));
            QVERIFY2(out.ok(), qPrintable(out.error));
            // The expected data is rebuilt from the second request with the peer's own rule, less
            // the 16 echoed bytes.
            QCOMPARE(toArray(*out.value), readAnswer(peer.requests().value(1), length).mid(16));
        }
        QCOMPARE(peer.requests().size(), 2);
        QCOMPARE(peer.requests()[1], peer.requests()[0]);
        // At least 240 ms shows that the wrong answer did not set off an immediate repeat; less
        // than 700 ms shows that it did not hold the repeat up either.
        const qint64 gap = peer.times()[1] - peer.times()[0];
        QVERIFY2(gap >= 240 && gap < 700, qPrintable(QString::number(gap)));
    }

    // 2048 bytes would take two sections. Once the first has used up its attempts the whole
    // transfer must fail, since going on would cost another round of time-outs for data that could
    // no longer be complete.
    void silentGatewayFailsTheTransfer() {
        gw->setSilent(true);
        KestStopwatch clock;
        const auto out = run(udp->readEeprom(0, 2048));
        QVERIFY(!out.ok());
        QVERIFY2(out.error.startsWith(QStringLiteral("Unable to read auto generated key = recvAutoKey-")),
                 qPrintable(out.error));
        // the first section is asked four times; the second is never asked
        const auto reads = eepromReads(*gw);
        QCOMPARE(reads.size(), 4);
        for (const auto &r : reads)
            QCOMPARE(int(le32(r, 10)), 0);
        QVERIFY(clock.elapsedMs() < 2000);
    }

    void writeFailsMidway() {
        // The emulator drops everything after the second section: two sections stay written.
        const QByteArray before = gw->eeprom(15616, 1000);
        int seen = 0;
        // Context object of the connection below: its destruction at the end of the test
        // disconnects the lambda, which refers to locals while the shared emulator lives on.
        QObject ctx;
        connect(gw.get(), &gwsim::GwSim::datagramReceived, &ctx, [&](const gwsim::DatagramRecord &r) {
            // The count goes up for write frames alone, because the prefix test comes first and
            // stops the expression for other datagrams.
            if (r.bytes.startsWith(head({195, 32})) && ++seen == 2)
                gw->setSilent(true);
        });
        const QByteArray data(1000, char(0x11));
        const auto out = run(udp->writeEeprom(toList(data), 15616, 1000));
        QVERIFY(!out.ok());
        QVERIFY(out.error.startsWith(QStringLiteral("Unable to read auto generated key = ")));
        const QByteArray after = gw->eeprom(15616, 1000);
        QCOMPARE(after.left(256), data.left(256));
        // The first section must be stored and everything from 512 on must be as before. Bytes 256
        // to 511, the section during which the emulator goes silent, are not compared.
        QCOMPARE(after.mid(512), before.mid(512));
    }

    // A null text makes the emulator report its configured version. The "V7" row checks that the
    // zero bytes filling up the field do not end up in the returned string.
    void firmwareVersion_data() {
        QTest::addColumn<QString>("reported");
        QTest::addColumn<QString>("expected");
        QTest::newRow("configured") << QString() << QStringLiteral("2024031501");
        QTest::newRow("short text, zero padded") << QStringLiteral("V7") << QStringLiteral("V7");
        QTest::newRow("old firmware") << QStringLiteral("2023042801") << QStringLiteral("2023042801");
    }
    void firmwareVersion() {
        QFETCH(QString, reported);
        QFETCH(QString, expected);
        gw->setReportedFirmwareVersion(reported);
        const auto out = run(udp->readFirmwareVersion());
        QVERIFY2(out.ok(), qPrintable(out.error));
        QCOMPARE(*out.value, expected);
        const auto requests = receivedStartingWith(*gw, head({192, 24}));
        // The list comparison fixes the seven bytes and also the number of requests: an answered
        // query is not repeated.
        QCOMPARE(requests, QList<QByteArray>{head({192, 24, 128, 0, 0, 0, 5})});
    }

    // Three head bytes and ten of text make the shortest answer that counts. The first reply has
    // 12 bytes and must be passed over; the second starts its text with X, so the result shows
    // which reply was used.
    void firmwareVersionNeedsThirteenBytes() {
        RawPeer peer(kPeerIp, [](int n, const QByteArray &) -> QList<RawPeer::Answer> {
            QByteArray a = head({192, 24, 0}) + QByteArray("1234567890");
            if (n == 0)
                a.chop(1);  // 12 bytes
            else
                a[3] = 'X';
            return {{a}};
        });
        udp->defaultTargetIp = kPeerIp;
        const auto out = run(udp->readFirmwareVersion());
        QVERIFY2(out.ok(), qPrintable(out.error));
        QCOMPARE(*out.value, QStringLiteral("X234567890"));
        QCOMPARE(peer.requests().size(), 2);
    }

    void initGwRestoresFactoryTables() {
        // An emulator of its own, because the command overwrites the EEPROM that the other tests
        // share.
        auto g = startGw(gwConfig(QStringLiteral("127.0.31.3")));
        g->setEeprom(randomBytes(gwsim::GwSim::eepromSize, 11));
        // Without this check the comparison after the command could pass although nothing had been
        // restored.
        QVERIFY(g->eeprom() != gwsim::GwSim::factoryEeprom());
        const auto out = run(udp->initGw(QStringLiteral("127.0.31.3")));
        QVERIFY2(out.ok(), qPrintable(out.error));
        // Polled, since the call can return before the emulator has handled the frame.
        QTRY_COMPARE(g->factoryInitCount(), 1);
        QCOMPARE(g->eeprom(), gwsim::GwSim::factoryEeprom());
        QCOMPARE(g->restartCount(), 0);
        const QByteArray frame = head({192, 3, zel::build::commandGuard[0], zel::build::commandGuard[1], 0, 1, 5});
        QCOMPARE(receivedStartingWith(*g, head({192})), QList<QByteArray>{frame});
    }

    void modifyIpAddr() {
        auto config = gwConfig(kMoveFromIp);
        // The command goes to the broadcast address, so an emulator listening on its own address
        // alone would not get it.
        config.listenBroadcast = true;
        auto g = startGw(config);
        KestStopwatch clock;
        const auto out = run(udp->modifyIpAddr(kMoveToIp, kMoveFromIp));
        QVERIFY2(out.ok(), qPrintable(out.error));
        QVERIFY(clock.elapsedMs() >= 190);  // two transmissions, 100 ms after each
        // The frame has the current address first and the new one second, the reverse of the
        // call's argument order.
        const QByteArray frame = head({192, 34, 127, 0, 31, 10, 127, 0, 31, 20, 5});
        QList<gwsim::DatagramRecord> frames;
        for (const auto &r : g->received())
            if (r.bytes == frame)
                frames << r;
        // Both transmissions must be recorded, so the second has to reach the gateway even though
        // it still names the old address.
        QCOMPARE(frames.size(), 2);
        for (const auto &r : frames)
            QCOMPARE(r.localIp, KestUdpBase::kBroadcastIp);
        QCOMPARE(g->ip(), kMoveToIp);
        // The moved gateway answers on its new address.
        udp->defaultTargetIp = kMoveToIp;
        // Asked repeatedly until it succeeds, as the gateway may need a moment before it answers
        // on the new address.
        QTRY_VERIFY(run(udp->readFirmwareVersion()).ok());
    }

    // The command number selects which argument of which call gets the bad text. The rows cover an
    // octet above 255, a word and an address of three parts, in either position.
    void invalidAddressSendsNothing_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("bad");
        QTest::newRow("ip: new") << 0 << QStringLiteral("127.0.31.300");
        QTest::newRow("ip: current") << 1 << QStringLiteral("gateway");
        QTest::newRow("mask: gateway") << 2 << QStringLiteral("1.2.3");
        QTest::newRow("mask: submask") << 3 << QStringLiteral("255.255.255.256");
    }
    void invalidAddressSendsNothing() {
        QFETCH(int, command);
        QFETCH(QString, bad);
        RawPeer peer(kPeerIp, [](int, const QByteArray &) { return QList<RawPeer::Answer>{}; });
        const QString good = QStringLiteral("127.0.31.77");
        testsupport::Outcome<void> out;
        switch (command) {
        case 0: out = run(udp->modifyIpAddr(bad, good)); break;
        case 1: out = run(udp->modifyIpAddr(good, bad)); break;
        case 2: out = run(udp->modifyGatewayAndSubmask(kPeerIp, bad, good)); break;
        case 3: out = run(udp->modifyGatewayAndSubmask(kPeerIp, good, bad)); break;
        }
        QVERIFY(!out.ok());
        QCOMPARE(out.error, bad + QStringLiteral(" is an invalid ip!"));
        // A datagram sent by mistake would need time to arrive; checking at once could miss it.
        QTest::qWait(100);
        QVERIFY(peer.requests().isEmpty());
    }

    void modifyGatewayAndSubmask() {
        KestStopwatch clock;
        const auto out = run(udp->modifyGatewayAndSubmask(kGwIp, QStringLiteral("10.1.2.254"),
                                                          QStringLiteral("255.255.240.0")));
        QVERIFY2(out.ok(), qPrintable(out.error));
        QVERIFY(clock.elapsedMs() >= 190);
        // The submask comes before the gateway in the frame, although the call takes the gateway
        // first. Swapped fields would show here and in the emulator's values below.
        const QByteArray frame = head({192, 19, 0, 255, 255, 240, 0, 10, 1, 2, 254, 5});
        QCOMPARE(receivedStartingWith(*gw, head({192, 19})), (QList<QByteArray>{frame, frame}));
        QCOMPARE(gw->submask(), QStringLiteral("255.255.240.0"));
        QCOMPARE(gw->gateway(), QStringLiteral("10.1.2.254"));
    }

    // The name field is 16 bytes wide. "GW" is filled up with 14 zeros, while a 16-letter name
    // fills it completely and has no terminating zero.
    void writeGwAsciiName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("GW") << QStringLiteral("GW") << QByteArray("GW") + QByteArray(14, '\0');
        QTest::newRow("16 letters") << QStringLiteral("Hall-West-Lights") << QByteArray("Hall-West-Lights");
    }
    void writeGwAsciiName() {
        QFETCH(QString, name);
        QFETCH(QByteArray, stored);
        const auto out = run(udp->writeGwAsciiName(name, kGwIp));
        QVERIFY2(out.ok(), qPrintable(out.error));
        // Two command bytes, a zero, the 16-byte field and the closing 5 make 20 bytes, sent once.
        QCOMPARE(receivedStartingWith(*gw, head({192, 4})), QList<QByteArray>{head({192, 4, 0}) + stored + head({5})});
        QTRY_COMPARE(gw->name(), name);
        QCOMPARE(gw->nameBytes(), stored);
    }

    void noTargetFailsAtOnce() {
        // init sets the target again before the next test.
        udp->defaultTargetIp.reset();
        KestStopwatch clock;
        QCOMPARE(run(udp->readEeprom(0, 10)).error, QStringLiteral("ip and defaultTargetIp are both null!"));
        QCOMPARE(run(udp->writeEeprom(ByteList(10, 0), 0, 10)).error,
                 QStringLiteral("ip and defaultTargetIp are both null!"));
        QCOMPARE(run(udp->readFirmwareVersion()).error, QStringLiteral("ip and defaultTargetIp are both null!"));
        // wrongAnswerIgnored sees a repeat no sooner than 240 ms, so three calls within 200 ms
        // cannot have waited for an answer.
        QVERIFY(clock.elapsedMs() < 200);
    }

    // The letter ü is outside ASCII, so the name is refused as a whole instead of being sent
    // shortened or with a substitute.
    void nonAsciiNameSendsNothing() {
        const auto out = run(udp->writeGwAsciiName(QStringLiteral("Bühne"), kGwIp));
        QVERIFY(!out.ok());
        QTest::qWait(100);
        QVERIFY(gw->received().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestGatewayExt)
#include "test_gateway_ext.moc"
