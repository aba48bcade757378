// The gateway's command handling: every request is checked byte for byte (guards, fixed bytes,
// length, end byte); anything that does not fit is ignored without an answer.
#include "sim/gw_sim.h"

#include "zel_build_settings.h"

#include <cstring>

namespace gwsim {

namespace {
constexpr quint8 kEnd = 5;
constexpr char kFirmwareName[] = "FIRMWARE.BIN";   // 12 bytes, no terminator on the wire
constexpr int kMaxReadSection = 1024;
constexpr int kMaxWriteSection = 256;
constexpr int kMaxFirmwarePart = 1024;

// Converts to unsigned so that bytes above 127 compare as 128..255. The index is not checked here:
// each parser tests the size first, and the left-to-right order of its conditions depends on that.
quint8 at(const QByteArray &b, int i) { return quint8(b[i]); }
quint32 le16(const QByteArray &b, int i) { return at(b, i) | (at(b, i + 1) << 8); }
// Each byte is widened before shifting, so a top byte of 128 or more does not run into the sign
// bit of int. Low byte first: 0, 4, 0, 0 reads as 1024.
quint32 le32(const QByteArray &b, int i) {
    return quint32(at(b, i)) | (quint32(at(b, i + 1)) << 8) | (quint32(at(b, i + 2)) << 16) | (quint32(at(b, i + 3)) << 24);
}
void put16(QByteArray &b, quint32 v) {
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}
void put32(QByteArray &b, quint32 v) {
    for (int s = 0; s < 32; s += 8)
        b.append(char((v >> s) & 0xFF));
}
bool guardAt(const QByteArray &b, int i) {
    return at(b, i) == zel::build::commandGuard[0] && at(b, i + 1) == zel::build::commandGuard[1];
}
bool zerosAt(const QByteArray &b, int from, int count) {
    for (int i = from; i < from + count; ++i)
        if (at(b, i) != 0)
            return false;
    return true;
}
// Keeps just the low eight bits of each value, which lets callers write 195 or 192 although char
// may be signed.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}
} // namespace

// Picks the handler by the first byte. An empty list means that nothing is sent back, which is how
// malformed and unknown requests end; handleDatagram sends whatever is returned here.
QList<QByteArray> GwSim::process(const QByteArray &r) {
    if (r.isEmpty())
        return {};
    switch (at(r, 0)) {
    case 192:
        return gatewayCommand(r);
    case 194:
        return firmwareCommand(r);
    case 196:
        return eepromRead(r);
    case 195:
        // 195, 32 is the EEPROM section write; the rest of the 195 family is the DALI side's.
        if (r.size() >= 2 && at(r, 1) == 32)
            return eepromWrite(r);
        return m_dali->handle(r, nowMs());
    default:
        return {};
    }
}

QList<QByteArray> GwSim::gatewayCommand(const QByteArray &r) {
    if (r.size() < 2)
        return {};
    const int n = r.size();
    const quint8 kind = at(r, 1);
    switch (kind) {
    case 16:
    case 17: {   // handshake: 192, type, guard, 0, 0, code, 5
        if (n != 8 || !guardAt(r, 2) || !zerosAt(r, 4, 2) || at(r, 6) != zel::build::handshakeCode || at(r, 7) != kEnd)
            return {};
        // A configured type of 0 accepts both 16 and 17; with any other value the request must
        // carry exactly that type.
        if (m_config.handshakeType != 0 && kind != m_config.handshakeType)
            return {};
        // The answer has 16 bytes: the 8 of the request, the type, the 6 of the MAC and a zero.
        QByteArray a = r;   // the first eight bytes repeat the request
        a.append(char(m_type));
        a.append(m_mac);
        a.append(char(0));
        return {a};
    }
    case 36: {   // information request: 192, 36, pattern (4), 5
        if (n != 7 || at(r, 6) != kEnd)
            return {};
        for (int i = 0; i < 4; ++i)
            if (at(r, 2 + i) != zel::build::infoRequestPattern[i])
                return {};
        // Fixed layout of 41 bytes: 4 header, 6 MAC, 16 name, 4 address, 2 zeros, 4 mask, 4
        // gateway, 1 end byte. It holds because the members keep their sizes wherever they are
        // set, and an address that does not parse goes out as four zeros instead of shortening the
        // datagram.
        QByteArray a = bytes({192, 36, 0, m_type & 0xFF});
        a.append(m_mac);
        a.append(m_name);
        QByteArray own = parseIpv4(m_ip);
        a.append(own.size() == 4 ? own : QByteArray(4, '\0'));
        a.append(QByteArray(2, '\0'));
        a.append(m_submask);
        a.append(m_gateway);
        a.append(char(kEnd));
        return {a};
    }
    case 3: {   // restart (byte 5 = 0) or factory initialisation (byte 5 = 1): 192, 3, guard, 0, x, 5
        if (n != 7 || !guardAt(r, 2) || at(r, 4) != 0 || at(r, 6) != kEnd)
            return {};
        if (at(r, 5) == 0) {
            ++m_restarts;
            log([&] { return QStringLiteral("restart"); });
        } else if (at(r, 5) == 1) {
            ++m_inits;
            // Just the EEPROM image goes back to factory content; name, address, mask and gateway
            // keep their current values.
            m_eeprom = factoryEeprom();
            log([&] { return QStringLiteral("factory initialisation"); });
        } else {
            return {};
        }
        // Neither variant is answered. The downtime set here makes handleDatagram ignore requests
        // until it has passed, and an open firmware update is abandoned.
        restart();
        return {};
    }
    case 24: {   // firmware version: 192, 24, 128, 0, 0, 0, 5
        if (n != 7 || at(r, 2) != 128 || !zerosAt(r, 3, 3) || at(r, 6) != kEnd)
            return {};
        // The fault changes the reported text alone, so an update can appear to have had no effect
        // while firmwareVersion() still returns the real setting.
        const QString text = m_faults.reportedFirmwareVersion.isEmpty() ? m_firmwareVersion : m_faults.reportedFirmwareVersion;
        QByteArray a = bytes({192, 24, 0});
        // The text always fills ten bytes, cut or zero-padded: "1.2" becomes three characters and
        // seven zeros, giving a 13-byte answer.
        QByteArray v = text.toLatin1().left(10);
        v.append(QByteArray(10 - v.size(), '\0'));
        a.append(v);
        return {a};
    }
    case 34: {   // IP address: 192, 34, current (4), new (4), 5; meant for the gateway holding the current one
        if (n != 11 || at(r, 10) != kEnd)
            return {};
        // A request sent by broadcast reaches several gateways; comparing with the current address
        // lets the addressed one alone react.
        if (r.mid(2, 4) != parseIpv4(m_ip))
            return {};
        const QByteArray next = r.mid(6, 4);
        // A host address only: no network, broadcast or multicast value.
        if (at(next, 0) == 0 || at(next, 0) >= 224 || next == QByteArray(4, char(0xFF)))
            return {};
        const QString nextIp = ipv4Text(next);
        // Setting the address already held is a no-op, so it does not rebind the socket.
        if (nextIp != m_ip)
            moveTo(nextIp);
        return {};
    }
    case 19: {   // subnet mask and default gateway: 192, 19, 0, mask (4), gateway (4), 5
        if (n != 12 || at(r, 2) != 0 || at(r, 11) != kEnd)
            return {};
        m_submask = r.mid(3, 4);
        m_gateway = r.mid(7, 4);
        log([&] { return QStringLiteral("subnet mask %1, default gateway %2").arg(submask(), gateway()); });
        return {};
    }
    case 4: {   // name: 192, 4, 0, name (16, zero-padded), 5
        if (n != 20 || at(r, 2) != 0 || at(r, 19) != kEnd)
            return {};
        m_name = r.mid(3, 16);
        log([&] { return QStringLiteral("name \"%1\"").arg(name()); });
        return {};
    }
    default:
        return {};
    }
}

QList<QByteArray> GwSim::firmwareCommand(const QByteArray &r) {
    if (r.size() < 2)
        return {};
    const int n = r.size();
    const quint8 kind = at(r, 1);
    switch (kind) {
    case 16:    // initialise update
    case 96:    // erase
    case 80: {  // close the update
        if (n != 7 || !guardAt(r, 2) || at(r, 4) != 0 || at(r, 5) != zel::build::firmwareGuard || at(r, 6) != kEnd)
            return {};
        // An update runs Off, Initialised, Erased and back to Off. Uploads are accepted in Erased
        // alone, so a client must send 16, then 96, then the parts. Initialising again restarts
        // the part count but leaves the flash content until the next erase.
        if (kind == 16) {
            m_fwMode = FwMode::Initialised;
            m_partsAcked = 0;
        } else if (kind == 96) {
            if (m_fwMode == FwMode::Off)
                return {};   // erasing needs an initialised update
            m_fwMode = FwMode::Erased;
            m_flash.fill(char(0xFF));
            m_flashEnd = 0;
        } else {
            // Closing is acknowledged in every mode, so a repeated close after a lost answer still
            // gets its reply.
            m_fwMode = FwMode::Off;
        }
        QByteArray a = r;
        // The acknowledgement is the request with its second byte raised by one: 16 gives 17, 96
        // gives 97, 80 gives 81.
        a[1] = char(kind + 1);
        return {a};
    }
    case 32:     // upload one part: 194, 32, name (12), length (32), offset (32), data
    case 64: {   // read one part back: 194, 64, name (12), length (32), offset (32)
        if (n < 22 || std::memcmp(r.constData() + 2, kFirmwareName, 12) != 0)
            return {};
        const quint32 length = le32(r, 14);
        const quint32 offset = le32(r, 18);
        if (length == 0 || length > kMaxFirmwarePart)
            return {};
        // An upload must carry exactly the announced data, so 1024 bytes make a datagram of 1046;
        // a read request is the bare 22-byte header.
        if (n != 22 + (kind == 32 ? int(length) : 0))
            return {};
        // Summed in 64 bits because offset is an arbitrary 32-bit value: 0xFFFFFFFF plus 1 would
        // wrap to 0 and pass the check, and the copy below would write outside the flash.
        const bool inRange = quint64(offset) + length <= quint64(firmwareCapacity);
        if (kind == 32) {
            QByteArray a = bytes({194, 33});
            // A well-formed part in the wrong mode or beyond the capacity is refused with a 0
            // byte, unlike a malformed one, which gets silence.
            const bool ok = m_fwMode == FwMode::Erased && inRange;
            a.append(char(ok ? 1 : 0));
            put32(a, length);
            put32(a, offset);
            if (!ok)
                return {a};
            const int dieAfter = m_faults.dieAfterFirmwareParts;
            // Covers a limit of 0: the first valid part is neither stored nor answered. Higher
            // limits take effect after storing, below.
            if (dieAfter >= 0 && m_partsTowardDeath >= dieAfter) {
                m_dead = true;
                log([&] { return QStringLiteral("stops answering (after %1 firmware parts)").arg(dieAfter); });
                return {};
            }
            std::memcpy(m_flash.data() + offset, r.constData() + 22, length);
            // Takes the maximum so that a repeated or out-of-order part does not shorten the image
            // that firmwareImage() returns.
            m_flashEnd = qMax(m_flashEnd, int(offset + length));
            ++m_partsAcked;
            // With a limit of 3, the third part is stored and its acknowledgement still goes out,
            // since m_dead is tested when the next datagram arrives.
            if (dieAfter >= 0 && ++m_partsTowardDeath >= dieAfter) {
                m_dead = true;
                log([&] { return QStringLiteral("stops answering (after %1 firmware parts)").arg(dieAfter); });
            }
            return {a};
        }
        // Reading back works in any open update, even before erasing, but a refusal here is
        // silence and not a 0 byte.
        if (m_fwMode == FwMode::Off || !inRange)
            return {};
        QByteArray a = r.left(22);
        a[1] = char(65);
        QByteArray data = m_flash.mid(int(offset), int(length));
        // Changes one byte in the middle, index 512 of 1024. The XOR value is not zero, so the
        // byte is sure to differ; length is at least 1, so the index exists.
        if (m_faults.corruptReadBack)
            data[data.size() / 2] = char(quint8(data[data.size() / 2]) ^ 0x5A);
        a.append(data);
        return {a};
    }
    default:
        return {};
    }
}

QList<QByteArray> GwSim::eepromRead(const QByteArray &r) {
    // 196, 33, eight zero bytes, address (32), length (16), 5
    if (r.size() != 17 || at(r, 1) != 33 || !zerosAt(r, 2, 8) || at(r, 16) != kEnd)
        return {};
    const quint32 address = le32(r, 10);
    const quint32 length = le16(r, 14);
    if (length == 0 || length > kMaxReadSection || quint64(address) + length > quint64(m_eeprom.size()))
        return {};
    // The answer repeats the request without its end byte and then carries the data, with no end
    // byte of its own.
    QByteArray a = r.left(16);
    a.append(m_eeprom.mid(int(address), int(length)));
    return {a};
}

QList<QByteArray> GwSim::eepromWrite(const QByteArray &r) {
    // 195, 32, guard letters (5), 0, 0, 0, start (32), end (32), start (32), n (16), data (n), 5
    const int n = r.size();
    if (n < 25 || std::memcmp(r.constData() + 2, zel::build::writeGuard, 5) != 0 || !zerosAt(r, 7, 3))
        return {};
    const quint32 start = le32(r, 10);
    const quint32 end = le32(r, 14);
    const quint32 length = le16(r, 22);
    // The end address is exclusive and must agree with the other fields: start 7424 with 128 bytes
    // needs end 7552 and a datagram of 25 + 128 = 153 bytes.
    if (le32(r, 18) != start || length == 0 || length > kMaxWriteSection || quint64(start) + length != end)
        return {};
    if (n != 25 + int(length) || at(r, n - 1) != kEnd || quint64(end) > quint64(m_eeprom.size()))
        return {};
    // Replaces as many bytes as it removes, so the image keeps its size, on which the range checks
    // here and in eepromRead rest.
    m_eeprom.replace(int(start), int(length), r.mid(24, int(length)));
    QByteArray a = bytes({195, 80, 0, 0, 0, 0});
    put32(a, start);
    put16(a, length);
    a.append(char(kEnd));
    return {a};
}

} // namespace gwsim
