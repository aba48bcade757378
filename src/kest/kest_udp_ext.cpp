/*
 * Builds the byte frames for a gateway's EEPROM, settings and firmware commands and carries them
 * over the inherited link. A command that needs an answer gives request() a matcher, which turns
 * the wanted datagram into a result and returns nullopt for others; the commands that change
 * settings go out through send() and look at no answer. Long transfers are cut into pieces that
 * are awaited one after another, so a failure leaves the later ones unsent. fwUpload only sends
 * the image: preparing, erasing and leaving are separate calls for the caller to make.
 */
#include "kest/kest_udp_ext.h"

#include "zel_build_settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The image name every firmware part frame carries.
const ByteList kFirmwareName{70, 73, 82, 77, 87, 65, 82, 69, 46, 66, 73, 78};  // "FIRMWARE.BIN"

// A count of -1 takes the rest of the list. A start at or past the end gives an empty list, so an
// answer with nothing behind its header becomes an empty result.
ByteList slice(const ByteList &list, qsizetype from, qsizetype count = -1) {
    if (from >= list.size())
        return {};
    return list.mid(from, count);
}

// Requests without an address go to the default target; without one, fail at once with the
// sender's own reason rather than after a second of unanswered retries.
void requireTarget(const std::optional<QString> &defaultTargetIp) {
    if (!defaultTargetIp)
        throw KestError(QStringLiteral("ip and defaultTargetIp are both null!"));
}

// Little-endian 16- and 32-bit fields of a received datagram.
qint64 field16(const ByteList &d, int at) { return Kest::byteListToInt16(d.mid(at, 2)); }
qint64 field32(const ByteList &d, int at) { return Kest::byteListToInt32(d.mid(at, 4)); }

// Preparing and erasing the flash keep the gateway busy for up to a second.
const KestWaitOptions kFlashWait{.timeout = 1000};

} // namespace

KestUdpExt::KestUdpExt(QObject *parent) : KestUdpBase(parent) {}

// ---------------------------------------------------------------------------------------------
// EEPROM

ByteList KestUdpExt::readEepromSectionFrame(int address, int length) {
    // These ten bytes put the address at index 10 and the length at index 14, the same places
    // where _readEepromSection looks for them in the answer.
    ByteList frame{GwFrame::EepromRead, GwFrame::EepromSection, 0, 0, 0, 0, 0, 0, 0, 0};
    frame << Kest::int32ToByteList(address) << Kest::int16ToByteList(length);
    frame << GwFrame::End;
    return frame;
}

ByteList KestUdpExt::writeEepromSectionFrame(const ByteList &data, int address, int length) {
    ByteList frame{GwFrame::Bus, GwFrame::EepromWrite};
    // The guard text goes in without its terminating zero. Its length decides where the address
    // fields behind it start, so a longer or shorter guard moves them all.
    for (std::size_t i = 0; i < std::strlen(zel::build::writeGuard); ++i)
        frame << static_cast<quint8>(zel::build::writeGuard[i]);
    frame << 0 << 0 << 0;
    // Start and exclusive end come first, then the start again and the byte count: 88 bytes at 512
    // give 512, 600, 512, 88. The end is added up in 64 bits so that it cannot overflow an int.
    frame << Kest::int32ToByteList(address) << Kest::int32ToByteList(static_cast<qint64>(address) + length)
          << Kest::int32ToByteList(address) << Kest::int16ToByteList(length);
    frame << data.mid(0, length);
    frame << GwFrame::End;
    return frame;
}

QCoro::Task<ByteList> KestUdpExt::readEeprom(int address, int length) {
    // A length of zero or less needs no target: the loop is skipped and the result is an empty
    // list.
    if (length > 0)
        requireTarget(defaultTargetIp);
    ByteList result;
    int remaining = length;
    // 2500 bytes at address 0 are read as 1024 at 0, 1024 at 1024 and 452 at 2048. Each section is
    // awaited before the next is requested, so plain appending keeps the bytes in address order.
    while (remaining > 0) {
        const int sectionLength = remaining < kReadSectionSize ? remaining : kReadSectionSize;
        const int sectionAddress = address + (length - remaining);
        const ByteList section = co_await _readEepromSection(sectionAddress, sectionLength);
        result << section;
        remaining -= sectionLength;
    }
    co_return result;
}

QCoro::Task<ByteList> KestUdpExt::_readEepromSection(int address, int length) {
    // A short answer would shift every later byte of a table, so it counts as no answer; extra
    // bytes behind the section are not part of it.
    const Matcher matcher = [address, length](const QString &, const ByteList &data) -> std::optional<ByteList> {
        // The size test has to come first because the later tests index into the data. 16 is the
        // header up to the end of the length field, so a datagram that passes holds the whole
        // section.
        if (data.size() < 16 + length || data[0] != GwFrame::EepromRead || data[1] != GwFrame::EepromSection)
            return std::nullopt;
        // The echoed address and length tie the answer to this request; a late answer to another
        // section is passed over instead of being stored at the wrong place.
        if (field32(data, 10) != static_cast<quint32>(address) || field16(data, 14) != length)
            return std::nullopt;
        return data.mid(16, length);
    };
    co_return co_await request(readEepromSectionFrame(address, length), defaultTargetIp, matcher);
}

