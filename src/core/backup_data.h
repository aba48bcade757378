#pragma once
// The backup file: the device list, DMX patch and Zel patch of both DALI ports of a gateway, and
// the export from and import into the gateway at the link's defaultTargetIp.
#include "kest/control_gear.h"
#include "kest/kest_udp_ext.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

struct ZelPatchData {
    QList<int> zelZnNoPatchData;  // zone number per short address
    QList<int> zelChNoPatchData;  // channel number per short address

    // Members zelZnNoPatchData, zelChNoPatchData, in this order.
    nlohmann::ordered_json toMap() const;
    // Both lists must be present lists of numbers (fractions are cut off); otherwise KestError.
    static ZelPatchData fromMap(const nlohmann::ordered_json &map);

    bool operator==(const ZelPatchData &other) const = default;
};

// The gateway's tables make a file that import would refuse: it is not written.
class BackupNotImportable : public KestError {
public:
    using KestError::KestError;
};

struct BackupData {
    int daliPort = 0;  // port + 1 when exported; not used by import
    QList<ControlGear> daliDevs;
    QList<int> dmxPatch;
    ZelPatchData zelPatch;

    // Members daliPort, daliDevs, dmxPatch, zelPatch, in this order.
    nlohmann::ordered_json toMap() const;
    // Compact JSON text of toMap().
    std::string toJson() const;
    // "daliPort" may be absent or null (0); "daliDevs", "dmxPatch" and "zelPatch" must be present
    // and of the right kind. Anything else throws KestError.
    static BackupData fromMap(const nlohmann::ordered_json &map);
    // The text must hold one JSON object.
    static BackupData fromJson(const std::string &text);

    bool operator==(const BackupData &other) const = default;

    // "dali-backup-yyMMdd.json" for today's local date.
    static QString defaultFileName();

    // The file text: a JSON array holding, for each port, the compact JSON text of its record as
    // a string.
    static QByteArray encodeFile(const QList<BackupData> &ports);

    // Decodes and checks a whole file before anything may be written: one or two elements, each a
    // string holding a record whose tables fit the gateway's EEPROM layout (at most 64 gear with
    // short address 0-63, device type 0-255 and a 24-bit random address; 64 DMX channels 0-65535;
    // 64 Zel zone and 64 channel numbers 0-255). Throws KestError with the reason otherwise.
    static QList<BackupData> decodeFile(const QByteArray &text);

    // Reads the six tables of the gateway (device lists, DMX patches, Zel patches; port 0 before
    // port 1) into the two records of a file.
    static QCoro::Task<QList<BackupData>> readFromGateway(KestUdpExt &udp);
    // Reads the gateway and writes the file at path, replacing it; nothing is written when a read
    // fails, nor when import would refuse the file (BackupNotImportable, with the reason).
    static QCoro::Task<> exportToFile(KestUdpExt &udp, QString path);

    // A backup file's content: a regular file of at most KestFile::kMaxDocumentSize bytes, refused
    // (KestError naming the path and the reason) before anything is read otherwise.
    static QByteArray readFile(const QString &path);

    // The tables an import writes, in order: for each element of the file (port 0, then 1) its
    // device list, DMX patch and Zel patch.
    static constexpr int kTablesPerPort = 3;

    // Called before each table is written with the number of tables written so far and the total.
    using ImportProgress = std::function<void(int done, int total)>;
    // Asked before each table: true ends the import there, with the tables before it written.
    using ImportStop = std::function<bool()>;
    // Decodes the whole file first (see decodeFile); only then writes each element's tables to the
    // port of its position in the file. A failed write leaves the tables written before it (the
    // progress told how many). Returns the number of tables written: all of them unless stopped.
    static QCoro::Task<int> importFromBytes(KestUdpExt &udp, QByteArray text, ImportProgress onProgress = {},
                                            ImportStop stopBefore = {});
    static QCoro::Task<int> importFromFile(KestUdpExt &udp, QString path, ImportProgress onProgress = {});
};
