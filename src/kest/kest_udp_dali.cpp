/*
 * Turns DALI commands, queries and gateway discovery into datagrams and files the answers that
 * come back. A frame gets its kind and port bytes from daliDatagramBody and leaves through
 * sendExt, or straight through sendRaw where no pause may follow. Answers take another path: the
 * listener set up in the constructor files them in responseMap, where the waiting query finds them
 * by key. That key names the port but not the question, so queries on one port must run one after
 * another. DTR0 and DTR1 in the gear are shared state too, and sequences that use them must not
 * interleave on a port.
 */
#include "kest/kest_udp_dali.h"

#include "kest/dali_commands.h"
#include "kest/dali_percent_levels.h"
#include "kest/kest_net_interfaces.h"
#include "kest/kest_uuid.h"
#include "zel_build_settings.h"

#include <algorithm>
#include <memory>

namespace {
// Builds a frame without a brace list: g++ 12 rejects one inside a co_await expression.
template <typename... T>
ByteList bytes(T... v) {
    // The cast keeps the low 8 bits, so 256 becomes 0 and -1 becomes 255. Callers must bring
    // ports, levels and opcodes into range themselves.
    return ByteList{static_cast<quint8>(v)...};
}

using namespace DaliCmd;
} // namespace


KestUdpDali::KestUdpDali(QObject *parent) : KestUdpExt(parent) {
    // One listener serves all ports, as the port is read from the datagram itself. Removing this
    // key would leave the queries waiting for answers that nobody files.
    addRecvEvent(daliResEventKey, [this](const QString &ip, const ByteList &data) { _onDaliAnswer(ip, data); });
}

// Collects answers through a temporary listener while the coroutine sleeps. Calls must not
// overlap: they share one listener name, and the first to end removes it.
QCoro::Task<QList<DaliGwInfo>> KestUdpDali::readDaliGwInfo(QString ip, std::optional<QList<int>> allowedGwTypeList) {
    // The listener and the coroutine both append to or read this list, so each holds a shared
    // reference to it.
    auto found = std::make_shared<QList<DaliGwInfo>>();
    // Only a broadcast may be answered by anyone; a unicast read trusts the addressed gateway only.
    const std::optional<QString> fromIp = expectedSender(ip);
    // A broadcast also goes to every card's own subnet; a gateway that hears it more than once is
    // listed once, at its first answer.
    const bool everyCard = ip == kBroadcastIp;
    addRecvEvent(QStringLiteral("readGwInfo"), [found, allowedGwTypeList, fromIp, everyCard](const QString &sender,
                                                                                             const ByteList &data) {
        if (fromIp && !sameAddress(sender, *fromIp))
            return;
        if (everyCard && std::any_of(found->cbegin(), found->cend(),
                                     [&](const DaliGwInfo &known) { return sameAddress(known.ip, sender); }))
            return;
        // This check must come before any field is read: it guarantees 40 bytes, and the last
        // field takes bytes 36 to 39.
        if (!isInformationAnswer(data))
            return;
        // A gateway of a type outside the list counts as silent, so a unicast read then still uses
        // up its rounds.
        if (allowedGwTypeList && !allowedGwTypeList->contains(data[3]))
            return;
        DaliGwInfo info;
        // The uuid is made here and not read from the datagram, so it marks this record and not
        // the device.
        info.uuid = KestUuid::v1();
        info.ip = sender;
        info.type = data[3];
        info.mac = Kest::byteListToHexString(data.mid(4, 6));
        info.name = Kest::byteListToString(data.mid(10, 16));
        info.submask = Kest::ipListToIpString(data.mid(32, 4));
        info.gateway = Kest::ipListToIpString(data.mid(36, 4));
        info.handshakeType = GwFrame::HandshakeDefault;
        Kest::logWarning(QStringLiteral("gwName=") + info.name);
        Kest::logWarning(QStringLiteral("mac=") + info.mac);
        Kest::logWarning(QStringLiteral("gwType=0x") + QString::number(info.type, 16).rightJustified(2, QLatin1Char('0')));
        found->append(info);
    });
    const ByteList request = ByteList{GwFrame::Gateway, GwFrame::Information} +
                             ByteList(zel::build::infoRequestPattern.begin(), zel::build::infoRequestPattern.end()) +
                             ByteList{GwFrame::End};
    // A broadcast collects whoever answers within its second. A unicast read asks its one gateway
    // again after a silent second, like the other requests: a lost request must not read as
    // "no gateway" before a backup, a restore or a report.
    const int rounds = fromIp ? 1 + KestWaitOptions{}.retryCount : 1;
    try {
        // With the default of 2 retries a unicast read has at most 3 rounds and stops after the
        // first that found something. An answer does not cut the sleep short, so each round takes
        // at least a second.
        for (int round = 0; round < rounds && found->isEmpty(); ++round) {
            if (round > 0)
                Kest::log(QStringLiteral("No answer to the information request from ") + ip + QStringLiteral(". Retry"));
            if (everyCard)
                KestNetInterfaces::sendToEveryCard(*this, request);
            const SendOptions options{.ip = ip};
            co_await send(request, options);
            co_await Kest::sleep(1000);
        }
    } catch (...) {
        // The listener must go on failure as well, or it would keep collecting into a list that
        // nobody reads.
        removeRecvEvent(QStringLiteral("readGwInfo"));
        throw;
    }
    removeRecvEvent(QStringLiteral("readGwInfo"));
    co_return *found;
}