// The data is taken by value because the coroutine still reads it after suspending, when a
// caller's temporary may be gone.
QCoro::Task<bool> KestUdpExt::writeEeprom(ByteList data, int address, int length) {
    if (data.size() < length)
        throw KestError(QStringLiteral("writeEeprom: %1 bytes to write but only %2 given")
                            .arg(length)
                            .arg(data.size()));
    if (length > 0)
        requireTarget(defaultTargetIp);
    int remaining = length;
    // 600 bytes at address 1000 are written as 256 at 1000, 256 at 1256 and 88 at 1512.
    while (remaining > 0) {
        const int sectionLength = remaining < kWriteSectionSize ? remaining : kWriteSectionSize;
        const int offset = length - remaining;
        const ByteList section = data.mid(offset, sectionLength);
        co_await _writeEepromSection(section, address + offset, sectionLength);
        remaining -= sectionLength;
    }
    co_return true;
}

QCoro::Task<> KestUdpExt::_writeEepromSection(ByteList data, int address, int length) {
    // Inside the matcher, data is the received datagram and hides the section being written. This
    // answer has a shorter header than a read answer: address at index 6, length at index 10, so
    // 12 bytes are enough.
    const Matcher matcher = [address, length](const QString &, const ByteList &data) -> std::optional<ByteList> {
        if (data.size() < 12 || data[0] != GwFrame::Bus || data[1] != GwFrame::EepromWriteAnswer)
            return std::nullopt;
        if (field32(data, 6) != static_cast<quint32>(address) || field16(data, 10) != length)
            return std::nullopt;
        return data;
    };
    co_await request(writeEepromSectionFrame(data, address, length), defaultTargetIp, matcher);
}

// ---------------------------------------------------------------------------------------------
// Maintenance commands

QCoro::Task<> KestUdpExt::initGw(QString ip) {
    // Both guard bytes sit at index 2 and 3 with a zero behind them, the same layout as in
    // _fwGuardedCommand.
    const ByteList frame{GwFrame::Gateway, GwFrame::Restart, zel::build::commandGuard[0], zel::build::commandGuard[1], 0,
                         GwFrame::FactoryInit, GwFrame::End};
    const SendOptions options{.ip = ip};
    co_await send(frame, options);
}

QCoro::Task<QString> KestUdpExt::readFirmwareVersion() {
    requireTarget(defaultTargetIp);
    const ByteList frame{GwFrame::Gateway, GwFrame::FirmwareVersion, GwFrame::FirmwareVersionAsk, 0, 0, 0, GwFrame::End};
    const Matcher matcher = [](const QString &, const ByteList &data) -> std::optional<ByteList> {
        // The version text takes the ten bytes from index 3 to 12, hence the minimum of 13.
        if (data.size() >= 13 && data[0] == GwFrame::Gateway && data[1] == GwFrame::FirmwareVersion && data[2] == 0)
            return data;
        return std::nullopt;
    };
    const ByteList answer = co_await request(frame, defaultTargetIp, matcher);
    co_return Kest::byteListToString(answer.mid(3, 10));
}

QCoro::Task<> KestUdpExt::modifyIpAddr(QString newIp, QString currentIp) {
    const ByteList newList = Kest::ipStringToIpList(newIp);
    const ByteList currentList = Kest::ipStringToIpList(currentIp);
    ByteList frame{GwFrame::Gateway, GwFrame::SetIp};
    // The current address goes before the new one, the reverse of the parameter order.
    frame << currentList << newList << GwFrame::End;
    // The datagram itself is broadcast, so currentIp appears only inside the frame and is not used
    // as the destination.
    const SendOptions options{.ip = kBroadcastIp, .transmitTimes = 2, .awaitTimeout = 100};
    co_await send(frame, options);
}

QCoro::Task<> KestUdpExt::modifyGatewayAndSubmask(QString ip, QString gateway, QString submask) {
    const ByteList gatewayList = Kest::ipStringToIpList(gateway);
    const ByteList submaskList = Kest::ipStringToIpList(submask);
    ByteList frame{GwFrame::Gateway, GwFrame::SetMaskAndGateway, 0};
    // The mask precedes the gateway address here, although the parameters come the other way
    // round.
    frame << submaskList << gatewayList << GwFrame::End;
    const SendOptions options{.ip = ip, .transmitTimes = 2, .awaitTimeout = 100};
    co_await send(frame, options);
}

QCoro::Task<> KestUdpExt::writeGwAsciiName(QString name, QString ip) {
    // The gateway's name field holds 16 bytes; a longer frame would spill into what follows it.
    if (name.size() > kGwNameBytes)
        throw KestError(QStringLiteral("The name \"%1\" is longer than %2 characters").arg(name).arg(kGwNameBytes));
    ByteList frame{GwFrame::Gateway, GwFrame::SetName, 0};
    frame << Kest::stringToByteList(name, kGwNameBytes) << GwFrame::End;
    const SendOptions options{.ip = ip};
    co_await send(frame, options);
}

