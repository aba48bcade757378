/*
 * Works out the broadcast address of each subnet this machine is attached to and sends a frame
 * there. Cards are filtered by their flags first, then their IPv4 entries are turned into
 * addresses, with an empty string meaning that an entry has none. The cards are queried anew on
 * each send, so a changed network is picked up.
 */
#include "kest/kest_net_interfaces.h"

#include "kest/kest_udp_base.h"

#include <QHostAddress>

QString KestNetInterfaces::broadcastOf(const QNetworkAddressEntry &entry) {
    const QHostAddress ip = entry.ip();
    if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback())
        return {};
    const int prefix = entry.prefixLength();
    // Prefixes 31 and 32 leave no room for a broadcast address; a negative one means the length is
    // unknown.
    if (prefix < 0 || prefix > 30)
        return {};
    const QHostAddress reported = entry.broadcast();
    if (reported.protocol() == QAbstractSocket::IPv4Protocol && reported.toIPv4Address() != 0)
        return reported.toString();
    // Prefix 24 leaves 0x000000FF, so the last octet becomes 255. The check above keeps the shift
    // below 32, where it would be undefined.
    const quint32 hostMask = 0xFFFFFFFFu >> prefix;
    return QHostAddress(ip.toIPv4Address() | hostMask).toString();
}

QStringList KestNetInterfaces::directedBroadcastAddresses(const QList<QNetworkInterface> &interfaces) {
    QStringList out;
    for (const QNetworkInterface &card : interfaces) {
        const auto flags = card.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
            !flags.testFlag(QNetworkInterface::CanBroadcast) || flags.testFlag(QNetworkInterface::IsLoopBack) ||
            flags.testFlag(QNetworkInterface::IsPointToPoint))
            continue;
        for (const QNetworkAddressEntry &entry : card.addressEntries()) {
            const QString broadcast = broadcastOf(entry);
            // Two cards in one subnet yield the same address; it is kept once, so the frame goes
            // out there once.
            if (!broadcast.isEmpty() && broadcast != KestUdpBase::kBroadcastIp && !out.contains(broadcast))
                out << broadcast;
        }
    }
    return out;
}

QStringList KestNetInterfaces::directedBroadcastAddresses() {
    return directedBroadcastAddresses(QNetworkInterface::allInterfaces());
}

void KestNetInterfaces::sendToEveryCard(KestUdpBase &udp, const ByteList &frame) {
    for (const QString &subnet : directedBroadcastAddresses()) {
        try {
            udp.sendRaw(frame, subnet);
        } catch (const KestError &e) {
            // One card that cannot send must not hide the gateways behind the others.
            Kest::log(QStringLiteral("Discovery on ") + subnet + QStringLiteral(" failed: ") + e.message());
        }
    }
}
