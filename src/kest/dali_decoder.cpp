/*
 * Turns one gateway datagram into a line of text and ties bus answers to the query before them.
 * DaliDecoder::decode picks a branch from the first bytes, and lengths are checked before fixed
 * offsets are read; a datagram of no known shape is described as unknown. DALI forward frames go
 * on to the stateless DaliDecode functions, while DaliDecoder keeps a Line per peer and port with
 * the enabled device type, the last frame and the latest query. Datagrams must therefore be passed
 * in the order they crossed the link, or answers are matched to the wrong query.
 */
#include "kest/dali_decoder.h"

#include "kest/dali_commands.h"
#include "kest/gw_frame_codes.h"

using namespace GwFrame;

namespace {

QString hex2(int v) { return Kest::intToHexString(v); }
QString hexBytes(const ByteList &b) { return Kest::byteListToHexString(b); }
qint64 le16(const ByteList &b, int i) { return b.value(i) | (b.value(i + 1) << 8); }
// Low byte first. Each byte is widened to qint64 before the shift, so a top byte of 0x80 or more
// gives a large positive number instead of running into the sign bit of an int.
qint64 le32(const ByteList &b, int i) {
    return qint64(b.value(i)) | (qint64(b.value(i + 1)) << 8) | (qint64(b.value(i + 2)) << 16) |
           (qint64(b.value(i + 3)) << 24);
}
QString ipText(const ByteList &b, int i) { return Kest::ipListToIpString(b.mid(i, 4)); }
QString asciiText(const ByteList &b, int i, int n) { return Kest::byteListToString(b.mid(i, n)); }
QString unknown(const QString &what, const ByteList &b) {
    return DaliDecode::kUnknown + QLatin1Char(' ') + what + QStringLiteral(" (") + QString::number(b.size()) +
           QStringLiteral(" bytes)");
}
QString sectionText(qint64 length, qint64 address) {
    return QStringLiteral("%1 bytes at 0x%2").arg(length).arg(hex2(address));
}

} // namespace

