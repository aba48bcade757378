#pragma once
// Which IPv4 texts may stand for one gateway, and which texts are subnet masks. The command line
// checks the gateway it is given with checkTarget (a broadcast or network address would reach, or
// be answered by, every gateway of a subnet); the gateway edit screens check the address and mask
// they store with checkHostAddress and checkMask.
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

class KestAddressCheck {
public:
    KestAddressCheck() = delete;

    enum class Fault {
        none,
        notIpv4,            // not four decimal numbers 0..255 separated by points
        unspecified,        // 0.0.0.0
        limitedBroadcast,   // 255.255.255.255
        multicast,          // 224.0.0.0 to 239.255.255.255
        loopback,           // 127.0.0.0/8, which never leaves this computer
        networkAddress,     // the first address of its subnet
        broadcastAddress,   // the last address of its subnet: every host of the subnet hears it
        maskNotContiguous,  // a mask whose ones do not all come before its zeros
        maskEmpty,          // the mask 0.0.0.0
    };

    // An IPv4 subnet: the address with the host bits cleared, and the mask's number of ones.
    struct Subnet {
        quint32 network = 0;
        int prefixLength = 0;
        bool operator==(const Subnet &other) const = default;
    };

    // The subnets of this computer's IPv4 addresses on cards that are up, loopback included,
    // without /31 and /32 (they have no network or broadcast address).
    static QList<Subnet> localSubnets();

    // A gateway a command talks to by unicast: not 0.0.0.0, the limited broadcast or multicast,
    // and not the network or broadcast address of one of the subnets. Loopback is allowed (the
    // emulated gateways live there).
    static Fault checkTarget(const QString &ip, const QList<Subnet> &subnets);
    static Fault checkTarget(const QString &ip) { return checkTarget(ip, localSubnets()); }

    // A subnet mask: ones, then zeros, and at least one one.
    static Fault checkMask(const QString &mask);
    // A gateway's own address under its mask: the mask must pass checkMask; the address may be
    // neither 0.0.0.0, the limited broadcast, multicast nor loopback, nor the network or broadcast
    // address of its subnet (masks of 31 and 32 bits have neither).
    static Fault checkHostAddress(const QString &ip, const QString &mask);

    // The number of ones of a contiguous mask; none for anything else.
    static std::optional<int> prefixLength(const QString &mask);
    // The address as a number; none when the text is not a dotted IPv4 address.
    static std::optional<quint32> toIpv4(const QString &ip);

    // One English sentence naming the address and what is wrong with it (the command line's
    // reason, the log's text); empty for Fault::none.
    static QString describe(Fault fault, const QString &address);
};
