#pragma once
// A link and an in-process emulated gateway talking over real UDP on loopback, for the DALI tests.
#include "kest/kest.h"
#include "kest/kest_udp_dali.h"
#include "sim/dali_line.h"
#include "sim/gw_sim.h"

#include <QTest>
#include <memory>

namespace dalitest {

using Gear = gwsim::DaliSide::GearSpec;

inline Gear gear(qint64 randomAddress, QList<int> types = {}, int shortAddress = -1) {
    Gear g;
    g.randomAddress = randomAddress;
    g.deviceTypes = std::move(types);
    g.shortAddress = shortAddress;
    return g;
}

inline ByteList toByteList(const QByteArray &b) { return Kest::fromBytes(b); }

struct Rig {
    // The emulator keeps its own (wider) time scale: its send-twice window must stay well above
    // the tool's scaled pauses plus event-loop jitter.
    Rig(const QString &ip, const QList<Gear> &port0, double toolScale = 1.0, double simScale = 1.0,
        bool fastStep = true, const QList<Gear> &port1 = {}) {
        Kest::setTimeScale(toolScale);
        gwsim::GwSimConfig cfg;
        cfg.ip = ip;
        cfg.listenBroadcast = false;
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

} // namespace dalitest
