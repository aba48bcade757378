#include "core/dali_gw_connection.h"

#include "core/dali_gw_constants.h"
#include "kest/kest_udp_dali.h"

QCoro::Task<DaliGwInfo> DaliGwConnection::connect(KestUdpDali &udp, QString ip, int handshakeType) {
    using Reason = DaliGwConnectError::Reason;
    udp.defaultTargetIp = ip;
    const bool answered = co_await udp.handshake(handshakeType);
    if (!answered)
        throw DaliGwConnectError(Reason::noAnswer, ip, -1, QStringLiteral("%1: the gateway does not answer").arg(ip));
    const QList<DaliGwInfo> infos = co_await udp.readDaliGwInfo(ip);
    if (infos.isEmpty())
        throw DaliGwConnectError(Reason::noInformation, ip, -1,
                                 QStringLiteral("%1: the gateway does not answer the information request").arg(ip));
    const DaliGwInfo info = infos.first();
    if (info.type != DaliGw::kSupportedType)
        throw DaliGwConnectError(Reason::unsupportedType, ip, info.type,
                                 QStringLiteral("%1: gateway type %2 (%3) is not supported; only type %4 is")
                                     .arg(ip)
                                     .arg(info.type)
                                     .arg(udp.getGwTypeNameByCode(info.type).value_or(QStringLiteral("unknown")))
                                     .arg(DaliGw::kSupportedType));
    co_return info;
}
