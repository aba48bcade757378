#include "kest/kest_i18n.h"

#include "kest/kest.h"
#include "kest/kest_json.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>
#include <algorithm>
#include <optional>

namespace {
const QString kLogName = QStringLiteral("KestI18n");
const QString kEnglish = QStringLiteral("en");

// Asset paths are relative to the program's assets, which are compiled in under ":/".
QString resolveAsset(const QString &path) {
    if (path.startsWith(QLatin1Char(':')) || path.startsWith(QLatin1Char('/')) || QDir::isAbsolutePath(path))
        return path;
    return QStringLiteral(":/") + path;
}
} // namespace

KestI18n::KestI18n(QObject *parent) : QObject(parent) {
    connect(this, &KestI18n::localeChanged, this, [this] { applyQtTranslations(); });
}

const QStringList &KestI18n::localeCodes() {
    static const QStringList codes{QStringLiteral("en"), QStringLiteral("cht"), QStringLiteral("chs")};
    return codes;
}

QString KestI18n::basicLangFile(const QString &locale) {
    return QStringLiteral("i18n/%1-basic.json").arg(locale);
}

QString KestI18n::appLangFile(const QString &locale) {
    return QStringLiteral("assets/i18n/%1.json").arg(locale);
}

QString KestI18n::t(const QString &key) const {
    auto table = m_tables.constFind(m_locale);
    if (table == m_tables.constEnd())
        table = m_tables.constFind(kEnglish);
    if (table == m_tables.constEnd())
        return key;
    const QJsonValue value = table->value(key);
    if (value.isString())
        return value.toString();
    // No fall-back to another language: the key itself shows what is missing.
    Kest::log(value.isUndefined()
                  ? QStringLiteral("no translation of \"%1\" in locale \"%2\"").arg(key, table.key())
                  : QStringLiteral("translation of \"%1\" in locale \"%2\" is not a text").arg(key, table.key()),
              kLogName);
    return key;
}

QCoro::Task<> KestI18n::init(QString context) {
    const QVariant stored = QSettings().value(m_localeStorageKey);
    const QString previous = m_locale;
    // A stored choice is taken as it is; the derived device locale is never stored.
    m_locale = stored.isValid() ? stored.toString() : getDeviceLocale(context);
    for (const QString &code : localeCodes())
        co_await loadLangJson(code, QStringList(basicLangFile(code)));
    if (m_locale != previous)
        Q_EMIT localeChanged(m_locale);
}

QCoro::Task<> KestI18n::loadLangJson(QString locale, QStringList files) {
    QJsonObject merged;
    for (const QString &file : files) {
        QFile f(resolveAsset(file));
        if (!f.open(QIODevice::ReadOnly)) {
            Kest::log(QStringLiteral("cannot read %1: %2").arg(file, f.errorString()), kLogName);
            co_return;
        }
        const QByteArray text = f.readAll();
        // Qt's reader takes a NUL byte inside a string as a character; no translation file holds one.
        const qsizetype nul = text.indexOf('\0');
        if (nul >= 0) {
            Kest::log(QStringLiteral("%1 is not valid JSON: a NUL byte at offset %2").arg(file).arg(nul), kLogName);
            co_return;
        }
        // A translation is one flat object; Qt's reader would take up to 1024 levels.
        const std::size_t deep = kestJsonTooDeepAt(std::string_view(text.constData(), std::size_t(text.size())));
        if (deep != std::string_view::npos) {
            Kest::log(QStringLiteral("%1 is not valid JSON: nested deeper than %2 levels at offset %3")
                          .arg(file)
                          .arg(kKestJsonMaxDepth)
                          .arg(deep),
                      kLogName);
            co_return;
        }
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
        if (error.error != QJsonParseError::NoError) {
            Kest::log(QStringLiteral("%1 is not valid JSON: %2 at offset %3")
                          .arg(file, error.errorString())
                          .arg(error.offset),
                      kLogName);
            co_return;
        }
        if (!doc.isObject()) {
            Kest::log(QStringLiteral("%1 does not hold a JSON object").arg(file), kLogName);
            co_return;
        }
        const QJsonObject object = doc.object();
        // Each insert into a QJsonObject moves the keys after it: take a whole object when nothing
        // is there yet (the usual case: one file per language, loaded once).
        if (merged.isEmpty()) {
            merged = object;
            continue;
        }
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            merged.insert(it.key(), it.value());
    }
    QJsonObject &table = m_tables[locale];
    // The new texts win over what the table held; the fewer keys are inserted into the larger set.
    if (table.size() < merged.size()) {
        for (auto it = table.constBegin(); it != table.constEnd(); ++it)
            if (!merged.contains(it.key())) merged.insert(it.key(), it.value());
        table = merged;
        co_return;
    }
    for (auto it = merged.constBegin(); it != merged.constEnd(); ++it)
        table.insert(it.key(), it.value());
}

