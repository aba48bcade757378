#include "kest/kest_udp_ext.h"

KestUdpExt::KestUdpExt(QObject *parent) : KestUdpBase(parent) {}
