#pragma once
// The three configuration tables each DALI port keeps in the gateway's EEPROM (device list, DMX
// patch, Zel patch): their addresses and byte layouts, read and written whole through the link.
#include "kest/control_gear.h"
#include "kest/kest_udp_ext.h"

#include <QList>
#include <utility>

// The device list could not be stored after the gear were addressed; what() is the reason.
class DaliDeviceListNotStored : public KestError {
public:
    using KestError::KestError;
};

class DaliGwFlashUtils {
public:
    DaliGwFlashUtils() = delete;

    static constexpr int kDmxPatchBase = 7424;      // 1D00h, + 128 per port
    static constexpr int kZelPatchBase = 11520;     // 2D00h, + 128 per port
    static constexpr int kDeviceListBase = 15616;   // 3D00h, + 1000 per port
    static constexpr int kPatchLength = 128;        // 64 entries of 2 bytes
    static constexpr int kDeviceListLength = 1000;  // 100 slots of 10 bytes
    static constexpr int kSlotLength = 10;
    static constexpr int kSlotCount = kDeviceListLength / kSlotLength;
    static constexpr int kPatchEntries = 64;        // one per DALI short address

    static int dmxPatchAddress(int port) { return kDmxPatchBase + kPatchLength * port; }
    static int zelPatchAddress(int port) { return kZelPatchBase + kPatchLength * port; }
    static int deviceListAddress(int port) { return kDeviceListBase + kDeviceListLength * port; }

    // Every operation works on the gateway at the link's defaultTargetIp and raises the link's
    // failure when the transfer fails. The link must outlive the operation.
    static QCoro::Task<QList<ControlGear>> readControlGearListFromFlash(KestUdpExt &udp, int port);
    // The port argument, not the records' own daliPort, selects the table and goes into each slot.
    // More gear than the table has slots is refused before anything is sent.
    static QCoro::Task<bool> writeControlGearListToFlash(KestUdpExt &udp, QList<ControlGear> list, int port);
    // The same after a search or an address change: every failure as DaliDeviceListNotStored.
    static QCoro::Task<> storeControlGearList(KestUdpExt &udp, QList<ControlGear> list, int port);
    static QCoro::Task<QList<int>> readDmxPatchList(KestUdpExt &udp, int port);
    // Patch lists must hold exactly 64 entries; anything else is refused before anything is sent.
    static QCoro::Task<bool> writeDmxPatchList(KestUdpExt &udp, int port, QList<int> list);
    // (zone numbers, channel numbers)
    static QCoro::Task<std::pair<QList<int>, QList<int>>> readZelPatchList(KestUdpExt &udp, int port);
    // Note the order: channels before zones. The two lists must be equally long.
    static QCoro::Task<bool> writeZelPatchList(KestUdpExt &udp, int port, QList<int> channels, QList<int> zones);

    // The byte layouts, without the transfer.
    static QList<ControlGear> controlGearListFromBytes(const ByteList &bytes);
    static ByteList controlGearListToBytes(const QList<ControlGear> &list, int port);
    static QList<int> dmxPatchFromBytes(const ByteList &bytes);
    static ByteList dmxPatchToBytes(const QList<int> &list);
    static std::pair<QList<int>, QList<int>> zelPatchFromBytes(const ByteList &bytes);
    static ByteList zelPatchToBytes(const QList<int> &channels, const QList<int> &zones);
};
