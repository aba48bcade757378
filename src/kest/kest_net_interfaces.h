#pragma once
// The directed broadcast addresses of this machine's network cards. A datagram to
// 255.255.255.255 leaves by one card only (the one of the default route), so discovery also asks
// each card's own subnet.
#include "kest/kest.h"

#include <QNetworkInterface>
#include <QStringList>

class KestUdpBase;

class KestNetInterfaces {
public:
    KestNetInterfaces() = delete;

    // The broadcast address of every IPv4 address on a card that is up, running and can broadcast
    // (loopback and point-to-point cards excluded), each once, in the order the system lists them.
    static QStringList directedBroadcastAddresses();
    // The same for a given list of cards (testable without touching the machine's own).
    static QStringList directedBroadcastAddresses(const QList<QNetworkInterface> &interfaces);
    // The entry's broadcast address; computed from address and mask when the system reports none
    // (a Linux address added without "brd"). Empty for IPv6, /31 and /32.
    static QString broadcastOf(const QNetworkAddressEntry &entry);
    // Sends the frame once to each of them; a card that cannot send is logged and skipped.
    static void sendToEveryCard(KestUdpBase &udp, const ByteList &frame);
};
