// Discovery on every network card: the information request also goes to each card's own subnet
// broadcast address. The test program runs in a network namespace of its own, where it may add
// cards: two veth pairs in different subnets, and one whose peer is down (no carrier).
#include "kest/kest_net_interfaces.h"
#include "kest/kest_udp_dali.h"
#include "sim/gw_sim.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>
#include <memory>

using testsupport::run;

namespace {
const QString kSubnetA = QStringLiteral("10.91.1.255");   // card dA, added with "brd +"
const QString kSubnetB = QStringLiteral("10.91.2.255");   // card dB, added without: computed from the mask
const QString kSubnetDead = QStringLiteral("10.91.3.255"); // card dC, up but without carrier

// Runs the ip command and waits up to five seconds. A program that cannot start, a timeout, a
// crash and a non-zero exit code all count as failure. The error text is written only then, with
// the arguments and whatever the command printed to stderr.
bool ip(const QStringList &args, QString &error) {
    QProcess p;
    p.start(QStringLiteral("ip"), args);
    if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error = QStringLiteral("ip %1: %2").arg(args.join(QLatin1Char(' ')), QString::fromLocal8Bit(p.readAllStandardError()));
        return false;
    }
    return true;
}

// ownIp is the address that identifies the gateway in the results. The other two values choose
// what it hears besides: one subnet's broadcast address, the limited broadcast, both or neither.
gwsim::GwSim::Config gatewayOn(const QString &ownIp, const QString &subnetBroadcast, bool listenBroadcast) {
    gwsim::GwSim::Config cfg;
    cfg.ip = ownIp;
    cfg.subnetBroadcast = subnetBroadcast;
    cfg.listenBroadcast = listenBroadcast;
    return cfg;
}

// Counts the requests by the local address they arrived at. This tells a subnet broadcast from the
// limited broadcast and from a direct request, even when one gateway hears several of them.
int infoRequestsOn(const gwsim::GwSim &gw, const QString &localIp) {
    int n = 0;
    for (const auto &r : gw.received())
        if (r.localIp == localIp && r.bytes.startsWith(QByteArray("\xC0\x24", 2)))
            ++n;
    return n;
}
} // namespace

class TestDiscovery : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<KestUdpDali> udp;