QCoro::Task<> KestI18n::setLocale(QString locale) {
    {
        QSettings settings;
        settings.setValue(m_localeStorageKey, locale);
    }
    m_locale = locale;
    Q_EMIT localeChanged(m_locale);
    co_return;
}

QString KestI18n::getDeviceLocale(const QString &context) {
    // "zh_TW.UTF-8@euro" gives "zh", "TW". No regular expression: its compile would be paid at every start.
    qsizetype end = context.size();
    for (const QChar stop : {QLatin1Char('.'), QLatin1Char('@')})
        if (const qsizetype at = context.indexOf(stop); at >= 0) end = std::min(end, at);
    const QStringList parts =
        context.left(end).replace(QLatin1Char('-'), QLatin1Char('_')).split(QLatin1Char('_'), Qt::SkipEmptyParts);
    QString code = kEnglish;
    std::optional<QString> explicitScript;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString &sub = parts.at(i);
        if (sub.size() == 4 && sub.at(0).isLetter()) {
            explicitScript = sub.toLower();
            break;
        }
    }
    if (explicitScript) {
        if (*explicitScript == QLatin1String("hant"))
            code = QStringLiteral("cht");
        else if (*explicitScript == QLatin1String("hans"))
            code = QStringLiteral("chs");
    } else if (!parts.isEmpty()) {
        // Linux names carry a region and no script ("zh_TW.UTF-8"); QLocale knows the region's script.
        const QLocale locale(parts.join(QLatin1Char('_')));
        if (locale.language() != QLocale::C) {
            if (locale.script() == QLocale::TraditionalHanScript)
                code = QStringLiteral("cht");
            else if (locale.script() == QLocale::SimplifiedHanScript)
                code = QStringLiteral("chs");
        }
    }
    Kest::log(QStringLiteral("locale is ") + code, kLogName);
    return code;
}

QString KestI18n::qtTranslationName(const QString &locale) {
    if (locale == QLatin1String("cht")) return QStringLiteral("qtbase_zh_TW");
    if (locale == QLatin1String("chs")) return QStringLiteral("qtbase_zh_CN");
    return {};
}

void KestI18n::setQtTranslationsEnabled(bool enabled) {
    m_qtTranslationsEnabled = enabled;
    applyQtTranslations();
}

void KestI18n::applyQtTranslations() {
    const QString wanted = m_qtTranslationsEnabled ? qtTranslationName(m_locale) : QString();
    if (wanted == m_qtTranslationName) return;
    if (m_qtTranslator) {
        QCoreApplication::removeTranslator(m_qtTranslator);
        delete m_qtTranslator;
        m_qtTranslator = nullptr;
    }
    m_qtTranslationName.clear();
    if (wanted.isEmpty()) return;
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto *translator = new QTranslator(this);
    if (!translator->load(wanted, dir)) {
        // Qt's dialogs then stay English; the program's own texts are not affected.
        Kest::log(QStringLiteral("Qt's translations %1 are not in %2").arg(wanted, dir), kLogName);
        delete translator;
        return;
    }
    QCoreApplication::installTranslator(translator);
    m_qtTranslator = translator;
    m_qtTranslationName = wanted;
    Kest::log(QStringLiteral("Qt's own texts from %1").arg(wanted), kLogName);
}

QString KestI18n::systemLocaleName() {
    const QLocale system = QLocale::system();
    const QStringList preferred = system.uiLanguages();
    return preferred.isEmpty() ? system.name() : preferred.first();
}
