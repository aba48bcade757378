#pragma once
// Gateway maintenance and firmware commands on top of the UDP link.
#include "kest/kest_udp_base.h"

class KestUdpExt : public KestUdpBase {
    Q_OBJECT
public:
    explicit KestUdpExt(QObject *parent = nullptr);
};
