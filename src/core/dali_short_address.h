#pragma once
// Giving one gear of a port's device list another short address, as the device list does it. The
// gear is picked by the random address the list holds for it (no RANDOMISE since the search):
// INITIALISE (all gear), the search address set to that random address, PROGRAM SHORT ADDRESS
// twice, TERMINATE; then the list, with the new address and sorted by short address, is written
// to the gateway. The new address is not read back.
#include "kest/control_gear.h"

#include <QCoroTask>
#include <QList>
#include <functional>

class KestUdpDali;

class DaliShortAddress {
public:
    DaliShortAddress() = delete;

    // Moves list[position] to newAddr on the given port and returns the list as written. A failure
    // on the bus still ends with TERMINATE, so no gear stays in the initialisation state, and is
    // raised again; the list is then neither changed nor written. onListReady gets the updated
    // list before it is written; a failed write comes as DaliDeviceListNotStored.
    static QCoro::Task<QList<ControlGear>> move(KestUdpDali &udp, int port, QList<ControlGear> list, int position,
                                                int newAddr,
                                                std::function<void(const QList<ControlGear> &list)> onListReady = {});
};
