/*
 * Converts the stored tables of the gateway's two DALI ports to and from a JSON backup, and moves
 * them between gateway and file. Export reads both ports, encodes them, decodes the result as a
 * test and only then writes the file; import decodes and checks the whole file before its first
 * write to the gateway. The file is a list of strings, each holding one port's record as JSON text
 * of its own. Content refused here is reported through backupError, which gives the messages a
 * common prefix.
 */
#include "core/backup_data.h"

#include "core/dali_gw_flash_utils.h"
#include "kest/kest.h"
#include "kest/kest_file.h"
#include "kest/kest_json.h"
#include <cmath>
#include <limits>

namespace {

using Json = nlohmann::ordered_json;

KestError backupError(const QString &reason) { return KestError(QStringLiteral("Backup file: ") + reason); }

// A JSON number as an int, fractions cut off; anything else (null included) is refused.
int toInt(const Json &value, const QString &what) {
    try {
        return kestJsonToInt(value, what);
    } catch (const KestError &e) {
        throw backupError(e.message());
    }
}

// isKind points to one of Json's type tests, such as &Json::is_array, so one function serves lists
// and objects. A missing key and a value of the wrong type give the same error. The result refers
// into map and is valid only as long as map is.
const Json &requireMember(const Json &map, const char *key, bool (Json::*isKind)() const, const char *kind) {
    const auto it = map.find(key);
    if (it == map.end() || !((*it).*isKind)())
        throw backupError(QStringLiteral("\"%1\" must be %2").arg(QLatin1String(key), QLatin1String(kind)));
    return *it;
}

// Stops at the first element that toInt refuses and names it by key and index, as in
// "dmxPatch"[7].
QList<int> toIntList(const Json &array, const char *key) {
    QList<int> list;
    list.reserve(static_cast<qsizetype>(array.size()));
    for (std::size_t i = 0; i < array.size(); ++i)
        list << toInt(array[i], QStringLiteral("\"%1\"[%2]").arg(QLatin1String(key)).arg(i));
    return list;
}

// The length must match exactly, and low and high are themselves allowed. The first bad entry ends
// the check.
void requireRange(const QList<int> &list, int length, int low, int high, const QString &what) {
    if (list.size() != length)
        throw backupError(QStringLiteral("%1 must have %2 entries, but has %3").arg(what).arg(length).arg(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i] < low || list[i] > high)
            throw backupError(
                QStringLiteral("%1[%2] = %3 is not within %4..%5").arg(what).arg(i).arg(list[i]).arg(low).arg(high));
}

// The tables must fit the EEPROM layout they are written into.
void checkFitsGateway(const BackupData &data, int position) {
    const QString where = QStringLiteral("element %1: ").arg(position);
    // The gear list may be shorter than the table, even empty, while the patch lists below need
    // exactly kPatchEntries entries.
    if (data.daliDevs.size() > DaliGwFlashUtils::kPatchEntries)
        throw backupError(where + QStringLiteral("\"daliDevs\" may hold at most %1 gear, but holds %2")
                                      .arg(DaliGwFlashUtils::kPatchEntries)
                                      .arg(data.daliDevs.size()));
    for (qsizetype i = 0; i < data.daliDevs.size(); ++i) {
        const ControlGear &gear = data.daliDevs[i];
        // addrHML has to fit in three bytes and devType in one; a short address runs from 0 to 63.
        if (gear.addrHML < 0 || gear.addrHML > 0xFFFFFF || gear.shortAddr < 0 || gear.shortAddr > 63 ||
            gear.devType < 0 || gear.devType > 255)
            throw backupError(where + QStringLiteral("\"daliDevs\"[%1] does not fit the device list: %2")
                                          .arg(i)
                                          .arg(gear.toString()));
    }
    requireRange(data.dmxPatch, DaliGwFlashUtils::kPatchEntries, 0, 65535, where + QStringLiteral("\"dmxPatch\""));
    requireRange(data.zelPatch.zelZnNoPatchData, DaliGwFlashUtils::kPatchEntries, 0, 255,
                 where + QStringLiteral("\"zelZnNoPatchData\""));
    requireRange(data.zelPatch.zelChNoPatchData, DaliGwFlashUtils::kPatchEntries, 0, 255,
                 where + QStringLiteral("\"zelChNoPatchData\""));
}

Json intListToJson(const QList<int> &list) {
    // A default Json is null, so without Json::array() an empty list would be saved as null, which
    // requireMember refuses when the file is read back.
    Json array = Json::array();
    for (int v : list)
        array.push_back(v);
    return array;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// ZelPatchData

nlohmann::ordered_json ZelPatchData::toMap() const {
    Json j = Json::object();
    j["zelZnNoPatchData"] = intListToJson(zelZnNoPatchData);
    j["zelChNoPatchData"] = intListToJson(zelChNoPatchData);
    return j;
}

ZelPatchData ZelPatchData::fromMap(const nlohmann::ordered_json &map) {
    if (!map.is_object())
        throw backupError(QStringLiteral("\"zelPatch\" must be an object"));
    ZelPatchData data;
    data.zelZnNoPatchData =
        toIntList(requireMember(map, "zelZnNoPatchData", &Json::is_array, "a list"), "zelZnNoPatchData");
    data.zelChNoPatchData =
        toIntList(requireMember(map, "zelChNoPatchData", &Json::is_array, "a list"), "zelChNoPatchData");
    return data;
}

// ---------------------------------------------------------------------------------------------
// BackupData

nlohmann::ordered_json BackupData::toMap() const {
    Json j = Json::object();
    j["daliPort"] = daliPort;
    Json devs = Json::array();
    for (const ControlGear &gear : daliDevs)
        devs.push_back(gear.toMap());
    j["daliDevs"] = std::move(devs);
    j["dmxPatch"] = intListToJson(dmxPatch);
    j["zelPatch"] = zelPatch.toMap();
    return j;
}

std::string BackupData::toJson() const { return toMap().dump(); }

// Checks structure and number types only. Table lengths and value ranges are left to
// checkFitsGateway, which decodeFile calls, so a record read through fromMap or fromJson alone has
// not been tested against the gateway's tables.
BackupData BackupData::fromMap(const nlohmann::ordered_json &map) {
    if (!map.is_object())
        throw backupError(QStringLiteral("a port's record must be an object, but is %1")
                              .arg(QLatin1String(map.type_name())));
    BackupData data;
    const auto port = map.find("daliPort");
    // A missing or null daliPort counts as 0. importFromBytes does not use this field: the
    // position in the file decides which port is written.
    data.daliPort = (port == map.end() || port->is_null()) ? 0 : toInt(*port, QStringLiteral("\"daliPort\""));
    const Json &devs = requireMember(map, "daliDevs", &Json::is_array, "a list");
    for (std::size_t i = 0; i < devs.size(); ++i) {
        if (!devs[i].is_object())
            throw backupError(QStringLiteral("\"daliDevs\"[%1] must be an object").arg(i));
        // Caught and thrown again to add the index of the gear that was refused.
        try {
            data.daliDevs << ControlGear::fromMap(devs[i]);
        } catch (const KestError &e) {
            throw backupError(QStringLiteral("\"daliDevs\"[%1]: %2").arg(i).arg(e.message()));
        }
    }
    data.dmxPatch = toIntList(requireMember(map, "dmxPatch", &Json::is_array, "a list"), "dmxPatch");
    data.zelPatch = ZelPatchData::fromMap(requireMember(map, "zelPatch", &Json::is_object, "an object"));
    return data;
}

BackupData BackupData::fromJson(const std::string &text) {
    Json j;
    try {
        j = kestJsonParse(text);
    } catch (const Json::exception &e) {
        throw backupError(QStringLiteral("a port's record is not JSON: %1").arg(QString::fromUtf8(e.what())));
    }
    return fromMap(j);
}

// The name holds the day but no time, so two exports on one day are offered the same name.
QString BackupData::defaultFileName() {
    return QStringLiteral("dali-backup-") + Kest::getDateTimeString(QStringLiteral("yyMMdd")) +
           QStringLiteral(".json");
}

QByteArray BackupData::encodeFile(const QList<BackupData> &ports) {
    Json file = Json::array();
    // toJson returns text, so this stores a JSON string and not a nested object; the file looks
    // like ["{...}","{...}"]. decodeFile expects that form and refuses elements that are plain
    // objects.
    for (const BackupData &data : ports)
        file.push_back(data.toJson());
    return QByteArray::fromStdString(file.dump());
}

QList<BackupData> BackupData::decodeFile(const QByteArray &text) {
    Json file;
    try {
        // The view carries the size, so the bytes need neither a terminator nor a copy.
        file = kestJsonParse(std::string_view(text.constData(), std::size_t(text.size())));
    } catch (const Json::exception &e) {
        throw backupError(QStringLiteral("not JSON: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!file.is_array())
        throw backupError(QStringLiteral("the top level must be a list"));
    // One element is accepted too; importing such a file writes only the first port's tables.
    if (file.empty() || file.size() > 2)
        throw backupError(QStringLiteral("the gateway has two DALI ports, but the file holds %1 elements")
                              .arg(file.size()));
    QList<BackupData> ports;
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (!file[i].is_string())
            throw backupError(QStringLiteral("element %1 must be a string, but is %2")
                                  .arg(i)
                                  .arg(QLatin1String(file[i].type_name())));
        BackupData data = fromJson(file[i].get<std::string>());
        // Checked before the record joins the list, so the returned ports have table sizes and
        // values that fit the gateway.
        checkFitsGateway(data, static_cast<int>(i));
        ports << data;
    }
    return ports;
}

// udp is used by reference across the co_awaits, so the caller must keep it alive until the task
// completes. The tables are read one kind at a time, each for both ports, and an exception from a
// read ends the task without a partial result.
QCoro::Task<QList<BackupData>> BackupData::readFromGateway(KestUdpExt &udp) {
    QList<BackupData> ports(2);
    for (int port = 0; port < 2; ++port) {
        // The flash calls count ports from 0, daliPort from 1.
        ports[port].daliPort = port + 1;
        const QList<ControlGear> devs = co_await DaliGwFlashUtils::readControlGearListFromFlash(udp, port);
        ports[port].daliDevs = devs;
    }
    for (int port = 0; port < 2; ++port) {
        const QList<int> dmx = co_await DaliGwFlashUtils::readDmxPatchList(udp, port);
        ports[port].dmxPatch = dmx;
    }
    for (int port = 0; port < 2; ++port) {
        const std::pair<QList<int>, QList<int>> zel = co_await DaliGwFlashUtils::readZelPatchList(udp, port);
        ports[port].zelPatch.zelZnNoPatchData = zel.first;
        ports[port].zelPatch.zelChNoPatchData = zel.second;
    }
    co_return ports;
}

QCoro::Task<> BackupData::exportToFile(KestUdpExt &udp, QString path) {
    // Refused before the gateway is asked: a device or FIFO is never replaced by a file.
    KestFile::checkWritable(path);
    const QList<BackupData> ports = co_await readFromGateway(udp);
    const QByteArray text = encodeFile(ports);
    // A backup that cannot be restored is worse than none: it is found out only when needed.
    try {
        // The decoded ports are thrown away; only the exception matters. A DMX list of the wrong
        // length or an entry above 65535, for example, ends the export here, before the target
        // file is touched.
        decodeFile(text);
    } catch (const KestError &e) {
        throw BackupNotImportable(e.message());
    }
    // Written in one piece: an existing file is replaced only by a complete new one.
    KestFile::writeWhole(path, text);
}

QByteArray BackupData::readFile(const QString &path) { return KestFile::readWhole(path, KestFile::kMaxDocumentSize); }

// Returns the number of tables written. A file that does not decode throws before anything is
// written. After that there is no rollback: if stopBefore ends the import or a write throws, the
// tables already written stay on the gateway.
QCoro::Task<int> BackupData::importFromBytes(KestUdpExt &udp, QByteArray text, ImportProgress onProgress,
                                             ImportStop stopBefore) {
    const QList<BackupData> ports = decodeFile(text);
    const int total = static_cast<int>(ports.size()) * kTablesPerPort;
    for (int done = 0; done < total; ++done) {
        // Asked only between tables, so a stop request does not interrupt a write that is under
        // way.
        if (stopBefore && stopBefore())
            co_return done;
        if (onProgress)
            onProgress(done, total);
        // done counts tables over all ports. With three tables per port, done = 4 gives port 4 / 3
        // = 1 and table 4 % 3 = 1, the DMX patch of the second port.
        const int port = done / kTablesPerPort;
        const BackupData &data = ports[port];
        switch (done % kTablesPerPort) {
        case 0:
            co_await DaliGwFlashUtils::writeControlGearListToFlash(udp, data.daliDevs, port);
            break;
        case 1:
            co_await DaliGwFlashUtils::writeDmxPatchList(udp, port, data.dmxPatch);
            break;
        default:
            co_await DaliGwFlashUtils::writeZelPatchList(udp, port, data.zelPatch.zelChNoPatchData,
                                                         data.zelPatch.zelZnNoPatchData);
            break;
        }
    }
    // In the loop, progress is reported before each write, so the last report there is total - 1.
    // This call reports the end; a stopped import does not reach it.
    if (onProgress)
        onProgress(total, total);
    co_return total;
}

QCoro::Task<int> BackupData::importFromFile(KestUdpExt &udp, QString path, ImportProgress onProgress) {
    // The file is read in full before the gateway is written to, so an exception while reading it
    // leaves the gateway as it was.
    const QByteArray text = readFile(path);
    co_return co_await importFromBytes(udp, text, std::move(onProgress));
}
