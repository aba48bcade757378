/*
 * Opens the link to one gateway and settles whether exactly one host of the supported type stands
 * behind the address. connect() watches the received datagrams for other senders while it awaits
 * the handshake and then the information. The outcome is judged once the watcher is gone: several
 * hosts first, then no answer, no information and the wrong type.
 */
#include "core/dali_gw_connection.h"

#include "core/dali_gw_constants.h"
#include "kest/kest_udp_dali.h"

#include <memory>

namespace {
const QString kWatchKey = QStringLiteral("connectAnswerers");

QString noAnswerText(const QString &ip, const QString &request, const QStringList &elsewhere) {
    QString text = QStringLiteral("the gateway at %1 does not answer (request: %2)").arg(ip, request);
    if (!elsewhere.isEmpty())
        text += QStringLiteral("; %1 answered in its place, which is not trusted").arg(elsewhere.first());
    return text;
}
} // namespace

QCoro::Task<DaliGwInfo> DaliGwConnection::connect(KestUdpDali &udp, QString ip, int handshakeType) {
    using Reason = DaliGwConnectError::Reason;
    udp.defaultTargetIp = ip;
    // The link takes answers from ip only; this notes everyone else who answers as well.
    auto elsewhere = std::make_shared<QStringList>();
    udp.addRecvEvent(kWatchKey, [elsewhere, ip](const QString &sender, const ByteList &data) {
        // Other traffic is ignored, and a host that answers twice is noted once, so the host count
        // below stays right.
        const bool answer = KestUdpBase::isHandshakeAnswer(data) || KestUdpDali::isInformationAnswer(data);
        if (answer && !KestUdpBase::sameAddress(sender, ip) && !elsewhere->contains(sender))
            elsewhere->append(sender);
    });
    bool answered = false;
    QList<DaliGwInfo> infos;
    try {
        answered = co_await udp.handshake(handshakeType);
        // A second host answering the first request already settles it: nothing more is asked.
        if (answered && elsewhere->isEmpty())
            infos = co_await udp.readDaliGwInfo(ip);
    } catch (...) {
        // The watcher has to go on this path too, or it would stay registered on the link after a
        // failed attempt.
        udp.removeRecvEvent(kWatchKey);
        throw;
    }
    udp.removeRecvEvent(kWatchKey);
    // ip counts as one host if it answered the handshake. One stranger alone gives 1 and ends as
    // noAnswer with its address in the text; ip plus one stranger gives 2 and ends as
    // severalHosts.
    const int hosts = int(elsewhere->size()) + (answered ? 1 : 0);
    // Tested before infos, which is also empty when a second host kept the information from being
    // asked for.
    if (hosts > 1) {
        QStringList all = *elsewhere;
        if (answered)
            all.prepend(ip);
        throw DaliGwConnectError(Reason::severalHosts, ip, -1,
                                 QStringLiteral("more than one host answers %1 (%2): it is not the address of one "
                                                "gateway")
                                     .arg(ip, all.join(QStringLiteral(", "))));
    }
    if (!answered)
        throw DaliGwConnectError(Reason::noAnswer, ip, -1, noAnswerText(ip, QStringLiteral("handshake"), *elsewhere));
    if (infos.isEmpty())
        throw DaliGwConnectError(Reason::noInformation, ip, -1,
                                 noAnswerText(ip, QStringLiteral("information"), *elsewhere));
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
