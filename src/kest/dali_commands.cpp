/*
 * Turns DALI codes into readable names and sorts standard opcodes into send-twice commands and
 * queries. Codes that stand alone are looked up in constant tables, while the sixteen-wide scene
 * and group blocks are computed from their base code. Nothing here keeps mutable state, so calls
 * can come in any order. The same number can mean different things in different tables, so the
 * caller must first decide from the frame which lookup applies. A code without a name gives an
 * empty string, which the decoder uses as its cue for a fallback text.
 */
#include "kest/dali_commands.h"

#include <array>
#include <utility>

namespace DaliCmd {
namespace {

using Named = std::pair<quint8, const char *>;

// Single codes; ranges (scenes, groups) are formatted in standardName().
constexpr std::array kStandard{
    Named{Off, "OFF"},
    Named{Up, "UP"},
    Named{Down, "DOWN"},
    Named{StepUp, "STEP UP"},
    Named{StepDown, "STEP DOWN"},
    Named{RecallMaxLevel, "RECALL MAX LEVEL"},
    Named{RecallMinLevel, "RECALL MIN LEVEL"},
    Named{StepDownAndOff, "STEP DOWN AND OFF"},
    Named{OnAndStepUp, "ON AND STEP UP"},
    Named{EnableDapcSequence, "ENABLE DAPC SEQUENCE"},
    Named{GoToLastActiveLevel, "GO TO LAST ACTIVE LEVEL"},
    Named{Reset, "RESET"},
    Named{StoreActualLevelInDtr0, "STORE ACTUAL LEVEL IN DTR0"},
    Named{SavePersistentVariables, "SAVE PERSISTENT VARIABLES"},
    Named{SetOperatingMode, "SET OPERATING MODE (DTR0)"},
    Named{ResetMemoryBank, "RESET MEMORY BANK (DTR0)"},
    Named{IdentifyDevice, "IDENTIFY DEVICE"},
    Named{SetMaxLevel, "SET MAX LEVEL (DTR0)"},
    Named{SetMinLevel, "SET MIN LEVEL (DTR0)"},
    Named{SetSystemFailureLevel, "SET SYSTEM FAILURE LEVEL (DTR0)"},
    Named{SetPowerOnLevel, "SET POWER ON LEVEL (DTR0)"},
    Named{SetFadeTime, "SET FADE TIME (DTR0)"},
    Named{SetFadeRate, "SET FADE RATE (DTR0)"},
    Named{SetExtendedFadeTime, "SET EXTENDED FADE TIME (DTR0)"},
    Named{SetShortAddress, "SET SHORT ADDRESS (DTR0)"},
    Named{EnableWriteMemory, "ENABLE WRITE MEMORY"},
    Named{QueryStatus, "QUERY STATUS"},
    Named{QueryControlGearPresent, "QUERY CONTROL GEAR PRESENT"},
    Named{QueryLampFailure, "QUERY LAMP FAILURE"},
    Named{QueryLampPowerOn, "QUERY LAMP POWER ON"},
    Named{QueryLimitError, "QUERY LIMIT ERROR"},
    Named{QueryResetState, "QUERY RESET STATE"},
    Named{QueryMissingShortAddress, "QUERY MISSING SHORT ADDRESS"},
    Named{QueryVersionNumber, "QUERY VERSION NUMBER"},
    Named{QueryContentDtr0, "QUERY CONTENT DTR0"},
    Named{QueryDeviceType, "QUERY DEVICE TYPE"},
    Named{QueryPhysicalMinimum, "QUERY PHYSICAL MINIMUM"},
    Named{QueryPowerFailure, "QUERY POWER FAILURE"},
    Named{QueryContentDtr1, "QUERY CONTENT DTR1"},
    Named{QueryContentDtr2, "QUERY CONTENT DTR2"},
    Named{QueryOperatingMode, "QUERY OPERATING MODE"},
    Named{QueryLightSourceType, "QUERY LIGHT SOURCE TYPE"},
    Named{QueryActualLevel, "QUERY ACTUAL LEVEL"},
    Named{QueryMaxLevel, "QUERY MAX LEVEL"},
    Named{QueryMinLevel, "QUERY MIN LEVEL"},
    Named{QueryPowerOnLevel, "QUERY POWER ON LEVEL"},
    Named{QuerySystemFailureLevel, "QUERY SYSTEM FAILURE LEVEL"},
    Named{QueryFadeTimeFadeRate, "QUERY FADE TIME/FADE RATE"},
    Named{QueryManufacturerSpecificMode, "QUERY MANUFACTURER SPECIFIC MODE"},
    Named{QueryNextDeviceType, "QUERY NEXT DEVICE TYPE"},
    Named{QueryExtendedFadeTime, "QUERY EXTENDED FADE TIME"},
    Named{QueryControlGearFailure, "QUERY CONTROL GEAR FAILURE"},
    Named{QueryGroups0To7, "QUERY GROUPS 0-7"},
    Named{QueryGroups8To15, "QUERY GROUPS 8-15"},
    Named{QueryRandomAddressH, "QUERY RANDOM ADDRESS (H)"},
    Named{QueryRandomAddressM, "QUERY RANDOM ADDRESS (M)"},
    Named{QueryRandomAddressL, "QUERY RANDOM ADDRESS (L)"},
    Named{ReadMemoryLocation, "READ MEMORY LOCATION (DTR1, DTR0)"},
    Named{QueryExtendedVersionNumber, "QUERY EXTENDED VERSION NUMBER"},
};

// These codes have this meaning while device type 8 is enabled, so they are kept apart from
// kStandard. Code 255 is in both tables, which lets a lookup here resolve the version query
// without a second search. The numbering has gaps, for example 239 and 244.
constexpr std::array kDt8{
    Named{Dt8SetTemporaryXCoordinate, "SET TEMPORARY X-COORDINATE"},
    Named{Dt8SetTemporaryYCoordinate, "SET TEMPORARY Y-COORDINATE"},
    Named{Dt8Activate, "ACTIVATE"},
    Named{Dt8XCoordinateStepUp, "X-COORDINATE STEP UP"},
    Named{Dt8XCoordinateStepDown, "X-COORDINATE STEP DOWN"},
    Named{Dt8YCoordinateStepUp, "Y-COORDINATE STEP UP"},
    Named{Dt8YCoordinateStepDown, "Y-COORDINATE STEP DOWN"},
    Named{Dt8SetTemporaryColourTemperature, "SET TEMPORARY COLOUR TEMPERATURE TC"},
    Named{Dt8ColourTemperatureStepCooler, "COLOUR TEMPERATURE TC STEP COOLER"},
    Named{Dt8ColourTemperatureStepWarmer, "COLOUR TEMPERATURE TC STEP WARMER"},
    Named{Dt8SetTemporaryPrimaryNDimlevel, "SET TEMPORARY PRIMARY N DIMLEVEL"},
    Named{Dt8SetTemporaryRgbDimlevel, "SET TEMPORARY RGB DIMLEVEL"},
    Named{Dt8SetTemporaryWafDimlevel, "SET TEMPORARY WAF DIMLEVEL"},
    Named{Dt8SetTemporaryRgbwafControl, "SET TEMPORARY RGBWAF CONTROL"},
    Named{Dt8CopyReportToTemporary, "COPY REPORT TO TEMPORARY"},
    Named{Dt8StoreTyPrimaryN, "STORE TY PRIMARY N"},
    Named{Dt8StoreXyCoordinatePrimaryN, "STORE XY-COORDINATE PRIMARY N"},
    Named{Dt8StoreColourTemperatureLimit, "STORE COLOUR TEMPERATURE TC LIMIT"},
    Named{Dt8StoreGearFeaturesStatus, "STORE GEAR FEATURES/STATUS"},
    Named{Dt8AssignColourToLinkedChannel, "ASSIGN COLOUR TO LINKED CHANNEL"},
    Named{Dt8StartAutoCalibration, "START AUTO CALIBRATION"},
    Named{Dt8QueryGearFeaturesStatus, "QUERY GEAR FEATURES/STATUS"},
    Named{Dt8QueryColourStatus, "QUERY COLOUR STATUS"},
    Named{Dt8QueryColourTypeFeatures, "QUERY COLOUR TYPE FEATURES"},
    Named{Dt8QueryColourValue, "QUERY COLOUR VALUE"},
    Named{Dt8QueryRgbwafControl, "QUERY RGBWAF CONTROL"},
    Named{Dt8QueryAssignedColour, "QUERY ASSIGNED COLOUR"},
    Named{QueryExtendedVersionNumber, "QUERY EXTENDED VERSION NUMBER"},
};

// Keyed by the first byte of the frame, not the second as in the other two tables. 0xA1 is 161,
// which is TERMINATE here but QUERY MAX LEVEL in kStandard, so the tables cannot be merged.
constexpr std::array kSpecial{
    Named{Terminate, "TERMINATE"},
    Named{Dtr0, "DTR0"},
    Named{Initialise, "INITIALISE"},
    Named{Randomise, "RANDOMISE"},
    Named{Compare, "COMPARE"},
    Named{Withdraw, "WITHDRAW"},
    Named{Ping, "PING"},
    Named{SearchAddrH, "SEARCHADDRH"},
    Named{SearchAddrM, "SEARCHADDRM"},
    Named{SearchAddrL, "SEARCHADDRL"},
    Named{ProgramShortAddress, "PROGRAM SHORT ADDRESS"},
    Named{VerifyShortAddress, "VERIFY SHORT ADDRESS"},
    Named{QueryShortAddress, "QUERY SHORT ADDRESS"},
    Named{EnableDeviceType, "ENABLE DEVICE TYPE"},
    Named{Dtr1, "DTR1"},
    Named{Dtr2, "DTR2"},
    Named{WriteMemoryLocation, "WRITE MEMORY LOCATION"},
    Named{WriteMemoryLocationNoReply, "WRITE MEMORY LOCATION - NO REPLY"},
};

// N is deduced from the argument, so one search serves tables of different lengths. The scan stops
// at the first match: a code entered twice would show its earlier name.
template <std::size_t N>
QString find(const std::array<Named, N> &table, quint8 code) {
    for (const auto &[c, name] : table)
        if (c == code)
            return QString::fromLatin1(name);
    // A default QString is empty, so callers recognise a code without an entry by isEmpty().
    return {};
}

} // namespace

// The blocks are tested here because kStandard has no entries for them. Base + 16 is computed as
// int, so the upper bound cannot wrap, and the offset from the base is the scene or group number,
// 0 to 15. The blocks do not overlap, so the order of the tests does not affect the result.
QString standardName(quint8 opcode) {
    // Opcode 19 gives 19 - 16 = 3, so GO TO SCENE 3. The bound is exclusive: 31 is scene 15, and
    // 32 is already RESET.
    if (opcode >= GoToScene0 && opcode < GoToScene0 + 16)
        return QStringLiteral("GO TO SCENE %1").arg(opcode - GoToScene0);
    if (opcode >= SetScene0 && opcode < SetScene0 + 16)
        return QStringLiteral("SET SCENE %1 (DTR0)").arg(opcode - SetScene0);
    if (opcode >= RemoveFromScene0 && opcode < RemoveFromScene0 + 16)
        return QStringLiteral("REMOVE FROM SCENE %1").arg(opcode - RemoveFromScene0);
    // This block ends directly where the next begins: 111 is ADD TO GROUP 15 and 112 is REMOVE
    // FROM GROUP 0.
    if (opcode >= AddToGroup0 && opcode < AddToGroup0 + 16)
        return QStringLiteral("ADD TO GROUP %1").arg(opcode - AddToGroup0);
    if (opcode >= RemoveFromGroup0 && opcode < RemoveFromGroup0 + 16)
        return QStringLiteral("REMOVE FROM GROUP %1").arg(opcode - RemoveFromGroup0);
    if (opcode >= QuerySceneLevel0 && opcode < QuerySceneLevel0 + 16)
        return QStringLiteral("QUERY SCENE LEVEL %1").arg(opcode - QuerySceneLevel0);
    // Reserved codes such as 11 or 169 match neither a block nor an entry and come back empty.
    return find(kStandard, opcode);
}

QString specialName(quint8 addressByte) { return find(kSpecial, addressByte); }

// The opcode alone does not show that device type 8 was enabled; the caller has to know that
// before it asks.
QString dt8Name(quint8 opcode) { return find(kDt8, opcode); }

QString deviceCommandName(quint8 opcode) {
    if (opcode == StartQuiescentMode)
        return QStringLiteral("START QUIESCENT MODE");
    if (opcode == StopQuiescentMode)
        return QStringLiteral("STOP QUIESCENT MODE");
    return {};
}

// One range, 32 to 129, also takes in the scene and group blocks from 64 to 127. Unassigned
// numbers inside it, such as 50, give true as well, so the result does not prove that the code has
// a name.
bool isSendTwice(quint8 opcode) { return opcode >= Reset && opcode <= EnableWriteMemory; }

// The range 144 to 197 includes the scene level block; 255 lies apart and needs its own test.
// Codes 224 to 254 give false here, because whether they ask for an answer depends on the enabled
// device type, which DaliDecode::isQueryFrame takes into account.
bool isQuery(quint8 opcode) {
    return (opcode >= QueryStatus && opcode <= ReadMemoryLocation) || opcode == QueryExtendedVersionNumber;
}

} // namespace DaliCmd
