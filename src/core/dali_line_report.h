#pragma once
// The handover report of a gateway's DALI lines: every gear of each line's device list with the
// values it holds (levels, fade, groups, scenes and, for colour gear, the colour temperature and
// its physical limits), read from the bus, written as CSV (the printable PDF is made by
// report_pdf/dali_report_pdf.h, which needs Qt Gui).
//
//   DaliGwReport report = co_await DaliGwReport::read(udp, gwInfo, {0, 1}, onProgress);
//   report.writeCsv(path);   // throws KestError when the file cannot be written
#include "core/dali_gear_health.h"
#include "kest/control_gear.h"
#include "kest/dali_fade.h"
#include "kest/dali_gw_info.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>

class KestUdpDali;

// One gear of the device list and what it answered.
struct DaliGearReport {
    ControlGear gear;          // the device-list entry (short and random address, device type)
    bool answered = false;     // false: the gear did not answer; the values below are unset
    int actualLevel = -1;      // DALI values 0..255; -1 where two gear answered at once
    int maxLevel = -1;
    int minLevel = -1;
    int powerOnLevel = -1;
    int failureLevel = -1;
    DaliFade fade;
    int groups = 0;            // bit g: member of group g
    QList<int> sceneLevels;    // 16 levels, 255 = not in the scene
    // Device type 8 only, in mirek; -1 when not read.
    int colourTemperature = -1;
    int physicalCoolest = -1;
    int physicalWarmest = -1;
    // QUERY STATUS, asked first (not answering when it gets no answer).
    DaliGearHealth::Reading health;

    bool isColourGear() const { return gear.devType == 8; }
};

struct DaliLineReport {
    int port = 0;
    QList<DaliGearReport> gear;
};

struct DaliGwReport {
    DaliGwInfo gw;            // name, IP and MAC as the gateway reported them
    QString firmwareVersion;
    QDateTime madeAt;
    QList<DaliLineReport> lines;

    // Called before each gear is read: a one-line description, gear done so far, gear in all.
    using Progress = std::function<void(const QString &what, int done, int total)>;

    // Reads the firmware version and the device list of each port, then every listed gear, on the
    // gateway at udp.defaultTargetIp. A gear that does not answer is recorded as such; a failed
    // firmware or device-list read throws KestError.
    static QCoro::Task<DaliGwReport> read(KestUdpDali &udp, DaliGwInfo gw, QList<int> ports, Progress onProgress = {});

    // One row per gear, a header row; UTF-8, comma-separated, fields quoted where needed.
    QByteArray toCsv() const;
    // The CSV's rows as JSON objects, one per gear: port, shortAddress, randomAddress ("0A-1B-2C"),
    // deviceType, answered, then (null when the gear did not answer) actualLevel, maxLevel,
    // minLevel, powerOnLevel, failureLevel (each a number, or "collision" when two gear answered at
    // once), fadeTime, fadeRate, groups (the group numbers), sceneLevels (16 levels, 255: not in
    // the scene), colourTemperatureMirek, physicalCoolestMirek, physicalWarmestMirek (device type
    // 8 only, otherwise null), health ("ok", "lamp_failure", ...: DaliGearHealth::id) and
    // statusByte (null without an answer).
    QList<nlohmann::ordered_json> toJsonRows() const;
    static QStringList csvHeader();
    // The printable document: a title block, one table per line.
    QString toHtml() const;

    // Replaces the file whole; throws KestError with the reason when it cannot be written (also
    // for a folder, a device or a FIFO, which are never replaced).
    void writeCsv(const QString &path) const;
    static void saveWhole(const QString &path, const QByteArray &bytes);
};
