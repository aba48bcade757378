/*
 * Classifies IPv4 texts as usable gateway addresses or subnet masks and words the reason when they
 * are not. A text is first turned into a 32-bit number with the first part in the top byte, and
 * the checks then work on bits. checkTarget compares an address with the edges of given subnets,
 * by default those of this computer, while checkHostAddress derives the single subnet from the
 * mask supplied. Both return the first fault found, which describe turns into a sentence.
 */
#include "kest/kest_address_check.h"

#include "kest/kest.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace {

constexpr quint32 kLimitedBroadcast = 0xFFFFFFFFu;

// 24 gives 0xFFFFFF00. Zero is handled apart because shifting a 32-bit value by 32 is undefined;
// the length must not exceed 32.
quint32 maskOf(int prefixLength) {
    return prefixLength <= 0 ? 0u : kLimitedBroadcast << (32 - prefixLength);
}

// The top four bits 1110 cover first parts 224 to 239.
bool isMulticast(quint32 a) { return (a >> 28) == 0xEu; }
bool isLoopback(quint32 a) { return (a >> 24) == 127u; }

// What every address refuses, whatever its use.
KestAddressCheck::Fault specialFault(quint32 a) {
    using Fault = KestAddressCheck::Fault;
    if (a == 0)
        return Fault::unspecified;
    if (a == kLimitedBroadcast)
        return Fault::limitedBroadcast;
    if (isMulticast(a))
        return Fault::multicast;
    return Fault::none;
}

// The network or broadcast address of the subnet, when the address is one of them.
KestAddressCheck::Fault edgeFault(quint32 a, const KestAddressCheck::Subnet &subnet) {
    using Fault = KestAddressCheck::Fault;
    // Lengths of 31 and 32 leave no separate network and broadcast address, so such subnets have
    // no edges to refuse.
    if (subnet.prefixLength <= 0 || subnet.prefixLength > 30)
        return Fault::none;
    const quint32 mask = maskOf(subnet.prefixLength);
    // Relies on subnet.network having its host bits cleared. An address outside the subnet has no
    // fault here.
    if ((a & mask) != subnet.network)
        return Fault::none;
    if (a == subnet.network)
        return Fault::networkAddress;
    if (a == (subnet.network | ~mask))
        return Fault::broadcastAddress;
    return Fault::none;
}

} // namespace

std::optional<quint32> KestAddressCheck::toIpv4(const QString &ip) {
    // isIpAddress also accepts IPv6, so texts with a colon are turned away before the split, which
    // would throw on them.
    if (!Kest::isIpAddress(ip) || ip.contains(QLatin1Char(':')))
        return std::nullopt;
    quint32 value = 0;
    for (quint8 part : Kest::ipStringToIpList(ip))
        value = (value << 8) | part;
    return value;
}

std::optional<int> KestAddressCheck::prefixLength(const QString &mask) {
    const std::optional<quint32> m = toIpv4(mask);
    if (!m)
        return std::nullopt;
    // Contiguous: the inverted mask plus one is a power of two (or zero for all ones).
    const quint32 hosts = ~*m;
    if ((hosts & (hosts + 1)) != 0)
        return std::nullopt;
    int ones = 0;
    // For an all-ones mask the loop ends when the bit is shifted out, giving 32.
    for (quint32 bit = 0x80000000u; bit != 0 && (*m & bit); bit >>= 1)
        ++ones;
    return ones;
}

QList<KestAddressCheck::Subnet> KestAddressCheck::localSubnets() {
    QList<Subnet> subnets;
    const QList<QNetworkInterface> cards = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &card : cards) {
        if (!card.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry &entry : card.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const int prefix = entry.prefixLength();
            if (prefix <= 0 || prefix > 30)
                continue;
            const Subnet subnet{entry.ip().toIPv4Address() & maskOf(prefix), prefix};
            // Two addresses in the same subnet, on one card or several, give a single entry.
            if (!subnets.contains(subnet))
                subnets << subnet;
        }
    }
    return subnets;
}

KestAddressCheck::Fault KestAddressCheck::checkTarget(const QString &ip, const QList<Subnet> &subnets) {
    const std::optional<quint32> a = toIpv4(ip);
    if (!a)
        return Fault::notIpv4;
    if (const Fault special = specialFault(*a); special != Fault::none)
        return special;
    // An address in none of the subnets passes, because the edges of a remote subnet cannot be
    // told from the address alone. With an empty list just the special addresses are refused.
    for (const Subnet &subnet : subnets)
        if (const Fault edge = edgeFault(*a, subnet); edge != Fault::none)
            return edge;
    return Fault::none;
}

KestAddressCheck::Fault KestAddressCheck::checkMask(const QString &mask) {
    // Tested separately because prefixLength returns nothing both for an unreadable text and for a
    // mask with gaps, and the two have different faults.
    if (!toIpv4(mask))
        return Fault::notIpv4;
    const std::optional<int> prefix = prefixLength(mask);
    if (!prefix)
        return Fault::maskNotContiguous;
    return *prefix == 0 ? Fault::maskEmpty : Fault::none;
}

KestAddressCheck::Fault KestAddressCheck::checkHostAddress(const QString &ip, const QString &mask) {
    const std::optional<quint32> a = toIpv4(ip);
    if (!a)
        return Fault::notIpv4;
    if (const Fault special = specialFault(*a); special != Fault::none)
        return special;
    if (isLoopback(*a))
        return Fault::loopback;
    if (const Fault maskFault = checkMask(mask); maskFault != Fault::none)
        return maskFault;
    // checkMask has passed, so the length exists and lies between 1 and 32.
    const int prefix = *prefixLength(mask);
    return edgeFault(*a, Subnet{*a & maskOf(prefix), prefix});
}

// For the two mask faults, address is expected to be the mask text. The switch has no default, so
// a compiler can warn when a new Fault lacks its sentence.
QString KestAddressCheck::describe(Fault fault, const QString &address) {
    switch (fault) {
    case Fault::none:
        return {};
    case Fault::notIpv4:
        return QStringLiteral("'%1' is not an IPv4 address").arg(address);
    case Fault::unspecified:
        return QStringLiteral("%1 is no host's address").arg(address);
    case Fault::limitedBroadcast:
        return QStringLiteral("%1 is the broadcast address: every gateway on the network would take it").arg(address);
    case Fault::multicast:
        return QStringLiteral("%1 is a multicast address, not one gateway's").arg(address);
    case Fault::loopback:
        return QStringLiteral("%1 is a loopback address, which never leaves this computer").arg(address);
    case Fault::networkAddress:
        return QStringLiteral("%1 is the network address of its subnet, not one gateway's").arg(address);
    case Fault::broadcastAddress:
        return QStringLiteral("%1 is the broadcast address of its subnet: every gateway there would take it")
            .arg(address);
    case Fault::maskNotContiguous:
        return QStringLiteral("%1 is not a subnet mask: its ones must all come before its zeros").arg(address);
    case Fault::maskEmpty:
        return QStringLiteral("%1 is not a subnet mask: it has no network part").arg(address);
    }
    return {};
}
