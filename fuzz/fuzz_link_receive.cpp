// The link's receive path: arbitrary datagrams arrive from the gateway's address or from a foreign
// one while one of the link's waits is pending (a DALI query, COMPARE, the fast search step, an
// EEPROM read, the version read, the handshake, the information read).
// Input: byte 0 picks the wait (low 3 bits) and the sender (bit 3 set: foreign); the rest holds
// datagrams, each a length byte followed by that many bytes.
// Oracle: a foreign sender never completes a wait.
#include "fuzz_target.h"

#include "kest/kest.h"
#include "kest/kest_udp_dali.h"

#include "sim/gw_sim.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QCoroTask>
#include <cstdio>
#include <memory>

namespace {

const QString kGatewayIp = QStringLiteral("127.0.0.2");
const QString kForeignIp = QStringLiteral("127.0.0.9");
const char *const kWaitNames[] = {"DALI query",  "COMPARE",   "EEPROM read",      "version read",
                                  "handshake",   "info read", "gear present query", "fast search step"};

struct Rig {
    std::unique_ptr<KestUdpDali> link;
    std::unique_ptr<QUdpSocket> gateway;
    std::unique_ptr<QUdpSocket> foreign;
};

std::unique_ptr<QUdpSocket> senderAt(const QString &ip) {
    auto socket = std::make_unique<QUdpSocket>();
    // The gateway's own port when free, as a real gateway answers from it.
    if (!socket->bind(QHostAddress(ip), KestUdpBase::kPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint) &&
        !socket->bind(QHostAddress(ip), 0))
        qFatal("cannot bind %s (run inside scripts/netns.sh): %s", qPrintable(ip), qPrintable(socket->errorString()));
    return socket;
}

Rig &rig() {
    static Rig r = [] {
        zelfuzz::ensureApp();
        // Short waits: a foreign datagram has every chance to be taken, and runs stay fast.
        Kest::setTimeScale(0.02);
        Rig made;
        made.link = std::make_unique<KestUdpDali>();
        if (!made.link->init())
            qFatal("the link cannot bind its port (run inside scripts/netns.sh)");
        made.link->defaultTargetIp = kGatewayIp;
        made.gateway = senderAt(kGatewayIp);
        made.foreign = senderAt(kForeignIp);
        return made;
    }();
    return r;
}

// Whether the wait ended with an answer: a value, true, or a non-empty list.
QCoro::Task<bool> answered(KestUdpDali *link, int wait) {
    try {
        switch (wait) {
        case 0:
            co_await link->queryActualLevel(0, 5);
            co_return true;
        case 1:
            co_return co_await link->compare(0, 1, 250, 1);
        case 2:
            co_await link->readEeprom(15616, 20);
            co_return true;
        case 3:
            co_await link->readFirmwareVersion();
            co_return true;
        case 4:
            co_return co_await link->handshake(16, kGatewayIp, 1, 250);
        case 5: {
            const QList<DaliGwInfo> found = co_await link->readDaliGwInfo(kGatewayIp);
            co_return !found.isEmpty();
        }
        case 6:
            co_return co_await link->queryControlGear(0, 5);
        default:
            co_await link->fastSearchAddrHMLThenCompare(0x800000, 0, 1);
            co_return true;
        }
    } catch (...) {
        co_return false;
    }
}

void drain(QUdpSocket &socket) {
    while (socket.hasPendingDatagrams())
        socket.receiveDatagram();
}

} // namespace

ZEL_FUZZ_TARGET(link_receive) {
    if (input.isEmpty())
        return;
    Rig &r = rig();
    const int wait = quint8(input[0]) & 7;
    const bool fromForeign = quint8(input[0]) & 8;
    QList<QByteArray> datagrams;
    for (qsizetype at = 1; at < input.size() && datagrams.size() < 8;) {
        const int length = quint8(input[at++]);
        datagrams << input.mid(at, length);
        at += length;
    }
    // Whatever the previous run left in flight is handled before this wait begins.
    QCoreApplication::processEvents();
    drain(*r.gateway);
    drain(*r.foreign);

    QCoro::Task<bool> task = answered(r.link.get(), wait);
    QUdpSocket &sender = fromForeign ? *r.foreign : *r.gateway;
    for (const QByteArray &d : datagrams)
        sender.writeDatagram(d, QHostAddress::LocalHost, KestUdpBase::kPort);
    const bool done = QCoro::waitFor(task);
#ifndef ZEL_LIBFUZZER
    // The replay shows that the gateway's seeds do complete their waits, so the foreign ones mean something.
    std::fprintf(stderr, "  %s from %s: %s\n", kWaitNames[wait], fromForeign ? "foreign" : "gateway",
                 done ? "answered" : "no answer");
#endif
    if (fromForeign && done)
        zelfuzz::fuzzFail(QStringLiteral("a datagram from %1 completed the %2").arg(kForeignIp, QLatin1String(kWaitNames[wait])),
                          input);
}

#ifndef ZEL_LIBFUZZER
// Seeds: what an emulated gateway answers to each wait, once from the gateway's address and once
// from the foreign one. Run in a process of its own (it binds the gateway's address itself).
int zelFuzzMakeLinkReceiveSeeds(const QString &folder) {
    zelfuzz::ensureApp();
    Kest::setTimeScale(0.1);
    gwsim::GwSimConfig cfg;
    cfg.ip = kGatewayIp;
    cfg.listenBroadcast = false;
    gwsim::DaliSide::GearSpec gear;
    gear.shortAddress = 5;
    gear.randomAddress = 0x123456;
    cfg.dali.gear[0] = {gear};
    gwsim::GwSim gateway(cfg);
    if (const QString error = gateway.start(); !error.isEmpty())
        qFatal("emulator: %s", qPrintable(error));
    KestUdpDali link;
    if (!link.init())
        qFatal("the link cannot bind its port");
    link.defaultTargetIp = kGatewayIp;
    QDir().mkpath(folder);
    for (int wait = 0; wait < 8; ++wait) {
        gateway.clearRecords();
        QCoro::waitFor(answered(&link, wait));
        QByteArray body;
        for (const gwsim::DatagramRecord &sent : gateway.sent())
            body += char(quint8(qMin<qsizetype>(sent.bytes.size(), 255))) + sent.bytes.left(255);
        for (const bool foreign : {false, true}) {
            QFile out(QDir(folder).filePath(QStringLiteral("wait%1-%2").arg(wait).arg(foreign ? "foreign" : "gateway")));
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                qFatal("cannot write %s", qPrintable(out.fileName()));
            out.write(QByteArray(1, char(wait | (foreign ? 8 : 0))) + body);
        }
    }
    return 0;
}
#endif