bool KestUdpDali::isInformationAnswer(const ByteList &data) {
    return data.size() >= 40 && data[0] == GwFrame::Gateway && data[1] == GwFrame::Information;
}

// ---- Answers ----------------------------------------------------------------------------------

void KestUdpDali::_onDaliAnswer(const QString &ip, const ByteList &data) {
    // Bus answers are trusted from the connected gateway only: any other host on the LAN could
    // otherwise answer a query or a search step for it.
    if (!defaultTargetIp || !sameAddress(ip, *defaultTargetIp))
        return;
    // Six bytes are the least that the branches below read: family at 2, kind at 3, port at 4 and
    // value at 5.
    if (data.size() < 6 || data[0] != GwFrame::Bus || data[1] != GwFrame::BusPrefix)
        return;
    const bool dali = data[2] == GwFrame::DaliFamily;
    // Inserting replaces an earlier value under the same key, so the latest answer on a port wins.
    if (dali && data[3] == GwFrame::Dali16Bit && (data.size() == 6 || data.size() == 7))
        responseMap.insert(genDaliResKy(data[4]), QList<int>{data[5]});
    // A collision means that several gear answered at once. It is filed under the same key as a
    // normal answer, so it ends the wait too, and -1 cannot be mistaken for an answer byte of 0 to
    // 255.
    if (dali && data[3] == GwFrame::DaliStatus && data[5] == GwFrame::StatusCollision)
        responseMap.insert(genDaliResKy(data[4]), QList<int>{-1});
    if (data[2] == GwFrame::OwnFamily && data[3] == GwFrame::FastStep && data[5] == GwFrame::FastStepAnswer) {
        QList<int> whole;
        whole.reserve(data.size());
        for (quint8 b : data)
            whole << b;
        // The whole datagram is kept, header included, so a reader of this key must count its
        // offsets from the datagram's start. The key holds no port.
        responseMap.insert(fastSearchAddrHMLKey, whole);
    }
}

QString KestUdpDali::genDaliResKy(int port) {
    // Both the listener and _query must build the key here; port 2 gives "daliRes;daliPort=2". A
    // key spelled differently on one side would let the query run into its timeout.
    return QStringLiteral("daliRes;daliPort=") + QString::number(port);
}

// ---- Send primitives --------------------------------------------------------------------------

ByteList KestUdpDali::daliDatagramBody(const ByteList &frame, int port) {
    // The length alone chooses the kind: 2 bytes are a 16-bit frame, 1 byte an 8-bit frame, and
    // any other length is marked as 24-bit. Callers must therefore pass 1 to 3 bytes.
    const quint8 kind = frame.size() == 2 ? GwFrame::Dali16Bit : frame.size() == 1 ? GwFrame::Dali8Bit : GwFrame::Dali24Bit;
    return bytes(kind, port) + frame;
}

