#pragma once
// What the tool knows about the gateways it works with, in one place. (The broadcast address is
// the link's: KestUdpBase::kBroadcastIp.)
#include <QList>
#include <QtGlobal>

namespace DaliGw {

// The one gateway type the tool connects to, backs up and commissions.
inline constexpr int kSupportedType = 12;
// The types the gateway search lists: the supported one and its master variant.
inline const QList<int> kListedTypes{12, 13};
// Firmware from this version on offers the one-datagram search step.
inline constexpr qint64 kFastSearchFirmware = 2023042801;

} // namespace DaliGw
