/*
 * Converts the gateway's EEPROM tables between raw bytes and lists, and moves them over the link.
 * A read fetches a whole table and then decodes it; a write checks and encodes the list before its
 * transfer starts, so a refused list leaves the EEPROM as it was. The conversions keep no state
 * and need no link. storeControlGearList() wraps the device list write to give its failures a type
 * of their own.
 */
#include "core/dali_gw_flash_utils.h"

namespace {

// Keeps the low 8 bits and drops the rest without an error: 300 becomes 44.
quint8 lowByte(qint64 v) { return static_cast<quint8>(v & 0xFF); }

void requirePatchLength(const QList<int> &list, const char *what) {
    if (list.size() != DaliGwFlashUtils::kPatchEntries)
        throw KestError(QStringLiteral("%1 must have %2 entries, but has %3")
                            .arg(QLatin1String(what))
                            .arg(DaliGwFlashUtils::kPatchEntries)
                            .arg(list.size()));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Byte layouts

QList<ControlGear> DaliGwFlashUtils::controlGearListFromBytes(const ByteList &bytes) {
    QList<ControlGear> list;
    // An empty slot does not end the list: later slots are still examined.
    for (qsizetype o = 0; o + 6 < bytes.size(); o += kSlotLength) {
        // The first byte marks the slot: 255 is an empty one, anything else a used one. Its value
        // is not kept in the gear record.
        if (bytes[o] == 255)
            continue;
        ControlGear gear;
        gear.daliPort = bytes[o + 1];
        // Three bytes, highest first: 18, 52, 86 give 18 * 65536 + 52 * 256 + 86 = 1193046.
        gear.addrHML = bytes[o + 2] * 65536 + bytes[o + 3] * 256 + bytes[o + 4];
        gear.devType = bytes[o + 6];
        gear.shortAddr = bytes[o + 5];
        list << gear;
    }
    return list;
}

ByteList DaliGwFlashUtils::controlGearListToBytes(const QList<ControlGear> &list, int port) {
    if (list.size() > kSlotCount)
        throw KestError(QStringLiteral("The device list has room for %1 gear, not %2").arg(kSlotCount).arg(list.size()));
    ByteList bytes;
    bytes.reserve(kDeviceListLength);
    for (qsizetype i = 0; i < list.size(); ++i) {
        const ControlGear &gear = list[i];
        // The slot number comes first. It runs from 0 to 99, so it cannot be 255 and make a used
        // slot look empty.
        bytes << lowByte(i) << lowByte(port) << lowByte(gear.addrHML >> 16) << lowByte(gear.addrHML >> 8)
              << lowByte(gear.addrHML) << lowByte(gear.shortAddr) << lowByte(gear.devType) << 255 << 255 << 255;
    }
    // Fills the table up with empty slots, so that gear left from a longer list are overwritten: 2
    // gear take 20 bytes, and 980 bytes of 255 follow.
    while (bytes.size() < kDeviceListLength)
        bytes << 255;
    return bytes;
}

QList<int> DaliGwFlashUtils::dmxPatchFromBytes(const ByteList &bytes) {
    QList<int> list;
    // Low byte first: 44, 1 gives 44 + 256 * 1 = 300. A single byte left at the end is ignored.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        list << bytes[i] + 256 * bytes[i + 1];
    return list;
}

ByteList DaliGwFlashUtils::dmxPatchToBytes(const QList<int> &list) {
    ByteList bytes;
    for (int v : list)
        bytes << lowByte(v) << lowByte(v >> 8);
    return bytes;
}

std::pair<QList<int>, QList<int>> DaliGwFlashUtils::zelPatchFromBytes(const ByteList &bytes) {
    QList<int> zones;
    QList<int> channels;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        zones << bytes[i];
        channels << bytes[i + 1];
    }
    return {zones, channels};
}

// The layout puts each zone before its channel, though the arguments come the other way round.
// zelPatchFromBytes() returns the zones first, so its pair must be swapped when it is passed back
// in here.
ByteList DaliGwFlashUtils::zelPatchToBytes(const QList<int> &channels, const QList<int> &zones) {
    if (channels.size() != zones.size())
        throw KestError(QStringLiteral("Zel patch: %1 zone numbers but %2 channel numbers")
                            .arg(zones.size())
                            .arg(channels.size()));
    ByteList bytes;
    for (qsizetype i = 0; i < zones.size(); ++i)
        bytes << lowByte(zones[i]) << lowByte(channels[i]);
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// Transfers

QCoro::Task<QList<ControlGear>> DaliGwFlashUtils::readControlGearListFromFlash(KestUdpExt &udp, int port) {
    const ByteList bytes = co_await udp.readEeprom(deviceListAddress(port), kDeviceListLength);
    co_return controlGearListFromBytes(bytes);
}

QCoro::Task<bool> DaliGwFlashUtils::writeControlGearListToFlash(KestUdpExt &udp, QList<ControlGear> list, int port) {
    const ByteList bytes = controlGearListToBytes(list, port);
    co_await udp.writeEeprom(bytes, deviceListAddress(port), kDeviceListLength);
    co_return true;
}

QCoro::Task<> DaliGwFlashUtils::storeControlGearList(KestUdpExt &udp, QList<ControlGear> list, int port) {
    bool written = false;
    try {
        written = co_await writeControlGearListToFlash(udp, std::move(list), port);
    } catch (const std::exception &e) {
        // Covers the refusal of an overlong list as well as a failed transfer; the text of the
        // reason is carried over.
        throw DaliDeviceListNotStored(QString::fromUtf8(e.what()));
    }
    if (!written)
        throw DaliDeviceListNotStored(QStringLiteral("The device list was not written"));
}

QCoro::Task<QList<int>> DaliGwFlashUtils::readDmxPatchList(KestUdpExt &udp, int port) {
    const ByteList bytes = co_await udp.readEeprom(dmxPatchAddress(port), kPatchLength);
    co_return dmxPatchFromBytes(bytes);
}

QCoro::Task<bool> DaliGwFlashUtils::writeDmxPatchList(KestUdpExt &udp, int port, QList<int> list) {
    requirePatchLength(list, "DMX patch");
    const ByteList bytes = dmxPatchToBytes(list);
    co_await udp.writeEeprom(bytes, dmxPatchAddress(port), kPatchLength);
    co_return true;
}

QCoro::Task<std::pair<QList<int>, QList<int>>> DaliGwFlashUtils::readZelPatchList(KestUdpExt &udp, int port) {
    const ByteList bytes = co_await udp.readEeprom(zelPatchAddress(port), kPatchLength);
    co_return zelPatchFromBytes(bytes);
}

QCoro::Task<bool> DaliGwFlashUtils::writeZelPatchList(KestUdpExt &udp, int port, QList<int> channels,
                                                      QList<int> zones) {
    requirePatchLength(zones, "Zel patch zone numbers");
    requirePatchLength(channels, "Zel patch channel numbers");
    const ByteList bytes = zelPatchToBytes(channels, zones);
    co_await udp.writeEeprom(bytes, zelPatchAddress(port), kPatchLength);
    co_return true;
}
