#include "kest/control_gear.h"

#include "kest/kest.h"

#include <QHash>
#include <QStringList>
#include <cmath>
#include <limits>

namespace {

using Json = nlohmann::ordered_json;

int readInt(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return 0;
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            return static_cast<int>(v);
    } else if (it->is_number_integer()) {
        const auto v = it->get<std::int64_t>();
        if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
            return static_cast<int>(v);
    } else if (it->is_number_float()) {
        const double v = std::trunc(it->get<double>());
        if (std::isfinite(v) && v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
            return static_cast<int>(v);
    } else {
        throw KestError(QStringLiteral("Control gear member \"%1\" must be a number, but is %2")
                            .arg(QLatin1String(key), QLatin1String(it->type_name())));
    }
    throw KestError(QStringLiteral("Control gear member \"%1\" is out of range: %2")
                        .arg(QLatin1String(key), QString::fromStdString(it->dump())));
}

} // namespace

nlohmann::ordered_json ControlGear::toMap() const {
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
    gear.daliPort = readInt(map, "daliPort");
    gear.addrHML = readInt(map, "addrHML");
    gear.devType = readInt(map, "devType");
    gear.shortAddr = readInt(map, "shortAddr");
    return gear;
}

ControlGear ControlGear::fromJson(const std::string &text) {
    Json j;
    try {
        j = Json::parse(text);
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

size_t qHash(const ControlGear &gear, size_t seed) {
    return (::qHash(gear.daliPort) ^ ::qHash(gear.addrHML) ^ ::qHash(gear.devType) ^ ::qHash(gear.shortAddr))
        ^ seed;
}

QString controlGearListToString(const QList<ControlGear> &list) {
    QStringList parts;
    parts.reserve(list.size());
    for (const auto &gear : list)
        parts << gear.toString();
    return QStringLiteral("[") + parts.join(QStringLiteral(", ")) + QStringLiteral("]");
}
