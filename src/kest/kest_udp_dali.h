#pragma once
// The link the application talks to: DALI bus access through the gateway, and gateway discovery.
#include "kest/dali_gw_info.h"
#include "kest/kest_udp_ext.h"

#include <optional>

class KestUdpDali : public KestUdpExt {
    Q_OBJECT
public:
    explicit KestUdpDali(QObject *parent = nullptr);

    // Asks ip (a gateway, or "255.255.255.255" for every gateway on the LAN) who it is and
    // collects the answers of one second, in order of arrival.
    QCoro::Task<QList<DaliGwInfo>> readDaliGwInfo(QString ip,
                                                  std::optional<QList<int>> allowedGwTypeList = std::nullopt);
};
