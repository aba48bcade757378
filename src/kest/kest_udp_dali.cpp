#include "kest/kest_udp_dali.h"

#include "kest/kest_uuid.h"
#include "zel_build_settings.h"

#include <memory>

KestUdpDali::KestUdpDali(QObject *parent) : KestUdpExt(parent) {}

QCoro::Task<QList<DaliGwInfo>> KestUdpDali::readDaliGwInfo(QString ip, std::optional<QList<int>> allowedGwTypeList) {
    auto found = std::make_shared<QList<DaliGwInfo>>();
    // Only a broadcast may be answered by anyone; a unicast read trusts the addressed gateway only.
    const std::optional<QString> fromIp = expectedSender(ip);
    addRecvEvent(QStringLiteral("readGwInfo"), [found, allowedGwTypeList, fromIp](const QString &sender,
                                                                                  const ByteList &data) {
        if (fromIp && !sameAddress(sender, *fromIp))
            return;
        if (data.size() < 40 || data[0] != 192 || data[1] != 36)
            return;
        if (allowedGwTypeList && !allowedGwTypeList->contains(data[3]))
            return;
        DaliGwInfo info;
        info.uuid = KestUuid::v1();
        info.ip = sender;
        info.type = data[3];
        info.mac = Kest::byteListToHexString(data.mid(4, 6));
        info.name = Kest::byteListToString(data.mid(10, 16));
        info.submask = Kest::ipListToIpString(data.mid(32, 4));
        info.gateway = Kest::ipListToIpString(data.mid(36, 4));
        info.handshakeType = 16;
        Kest::logWarning(QStringLiteral("gwName=") + info.name);
        Kest::logWarning(QStringLiteral("mac=") + info.mac);
        Kest::logWarning(QStringLiteral("gwType=0x") + QString::number(info.type, 16).rightJustified(2, QLatin1Char('0')));
        found->append(info);
    });
    const ByteList request = ByteList{192, 36} +
                             ByteList(zel::build::infoRequestPattern.begin(), zel::build::infoRequestPattern.end()) +
                             ByteList{5};
    try {
        const SendOptions options{ip, 1, 50};
        auto sending = send(request, options);
        co_await sending;
        co_await Kest::sleep(1000);
    } catch (...) {
        removeRecvEvent(QStringLiteral("readGwInfo"));
        throw;
    }
    removeRecvEvent(QStringLiteral("readGwInfo"));
    co_return *found;
}