namespace DaliDecode {

QString valueText(int value) { return QStringLiteral("%1 (0x%2)").arg(value).arg(hex2(value)); }

// The lowest bit is the selector and is shifted out, so 0x0A and 0x0B both give short address 5,
// and 0x87 gives (0x87 - 0x80) >> 1 = group 3. The test for 0xFE must precede the one for 0xFC, or
// broadcast would read as unaddressed. Bytes from 0xA0 to 0xFB carry no address and give an empty
// string.
QString addressText(quint8 a) {
    if (a <= 0x7F)
        return QStringLiteral("short address %1").arg(a >> 1);
    if (a <= 0x9F)
        return QStringLiteral("group %1").arg((a - 0x80) >> 1);
    if (a >= 0xFE)
        return QStringLiteral("broadcast");
    if (a >= 0xFC)
        return QStringLiteral("broadcast unaddressed");
    return {};
}

namespace {
bool isSpecial(quint8 a) { return a >= 0xA0 && a <= 0xCB; }
// Bytes 0xCC to 0xFB are neither special nor addressed; forwardFrame reports them as an unknown
// address byte.
bool isAddressed(quint8 a) { return a <= 0x9F || a >= 0xFC; }

// Expects data of 224 or more. The same code depends on the enabled type: 231 is SET TEMPORARY
// COLOUR TEMPERATURE TC with type 8, but just a number with type 6. A reserved type 8 code such as
// 239 falls through to the numbered text, so the result is never empty.
QString applicationExtended(quint8 data, int enabledType) {
    if (enabledType == 8) {
        const QString name = DaliCmd::dt8Name(data);
        if (!name.isEmpty())
            return name + QStringLiteral(" (DT8)");
    } else if (data == DaliCmd::QueryExtendedVersionNumber && enabledType >= 0) {
        return DaliCmd::standardName(data) + QStringLiteral(" (DT%1)").arg(enabledType);
    }
    if (enabledType < 0)
        return QStringLiteral("APPLICATION EXTENDED COMMAND %1 without ENABLE DEVICE TYPE (ignored)").arg(data);
    return QStringLiteral("APPLICATION EXTENDED COMMAND %1 (DT%2)").arg(data).arg(enabledType);
}

QString special(quint8 a, quint8 d) {
    using namespace DaliCmd;
    const QString name = specialName(a);
    if (name.isEmpty())
        return kUnknown + QStringLiteral(" special command 0x%1, data %2").arg(hex2(a), valueText(d));
    switch (a) {
    case Dtr0:
    case Dtr1:
    case Dtr2:
        return name + QStringLiteral(" = ") + valueText(d);
    case Initialise:
        // Both fixed values are tested before the address pattern below, which needs an odd byte
        // up to 0x7F: 0x0B gives 0x0B >> 1 = short address 5.
        if (d == InitialiseAll)
            return name + QStringLiteral(" (all gear)");
        if (d == InitialiseUnaddressed)
            return name + QStringLiteral(" (gear without short address)");
        if (d & 1 && d <= 0x7F)
            return name + QStringLiteral(" (short address %1)").arg(d >> 1);
        return name + QStringLiteral(" (data %1: ignored)").arg(d);
    case SearchAddrH:
    case SearchAddrM:
    case SearchAddrL:
        return name + QStringLiteral(" = 0x") + hex2(d);
    case ProgramShortAddress:
    case VerifyShortAddress:
        // Mask deletes the address when programming, but is no address to verify, so VERIFY SHORT
        // ADDRESS with 255 ends in the ignored text.
        if (d == Mask && a == ProgramShortAddress)
            return name + QStringLiteral(" (delete)");
        if (d & 1 && d <= 0x7F)
            return name + QStringLiteral(" %1").arg(d >> 1);
        return name + QStringLiteral(" (data %1: ignored)").arg(d);
    case EnableDeviceType:
        return name + QStringLiteral(" %1").arg(d);
    case WriteMemoryLocation:
    case WriteMemoryLocationNoReply:
        return name + QStringLiteral(" ") + valueText(d);
    default:
        return name;
    }
}
} // namespace

QString forwardFrame(quint8 a, quint8 d, int enabledType) {
    if (isSpecial(a))
        return special(a, d);
    if (!isAddressed(a))
        return kUnknown + QStringLiteral(" address byte 0x%1, data %2").arg(hex2(a), valueText(d));
    const QString target = addressText(a);
    // With the selector bit clear, the second byte is a level and must not reach the command
    // tables: 0x0A with 5 is level 5, while 0x0B with 5 is RECALL MAX LEVEL.
    if ((a & 1) == 0) {
        if (d == DaliCmd::Mask)
            return QStringLiteral("DIRECT ARC POWER MASK (no change) to ") + target;
        return QStringLiteral("DIRECT ARC POWER %1 to %2").arg(d).arg(target);
    }
    QString name;
    // From 224 upwards the meaning comes from the enabled device type, so these codes bypass
    // standardName, although 255 has an entry there.
    if (d >= DaliCmd::Dt8SetTemporaryXCoordinate)
        name = applicationExtended(d, enabledType);
    else
        name = DaliCmd::standardName(d);
    if (name.isEmpty())
        return kUnknown + QStringLiteral(" command %1 to %2").arg(d).arg(target);
    return name + QStringLiteral(" to ") + target;
}

// Must follow the same split as forwardFrame, since DaliDecoder::forward stores the text of a
// frame as the open query when this returns true.
bool isQueryFrame(quint8 a, quint8 d, int enabledType) {
    using namespace DaliCmd;
    if (isSpecial(a))
        return a == Compare || a == VerifyShortAddress || a == QueryShortAddress;
    if (!isAddressed(a) || (a & 1) == 0)
        return false;
    // Without an enabled type the frame is ignored and no answer is due. Code 255 is a query for
    // every type, while 247 to 254 count as queries for type 8 alone.
    if (d >= Dt8SetTemporaryXCoordinate)
        return enabledType >= 0 && (d == QueryExtendedVersionNumber || (enabledType == 8 && d >= Dt8QueryGearFeaturesStatus));
    return isQuery(d);
}

QString deviceFrame(quint8 a, quint8 b, quint8 c) {
    const QString name = DaliCmd::deviceCommandName(c);
    if (a == DaliCmd::DeviceBroadcast && b == DaliCmd::DeviceInstance && !name.isEmpty())
        return name + QStringLiteral(" to all devices (24-bit)");
    return kUnknown + QStringLiteral(" 24-bit frame ") + hexBytes({a, b, c});
}

} // namespace DaliDecode

