#pragma once
// The link tests' rig: a link and in-process emulated gateways talking over real UDP on loopback,
// a bare UDP peer for answers no emulator would give, and the helpers that read what reached the
// emulator. Every rig keeps preferences and documents in a temporary home.
#include "kest/kest.h"
#include "kest/kest_udp_dali.h"
#include "kest/kest_udp_ext.h"
#include "sim/dali_line.h"
#include "sim/gw_sim.h"
#include "support/emulated_gear.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>
#include <functional>
#include <initializer_list>
#include <memory>

namespace linktest {

using testsupport::useTemporaryHome;

// ---- Bytes -----------------------------------------------------------------------------------

inline ByteList toByteList(const QByteArray &bytes) { return Kest::fromBytes(bytes); }
inline ByteList toList(const QByteArray &bytes) { return Kest::fromBytes(bytes); }
inline QByteArray toArray(const ByteList &list) { return Kest::toBytes(list); }

inline quint32 le32(const QByteArray &d, int at) {
    return quint32(quint8(d[at])) | quint32(quint8(d[at + 1])) << 8 | quint32(quint8(d[at + 2])) << 16 |
           quint32(quint8(d[at + 3])) << 24;
}
inline int le16(const QByteArray &d, int at) { return quint8(d[at]) | quint8(d[at + 1]) << 8; }

inline QByteArray head(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// ---- Emulated gateways -----------------------------------------------------------------------

using testsupport::Gear;
using testsupport::gearByRandom;
using testsupport::gearByShort;

inline gwsim::GwSim::Config gwConfig(const QString &ip) {
    gwsim::GwSim::Config c;
    c.ip = ip;
    // Other test programs may broadcast; only the tests that need broadcasts hear them.
    c.listenBroadcast = false;
    return c;
}

inline std::unique_ptr<gwsim::GwSim> startGw(const gwsim::GwSim::Config &config) {
    testsupport::isolatePreferences();
    auto gw = std::make_unique<gwsim::GwSim>(config);
    const QString error = gw->start();
    if (!error.isEmpty())
        qFatal("emulator did not start: %s", qPrintable(error));
    return gw;
}

// Datagrams the emulator took in (not dropped) that start with the given bytes.
// n copies of one frame, as a sequence of frames a test expects.
inline QList<ByteList> times(int n, const ByteList &frame) {
    QList<ByteList> out;
    for (int i = 0; i < n; ++i)
        out << frame;
    return out;
}

inline QList<QByteArray> receivedStartingWith(const gwsim::GwSim &gw, const QByteArray &head) {
    QList<QByteArray> out;
    for (const auto &r : gw.received())
        if (!r.dropped && r.bytes.startsWith(head))
            out << r.bytes;
    return out;
}

// EEPROM section writes (195, 32) and reads (196, 33) that reached an emulator.
inline QList<QByteArray> eepromWrites(const gwsim::GwSim &gw) { return receivedStartingWith(gw, head({195, 32})); }
inline QList<QByteArray> eepromReads(const gwsim::GwSim &gw) { return receivedStartingWith(gw, head({196, 33})); }

// ---- The rig: one DALI link and one emulated gateway -----------------------------------------

struct Rig {
    // The emulator keeps its own (wider) time scale: its send-twice window must stay well above
    // the tool's scaled pauses plus event-loop jitter.
    Rig(const QString &ip, const QList<Gear> &port0, double toolScale = 1.0, double simScale = 1.0,
        bool fastStep = true, const QList<Gear> &port1 = {}) {
        testsupport::isolatePreferences();
        Kest::setTimeScale(toolScale);
        gwsim::GwSimConfig cfg = gwConfig(ip);
        cfg.timeScale = simScale;
        cfg.dali.gear[0] = port0;
        cfg.dali.gear[1] = port1;
        cfg.dali.fastSearchStep = fastStep;
        cfg.dali.keepRandomAddresses = true;
        gw = std::make_unique<gwsim::GwSim>(cfg);
        startError = gw->start();
        link = std::make_unique<KestUdpDali>();
        link->init();
        link->defaultTargetIp = ip;
    }
    ~Rig() {
        link.reset();
        gw.reset();
        Kest::setTimeScale(1.0);
    }

    const QList<gwsim::DaliBusRecord> &bus(int port = 0) const { return gw->dali().line(port).record(); }
    // The forward frames put on the line, in order.
    QList<ByteList> frames(int port = 0) const {
        QList<ByteList> out;
        for (const auto &r : bus(port))
            out << toByteList(r.frame);
        return out;
    }
    // Datagrams that reached the gateway (dropped ones included) and start with the given bytes.
    QList<ByteList> received(const ByteList &prefix = {}) const {
        QList<ByteList> out;
        for (const auto &r : gw->received()) {
            const ByteList b = toByteList(r.bytes);
            if (b.mid(0, prefix.size()) == prefix)
                out << b;
        }
        return out;
    }
    void clear() {
        gw->clearRecords();
        gw->dali().clearRecords();
    }

    std::unique_ptr<gwsim::GwSim> gw;
    std::unique_ptr<KestUdpDali> link;
    QString startError;
};

// ---- A gateway stand-in ----------------------------------------------------------------------

// Answers each request through a test-supplied function. Answers leave from its own address, or,
// when marked, from a second loopback address (`otherIp`): a peer answering for a gateway it is not.
class RawPeer {
public:
    struct Answer {
        QByteArray bytes;
        bool fromOther = false;
    };
    // Returns the datagrams to send back for the n-th request (0-based).
    using Responder = std::function<QList<Answer>(int n, const QByteArray &request)>;

    RawPeer(const QString &ip, Responder responder, const QString &otherIp = {})
        : m_responder(std::move(responder)) {
        if (!m_socket.bind(QHostAddress(ip), KestUdpBase::kPort, QAbstractSocket::ShareAddress))
            qFatal("peer bind failed: %s", qPrintable(m_socket.errorString()));
        if (!otherIp.isEmpty() && !m_other.bind(QHostAddress(otherIp), 0))
            qFatal("peer bind failed: %s", qPrintable(m_other.errorString()));
        QObject::connect(&m_socket, &QUdpSocket::readyRead, [this] {
            while (m_socket.hasPendingDatagrams()) {
                const QNetworkDatagram d = m_socket.receiveDatagram();
                const int n = static_cast<int>(m_requests.size());
                m_requests << d.data();
                m_times << m_clock.elapsed();
                for (const Answer &answer : m_responder(n, d.data()))
                    (answer.fromOther ? m_other : m_socket)
                        .writeDatagram(answer.bytes, d.senderAddress(), d.senderPort());
            }
        });
        m_clock.start();
    }

    QList<QByteArray> requests() const { return m_requests; }
    QList<qint64> times() const { return m_times; }

private:
    QUdpSocket m_socket;
    QUdpSocket m_other;
    Responder m_responder;
    QList<QByteArray> m_requests;
    QList<qint64> m_times;
    QElapsedTimer m_clock;
};

} // namespace linktest
