#pragma once
// Control gear for the emulated gateway, as the link and the screen rigs build them. Both builders
// take the address that names the gear first, then its device types; only gearByRandom sets both
// addresses.
#include "sim/dali_side.h"

#include <QList>

namespace testsupport {

using Gear = gwsim::DaliSide::GearSpec;

// A gear at a short address (-1: none); its random address is drawn from the emulator's seed.
inline Gear gearByShort(int shortAddress, QList<int> types = {}) {
    Gear g;
    g.shortAddress = shortAddress;
    g.deviceTypes = std::move(types);
    return g;
}

// A gear with this random address (-1: drawn from the seed), and a short address (-1: none).
inline Gear gearByRandom(qint64 randomAddress, QList<int> types = {}, int shortAddress = -1) {
    Gear g = gearByShort(shortAddress, std::move(types));
    g.randomAddress = randomAddress;
    return g;
}

} // namespace testsupport