QString DaliDecoder::decode(bool sent, const QString &peer, const ByteList &b) {
    // The branches below read b[0] and b[1] without a further check.
    if (b.size() < 2)
        return unknown(QStringLiteral("datagram"), b);
    switch (b[0]) {
    case Gateway:
        return gatewayCommand(sent, b);
    case Firmware:
        return firmwareCommand(b);
    case EepromRead:
        if (sent && b.size() == 17 && b[1] == EepromSection)
            return QStringLiteral("EEPROM read request: ") + sectionText(le16(b, 14), le32(b, 10));
        // The data follows a 16-byte header, so a 272-byte datagram carries 256 bytes. The length
        // is taken from the datagram size, unlike the request, which states it at offset 14.
        if (!sent && b.size() >= 16 && b[1] == EepromSection)
            return QStringLiteral("EEPROM data: ") + sectionText(b.size() - 16, le32(b, 10));
        return unknown(QStringLiteral("EEPROM frame"), b);
    case Bus:
        if (b[1] == EepromWrite && b.size() >= 25)
            return QStringLiteral("EEPROM write: ") + sectionText(le16(b, 22), le32(b, 10));
        if (b[1] == EepromWriteAnswer && b.size() >= 12)
            return QStringLiteral("EEPROM write acknowledged: ") + sectionText(le16(b, 10), le32(b, 6));
        if (b[1] == BusPrefix && b.size() >= 4 && b[2] == DaliFamily)
            return daliFamily(sent, peer, b);
        if (b[1] == BusPrefix && b.size() >= 4 && b[2] == OwnFamily)
            return zelFamily(peer, b);
        return unknown(QStringLiteral("bus frame"), b);
    default:
        return unknown(QStringLiteral("datagram"), b);
    }
}

// Requests and answers can share a command code, so the length tells them apart: a handshake of 8
// bytes is the request, one of 16 the answer. A length that fits no case breaks out of the switch
// to the unknown text.
QString DaliDecoder::gatewayCommand(bool sent, const ByteList &b) {
    const int n = b.size();
    switch (b[1]) {
    case HandshakeDefault:
    case HandshakeOther:
        if (n == 8)
            return QStringLiteral("Handshake request (type %1)").arg(b[1]);
        if (n == 16)
            return QStringLiteral("Handshake answer");
        break;
    case Information:
        if (n == 7)
            return QStringLiteral("Gateway information request");
        // The last field read is the gateway at bytes 36 to 39, hence the minimum of 40. All
        // values go into one arg() call, which substitutes them in a single pass, so a percent
        // sign in the device name is not taken for a placeholder.
        if (n >= 40)
            return QStringLiteral("Gateway information: type 0x%1, MAC %2, name \"%3\", subnet mask %4, gateway %5")
                .arg(hex2(b[3]), hexBytes(b.mid(4, 6)), asciiText(b, 10, 16), ipText(b, 32), ipText(b, 36));
        break;
    case Restart:
        if (n == 7 && b[5] == RestartOnly)
            return QStringLiteral("Restart");
        if (n == 7 && b[5] == FactoryInit)
            return QStringLiteral("Factory initialisation");
        break;
    case FirmwareVersion:
        if (n == 7 && sent)
            return QStringLiteral("Firmware version request");
        if (n >= 13)
            return QStringLiteral("Firmware version \"%1\"").arg(asciiText(b, 3, 10));
        if (n == 7)
            return QStringLiteral("Firmware version request");
        break;
    case SetIp:
        if (n == 11)
            return QStringLiteral("Set IP address %1 to %2").arg(ipText(b, 2), ipText(b, 6));
        break;
    case SetMaskAndGateway:
        if (n == 12)
            return QStringLiteral("Set subnet mask %1, default gateway %2").arg(ipText(b, 3), ipText(b, 7));
        break;
    case SetName:
        // The name runs from byte 3 up to, but not including, the last byte: with n = 20 that is
        // 16 bytes, 3 to 18.
        if (n >= 20)
            return QStringLiteral("Set name \"%1\"").arg(asciiText(b, 3, n - 4));
        break;
    default:
        break;
    }
    return unknown(QStringLiteral("gateway command %1").arg(b[1]), b);
}