QCoro::Task<> KestUdpDali::sendDali(ByteList frame, int port, SendOptions options) {
    co_await sendExt(daliDatagramBody(frame, port), std::move(options));
}

void KestUdpDali::terminateNow(int port, int copies) {
    Kest::log(QStringLiteral("Terminate at once"));
    // Nothing is awaited between the copies, so the method needs no running event loop to finish
    // its work.
    for (int i = 0; i < copies; ++i)
        sendRaw(extHeader + daliDatagramBody(bytes(Terminate, 0), port));
}

QCoro::Task<> KestUdpDali::sendDaliTwice(ByteList frame, int port, int awaitTimeout) {
    // DALI gear carry out a configuration command only when it arrives twice within 100 ms, so a
    // much longer awaitTimeout would make the pair count as two single frames, which gear ignore.
    const SendOptions twice{.transmitTimes = 2, .awaitTimeout = awaitTimeout};
    co_await sendDali(std::move(frame), port, twice);
}

QCoro::Task<> KestUdpDali::_sendDaliNow(ByteList frame, int port) {
    // The one datagram leaves at once; a failure of the link reaches the waiting caller.
    sendRaw(extHeader + daliDatagramBody(frame, port));
    // This statement makes the method a coroutine, which it must be to return the task a
    // SendRequest needs, though it awaits nothing.
    co_return;
}

void KestUdpDali::_startDali(ByteList frame, int port, QString what) {
    // The caller gets neither a result nor an exception, only a log entry on failure, so nothing
    // that relies on the frame having left may follow.
    fireAndForget(sendDali(std::move(frame), port), std::move(what));
}

// ---- Configuration commands -------------------------------------------------------------------

QCoro::Task<> KestUdpDali::storeDtr(int port, int value) {
    // DTR0 carries no gear address: all gear on the port take the value. The command that uses it
    // must follow before anything else writes DTR0.
    co_await sendDaliTwice(bytes(Dtr0, value), port);
}

QCoro::Task<> KestUdpDali::storeDtr1(int port, int value) {
    co_await sendDaliTwice(bytes(Dtr1, value), port);
}

QCoro::Task<> KestUdpDali::_storeDtrAsParam(int port, int value, int opcode, int sa) {
    // The value travels first and the opcode then tells one gear to copy it from DTR0. For
    // storeDtrAsMaxLevel(0, 200, 5), 200 goes to DTR0 on port 0 twice, and after the pause
    // SetMaxLevel goes to address 5 twice. Swapped, the gear would store whatever DTR0 held
    // before.
    co_await storeDtr(port, value);
    co_await Kest::sleep(100);
    co_await sendDaliTwice(bytes(shortAddressCommand(sa), opcode), port);
}

QCoro::Task<> KestUdpDali::storeDtrAsMaxLevel(int port, int value, int sa) {
    co_await _storeDtrAsParam(port, value, SetMaxLevel, sa);
}
QCoro::Task<> KestUdpDali::storeDtrAsMinLevel(int port, int value, int sa) {
    co_await _storeDtrAsParam(port, value, SetMinLevel, sa);
}
QCoro::Task<> KestUdpDali::storeDtrAsFailureLevel(int port, int value, int sa) {
    co_await _storeDtrAsParam(port, value, SetSystemFailureLevel, sa);
}
QCoro::Task<> KestUdpDali::storeDtrAsPowerOnLevel(int port, int value, int sa) {
    co_await _storeDtrAsParam(port, value, SetPowerOnLevel, sa);
}
QCoro::Task<> KestUdpDali::storeDtrAsFadeTime(int port, int value, int sa) {
    co_await _storeDtrAsParam(port, value, SetFadeTime, sa);
}
QCoro::Task<> KestUdpDali::storeDtrAsFadeRate(int port, int value, int sa) {
    co_await _storeDtrAsParam(port, value, SetFadeRate, sa);
}

