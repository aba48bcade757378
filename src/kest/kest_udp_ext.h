#pragma once
// Gateway maintenance and firmware commands on top of the UDP link: EEPROM sections, factory
// initialisation, firmware version, address and name changes, and the firmware upload commands.
#include "kest/kest_udp_base.h"

#include <functional>

class KestUdpExt : public KestUdpBase {
    Q_OBJECT
public:
    explicit KestUdpExt(QObject *parent = nullptr);

    // Largest EEPROM section per read request and per write request.
    static constexpr int kReadSectionSize = 1024;
    static constexpr int kWriteSectionSize = 256;
    // Firmware images go up and come back in parts of this size.
    static constexpr int kFwPartSize = 256;

    // EEPROM of the gateway at defaultTargetIp. Each section must be answered by that gateway;
    // without an answer after the retries the whole transfer fails (written sections stay written).
    QCoro::Task<ByteList> readEeprom(int address, int length);
    // Writes the first `length` bytes of data at address; fails before sending anything when data
    // is shorter than that.
    QCoro::Task<bool> writeEeprom(ByteList data, int address, int length);

    // Commands without an answer: they complete after their transmissions.
    QCoro::Task<> initGw(QString ip);
    QCoro::Task<> modifyIpAddr(QString newIp, QString currentIp);
    QCoro::Task<> modifyGatewayAndSubmask(QString ip, QString gateway, QString submask);
    // The name in ASCII, at most kGwNameBytes characters (else it fails before anything is sent).
    QCoro::Task<> writeGwAsciiName(QString name, QString ip);
    static constexpr int kGwNameBytes = 16;

    // The firmware version text of the gateway at defaultTargetIp.
    QCoro::Task<QString> readFirmwareVersion();

    // Firmware update commands, all to the given gateway.
    QCoro::Task<> fwUpdateInit(QString ip);
    QCoro::Task<> fwErase(QString ip);
    // onProgress gets the whole percentage of the image sent after each part.
    QCoro::Task<> fwUpload(ByteList dataUpload, int dataUploadLength, QString ip, std::function<void(int)> onProgress);
    QCoro::Task<> _fwUploadPart(ByteList dataUpload, int dataUploadLength, QString ip, int offset);
    QCoro::Task<ByteList> fwReadFwPartFromGw(int length, QString ip, int offset);
    QCoro::Task<> fwUploadExit(QString ip);

    // Request frames, exposed for the tests and the log.
    static ByteList readEepromSectionFrame(int address, int length);
    static ByteList writeEepromSectionFrame(const ByteList &data, int address, int length);

private:
    QCoro::Task<ByteList> _readEepromSection(int address, int length);
    QCoro::Task<> _writeEepromSection(ByteList data, int address, int length);
    // Init, erase and exit share one frame and answer shape: command byte c is answered by c + 1.
    QCoro::Task<> _fwGuardedCommand(quint8 command, QString ip, WaitOptions wait = {});
};
