/*
 * Emulates one piece of DALI control gear: its light level and limits, scenes, groups, colour
 * temperature, and the search by random address that hands out short addresses. addressedBy()
 * tells whether an address byte concerns this gear, and command() then changes state or returns an
 * answer byte, with an empty optional standing for silence on the bus. Many commands take their
 * operand from DTR0 to DTR2, so those must be loaded before the command comes. The search methods
 * depend on initialise() having opened a time window, and the caller supplies the clock.
 */
#include "sim/dali_gear.h"

#include <algorithm>

namespace gwsim {

namespace {
constexpr quint8 yes = 255;

// A YES/NO query: YES is 255, NO is no answer at all.
std::optional<quint8> answerIf(bool condition) {
    return condition ? std::optional<quint8>(yes) : std::nullopt;
}
}

// Only m_state carries over between calls, so equal starting states give equal sequences and a run
// can be repeated.
quint64 DaliRandom::next() {
    quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

quint32 DaliRandom::nextAddress() {
    // The remainder lies between 0 and 0xFFFFFE, so 0xFFFFFF is never drawn.
    return quint32(next() % 0xFFFFFFull);
}

// Out-of-range setup values are made usable here: the physical minimum is forced into 1 to 254,
// and a short address outside 0 to 63 becomes -1, meaning none. Members initialise in declaration
// order, so physicalMinimum has to be declared before minLevel, which copies it.
DaliGear::DaliGear(const DaliSide::GearSpec &setup, quint32 random)
    : deviceTypes(setup.deviceTypes),
      physicalMinimum(std::clamp(setup.physicalMinimum, 1, 254)),
      shortAddress(setup.shortAddress >= 0 && setup.shortAddress <= 63 ? setup.shortAddress : -1),
      randomAddress(random & 0xFFFFFF),
      minLevel(physicalMinimum),
      lampFailure(setup.lampFailure),
      controlGearFailure(setup.gearFailure),
      resetState(setup.resetState),
      ignoresGroupChanges(setup.ignoresGroupChanges),
      physicalCoolest(quint16(setup.physicalCoolest)),
      physicalWarmest(quint16(setup.physicalWarmest)) {
    sceneLevel.fill(255);
    sceneColour.fill(colourMask);
    // A smaller mirek value is a cooler colour. std::clamp needs its lower bound first, so limits
    // given the wrong way round are swapped before the working limits copy them.
    if (physicalCoolest > physicalWarmest)
        std::swap(physicalCoolest, physicalWarmest);
    coolest = physicalCoolest;
    warmest = physicalWarmest;
    colourTemperature = physicalWarmest;
}

// The lowest bit of the address byte does not matter here: 10 and 11 both mean short address 5,
// and 132 and 133 both mean group 2. 252 and 253 reach gear without a short address, 254 and 255
// reach all gear, and 160 to 251 reach none. A short address of -1 can never equal a / 2.
bool DaliGear::addressedBy(quint8 a) const {
    if (a <= 127)
        return shortAddress == a / 2;
    if (a <= 159)
        return groups & (1u << ((a - 128) / 2));
    if (a == 252 || a == 253)
        return shortAddress < 0;
    return a == 254 || a == 255;
}

// Level 0 switches off without regard to the minimum and is no limit error. Other levels are
// pulled into the allowed range and the error is remembered: with a minimum of 10, a request for 3
// gives 10 and sets limitError.
void DaliGear::setLevel(int level) {
    powerCycleSeen = false;
    limitError = level != 0 && (level < minLevel || level > maxLevel);
    if (level == 0)
        actualLevel = 0;
    else
        actualLevel = std::clamp(level, minLevel, maxLevel);
}

void DaliGear::directArcPower(int level) {
    // 255 is no level: the lamp, limitError and powerCycleSeen all stay as they are.
    if (level != 255)
        setLevel(level);
}

quint16 DaliGear::clampColour(quint16 mirek) const {
    return std::clamp(mirek, coolest, warmest);
}

// Opcodes that carry a scene or group number in their low four bits are handled as ranges first;
// the rest go through the switch. The order matters, since the range branches return early and the
// shared steps for 0 to 8 and 64 to 127 must run before them.
std::optional<quint8> DaliGear::command(quint8 op, int enabledType) {
    if (op >= 224) {
        // Application extended commands only count right after ENABLE DEVICE TYPE of a type we have.
        if (enabledType < 0 || !hasDeviceType(enabledType))
            return std::nullopt;
        // Opcode 255 is answered for whichever enabled type the gear has: 2 for type 8, otherwise
        // 1.
        if (op == 255)
            return quint8(enabledType == 8 ? 2 : 1);
        if (enabledType == 8)
            return colourCommand(op);
        return std::nullopt;
    }
    if (op <= 8) {
        // The level commands below ask for no particular level: nothing to limit.
        limitError = false;
        powerCycleSeen = false;
    }
    if (op >= 16 && op <= 31) {
        // Opcode 19 recalls scene 3. A stored level of 255 means the gear is not part of the
        // scene, so neither level nor colour changes.
        const int s = op - 16;
        if (sceneLevel[s] == 255)
            return std::nullopt;
        setLevel(sceneLevel[s]);
        // The scene colour is limited on recall, not when stored, so it follows limits that were
        // changed in between.
        if (hasDeviceType(8) && sceneColour[s] != colourMask)
            colourTemperature = clampColour(sceneColour[s]);
        return std::nullopt;
    }
    if (op >= 64 && op <= 127)
        settingChanged();
    if (op >= 64 && op <= 79) {
        const int s = op - 64;
        // The level comes from DTR0, so storing 255 has the same effect on the level as removing
        // the scene. Without a temporary colour, the colour stored earlier for this scene stays.
        sceneLevel[s] = dtr0;
        if (hasDeviceType(8) && temporaryColour != colourMask)
            sceneColour[s] = temporaryColour;
        return std::nullopt;
    }
    if (op >= 80 && op <= 95) {
        sceneLevel[op - 80] = 255;
        sceneColour[op - 80] = colourMask;
        return std::nullopt;
    }
    // This stands ahead of both group branches, so such a gear keeps its groups through adding and
    // removing alike.
    if (op >= 96 && op <= 127 && ignoresGroupChanges)
        return std::nullopt;
    if (op >= 96 && op <= 111) {
        // One bit per group: opcode 99 sets bit 3, and opcode 115 clears it again.
        groups |= quint16(1u << (op - 96));
        return std::nullopt;
    }
    if (op >= 112 && op <= 127) {
        groups &= quint16(~(1u << (op - 112)));
        return std::nullopt;
    }
    if (op >= 176 && op <= 191)
        return sceneLevel[op - 176];

    switch (op) {
    case 0:  // OFF
        actualLevel = 0;
        break;
    case 3:  // STEP UP: only a lit lamp
        if (lampOn() && actualLevel < maxLevel)
            ++actualLevel;
        break;
    case 4:  // STEP DOWN: never to off
        if (lampOn() && actualLevel > minLevel)
            --actualLevel;
        break;
    case 5:
        actualLevel = maxLevel;
        break;
    case 6:
        actualLevel = minLevel;
        break;
    case 7:  // STEP DOWN AND OFF
        // A lamp at its minimum goes out instead of stepping below it; one that is already off
        // stays off.
        if (actualLevel <= minLevel)
            actualLevel = 0;
        else
            --actualLevel;
        break;
    case 8:  // ON AND STEP UP
        // A dark lamp lights at the minimum level and takes no further step in the same command.
        if (!lampOn())
            actualLevel = minLevel;
        else if (actualLevel < maxLevel)
            ++actualLevel;
        break;
    case 32:
        reset();
        break;
    case 33:  // STORE ACTUAL LEVEL IN DTR0
        dtr0 = quint8(actualLevel);
        break;
    case 42: {  // SET MAX LEVEL
        settingChanged();
        // 255 counts as 254, and the maximum never drops below the minimum: with a minimum of 100,
        // a DTR0 of 50 gives 100. A lamp brighter than the new maximum is dimmed at once.
        int v = dtr0 == 255 ? 254 : dtr0;
        maxLevel = std::max(v, minLevel);
        if (actualLevel > maxLevel)
            actualLevel = maxLevel;
        break;
    }
    case 43: {  // SET MIN LEVEL
        settingChanged();
        // The value is first lowered to the maximum, then raised to the physical minimum. With a
        // physical minimum of 10 and a maximum of 200, a DTR0 of 5 gives 10 and 255 gives 200. A
        // lamp that is off stays off.
        int v = dtr0;
        if (v > maxLevel)
            v = maxLevel;
        minLevel = std::max(v, physicalMinimum);
        if (lampOn() && actualLevel < minLevel)
            actualLevel = minLevel;
        break;
    }
    case 44:
        settingChanged();
        systemFailureLevel = dtr0;
        break;
    case 45:
        settingChanged();
        powerOnLevel = dtr0;
        break;
    case 46:
        settingChanged();
        // Kept to 15 at most, as is the fade rate, because opcode 165 packs the two into four bits
        // each.
        fadeTime = std::min<int>(dtr0, 15);
        break;
    case 47:
        settingChanged();
        fadeRate = std::clamp<int>(dtr0, 1, 15);
        break;
    case 128:  // SET SHORT ADDRESS
        // The address sits above a lowest bit that must be set: 11 gives short address 5. 255
        // removes the address, and other values, such as 10 or 129, leave it alone.
        if (dtr0 == 255)
            shortAddress = -1;
        else if ((dtr0 & 1) && dtr0 <= 127)
            shortAddress = dtr0 >> 1;
        break;
    case 144:
        return statusByte();
    case 145:
        return yes;
    case 146:  // QUERY LAMP FAILURE
        return answerIf(lampFailure);
    case 147:  // QUERY LAMP POWER ON
        return answerIf(lampPowerOn());
    case 148:  // QUERY LIMIT ERROR
        return answerIf(limitError);
    case 149:  // QUERY RESET STATE
        return answerIf(resetState);
    case 150:  // QUERY MISSING SHORT ADDRESS
        return answerIf(shortAddress < 0);
    case 151:  // QUERY VERSION NUMBER: memory bank 0, location 16h
        return quint8(memoryBank0().at(0x16));
    case 152:
        return dtr0;
    case 153:
        // Starts the listing that opcode 167 continues, but only when there are several types;
        // with one or none, -1 keeps opcode 167 silent.
        deviceTypesReported = deviceTypes.size() > 1 ? 0 : -1;
        return deviceTypeAnswer();
    case 167:  // QUERY NEXT DEVICE TYPE
        return nextDeviceTypeAnswer();
    case 154:
        return quint8(physicalMinimum);
    case 155:  // QUERY POWER FAILURE
        return answerIf(powerCycleSeen);
    case 156:
        return dtr1;
    case 157:
        return dtr2;
    case 158:  // QUERY OPERATING MODE
        return quint8(operatingMode);
    case 159:  // QUERY LIGHT SOURCE TYPE
        return quint8(lightSourceType);
    case 160:  // a failed lamp reports MASK
        return lampFailure ? quint8(255) : quint8(actualLevel);
    case 161:
        return quint8(maxLevel);
    case 162:
        return quint8(minLevel);
    case 163:
        return quint8(powerOnLevel);
    case 164:
        return quint8(systemFailureLevel);
    case 165:
        // Fade time in the high half, fade rate in the low half: after a reset, time 0 and rate 7
        // give 0x07.
        return quint8((fadeTime << 4) | fadeRate);
    case 166:  // QUERY MANUFACTURER SPECIFIC MODE
        return answerIf(operatingMode >= 128);
    case 168:  // QUERY EXTENDED FADE TIME: none set
        return quint8(0);
    case 170:  // QUERY CONTROL GEAR FAILURE
        return answerIf(controlGearFailure);
    case 192:
        return quint8(groups & 0xFF);
    case 193:
        return quint8(groups >> 8);
    case 194:
        return quint8(randomAddress >> 16);
    case 195:
        return quint8(randomAddress >> 8);
    case 196:
        return quint8(randomAddress);
    case 197:
        return readMemoryLocation();
    default:  // 198 and 199 are reserved: no answer
        break;
    }
    return std::nullopt;
}

std::optional<quint8> DaliGear::colourCommand(quint8 op) {
    switch (op) {
    case 226:  // ACTIVATE
        // The temporary colour is not used up by this, so a later ACTIVATE or scene store can use
        // it again.
        if (temporaryColour != colourMask)
            colourTemperature = clampColour(temporaryColour);
        break;
    case 231: {  // SET TEMPORARY COLOUR TEMPERATURE Tc
        // DTR1 holds the high byte: 0x01 with 0x72 in DTR0 gives 370 mirek. The value waits here
        // without touching the light until ACTIVATE; 0 is ignored and keeps the earlier one.
        const quint16 v = quint16(dtr1 << 8 | dtr0);
        if (v != 0)
            temporaryColour = v;
        break;
    }
    case 232:  // STEP COOLER
        if (lampOn() && colourTemperature > coolest)
            --colourTemperature;
        break;
    case 233:  // STEP WARMER
        if (lampOn() && colourTemperature < warmest)
            ++colourTemperature;
        break;
    case 242: {  // STORE COLOUR TEMPERATURE Tc LIMIT (send-twice; DTR2 names the limit)
        if (temporaryColour == colourMask)
            break;
        settingChanged();
        const quint16 v = temporaryColour;
        switch (dtr2) {
        case 0:
            coolest = std::clamp(v, physicalCoolest, warmest);
            break;
        case 1:
            warmest = std::clamp(v, coolest, physicalWarmest);
            break;
        case 2:
            physicalCoolest = std::min(v, physicalWarmest);
            coolest = std::max(coolest, physicalCoolest);
            break;
        case 3:
            physicalWarmest = std::max(v, physicalCoolest);
            warmest = std::min(warmest, physicalWarmest);
            break;
        default:
            break;
        }
        colourTemperature = clampColour(colourTemperature);
        break;
    }
    case 248:  // QUERY COLOUR STATUS: colour temperature active
        return quint8(0x20);
    case 249:  // QUERY COLOUR TYPE FEATURES: colour temperature capable
        return quint8(0x02);
    case 250: {  // QUERY COLOUR VALUE: the value also lands in DTR0 (low) and DTR1 (high)
        // DTR0 names the value wanted and is then overwritten by the result, so it has to be
        // loaded again before the next query. For 370 mirek (0x0172), DTR0 becomes 0x72, while
        // DTR1 and the answer become 0x01.
        const quint16 v = colourValue(dtr0);
        dtr0 = quint8(v & 0xFF);
        dtr1 = quint8(v >> 8);
        return dtr1;
    }
    default:
        break;
    }
    return std::nullopt;
}

// An unknown selector yields colourMask, so the query is still answered.
quint16 DaliGear::colourValue(quint8 selector) const {
    switch (selector) {
    case 2:
        return colourTemperature;
    case 128:
        return coolest;
    case 129:
        return physicalCoolest;
    case 130:
        return warmest;
    case 131:
        return physicalWarmest;
    case 194:
        return temporaryColour;
    default:
        return colourMask;
    }
}

// Data 0 selects all gear, 255 those without a short address, and an odd value up to 127 a single
// one: 11 selects address 5. Repeating it restarts the time window and also brings a withdrawn
// gear back into the search.
void DaliGear::initialise(quint8 data, qint64 nowMs) {
    bool selected = false;
    if (data == 0)
        selected = true;
    else if (data == 255)
        selected = shortAddress < 0;
    else if ((data & 1) && data <= 127)
        selected = shortAddress == data >> 1;
    if (!selected)
        return;
    initialisationState = InitialisationState::Enabled;
    initialisedAtMs = nowMs;
}

// The gear runs no timer of its own: the window closes only when this is called with a time more
// than initialisationLimitMs after the last initialise().
void DaliGear::expireInitialisation(qint64 nowMs) {
    if (initialising() && nowMs - initialisedAtMs > initialisationLimitMs)
        initialisationState = InitialisationState::Disabled;
}

// False means the offered address was not taken. A withdrawn gear refuses too, so it keeps the
// random address it was found by.
bool DaliGear::randomise(quint32 address) {
    if (initialisationState != InitialisationState::Enabled)
        return false;
    randomAddress = address & 0xFFFFFF;
    return true;
}

// The answer says only that the random address is at or below the search address, which lets a
// caller halve the range until it meets the lowest one. A withdrawn gear stays silent, so the next
// lowest can then be found.
std::optional<quint8> DaliGear::compare() const {
    if (initialisationState == InitialisationState::Enabled && randomAddress <= searchAddress)
        return yes;
    return std::nullopt;
}

void DaliGear::withdraw() {
    // Needs an exact match, so one gear leaves the search while those with other random addresses
    // keep answering compare().
    if (initialisationState == InitialisationState::Enabled && randomAddress == searchAddress)
        initialisationState = InitialisationState::Withdrawn;
}

void DaliGear::programShortAddress(quint8 data) {
    if (!initialising() || randomAddress != searchAddress)
        return;
    // The same coding as opcode 128: 255 removes the address, 11 gives address 5, and other data
    // changes nothing.
    if (data == 255)
        shortAddress = -1;
    else if ((data & 1) && data <= 127)
        shortAddress = data >> 1;
}

std::optional<quint8> DaliGear::verifyShortAddress(quint8 data) const {
    // Matches on the short address alone, whatever the search address is. The data must be in its
    // odd form: address 5 answers to 11, not to 10.
    if (initialising() && shortAddress >= 0 && data == quint8(2 * shortAddress + 1))
        return yes;
    return std::nullopt;
}

std::optional<quint8> DaliGear::queryShortAddress() const {
    if (!initialising() || randomAddress != searchAddress)
        return std::nullopt;
    // Returns the coded form that programShortAddress() accepts, with 255 for no address.
    return shortAddress < 0 ? yes : quint8(2 * shortAddress + 1);
}

// 254 means no type and 255 several, in which case opcode 167 then names them one by one.
quint8 DaliGear::deviceTypeAnswer() const {
    if (deviceTypes.isEmpty())
        return 254;
    if (deviceTypes.size() > 1)
        return 255;
    return quint8(deviceTypes.first());
}

// Types come in ascending order whatever the setup order: for 8 and 6, opcode 153 answers 255,
// then this gives 6, 8 and 254. The position stops at the end, so further calls repeat 254 until
// opcode 153 starts over.
std::optional<quint8> DaliGear::nextDeviceTypeAnswer() {
    if (deviceTypesReported < 0)
        return std::nullopt;
    QList<int> sorted = deviceTypes;
    std::sort(sorted.begin(), sorted.end());
    if (deviceTypesReported >= sorted.size())
        return quint8(254);
    return quint8(sorted[deviceTypesReported++]);
}

// Each condition has its own bit: a gear whose only conditions are a failed lamp and a missing
// short address reports 0x42.
quint8 DaliGear::statusByte() const {
    quint8 s = 0;
    if (controlGearFailure)
        s |= 0x01;
    if (lampFailure)
        s |= 0x02;
    if (lampPowerOn())
        s |= 0x04;
    if (limitError)
        s |= 0x08;
    // bit 4, fade running: levels change at once here
    if (resetState)
        s |= 0x20;
    if (shortAddress < 0)
        s |= 0x40;
    if (powerCycleSeen)
        s |= 0x80;
    return s;
}

// Built anew on each call, so a changed random address shows at the next read. The array holds
// locations 00h to 1Ah, and location 00h must be kept in step with its size.
QByteArray DaliGear::memoryBank0() const {
    QByteArray bank(0x1B, char(0));
    bank[0x00] = char(0x1A);  // last accessible location
    bank[0x01] = char(0xFF);  // reserved
    bank[0x02] = char(0);     // last accessible memory bank
    // 03h-08h GTIN and 0Bh-12h identification number: zero but for the random address at the end,
    // so that every gear tells itself apart (choice).
    bank[0x10] = char(quint8(randomAddress >> 16));
    bank[0x11] = char(quint8(randomAddress >> 8));
    bank[0x12] = char(quint8(randomAddress));
    bank[0x09] = char(1);     // firmware version 1.0
    bank[0x13] = char(1);     // hardware version 1.0
    bank[0x15] = char(0x08);  // IEC 62386-101 version 2.0
    bank[0x16] = char(0x08);  // IEC 62386-102 version 2.0
    bank[0x17] = char(0xFF);  // no IEC 62386-103 part: no control device
    bank[0x18] = char(0);     // logical control device units
    bank[0x19] = char(1);     // logical control gear units
    bank[0x1A] = char(0);     // index of this unit
    return bank;
}

std::optional<quint8> DaliGear::readMemoryLocation() {
    // Banks other than 0 are not implemented: the query is ignored.
    if (dtr1 != 0)
        return std::nullopt;
    const QByteArray bank = memoryBank0();
    // Past the last location there is no answer and DTR0 stays put, so a reader going byte by byte
    // ends in silence after 1Ah.
    if (dtr0 >= bank.size())
        return std::nullopt;
    // The value is taken before DTR0 moves on, so repeated queries walk through the bank: starting
    // at 10h, three of them return the random address, high byte first.
    const quint8 value = quint8(bank.at(dtr0));
    if (dtr0 < 255)
        ++dtr0;
    return value;
}

// Short address, DTRs, device types, physical limits and failure flags survive a reset, and so
// does the state of the search. The random address does not, so the gear needs a new one before it
// can be told apart in a search.
void DaliGear::reset() {
    resetState = true;
    limitError = false;
    powerCycleSeen = false;
    randomAddress = noAddress;
    searchAddress = noAddress;
    // Written directly rather than through setLevel(), so the old limits cannot hold the level
    // down; a lamp that was off comes on.
    actualLevel = 254;
    maxLevel = 254;
    minLevel = physicalMinimum;
    powerOnLevel = 254;
    systemFailureLevel = 254;
    fadeTime = 0;
    fadeRate = 7;
    groups = 0;
    sceneLevel.fill(255);
    temporaryColour = colourMask;
    coolest = physicalCoolest;
    warmest = physicalWarmest;
    sceneColour.fill(colourMask);
}

} // namespace gwsim