QCoro::Task<> KestUdpDali::storeDtrAsScene(int port, int value, int scene, int sa) {
    Kest::log(QStringLiteral("Store DTR as Scene - ") + QString::number(scene));
    co_await storeDtr(port, value);
    // The scene is added to the opcode, so it must be 0 to 15; 16 would already be the opcode of
    // another command.
    co_await sendDaliTwice(bytes(shortAddressCommand(sa), SetScene0 + scene), port);
}

QCoro::Task<> KestUdpDali::removeScene(int port, int scene, int sa) {
    co_await sendDaliTwice(bytes(shortAddressCommand(sa), RemoveFromScene0 + scene), port);
}

QCoro::Task<> KestUdpDali::addToGroup(int port, int group, int sa) {
    // The group must be 0 to 15: DALI places the removal opcodes right after these, so group 16
    // would remove the gear from group 0.
    co_await sendDaliTwice(bytes(shortAddressCommand(sa), AddToGroup0 + group), port);
}

QCoro::Task<> KestUdpDali::removeFromGroup(int port, int group, int sa) {
    co_await sendDaliTwice(bytes(shortAddressCommand(sa), RemoveFromGroup0 + group), port);
}

// Unlike the other stores, this takes a finished address byte, so it can also reach gear without a
// short address. The value goes out unchanged and must be in DALI form: address 5 is 5 * 2 + 1 =
// 11, and 255 deletes the address.
QCoro::Task<> KestUdpDali::storeDtrAsShortAddr(int addrByte, int port, int value) {
    Kest::log(QStringLiteral("Store Dtr as ShortAddr"));
    co_await storeDtr(port, value);
    co_await Kest::sleep(100);
    // DTR0 is written again because a lost value would make the gear take its old DTR0 content as
    // its address.
    co_await storeDtr(port, value);
    co_await Kest::sleep(100);
    const ByteList frame = bytes(addrByte, SetShortAddress);
    co_await sendDaliTwice(frame, port);
    co_await sendDaliTwice(frame, port);
}

// ---- Level and scene commands -----------------------------------------------------------------

void KestUdpDali::_arcPower(int addrByte, int port, int level) {
    // The lowest bit of a DALI address byte tells a level from a command: short address 5 is 10
    // for a level and 11 for a command. With a command byte here, the level would be run as an
    // opcode.
    _startDali(bytes(addrByte, level), port, QStringLiteral("arcPower"));
}

// The argument order differs between these methods: level comes before the address here, but after
// the group in the next one. All are plain ints, so the compiler does not notice a swap.
void KestUdpDali::arcPowerByShortAddr(int port, int level, int sa) { _arcPower(shortAddressArc(sa), port, level); }
void KestUdpDali::arcPowerByGroup(int port, int group, int level) { _arcPower(groupArc(group), port, level); }
void KestUdpDali::arcPowerByBroadcast(int port, int level) { _arcPower(BroadcastArc, port, level); }

void KestUdpDali::recallMaxLevel(int addrByte, int port) {
    // From here on addrByte must be in the command form, since an opcode follows; after a level
    // address the gear would take the opcode as a brightness.
    _startDali(bytes(addrByte, RecallMaxLevel), port, QStringLiteral("recallMaxLevel"));
}
void KestUdpDali::recallMinLevel(int addrByte, int port) {
    _startDali(bytes(addrByte, RecallMinLevel), port, QStringLiteral("recallMinLevel"));
}
void KestUdpDali::stepDownAndOff(int addrByte, int port) {
    _startDali(bytes(addrByte, StepDownAndOff), port, QStringLiteral("stepDownAndOff"));
}
void KestUdpDali::stepUpAndOn(int addrByte, int port) {
    _startDali(bytes(addrByte, OnAndStepUp), port, QStringLiteral("stepUpAndOn"));
}
void KestUdpDali::goToScene(int addrByte, int port, int scene) {
    _startDali(bytes(addrByte, GoToScene0 + scene), port, QStringLiteral("goToScene"));
}

// ---- Colour temperature -----------------------------------------------------------------------

QCoro::Task<> KestUdpDali::enableDT8(int port) {
    co_await sendDali(bytes(EnableDeviceType, 8), port);
}

