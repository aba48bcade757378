#pragma once
// One emulated DALI control gear (IEC 62386-102, with the colour temperature commands of
// IEC 62386-209 for device type 8). The gear knows nothing about the line: the line decides which
// frames reach it, whether a send-twice pair is complete and which device type is enabled.
#include "sim/dali_side.h"

#include <QList>
#include <QtGlobal>
#include <array>
#include <optional>

namespace gwsim {

// Seeded source of 24-bit random addresses (splitmix64), the same sequence on every platform.
class DaliRandom {
public:
    explicit DaliRandom(quint64 seed) : m_state(seed) {}
    quint64 next();
    // 0 .. FFFFFEh: FFFFFFh is the value of a gear that has none.
    quint32 nextAddress();

private:
    quint64 m_state;
};

class DaliGear {
public:
    enum class InitialisationState { Disabled, Enabled, Withdrawn };

    static constexpr qint64 initialisationLimitMs = 15 * 60 * 1000;
    static constexpr quint16 colourMask = 0xFFFF;
    static constexpr quint32 noAddress = 0xFFFFFF;

    DaliGear(const DaliSide::GearSpec &setup, quint32 randomAddress);

    // What the gear was made as.
    QList<int> deviceTypes;
    int physicalMinimum = 1;

    // Addressing and the random-address search.
    int shortAddress = -1;  // 0..63, -1: none
    quint32 randomAddress = noAddress;
    quint32 searchAddress = noAddress;
    InitialisationState initialisationState = InitialisationState::Disabled;
    qint64 initialisedAtMs = 0;

    // Data transfer registers.
    quint8 dtr0 = 0, dtr1 = 0, dtr2 = 0;

    // Levels and fades (0 = off; 255 in a scene = not in the scene).
    int actualLevel = 254;
    int maxLevel = 254;
    int minLevel = 1;
    int powerOnLevel = 254;
    int systemFailureLevel = 254;
    int fadeTime = 0;
    int fadeRate = 7;
    quint16 groups = 0;  // bit g = member of group g
    bool ignoresGroupChanges = false;  // fault: group commands change nothing
    std::array<quint8, 16> sceneLevel;

    // Health and state flags of QUERY STATUS (IEC 62386-102 numbering of the bits in statusByte()).
    bool lampFailure = false;
    bool controlGearFailure = false;
    // Settable for tests; RESET sets it, a stored setting that changes clears it (choice: no
    // comparison of every variable with its reset value).
    bool resetState = false;
    bool limitError = false;  // the last requested level was outside min..max
    bool powerCycleSeen = false;  // cleared by RESET and level commands
    int operatingMode = 0;
    int lightSourceType = 6;  // LED (choice)

    // Device type 8, in mirek.
    quint16 temporaryColour = colourMask;
    quint16 colourTemperature = 370;
    quint16 coolest = 153, warmest = 370;
    quint16 physicalCoolest = 153, physicalWarmest = 370;
    std::array<quint16, 16> sceneColour;

    bool hasDeviceType(int type) const { return deviceTypes.contains(type); }
    bool lampOn() const { return actualLevel > 0; }
    // What QUERY LAMP POWER ON and the status byte report: a failed lamp gives no light.
    bool lampPowerOn() const { return lampOn() && !lampFailure; }
    bool initialising() const { return initialisationState != InitialisationState::Disabled; }

    // Whether a forward frame with this address byte (direct arc power or command) is for this gear.
    bool addressedBy(quint8 addressByte) const;

    // Direct arc power: 0 off, 1..254 clamped to min..max, 255 changes nothing.
    void directArcPower(int level);
    // A command addressed to this gear. enabledType is the device type enabled for this command
    // (-1: none). Send-twice commands reach here only once their pair is complete.
    std::optional<quint8> command(quint8 opcode, int enabledType);

    // Special commands (every gear on the line).
    void initialise(quint8 data, qint64 nowMs);
    void terminate() { initialisationState = InitialisationState::Disabled; }
    void expireInitialisation(qint64 nowMs);
    bool randomise(quint32 address);  // false when not in the initialisation state
    std::optional<quint8> compare() const;
    void withdraw();
    void programShortAddress(quint8 data);
    std::optional<quint8> verifyShortAddress(quint8 data) const;
    std::optional<quint8> queryShortAddress() const;

    // The device type answer: the one type, 254 for none beyond the base, 255 for several.
    quint8 deviceTypeAnswer() const;
    // QUERY NEXT DEVICE TYPE walks the types of multi-type gear, lowest first, then answers 254;
    // only straight after QUERY DEVICE TYPE (answered 255) or QUERY NEXT DEVICE TYPE to this gear.
    // The line ends the walk on any other frame.
    std::optional<quint8> nextDeviceTypeAnswer();
    void endDeviceTypeWalk() { deviceTypesReported = -1; }
    // Types reported by the walk so far; -1: no walk (the last frame was no device type query).
    int deviceTypesReported = -1;
    quint8 statusByte() const;
    // READ MEMORY LOCATION: memory bank 0 only, the location in DTR0 (which then goes up by one).
    std::optional<quint8> readMemoryLocation();
    // Memory bank 0 as this gear holds it (IEC 62386-102 layout, locations 0 to 1Ah).
    QByteArray memoryBank0() const;
    // The colour value QUERY COLOUR VALUE reports for a selector; colourMask when unknown.
    quint16 colourValue(quint8 selector) const;

    // Back to the reset values (RESET): everything but the short address and what the gear was made as.
    void reset();

private:
    // A requested level: off, or clamped to min..max (which the limit error records).
    void setLevel(int level);
    void settingChanged() { resetState = false; }
    std::optional<quint8> colourCommand(quint8 opcode);
    quint16 clampColour(quint16 mirek) const;
};

} // namespace gwsim
