#pragma once
// The bytes that name a gateway frame's kind, in one place: the link builds and matches frames
// with them and the decoder reads frames back in words. The values are the gateway firmware's.
// (The emulator reads the protocol on its own, so that the two readings check each other.)
#include <QtGlobal>

namespace GwFrame {

// ---- Byte 0: the family -----------------------------------------------------------------------
constexpr quint8 Gateway = 192;     // gateway commands: handshake, information, network settings
constexpr quint8 Firmware = 194;    // the firmware update
constexpr quint8 Bus = 195;         // bus frames (DALI, Zel) and the EEPROM section write
constexpr quint8 EepromRead = 196;  // the EEPROM section read and its answer
// The last byte of gateway commands and EEPROM frames.
constexpr quint8 End = 5;

// ---- Byte 1 of a gateway command --------------------------------------------------------------
constexpr quint8 Restart = 3;           // byte 5 says which: RestartOnly or FactoryInit
constexpr quint8 SetName = 4;
constexpr quint8 HandshakeDefault = 16;  // the handshake types a gateway record may hold
constexpr quint8 HandshakeOther = 17;
constexpr quint8 SetMaskAndGateway = 19;
constexpr quint8 FirmwareVersion = 24;  // byte 2: FirmwareVersionAsk in the request, 0 in the answer
constexpr quint8 SetIp = 34;
constexpr quint8 Information = 36;
// Byte 5 of a Restart command.
constexpr quint8 RestartOnly = 0;
constexpr quint8 FactoryInit = 1;
constexpr quint8 FirmwareVersionAsk = 128;

// ---- Byte 1 of the EEPROM frames --------------------------------------------------------------
constexpr quint8 EepromSection = 33;      // after EepromRead: the request and the data answer
constexpr quint8 EepromWrite = 32;        // after Bus
constexpr quint8 EepromWriteAnswer = 80;  // after Bus

// ---- Byte 1 of the firmware update frames -----------------------------------------------------
// The guarded commands are answered with their code + 1.
constexpr quint8 FwInit = 16;
constexpr quint8 FwErase = 96;
constexpr quint8 FwExit = 80;
constexpr quint8 FwUpload = 32;
constexpr quint8 FwUploadAnswer = 33;  // byte 2: 1 when the part was taken
constexpr quint8 FwReadBack = 64;
constexpr quint8 FwReadBackAnswer = 65;

// ---- Bytes 1 to 4 of a bus frame: the prefix, the family, the kind, the DALI port ---------------
constexpr quint8 BusPrefix = 112;
constexpr quint8 DaliFamily = 0;   // DALI forward frames and the bus answers
constexpr quint8 OwnFamily = 36;   // the gateway's own: Zel frames and the fast search step
// Byte 3 of a DALI family frame.
constexpr quint8 Dali24Bit = 133;
constexpr quint8 Dali16Bit = 134;  // also a backward frame: byte 5 is the answer
constexpr quint8 DaliStatus = 135; // byte 5: the bus status
constexpr quint8 Dali8Bit = 136;
// Byte 5 of a DaliStatus answer: several gear answered at once.
constexpr quint8 StatusCollision = 16;
// Byte 3 of an OwnFamily frame.
constexpr quint8 FastStep = 144;  // byte 5: FastStepAsk or FastStepAnswer
constexpr quint8 ZelCommand = 128;
constexpr quint8 FastStepAsk = 33;
constexpr quint8 FastStepAnswer = 35;
// Byte 7 of a Zel frame (behind ZelCommand, 0, ZelCommand and the zone).
constexpr quint8 ZelSceneRecall = 19;
constexpr quint8 ZelChannelLevel = 67;

} // namespace GwFrame
