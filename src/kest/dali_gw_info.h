#pragma once
// The record of one gateway: what the information read produces and what the gateway list stores.
#include <QString>
#include <nlohmann/json.hpp>
#include <string>

struct DaliGwInfo {
    QString uuid;
    QString gateway;
    int handshakeType = 16;
    QString ip;
    QString mac;
    QString name;
    QString submask;
    int type = 0;

    // "DaliGwInfo(uuid: …, gateway: …, …, type: …)", used in log lines.
    QString toString() const;

    // One JSON object, members in the order uuid, gateway, handshakeType, ip, mac, name, submask, type.
    nlohmann::ordered_json toJsonObject() const;
    std::string toJson() const;

    // Missing or null texts read as "", missing or null numbers as 0, fractions are cut off.
    // Anything else that does not fit (not an object, a member of the wrong type, a number out of
    // range) throws KestError with the reason.
    static DaliGwInfo fromJsonObject(const nlohmann::ordered_json &object);
    static DaliGwInfo fromJson(const std::string &text);

    bool operator==(const DaliGwInfo &other) const;
};

size_t qHash(const DaliGwInfo &info, size_t seed = 0);

// "[" + the records' text forms joined by ", " + "]".
QString daliGwInfoListToString(const QList<DaliGwInfo> &list);
