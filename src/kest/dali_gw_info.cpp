/*
 * Converts gateway records between the struct, JSON and the text used in log lines. Reading runs
 * from fromJson through fromJsonObject, which takes texts through readText and numbers through
 * kestJsonIntMember; JSON library failures on the way come out as KestError. Writing builds one
 * JSON object in toJsonObject and toJson dumps it. The member list is spelled out separately in
 * the text form, the writer, the reader, the comparison and the hash, so a new member has to be
 * added to all five.
 */
#include "kest/dali_gw_info.h"

#include "kest/kest.h"
#include "kest/kest_json.h"

#include <QHash>
#include <QStringList>
#include <cmath>
#include <limits>
#include <map>

namespace {

using Json = nlohmann::ordered_json;

// Looks the key up with find because operator[] on a const object requires the key to exist. An
// absent key and an explicit null both give an empty text, while {"name": 5} throws a message
// ending in "but is number".
QString readText(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw KestError(QStringLiteral("Gateway record member \"%1\" must be a string, but is %2")
                            .arg(QLatin1String(key), QLatin1String(it->type_name())));
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

QString DaliGwInfo::toString() const {
    return QStringLiteral("DaliGwInfo(uuid: ") + uuid + QStringLiteral(", gateway: ") + gateway
        + QStringLiteral(", handshakeType: ") + QString::number(handshakeType) + QStringLiteral(", ip: ") + ip
        + QStringLiteral(", mac: ") + mac + QStringLiteral(", name: ") + name + QStringLiteral(", submask: ")
        + submask + QStringLiteral(", type: ") + QString::number(type) + QStringLiteral(")");
}

nlohmann::ordered_json DaliGwInfo::toJsonObject() const {
    // ordered_json keeps insertion order, so reordering these assignments changes the written
    // text.
    Json j = Json::object();
    j["uuid"] = uuid.toStdString();
    j["gateway"] = gateway.toStdString();
    j["handshakeType"] = handshakeType;
    j["ip"] = ip.toStdString();
    j["mac"] = mac.toStdString();
    j["name"] = name.toStdString();
    j["submask"] = submask.toStdString();
    j["type"] = type;
    return j;
}

std::string DaliGwInfo::toJson() const {
    // Names read from a gateway may hold any byte; never let the writer throw on them.
    return toJsonObject().dump(-1, ' ', false, Json::error_handler_t::replace);
}

DaliGwInfo DaliGwInfo::fromJsonObject(const nlohmann::ordered_json &object) {
    if (!object.is_object()) {
        // Let the JSON library word the failure, as for a text it cannot read at all.
        try {
            (void)object.get<std::map<std::string, Json>>();
        } catch (const nlohmann::json::exception &e) {
            // json and ordered_json share one exception class, so this handler also catches what
            // the ordered type throws.
            throw KestError(QString::fromUtf8(e.what()));
        }
    }
    DaliGwInfo info;
    info.uuid = readText(object, "uuid");
    info.gateway = readText(object, "gateway");
    // Assigned even when the member is absent, so the struct's default of 16 does not survive
    // reading.
    info.handshakeType = kestJsonIntMember(object, "handshakeType", QStringLiteral("Gateway record"));
    info.ip = readText(object, "ip");
    info.mac = readText(object, "mac");
    info.name = readText(object, "name");
    info.submask = readText(object, "submask");
    info.type = kestJsonIntMember(object, "type", QStringLiteral("Gateway record"));
    return info;
}

DaliGwInfo DaliGwInfo::fromJson(const std::string &text) {
    Json j;
    try {
        j = kestJsonParse(text);
    } catch (const nlohmann::json::exception &e) {
        throw KestError(QString::fromUtf8(e.what()));
    }
    return fromJsonObject(j);
}

bool DaliGwInfo::operator==(const DaliGwInfo &o) const {
    return uuid == o.uuid && gateway == o.gateway && handshakeType == o.handshakeType && ip == o.ip
        && mac == o.mac && name == o.name && submask == o.submask && type == o.type;
}

// Covers the same members as operator==, which keeps the rule that equal records have equal
// hashes.
size_t qHash(const DaliGwInfo &i, size_t seed) {
    return qHash(i.uuid, seed) ^ qHash(i.gateway, seed) ^ qHash(i.handshakeType, seed) ^ qHash(i.ip, seed)
        ^ qHash(i.mac, seed) ^ qHash(i.name, seed) ^ qHash(i.submask, seed) ^ qHash(i.type, seed);
}

// An empty list gives "[]".
QString daliGwInfoListToString(const QList<DaliGwInfo> &list) {
    QStringList parts;
    parts.reserve(list.size());
    for (const auto &info : list)
        parts << info.toString();
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}