// ---------------------------------------------------------------------------------------------
// Firmware update

QCoro::Task<> KestUdpExt::_fwGuardedCommand(quint8 command, QString ip, WaitOptions wait) {
    const ByteList frame{GwFrame::Firmware, command, zel::build::commandGuard[0], zel::build::commandGuard[1], 0,
                         zel::build::firmwareGuard, GwFrame::End};
    const quint8 answer = command + 1;
    const Matcher matcher = [answer](const QString &, const ByteList &data) -> std::optional<ByteList> {
        // The answer must also repeat the first guard byte at index 2, so the command byte alone
        // is not enough for a match.
        if (data.size() >= 3 && data[0] == GwFrame::Firmware && data[1] == answer && data[2] == zel::build::commandGuard[0])
            return data;
        return std::nullopt;
    };
    co_await request(frame, ip, matcher, wait);
}

QCoro::Task<> KestUdpExt::fwUpdateInit(QString ip) { co_await _fwGuardedCommand(GwFrame::FwInit, ip, kFlashWait); }

QCoro::Task<> KestUdpExt::fwErase(QString ip) { co_await _fwGuardedCommand(GwFrame::FwErase, ip, kFlashWait); }

QCoro::Task<> KestUdpExt::fwUploadExit(QString ip) { co_await _fwGuardedCommand(GwFrame::FwExit, ip); }

QCoro::Task<> KestUdpExt::fwUpload(ByteList dataUpload, int dataUploadLength, QString ip,
                                   std::function<void(int)> onProgress) {
    // Past this check the length is also a valid divisor for the percentage: an empty image never
    // enters the loop, so there is no division by zero and no progress call.
    if (dataUpload.size() != dataUploadLength)
        throw KestError(QStringLiteral("dataUpload.length does not equal to dataUploadLength!"));
    ByteList remaining = dataUpload;
    int offset = 0;
    // An image of 600 bytes goes up as 256, 256 and 88 bytes at offsets 0, 256 and 512.
    while (!remaining.isEmpty()) {
        const qsizetype partSize = std::min<qsizetype>(kFwPartSize, remaining.size());
        const ByteList part = remaining.mid(0, partSize);
        remaining.remove(0, partSize);
        co_await _fwUploadPart(part, static_cast<int>(part.size()), ip, offset);
        // The part just answered is already gone from remaining, so the last call reports 100. For
        // 600 bytes, 344 and then 88 are left, which truncates to 42 and 85 before the final 100.
        const double sentPercent = 100.0 - (static_cast<double>(remaining.size()) / dataUploadLength * 100.0);
        if (onProgress)
            onProgress(static_cast<int>(std::trunc(sentPercent)));
        // The pause follows the last part too, so the upload completes 200 ms after its final
        // progress call.
        co_await Kest::sleep(200);
        offset += kFwPartSize;
    }
}

QCoro::Task<> KestUdpExt::_fwUploadPart(ByteList dataUpload, int dataUploadLength, QString ip, int offset) {
    if (dataUpload.size() != dataUploadLength)
        throw KestError(QStringLiteral("dataUpload.length does not equal to dataUploadLength!"));
    ByteList frame{GwFrame::Firmware, GwFrame::FwUpload};
    // The header is 2 command bytes, 12 name bytes, 4 for the length and 4 for the offset, 22 in
    // all. The length is that of this part, not of the whole image.
    frame << kFirmwareName << Kest::int32ToByteList(dataUploadLength) << Kest::int32ToByteList(offset) << dataUpload;
    const Matcher matcher = [](const QString &, const ByteList &data) -> std::optional<ByteList> {
        if (data.size() >= 3 && data[0] == GwFrame::Firmware && data[1] == GwFrame::FwUploadAnswer && data[2] == 1)
            return data;
        return std::nullopt;
    };
    // Writing a part to flash takes the gateway longer than an ordinary answer.
    const WaitOptions wait{.timeout = 2000};
    co_await request(frame, ip, matcher, wait);
}

QCoro::Task<ByteList> KestUdpExt::fwReadFwPartFromGw(int length, QString ip, int offset) {
    ByteList frame{GwFrame::Firmware, GwFrame::FwReadBack};
    frame << kFirmwareName << Kest::int32ToByteList(length) << Kest::int32ToByteList(offset);
    const Matcher matcher = [](const QString &, const ByteList &data) -> std::optional<ByteList> {
        if (data.size() >= 2 && data[0] == GwFrame::Firmware && data[1] == GwFrame::FwReadBackAnswer)
            return data;
        return std::nullopt;
    };
    const ByteList answer = co_await request(frame, ip, matcher);
    // The result starts behind 22 bytes, the size of the request's own header. An answer that ends
    // there or earlier yields an empty list rather than an error.
    co_return slice(answer, 22);
}