private Q_SLOTS:
    void initTestCase() {
        QString error;
        // The order matters: a card must exist before it gets an address or is set up. dB gets no
        // "brd", so its broadcast address has to be worked out from the prefix. dC2 is never set
        // up, which leaves dC without a carrier.
        const QList<QStringList> steps = {
            {"link", "add", "dA", "type", "veth", "peer", "name", "dA2"},
            {"addr", "add", "10.91.1.1/24", "brd", "+", "dev", "dA"},
            {"link", "set", "dA", "up"},
            {"link", "set", "dA2", "up"},
            {"link", "add", "dB", "type", "veth", "peer", "name", "dB2"},
            {"addr", "add", "10.91.2.1/24", "dev", "dB"},
            {"link", "set", "dB", "up"},
            {"link", "set", "dB2", "up"},
            {"link", "add", "dC", "type", "veth", "peer", "name", "dC2"},
            {"addr", "add", "10.91.3.1/24", "brd", "+", "dev", "dC"},
            {"link", "set", "dC", "up"},
        };
        // Stops at the first step that fails, since the later ones build on it. The message is
        // read only after ip() has filled it in.
        for (const QStringList &step : steps)
            QVERIFY2(ip(step, error), qPrintable(error));
        // A veth pair reports its carrier a moment after both ends are up.
        QTRY_VERIFY_WITH_TIMEOUT(KestNetInterfaces::directedBroadcastAddresses().contains(kSubnetB), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(KestNetInterfaces::directedBroadcastAddresses().contains(kSubnetA), 5000);
    }

    // A fresh socket object for each test, so late answers to one test are not collected by the
    // next. The scale of 1.0 matters to findsGatewayOnEachSubnet, which compares against real
    // milliseconds.
    void init() {
        Kest::setTimeScale(1.0);
        udp = std::make_unique<KestUdpDali>();
        QVERIFY(udp->init());
    }
    void cleanup() { udp.reset(); }

    void broadcastOfEntry_data() {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("prefix");
        QTest::addColumn<QString>("reported");
        QTest::addColumn<QString>("expected");
        QTest::newRow("/24 computed") << "192.168.7.20" << 24 << "" << "192.168.7.255";
        QTest::newRow("/16 computed") << "172.16.3.4" << 16 << "" << "172.16.255.255";
        // With a /30 prefix two bits are left for the host: 5 is binary 101, and setting both low
        // bits gives 111, which is 7.
        QTest::newRow("/30 computed") << "10.0.0.5" << 30 << "" << "10.0.0.7";
        QTest::newRow("reported wins") << "192.168.7.20" << 24 << "192.168.7.127" << "192.168.7.127";
        // A /31 or /32 network has no address left over for broadcasts, so the answer is an empty
        // string and not the card's own address.
        QTest::newRow("/31 has none") << "10.0.0.4" << 31 << "" << "";
        QTest::newRow("/32 has none") << "10.0.0.4" << 32 << "" << "";
        QTest::newRow("loopback") << "127.0.0.1" << 8 << "" << "";
        QTest::newRow("IPv6") << "fe80::1" << 64 << "" << "";
    }
    void broadcastOfEntry() {
        // Within this test the name ip means the fetched address and hides the helper function
        // above.
        QFETCH(QString, ip);
        QFETCH(int, prefix);
        QFETCH(QString, reported);
        QFETCH(QString, expected);
        QNetworkAddressEntry entry;
        entry.setIp(QHostAddress(ip));
        entry.setPrefixLength(prefix);
        // An entry without a reported broadcast is left unset, which is what makes broadcastOf
        // compute one. A reported address is taken as it is, even where the prefix would give 255
        // instead of 127.
        if (!reported.isEmpty())
            entry.setBroadcast(QHostAddress(reported));
        QCOMPARE(KestNetInterfaces::broadcastOf(entry), expected);
    }

    void cardsThatCount() {
        const QStringList all = KestNetInterfaces::directedBroadcastAddresses();
        QVERIFY2(all.contains(kSubnetA), qPrintable(all.join(", ")));
        QVERIFY2(all.contains(kSubnetB), qPrintable(all.join(", ")));
        QVERIFY2(!all.contains(kSubnetDead), qPrintable(all.join(", ")));  // no carrier: not running
        // Neither loopback nor the limited broadcast may appear in the list.
        for (const QString &a : all)
            QVERIFY2(!a.startsWith(QLatin1String("127.")) && a != KestUdpBase::kBroadcastIp, qPrintable(a));
        QCOMPARE(all.count(kSubnetA), 1);
        // A machine with loopback only asks 255.255.255.255 alone, as before.
        const QNetworkInterface lo = QNetworkInterface::interfaceFromName(QStringLiteral("lo"));
        QVERIFY(lo.isValid());
        // Here the cards are passed in instead of being read from the system, which imitates a
        // machine that has only loopback.
        QVERIFY(KestNetInterfaces::directedBroadcastAddresses({lo}).isEmpty());
    }

    void findsGatewayOnEachSubnet() {
        // Neither gateway hears 255.255.255.255: only the subnet broadcasts can reach them.
        gwsim::GwSim a(gatewayOn(QStringLiteral("127.0.0.2"), kSubnetA, false));
        gwsim::GwSim b(gatewayOn(QStringLiteral("127.0.0.3"), kSubnetB, false));
        QVERIFY(a.start().isEmpty());
        QVERIFY(b.start().isEmpty());
        QElapsedTimer clock;
        clock.start();
        const auto found = run(udp->readDaliGwInfo(KestUdpBase::kBroadcastIp, QList<int>{12, 13}));
        const qint64 took = clock.elapsed();
        QVERIFY(found.ok());
        // The size is checked first, because the lines below read entries 0 and 1. The answers may
        // arrive in either order, so the addresses are sorted before they are compared.
        QCOMPARE(found.value->size(), 2);
        QStringList ips = {found.value->at(0).ip, found.value->at(1).ip};
        ips.sort();
        QCOMPARE(ips, (QStringList{QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")}));
        // Exactly one request per subnet: each card's broadcast address is used, and none is used
        // twice.
        QCOMPARE(infoRequestsOn(a, kSubnetA), 1);
        QCOMPARE(infoRequestsOn(b, kSubnetB), 1);
        // Still one second of collecting (plus the send pause), not one per card.
        QVERIFY2(took >= 1000 && took < 1600, qPrintable(QString::number(took)));
    }

    void gatewayHeardTwiceListedOnce() {
        // This one hears both the limited broadcast and its subnet's, and answers both.
        gwsim::GwSim both(gatewayOn(QStringLiteral("127.0.0.4"), kSubnetA, true));
        gwsim::GwSim plain(gatewayOn(QStringLiteral("127.0.0.5"), QString(), true));
        QVERIFY(both.start().isEmpty());
        QVERIFY(plain.start().isEmpty());
        const auto found = run(udp->readDaliGwInfo(KestUdpBase::kBroadcastIp));
        QVERIFY(found.ok());
        // Polled, because the read may return before the gateway has recorded its second answer.
        // Two answers sent and one entry listed is the point of this test: entries are merged by
        // gateway, not counted by datagram.
        QTRY_COMPARE(both.sent().size(), 2);
        QCOMPARE(infoRequestsOn(both, kSubnetA), 1);
        QCOMPARE(infoRequestsOn(both, KestUdpBase::kBroadcastIp), 1);
        QCOMPARE(found.value->size(), 2);
        QStringList ips = {found.value->at(0).ip, found.value->at(1).ip};
        ips.sort();
        QCOMPARE(ips, (QStringList{QStringLiteral("127.0.0.4"), QStringLiteral("127.0.0.5")}));
    }

    void unicastReadAsksOnlyThatGateway() {
        // This gateway listens to both kinds of broadcast, so any broadcast sent along with the
        // direct request would show up in its received list.
        gwsim::GwSim a(gatewayOn(QStringLiteral("127.0.0.2"), kSubnetA, true));
        gwsim::GwSim b(gatewayOn(QStringLiteral("127.0.0.3"), kSubnetB, false));
        QVERIFY(a.start().isEmpty());
        QVERIFY(b.start().isEmpty());
        const auto found = run(udp->readDaliGwInfo(QStringLiteral("127.0.0.3")));
        QVERIFY(found.ok());
        QCOMPARE(found.value->size(), 1);
        QCOMPARE(found.value->at(0).ip, QStringLiteral("127.0.0.3"));
        QVERIFY(a.received().isEmpty());
        // The request reached the second gateway at its own address, not through its subnet's
        // broadcast.
        QCOMPARE(infoRequestsOn(b, kSubnetB), 0);
    }
};

// No widgets are used, so a core application with an event loop is enough and no display is
// needed.
QTEST_GUILESS_MAIN(TestDiscovery)
#include "test_discovery.moc"
