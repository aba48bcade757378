#include "core/dali_gear_labels.h"

#include "kest/kest_file.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>

using Json = nlohmann::ordered_json;

namespace {

const QRegularExpression &macPattern() {
    static const QRegularExpression re(QStringLiteral("^[0-9A-F]{2}(-[0-9A-F]{2}){5}$"));
    return re;
}

QString stringMember(const Json &o, const char *name, bool required = true) {
    const auto it = o.find(name);
    if (it == o.end() || it->is_null()) {
        if (required)
            throw DaliGearLabelError(QStringLiteral("a label lacks \"%1\"").arg(QLatin1String(name)));
        return {};
    }
    if (!it->is_string())
        throw DaliGearLabelError(QStringLiteral("a label's \"%1\" is not a text").arg(QLatin1String(name)));
    return QString::fromStdString(it->get<std::string>());
}

qint64 intMember(const Json &o, const char *name, qint64 lowest, qint64 highest) {
    const auto it = o.find(name);
    if (it == o.end() || !it->is_number_integer())
        throw DaliGearLabelError(QStringLiteral("a label's \"%1\" is missing or not a whole number").arg(QLatin1String(name)));
    const qint64 v = it->get<qint64>();
    if (v < lowest || v > highest)
        throw DaliGearLabelError(QStringLiteral("a label's \"%1\" is %2, outside %3 to %4")
                                     .arg(QLatin1String(name)).arg(v).arg(lowest).arg(highest));
    return v;
}

} // namespace

Json DaliGearLabel::toJson() const {
    Json j;
    j["mac"] = mac.toStdString();
    j["port"] = port;
    j["random"] = addrHML;
    j["short"] = shortAddr;
    j["label"] = text.toStdString();
    if (!setAside.isEmpty())
        j["setAside"] = setAside.toStdString();
    return j;
}

DaliGearLabel DaliGearLabel::fromJson(const Json &object) {
    if (!object.is_object())
        throw DaliGearLabelError(QStringLiteral("a label is not an object"));
    DaliGearLabel l;
    l.mac = stringMember(object, "mac");
    if (!macPattern().match(l.mac).hasMatch())
        throw DaliGearLabelError(QStringLiteral("a label's MAC \"%1\" is not six hex bytes joined by \"-\"").arg(l.mac.left(40)));
    l.port = int(intMember(object, "port", 0, 1));
    l.addrHML = intMember(object, "random", 0, 0xFFFFFF);
    l.shortAddr = int(intMember(object, "short", 0, 63));
    l.text = stringMember(object, "label");
    const QString why = DaliGearLabels::refusal(l.text);
    if (!why.isEmpty())
        throw DaliGearLabelError(why);
    if (l.text.trimmed().isEmpty())
        throw DaliGearLabelError(QStringLiteral("a label is empty"));
    l.setAside = stringMember(object, "setAside", false);
    return l;
}

DaliGearLabels::DaliGearLabels(QString path) : m_path(std::move(path)) {}

QString DaliGearLabels::defaultPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(fileName);
}

QString DaliGearLabels::refusal(const QString &text) {
    const QString t = text.trimmed();
    if (t.size() > kMaxLength)
        return QStringLiteral("A label has at most %1 characters; this one has %2").arg(kMaxLength).arg(t.size());
    for (const QChar c : t) {
        const QChar::Category cat = c.category();
        if (cat == QChar::Other_Control || cat == QChar::Other_Format || cat == QChar::Separator_Line ||
            cat == QChar::Separator_Paragraph)
            return QStringLiteral("A label is plain text: the control character U+%1 is not allowed")
                .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
    }
    return {};
}

QString DaliGearLabels::normalMac(const QString &mac) {
    QString m = mac.trimmed().toUpper();
    m.replace(QLatin1Char(':'), QLatin1Char('-'));
    return m;
}

void DaliGearLabels::load() {
    m_loadFailure.clear();
    try {
        read();
    } catch (const DaliGearLabelError &e) {
        m_loadFailure = e.message();
        throw;
    }
}

void DaliGearLabels::read() {
    if (!QFileInfo::exists(m_path)) {
        m_labels.clear();
        return;
    }
    QByteArray bytes;
    try {
        bytes = KestFile::readWhole(m_path, KestFile::kMaxDocumentSize);
    } catch (const std::exception &e) {
        throw DaliGearLabelError(QStringLiteral("Cannot read the labels file: ") + QString::fromUtf8(e.what()));
    }
    const Json doc = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    const auto damaged = [this](const QString &why) {
        return DaliGearLabelError(QStringLiteral("The labels file %1 is damaged (%2); it is left as it is").arg(m_path, why));
    };
    if (doc.is_discarded())
        throw damaged(QStringLiteral("not JSON"));
    if (!doc.is_object() || doc.value("format", std::string()) != formatName)
        throw damaged(QStringLiteral("not a labels file"));
    if (!doc.contains("version") || !doc["version"].is_number_integer() || doc["version"].get<int>() < 1)
        throw damaged(QStringLiteral("no version"));
    if (doc["version"].get<int>() > kVersion)
        throw damaged(QStringLiteral("made by a newer version of the tool"));
    if (!doc.contains("labels") || !doc["labels"].is_array())
        throw damaged(QStringLiteral("no list of labels"));
    QList<DaliGearLabel> read;
    try {
        for (const Json &l : doc["labels"])
            read.append(DaliGearLabel::fromJson(l));
    } catch (const DaliGearLabelError &e) {
        throw damaged(e.message());
    }
    m_labels = read;
}