QCoro::Task<> KestUdpDali::setTempCct(int addrByte, int port) {
    // This only loads the gear's temporary colour from DTR0 and DTR1; the light changes with the
    // later ACTIVATE.
    co_await sendDali(bytes(addrByte, Dt8SetTemporaryColourTemperature), port);
}

QCoro::Task<> KestUdpDali::activate(int addrByte, int port) {
    co_await sendDali(bytes(addrByte, Dt8Activate), port);
}

QCoro::Task<> KestUdpDali::setCctProcess(int addrByte, int mirek, int port) {
    // The low byte goes to DTR0 and the high byte to DTR1: 370 mirek is 1 * 256 + 114, so 114 and
    // 1. Both must be in place before setTempCct reads them.
    co_await storeDtr(port, mirek & 255);
    co_await storeDtr1(port, (mirek >> 8) & 255);
    co_await enableDT8(port);
    co_await setTempCct(addrByte, port);
    // Gear take a device type 8 command only straight after ENABLE DEVICE TYPE 8, so ACTIVATE
    // needs its own.
    co_await enableDT8(port);
    co_await activate(addrByte, port);
}

// ---- Queries ----------------------------------------------------------------------------------

QCoro::Task<int> KestUdpDali::_query(int port, ByteList frame, BusWaitOptions wait) {
    // The sender may be called once per try, so it keeps its own copy of the frame. It is a plain
    // lambda that returns a member coroutine's task, as SendRequest demands.
    const SendRequest sender = [this, frame, port] { return _sendDaliNow(frame, port); };
    const QList<int> answer = co_await waitForResponseKeyFromBus(genDaliResKy(port), sender, std::move(wait));
    // Only the first filed value counts; an empty list reads as -1, the same as a collision.
    co_return answer.value(0, -1);
}

QCoro::Task<bool> KestUdpDali::queryUnaddressedGearPresent(int port) {
    try {
        const int value = co_await _query(port, bytes(BroadcastUnaddressedCommand, QueryControlGearPresent));
        // Several gear may answer this broadcast together, so a collision also proves that one is
        // there.
        co_return value == 255 || value == -1;
    } catch (const std::exception &e) {
        // Silence arrives as an exception and is the normal result once all gear have addresses. A
        // failed send ends as false as well.
        Kest::log(QString::fromUtf8(e.what()));
    }
    co_return false;
}

QCoro::Task<int> KestUdpDali::_queryParam(int port, int opcode, int sa) {
    co_return co_await _query(port, bytes(shortAddressCommand(sa), opcode));
}

QCoro::Task<int> KestUdpDali::queryActualLevel(int port, int sa) {
    co_return co_await _queryParam(port, QueryActualLevel, sa);
}
QCoro::Task<int> KestUdpDali::queryMaxLevel(int port, int sa) { co_return co_await _queryParam(port, QueryMaxLevel, sa); }
QCoro::Task<int> KestUdpDali::queryMinLevel(int port, int sa) { co_return co_await _queryParam(port, QueryMinLevel, sa); }
QCoro::Task<int> KestUdpDali::queryPowerOnLevel(int port, int sa) {
    co_return co_await _queryParam(port, QueryPowerOnLevel, sa);
}
QCoro::Task<int> KestUdpDali::queryFailureLevel(int port, int sa) {
    co_return co_await _queryParam(port, QuerySystemFailureLevel, sa);
}

QCoro::Task<DaliFade> KestUdpDali::queryFadeTimeAndFadeRate(int port, int sa) {
    const int value = co_await _queryParam(port, QueryFadeTimeFadeRate, sa);
    // One answer byte holds both values. A collision passes -1 on to fromAnswer.
    co_return DaliFade::fromAnswer(value);
}

QCoro::Task<int> KestUdpDali::queryGroup0to7(int port, int sa) {
    Kest::log(QStringLiteral("Query Group 0-7"));
    // Each bit stands for one group, the lowest for group 0: an answer of 5 means groups 0 and 2.
    co_return co_await _query(port, bytes(shortAddressCommand(sa), QueryGroups0To7));
}

