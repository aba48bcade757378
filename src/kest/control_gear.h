#pragma once
// One entry of a port's device list: what the search finds and what the gateway's EEPROM keeps.
#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <string>

struct ControlGear {
    int daliPort = 0;
    int addrHML = 0;   // 24-bit random address the gear had when it was found
    int devType = 0;
    int shortAddr = 0;

    // One JSON object with the members daliPort, addrHML, devType, shortAddr in this order.
    nlohmann::ordered_json toMap() const;
    std::string toJson() const;

    // Missing or null members read as 0, fractions are cut off. Anything that is not a number
    // (or a number beyond int) throws KestError with the reason; so does a non-object.
    static ControlGear fromMap(const nlohmann::ordered_json &map);
    static ControlGear fromJson(const std::string &text);

    // "ControlGear(daliPort: 0, addrHML: 1193046, devType: 6, shortAddr: 3)"
    QString toString() const;

    bool operator==(const ControlGear &other) const = default;
};

size_t qHash(const ControlGear &gear, size_t seed = 0);

// "[" + the records' text forms joined by ", " + "]", as the search log prints lists.
QString controlGearListToString(const QList<ControlGear> &list);