void DaliGearLabels::save() const {
    if (!m_loadFailure.isEmpty())
        throw DaliGearLabelError(m_loadFailure);
    Json doc;
    doc["format"] = formatName;
    doc["version"] = kVersion;
    Json list = Json::array();
    for (const DaliGearLabel &l : m_labels)
        list.push_back(l.toJson());
    doc["labels"] = std::move(list);
    const std::string text = doc.dump(2) + "\n";
    try {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        KestFile::writeWhole(m_path, QByteArray::fromStdString(text));
    } catch (const std::exception &e) {
        throw DaliGearLabelError(QStringLiteral("The labels were not saved: ") + QString::fromUtf8(e.what()));
    }
}

QString DaliGearLabels::label(const QString &mac, int port, qint64 addrHML) const {
    const QString m = normalMac(mac);
    for (const DaliGearLabel &l : m_labels)
        if (l.setAside.isEmpty() && l.mac == m && l.port == port && l.addrHML == addrHML)
            return l.text;
    return {};
}

QMap<int, QString> DaliGearLabels::byShortAddr(const QString &mac, int port) const {
    const QString m = normalMac(mac);
    QMap<int, QString> out;
    for (const DaliGearLabel &l : m_labels)
        if (l.setAside.isEmpty() && l.mac == m && l.port == port)
            out.insert(l.shortAddr, l.text);
    return out;
}

QString DaliGearLabels::withLabel(int shortAddr, const QString &label) {
    return label.isEmpty() ? QString::number(shortAddr) : QString::number(shortAddr) + QLatin1Char(' ') + label;
}

void DaliGearLabels::set(const QString &mac, int port, const ControlGear &gear, const QString &text) {
    const QString why = refusal(text);
    if (!why.isEmpty())
        throw DaliGearLabelError(why);
    const QString m = normalMac(mac);
    if (!macPattern().match(m).hasMatch())
        throw DaliGearLabelError(QStringLiteral("No gateway MAC to keep the label under"));
    const QString t = text.trimmed();
    const auto it = std::find_if(m_labels.begin(), m_labels.end(), [&](const DaliGearLabel &l) {
        return l.setAside.isEmpty() && l.mac == m && l.port == port && l.addrHML == gear.addrHML;
    });
    if (t.isEmpty()) {
        if (it != m_labels.end())
            m_labels.erase(it);
        return;
    }
    if (it != m_labels.end()) {
        it->text = t;
        it->shortAddr = gear.shortAddr;
        return;
    }
    m_labels.append(DaliGearLabel{.mac = m, .port = port, .addrHML = gear.addrHML, .shortAddr = gear.shortAddr, .text = t});
}

int DaliGearLabels::follow(const QString &mac, int port, const QList<ControlGear> &list) {
    const QString m = normalMac(mac);
    int changed = 0;
    for (DaliGearLabel &l : m_labels) {
        if (!l.setAside.isEmpty() || l.mac != m || l.port != port)
            continue;
        for (const ControlGear &g : list) {
            if (g.addrHML == l.addrHML && g.shortAddr != l.shortAddr) {
                l.shortAddr = g.shortAddr;
                ++changed;
                break;
            }
        }
    }
    return changed;
}

QString DaliGearLabels::newSetAsideKey(const QString &mac, int port) const {
    const QString base = QStringLiteral("%1/%2/%3")
                             .arg(normalMac(mac))
                             .arg(port)
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString key = base;
    for (int n = 2; std::any_of(m_labels.begin(), m_labels.end(), [&key](const DaliGearLabel &l) { return l.setAside == key; });
         ++n)
        key = base + QLatin1Char('-') + QString::number(n);
    return key;
}

QString DaliGearLabels::setAsideLine(const QString &mac, int port) {
    if (inUseCount(mac, port) == 0)
        return {};
    const QString m = normalMac(mac);
    const QString key = newSetAsideKey(mac, port);
    for (DaliGearLabel &l : m_labels)
        if (l.setAside.isEmpty() && l.mac == m && l.port == port)
            l.setAside = key;
    return key;
}

int DaliGearLabels::rekeyByShortAddr(const QString &mac, int port, const QList<ControlGear> &list, QString *setAsideKey) {
    const QString m = normalMac(mac);
    QString key;
    int handedOn = 0;
    for (DaliGearLabel &l : m_labels) {
        if (!l.setAside.isEmpty() || l.mac != m || l.port != port)
            continue;
        const auto g = std::find_if(list.begin(), list.end(), [&l](const ControlGear &c) { return c.shortAddr == l.shortAddr; });
        if (g != list.end()) {
            l.addrHML = g->addrHML;
            ++handedOn;
        } else {
            if (key.isEmpty())
                key = newSetAsideKey(mac, port);
            l.setAside = key;
        }
    }
    if (setAsideKey)
        *setAsideKey = key;
    return handedOn;
}

void DaliGearLabels::put(const DaliGearLabel &label) {
    for (DaliGearLabel &l : m_labels) {
        if (l.sameGear(label)) {
            l = label;
            return;
        }
    }
    m_labels.append(label);
}

qsizetype DaliGearLabels::inUseCount(const QString &mac, int port) const {
    const QString m = normalMac(mac);
    return std::count_if(m_labels.begin(), m_labels.end(), [&](const DaliGearLabel &l) {
        return l.setAside.isEmpty() && l.mac == m && l.port == port;
    });
}
