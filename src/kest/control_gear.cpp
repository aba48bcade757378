/*
 * Turns a gear record into JSON, log text and a hash, and reads it back from JSON. toJson() dumps
 * what toMap() builds, and fromJson() parses text and hands it to fromMap(), so the member names
 * in the two map methods have to stay the same. Input that cannot be used ends in KestError.
 */
#include "kest/control_gear.h"

#include "kest/kest.h"
#include "kest/kest_json.h"

#include <QHash>
#include <QStringList>
#include <cmath>
#include <limits>

namespace {

using Json = nlohmann::ordered_json;

} // namespace

nlohmann::ordered_json ControlGear::toMap() const {
    // ordered_json keeps insertion order, so the order of these assignments is the order in the
    // output.
    Json j = Json::object();
    j["daliPort"] = daliPort;
    j["addrHML"] = addrHML;
    j["devType"] = devType;
    j["shortAddr"] = shortAddr;
    return j;
}

std::string ControlGear::toJson() const { return toMap().dump(); }

ControlGear ControlGear::fromMap(const nlohmann::ordered_json &map) {
    if (!map.is_object())
        throw KestError(QStringLiteral("Control gear must be a JSON object, but is %1")
                            .arg(QLatin1String(map.type_name())));
    ControlGear gear;
    gear.daliPort = kestJsonIntMember(map, "daliPort", QStringLiteral("Control gear"));
    gear.addrHML = kestJsonIntMember(map, "addrHML", QStringLiteral("Control gear"));
    gear.devType = kestJsonIntMember(map, "devType", QStringLiteral("Control gear"));
    gear.shortAddr = kestJsonIntMember(map, "shortAddr", QStringLiteral("Control gear"));
    return gear;
}

ControlGear ControlGear::fromJson(const std::string &text) {
    Json j;
    // Only the parser's exception is translated here; fromMap() throws KestError itself and stays
    // outside the try.
    try {
        j = kestJsonParse(text);
    } catch (const Json::exception &e) {
        throw KestError(QStringLiteral("Control gear is not valid JSON: %1").arg(QString::fromUtf8(e.what())));
    }
    return fromMap(j);
}

QString ControlGear::toString() const {
    return QStringLiteral("ControlGear(daliPort: %1, addrHML: %2, devType: %3, shortAddr: %4)")
        .arg(daliPort)
        .arg(addrHML)
        .arg(devType)
        .arg(shortAddr);
}

// Uses the same four fields as operator==, so equal records hash alike; a new field may be left
// out here without breaking that.
size_t qHash(const ControlGear &gear, size_t seed) {
    return (::qHash(gear.daliPort) ^ ::qHash(gear.addrHML) ^ ::qHash(gear.devType) ^ ::qHash(gear.shortAddr))
        ^ seed;
}

// An empty list gives "[]".
QString controlGearListToString(const QList<ControlGear> &list) {
    QStringList parts;
    parts.reserve(list.size());
    for (const auto &gear : list)
        parts << gear.toString();
    return QStringLiteral("[") + parts.join(QStringLiteral(", ")) + QStringLiteral("]");
}