QString DaliDecoder::firmwareCommand(const ByteList &b) {
    const int n = b.size();
    // Reads up to byte 21, so callers check for at least 22 bytes first.
    const auto part = [&b] { return QStringLiteral("%1 bytes at offset %2").arg(le32(b, 14)).arg(le32(b, 18)); };
    switch (b[1]) {
    case FwInit: return QStringLiteral("Firmware update: initialise");
    case FwInit + 1: return QStringLiteral("Firmware update: initialise acknowledged");
    case FwErase: return QStringLiteral("Firmware update: erase");
    case FwErase + 1: return QStringLiteral("Firmware update: erase acknowledged");
    case FwExit: return QStringLiteral("Firmware update: close");
    case FwExit + 1: return QStringLiteral("Firmware update: close acknowledged");
    case FwUpload:
        if (n >= 22)
            return QStringLiteral("Firmware update: upload ") + part();
        break;
    case FwUploadAnswer:
        if (n >= 3)
            return b[2] == 1 ? QStringLiteral("Firmware update: part acknowledged")
                             : QStringLiteral("Firmware update: part refused");
        break;
    case FwReadBack:
        if (n >= 22)
            return QStringLiteral("Firmware update: read back ") + part();
        break;
    case FwReadBackAnswer:
        if (n >= 22)
            return QStringLiteral("Firmware update: read-back data, %1 bytes at offset %2").arg(n - 22).arg(le32(b, 18));
        break;
    default:
        break;
    }
    return unknown(QStringLiteral("firmware command %1").arg(b[1]), b);
}

QString DaliDecoder::daliFamily(bool sent, const QString &peer, const ByteList &b) {
    const int n = b.size();
    // Both directions read b[5] or the frame that starts there, while decode has checked for just
    // 4 bytes.
    if (n < 6)
        return unknown(QStringLiteral("DALI frame"), b);
    const int port = b[4];
    const QString where = QStringLiteral("DALI port %1: ").arg(port);
    Line &l = line(peer, port);
    if (sent) {
        // The frame is all that follows the five header bytes, and its size must match the
        // announced kind. forward relies on this: it takes any frame that is not 1 or 3 bytes long
        // as a 16-bit one.
        const ByteList frame = b.mid(5);
        const bool kindFits = (b[3] == Dali16Bit && frame.size() == 2) || (b[3] == Dali24Bit && frame.size() == 3) ||
                              (b[3] == Dali8Bit && frame.size() == 1);
        if (!kindFits)
            return where + unknown(QStringLiteral("forward frame kind %1").arg(b[3]), b);
        return where + forward(peer, port, frame);
    }
    if (b[3] == Dali16Bit && (n == 6 || n == 7)) {
        // The query text is kept, so a second answer is still matched to it; the flag merely stops
        // the next forward frame from reporting a missing answer.
        l.answered = true;
        const QString to = l.pendingQuery.isEmpty() ? QString() : QStringLiteral(" to ") + l.pendingQuery;
        return where + QStringLiteral("answer") + to + QStringLiteral(": ") + DaliDecode::valueText(b[5]);
    }
    // A status also settles the query. Its outcome is reported here, so the next forward frame
    // must not report it again.
    if (b[3] == DaliStatus) {
        l.answered = true;
        if (b[5] == StatusCollision)
            return where + QStringLiteral("collision (several answers at once)");
        return where + QStringLiteral("no answer (status %1)").arg(b[5]);
    }
    return where + unknown(QStringLiteral("answer kind %1").arg(b[3]), b);
}