QCoro::Task<int> KestUdpDali::queryGroup8to15(int port, int sa) {
    Kest::log(QStringLiteral("Query Group 8-15"));
    // Here the lowest bit is group 8, so an answer of 5 means groups 8 and 10.
    co_return co_await _query(port, bytes(shortAddressCommand(sa), QueryGroups8To15));
}

QCoro::Task<int> KestUdpDali::queryStatus(int port, int sa) {
    co_return co_await _queryParam(port, QueryStatus, sa);
}

QCoro::Task<int> KestUdpDali::queryContentDtr(int port, int sa) {
    co_return co_await _query(port, bytes(shortAddressCommand(sa), QueryContentDtr0));
}

QCoro::Task<int> KestUdpDali::queryContentDtr1(int port, int sa) {
    co_return co_await _query(port, bytes(shortAddressCommand(sa), QueryContentDtr1));
}

QCoro::Task<int> KestUdpDali::queryColorValue(int port, int sa) {
    // The gear accepts this only straight after enableDT8, and DTR0 must already select the wanted
    // value.
    co_return co_await _query(port, bytes(shortAddressCommand(sa), Dt8QueryColourValue));
}

QCoro::Task<int> KestUdpDali::queryScene(int port, int scene, int sa, std::optional<int> retryCount) {
    Kest::log(QStringLiteral("Query scene - ") + QString::number(scene));
    // An unset retryCount is passed on unset, so the link applies its own default. An answer of
    // 255 means that the gear is not part of the scene.
    const BusWaitOptions wait{.retryCount = retryCount};
    co_return co_await _query(port, bytes(shortAddressCommand(sa), QuerySceneLevel0 + scene), wait);
}

QCoro::Task<bool> KestUdpDali::queryControlGear(int port, int sa, int timeout) {
    Kest::log(QStringLiteral("Query Control Gear (Query Ballast)"));
    try {
        const BusWaitOptions wait{.timeout = timeout};
        const int value = co_await _query(port, bytes(shortAddressCommand(sa), QueryControlGearPresent), wait);
        // A collision gives false here, as when two gear share the address, whereas
        // queryUnaddressedGearPresent takes it as a yes.
        co_return value == 255;
    } catch (const std::exception &e) {
        Kest::log(QString::fromUtf8(e.what()));
        co_return false;
    }
}

QCoro::Task<int> KestUdpDali::queryColorValueByDtr(int port, int sa) {
    // DTR0 = 2 asks QUERY COLOUR VALUE for the colour temperature.
    co_await storeDtr(port, 2);
    co_await enableDT8(port);
    // The answer itself is dropped, since the full value is read from the DTRs, but the wait is
    // needed: the gear fills them while handling this query. Silence throws and ends the read.
    co_await queryColorValue(port, sa);
    // Both registers must be read before anything writes them again, storeDtr for another gear on
    // this port included.
    const int dtr0 = co_await queryContentDtr(port, sa);
    const int dtr1 = co_await queryContentDtr1(port, sa);
    // DTR1 is the high byte: 1 and 114 give 1 * 256 + 114 = 370 mirek.
    co_return dtr1 * 256 + dtr0;
}

QCoro::Task<int> KestUdpDali::queryCctColorValue(int port, int sa) {
    co_return co_await queryColorValueByDtr(port, sa);
}

// ---- Other ------------------------------------------------------------------------------------

void KestUdpDali::sendZel(ByteList zelBytes) {
    // The bytes follow the two fixed ones unchanged, and a failure only reaches the log.
    fireAndForget(sendInt(bytes(GwFrame::ZelCommand, 0) + zelBytes), QStringLiteral("sendZel"));
}

QString KestUdpDali::getAddrHMLString(qint64 randomAddress) {
    // Each part is masked to one byte, so bits above the 24th are dropped without notice.
    return Kest::intToHexString((randomAddress >> 16) & 255) + QLatin1Char('-') +
           Kest::intToHexString((randomAddress >> 8) & 255) + QLatin1Char('-') + Kest::intToHexString(randomAddress & 255);
}

QList<double> KestUdpDali::dali_percent_level_w_mask_list() {
    return daliPercentLevelsWithMask();
}
