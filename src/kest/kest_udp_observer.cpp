/*
 * Keeps one process-wide list of attached observers and hands each offered datagram to them in the
 * order they attached. The list has no lock, so attaching, detaching and offering belong on the
 * link's thread.
 */
#include "kest/kest_udp_observer.h"

#include <algorithm>
#include <vector>

namespace {
std::vector<KestUdpObserver *> &observers() {
    static std::vector<KestUdpObserver *> list;
    return list;
}
} // namespace

KestUdpObserver::~KestUdpObserver() { detach(); }

void KestUdpObserver::attach() {
    if (m_attached)
        return;
    observers().push_back(this);
    m_attached = true;
    // The counter follows the list's size, which lets the hooks skip offer() without touching the
    // list.
    s_attached.fetch_add(1, std::memory_order_relaxed);
}

void KestUdpObserver::detach() {
    if (!m_attached)
        return;
    std::erase(observers(), this);
    m_attached = false;
    s_attached.fetch_sub(1, std::memory_order_relaxed);
}

void KestUdpObserver::offer(KestDatagram::Direction direction, const ByteList &bytes, const QString &peer,
                            quint16 port) {
    const KestDatagram datagram{std::chrono::steady_clock::now(), direction, peer, port, bytes};
    // An observer may detach itself or another one while it runs: walk a snapshot and skip those
    // that are gone by the time their turn comes.
    const std::vector<KestUdpObserver *> snapshot = observers();
    for (KestUdpObserver *observer : snapshot) {
        // Only pointers are compared, so an observer destroyed during the walk is not
        // dereferenced. One attached meanwhile gets its first datagram next time.
        if (std::find(observers().begin(), observers().end(), observer) == observers().end())
            continue;
        try {
            observer->observe(datagram);
        } catch (const std::exception &e) {
            Kest::log(QStringLiteral("udp observer failed: ") + QString::fromUtf8(e.what()));
        } catch (...) {
            Kest::log(QStringLiteral("udp observer failed"));
        }
    }
}