// Reads one forward frame in the light of the line's state, then updates that state for the next.
// The remark about a missing answer is worked out first, because the steps below overwrite the
// query it refers to.
QString DaliDecoder::forward(const QString &peer, int port, const ByteList &frame) {
    Line &l = line(peer, port);
    // The bus has moved on: a query still waiting got no backward frame.
    const QString unanswered = !l.pendingQuery.isEmpty() && !l.answered
                                   ? QStringLiteral("; no answer to the query before")
                                   : QString();
    l.answered = false;
    QString text;
    if (frame.size() == 1) {
        text = QStringLiteral("8-bit frame 0x") + hex2(frame[0]);
        l.enabledType = -1;
        l.pendingQuery.clear();
    } else if (frame.size() == 3) {
        text = DaliDecode::deviceFrame(frame[0], frame[1], frame[2]);
        l.enabledType = -1;
        l.pendingQuery.clear();
    } else {
        const quint8 a = frame[0], d = frame[1];
        // The second frame of a send-twice pair is read like the first, with its enabled type.
        const bool repeat = frame == l.lastFrame && a != DaliCmd::EnableDeviceType;
        // After ENABLE DEVICE TYPE 8, the first frame uses enabledType 8 and resets it to -1. An
        // identical second frame then takes 8 from lastUsedType; without that it would read as a
        // command lacking its ENABLE DEVICE TYPE.
        const int enabled = repeat ? l.lastUsedType : l.enabledType;
        text = DaliDecode::forwardFrame(a, d, enabled);
        // The name goes in before the text is saved as the open query, so the answer line shows it
        // too. l refers into m_lines, so the callback must not clear or grow that hash.
        if (m_nameOf && a <= 0x7F) {
            const QString name = m_nameOf(peer, port, a >> 1);
            const QString addressed = DaliDecode::addressText(a);
            // The search is case-sensitive, so the capitals in QUERY MISSING SHORT ADDRESS do not
            // match and the name lands after the actual address.
            const qsizetype at = text.indexOf(addressed);
            if (!name.isEmpty() && at >= 0)
                text.insert(at + addressed.size(), QLatin1Char(' ') + name);
        }
        l.pendingQuery = DaliDecode::isQueryFrame(a, d, enabled) ? text : QString();
        // The type holds for one frame: any other 16-bit frame sets it back to -1.
        l.enabledType = a == DaliCmd::EnableDeviceType ? d : -1;
        l.lastUsedType = enabled;
        l.lastFrame = frame;
        // The remark is added to the returned text but not to pendingQuery, since it concerns the
        // query before this frame.
        return text + unanswered;
    }
    l.lastFrame = frame;
    return text + unanswered;
}

QString DaliDecoder::zelFamily(const QString &peer, const ByteList &b) {
    const int n = b.size();
    if (b[3] == FastStep && n >= 7) {
        const int port = b[4];
        const QString where = QStringLiteral("DALI port %1: ").arg(port);
        if (b[5] == FastStepAsk && n >= 9) {
            // The step replaces whatever query was open, so a later bus answer is not credited to
            // it and no missing answer is reported.
            line(peer, port).pendingQuery.clear();
            // Three bytes, highest first, form the search address: 0x01, 0x02, 0x03 give 0x010203.
            // Padding to six digits keeps the leading zeros.
            return where + QStringLiteral("fast search step: SEARCHADDR 0x%1 and COMPARE")
                               .arg(hex2((b[6] << 16) | (b[7] << 8) | b[8]).rightJustified(6, QLatin1Char('0')));
        }
        if (b[5] == FastStepAnswer)
            return where + QStringLiteral("fast search answer: ") +
                   (b[6] == 255 ? QStringLiteral("YES") : b[6] == 0 ? QStringLiteral("NO") : DaliDecode::valueText(b[6]));
    }
    if (b[3] == ZelCommand && n >= 12 && b[4] == 0 && b[5] == ZelCommand) {
        const int zone = b[6];
        if (b[7] == ZelSceneRecall)
            return QStringLiteral("Zel zone %1: recall scene %2").arg(zone).arg(b[8]);
        // The channel is sent low byte first, so 0x2C, 0x01 is channel 300. The level at byte 10
        // is covered by the 12-byte minimum above.
        if (b[7] == ZelChannelLevel)
            return QStringLiteral("Zel zone %1: channel %2 level %3").arg(zone).arg(b[8] | (b[9] << 8)).arg(DaliDecode::valueText(b[10]));
        return QStringLiteral("Zel zone %1: command %2").arg(zone).arg(b[7]);
    }
    return unknown(QStringLiteral("Zel frame"), b);
}
