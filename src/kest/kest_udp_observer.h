#pragma once
// A tap on the link for the bus monitor: every datagram the link sends or receives is offered to
// the attached observers. With none attached a send or a receive pays one relaxed atomic load;
// an observer that throws is logged and skipped, so it cannot break the link.
#include "kest/kest.h"

#include <QString>
#include <atomic>
#include <chrono>

struct KestDatagram {
    enum class Direction { sent, received };
    // Monotonic time of the send or the receive; observers turn it into their own time stamps.
    std::chrono::steady_clock::time_point at;
    Direction direction = Direction::sent;
    QString peer;      // the gateway's (or the broadcast) address
    quint16 port = 0;  // the peer's UDP port
    ByteList bytes;

    bool isSent() const { return direction == Direction::sent; }
};

class KestUdpObserver {
public:
    KestUdpObserver() = default;
    virtual ~KestUdpObserver();
    KestUdpObserver(const KestUdpObserver &) = delete;
    KestUdpObserver &operator=(const KestUdpObserver &) = delete;

    // Runs on the link's (the one GUI) thread for every datagram while attached. Must return at
    // once: copy what it needs and do the work later.
    virtual void observe(const KestDatagram &datagram) = 0;

    void attach();
    void detach();
    bool isAttached() const { return m_attached; }

    static bool anyAttached() { return s_attached.load(std::memory_order_relaxed) != 0; }

    // The link's two hooks.
    static void tapSent(const ByteList &bytes, const QString &peer, quint16 port) {
        if (anyAttached())
            offer(KestDatagram::Direction::sent, bytes, peer, port);
    }
    static void tapReceived(const ByteList &bytes, const QString &peer, quint16 port) {
        if (anyAttached())
            offer(KestDatagram::Direction::received, bytes, peer, port);
    }

private:
    static void offer(KestDatagram::Direction direction, const ByteList &bytes, const QString &peer, quint16 port);

    bool m_attached = false;
    static inline std::atomic<int> s_attached{0};
};
