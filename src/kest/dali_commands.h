#pragma once
// DALI forward-frame codes with their IEC 62386 names, in one place: the link builds frames from
// these constants, and the names serve logs and the decoder.
#include <QString>
#include <QtGlobal>

namespace DaliCmd {

// ---- Address bytes (IEC 62386-102 7.2) ------------------------------------------------------
// Selector bit set: the second byte is a command; clear: a direct arc power level.
constexpr quint8 shortAddressCommand(int sa) { return static_cast<quint8>(2 * sa + 1); }
constexpr quint8 shortAddressArc(int sa) { return static_cast<quint8>(2 * sa); }
constexpr quint8 groupCommand(int group) { return static_cast<quint8>(0x81 + 2 * group); }
constexpr quint8 groupArc(int group) { return static_cast<quint8>(0x80 + 2 * group); }
constexpr quint8 BroadcastCommand = 0xFF;
constexpr quint8 BroadcastArc = 0xFE;
constexpr quint8 BroadcastUnaddressedCommand = 0xFD;
constexpr quint8 BroadcastUnaddressedArc = 0xFC;
// The data byte that means "mask" (no change, no value).
constexpr quint8 Mask = 255;

// ---- Standard commands and queries: the second byte (IEC 62386-102 table 15) -----------------
constexpr quint8 Off = 0;
constexpr quint8 Up = 1;
constexpr quint8 Down = 2;
constexpr quint8 StepUp = 3;
constexpr quint8 StepDown = 4;
constexpr quint8 RecallMaxLevel = 5;
constexpr quint8 RecallMinLevel = 6;
constexpr quint8 StepDownAndOff = 7;
constexpr quint8 OnAndStepUp = 8;
constexpr quint8 EnableDapcSequence = 9;
constexpr quint8 GoToLastActiveLevel = 10;
constexpr quint8 GoToScene0 = 16; // + scene
constexpr quint8 Reset = 32;
constexpr quint8 StoreActualLevelInDtr0 = 33;
constexpr quint8 SavePersistentVariables = 34;
constexpr quint8 SetOperatingMode = 35;
constexpr quint8 ResetMemoryBank = 36;
constexpr quint8 IdentifyDevice = 37;
constexpr quint8 SetMaxLevel = 42;
constexpr quint8 SetMinLevel = 43;
constexpr quint8 SetSystemFailureLevel = 44;
constexpr quint8 SetPowerOnLevel = 45;
constexpr quint8 SetFadeTime = 46;
constexpr quint8 SetFadeRate = 47;
constexpr quint8 SetExtendedFadeTime = 48;
constexpr quint8 SetScene0 = 64;        // + scene
constexpr quint8 RemoveFromScene0 = 80; // + scene
constexpr quint8 AddToGroup0 = 96;      // + group
constexpr quint8 RemoveFromGroup0 = 112; // + group
constexpr quint8 SetShortAddress = 128;
constexpr quint8 EnableWriteMemory = 129;
constexpr quint8 QueryStatus = 144;
constexpr quint8 QueryControlGearPresent = 145;
constexpr quint8 QueryLampFailure = 146;
constexpr quint8 QueryLampPowerOn = 147;
constexpr quint8 QueryLimitError = 148;
constexpr quint8 QueryResetState = 149;
constexpr quint8 QueryMissingShortAddress = 150;
constexpr quint8 QueryVersionNumber = 151;
constexpr quint8 QueryContentDtr0 = 152;
constexpr quint8 QueryDeviceType = 153;
constexpr quint8 QueryPhysicalMinimum = 154;
constexpr quint8 QueryPowerFailure = 155;
constexpr quint8 QueryContentDtr1 = 156;
constexpr quint8 QueryContentDtr2 = 157;
constexpr quint8 QueryOperatingMode = 158;
constexpr quint8 QueryLightSourceType = 159;
constexpr quint8 QueryActualLevel = 160;
constexpr quint8 QueryMaxLevel = 161;
constexpr quint8 QueryMinLevel = 162;
constexpr quint8 QueryPowerOnLevel = 163;
constexpr quint8 QuerySystemFailureLevel = 164;
constexpr quint8 QueryFadeTimeFadeRate = 165;
constexpr quint8 QueryManufacturerSpecificMode = 166;
constexpr quint8 QueryNextDeviceType = 167;
constexpr quint8 QueryExtendedFadeTime = 168;
constexpr quint8 QueryControlGearFailure = 170;
constexpr quint8 QuerySceneLevel0 = 176; // + scene
constexpr quint8 QueryGroups0To7 = 192;
constexpr quint8 QueryGroups8To15 = 193;
constexpr quint8 QueryRandomAddressH = 194;
constexpr quint8 QueryRandomAddressM = 195;
constexpr quint8 QueryRandomAddressL = 196;
constexpr quint8 ReadMemoryLocation = 197;
constexpr quint8 QueryExtendedVersionNumber = 255; // after ENABLE DEVICE TYPE

// ---- Device type 8 application extended commands (IEC 62386-209, after ENABLE DEVICE TYPE 8) --
constexpr quint8 Dt8SetTemporaryXCoordinate = 224;
constexpr quint8 Dt8SetTemporaryYCoordinate = 225;
constexpr quint8 Dt8Activate = 226;
constexpr quint8 Dt8XCoordinateStepUp = 227;
constexpr quint8 Dt8XCoordinateStepDown = 228;
constexpr quint8 Dt8YCoordinateStepUp = 229;
constexpr quint8 Dt8YCoordinateStepDown = 230;
constexpr quint8 Dt8SetTemporaryColourTemperature = 231;
constexpr quint8 Dt8ColourTemperatureStepCooler = 232;
constexpr quint8 Dt8ColourTemperatureStepWarmer = 233;
constexpr quint8 Dt8SetTemporaryPrimaryNDimlevel = 234;
constexpr quint8 Dt8SetTemporaryRgbDimlevel = 235;
constexpr quint8 Dt8SetTemporaryWafDimlevel = 236;
constexpr quint8 Dt8SetTemporaryRgbwafControl = 237;
constexpr quint8 Dt8CopyReportToTemporary = 238;
constexpr quint8 Dt8StoreTyPrimaryN = 240;
constexpr quint8 Dt8StoreXyCoordinatePrimaryN = 241;
constexpr quint8 Dt8StoreColourTemperatureLimit = 242;
constexpr quint8 Dt8StoreGearFeaturesStatus = 243;
constexpr quint8 Dt8AssignColourToLinkedChannel = 245;
constexpr quint8 Dt8StartAutoCalibration = 246;
constexpr quint8 Dt8QueryGearFeaturesStatus = 247;
constexpr quint8 Dt8QueryColourStatus = 248;
constexpr quint8 Dt8QueryColourTypeFeatures = 249;
constexpr quint8 Dt8QueryColourValue = 250;
constexpr quint8 Dt8QueryRgbwafControl = 251;
constexpr quint8 Dt8QueryAssignedColour = 252;

// ---- Special commands: the first byte (IEC 62386-102 table 16) --------------------------------
constexpr quint8 Terminate = 0xA1;
constexpr quint8 Dtr0 = 0xA3;
constexpr quint8 Initialise = 0xA5;
constexpr quint8 Randomise = 0xA7;
constexpr quint8 Compare = 0xA9;
constexpr quint8 Withdraw = 0xAB;
constexpr quint8 Ping = 0xAD;
constexpr quint8 SearchAddrH = 0xB1;
constexpr quint8 SearchAddrM = 0xB3;
constexpr quint8 SearchAddrL = 0xB5;
constexpr quint8 ProgramShortAddress = 0xB7;
constexpr quint8 VerifyShortAddress = 0xB9;
constexpr quint8 QueryShortAddress = 0xBB;
constexpr quint8 EnableDeviceType = 0xC1;
constexpr quint8 Dtr1 = 0xC3;
constexpr quint8 Dtr2 = 0xC5;
constexpr quint8 WriteMemoryLocation = 0xC7;
constexpr quint8 WriteMemoryLocationNoReply = 0xC9;
// INITIALISE's data byte: every gear, or only gear without a short address.
constexpr quint8 InitialiseAll = 0x00;
constexpr quint8 InitialiseUnaddressed = 0xFF;

// ---- Device types (IEC 62386-2xx parts) ------------------------------------------------------
constexpr quint8 DeviceTypeColourControl = 8;
// QUERY DEVICE TYPE's answer from gear of more than one device type.
constexpr quint8 MultipleDeviceTypes = 255;

// ---- 24-bit frames to control devices (IEC 62386-103): broadcast, device instance ----------
constexpr quint8 DeviceBroadcast = 0xFF;
constexpr quint8 DeviceInstance = 0xFE;
constexpr quint8 StartQuiescentMode = 0x1D;
constexpr quint8 StopQuiescentMode = 0x1E;

// ---- Names ------------------------------------------------------------------------------------
// The IEC name of a standard command or query ("GO TO SCENE 3", "QUERY ACTUAL LEVEL"); an empty
// string for a reserved code.
QString standardName(quint8 opcode);
// The IEC name of a special command's first byte ("INITIALISE"); empty when it is none.
QString specialName(quint8 addressByte);
// The IEC 62386-209 name of a device type 8 extended command; empty when reserved.
QString dt8Name(quint8 opcode);
// The 103 name of a 24-bit device command's opcode; empty when it is not one the tool sends.
QString deviceCommandName(quint8 opcode);
// Whether a standard command must arrive twice within 100 ms to take effect.
bool isSendTwice(quint8 opcode);
// Whether a standard command or query answers with a backward frame.
bool isQuery(quint8 opcode);

} // namespace DaliCmd
