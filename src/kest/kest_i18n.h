#pragma once
// Translation tables for the three user languages, the current language and the user's stored
// choice. Every text a screen shows is looked up here by key.
#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

class KestI18n : public QObject {
    Q_OBJECT
public:
    explicit KestI18n(QObject *parent = nullptr);

    // The three locale codes the program knows, in table-loading order: "en", "cht", "chs".
    static const QStringList &localeCodes();
    // Asset paths of one locale's files, e.g. "i18n/en-basic.json" (shared library) and
    // "assets/i18n/en.json" (application). loadLangJson takes such paths.
    static QString basicLangFile(const QString &locale);
    static QString appLangFile(const QString &locale);

    // The translation of key in the current locale (English when the current locale has no
    // table at all). Never fails: a missing key comes back unchanged.
    QString t(const QString &key) const;

    // Chooses the starting locale (the stored choice, else the one derived from context) and
    // loads the three basic files. context is the operating system's preferred locale as a
    // BCP 47 / POSIX name, e.g. "zh-Hant-TW"; by default the system's own.
    QCoro::Task<> init(QString context = systemLocaleName());
    // Reads the asset files in order and merges them into the table of locale; a failure is
    // logged and leaves every table as it was. Paths are asset paths ("assets/i18n/en.json");
    // absolute paths and ":/" resource paths are read as they are.
    QCoro::Task<> loadLangJson(QString locale, QStringList files);
    // Makes locale current and stores it in the preferences; emits localeChanged.
    QCoro::Task<> setLocale(QString locale);

    // "cht" for Traditional Han script, "chs" for Simplified, "en" for anything else. An explicit
    // script subtag ("zh-Hant-CN", "zh_Hans_TW") decides; without one the script comes from
    // QLocale's likely subtags, so the region decides for Chinese ("zh_TW.UTF-8", "zh-HK", "zh_MO":
    // Traditional; "zh_CN", "zh_SG", "zh": Simplified).
    static QString getDeviceLocale(const QString &context = systemLocaleName());
    // The operating system's preferred UI locale name.
    static QString systemLocaleName();

    // Once enabled, Qt's own translations for the current locale (its standard dialogs and
    // buttons) are installed in the application and follow every change of the locale.
    void setQtTranslationsEnabled(bool enabled);
    // The Qt translation catalogue of a locale code: "qtbase_zh_TW" for "cht", "qtbase_zh_CN"
    // for "chs", none for the others (Qt's texts are English).
    static QString qtTranslationName(const QString &locale);
    // The catalogue installed now; empty when none is.
    QString installedQtTranslation() const { return m_qtTranslationName; }

    QString locale() const { return m_locale; }
    QString localeStorageKey() const { return m_localeStorageKey; }
    const QHash<QString, QJsonObject> &tables() const { return m_tables; }

Q_SIGNALS:
    // The current locale changed (init or setLocale); shown screens may rebuild their texts.
    void localeChanged(const QString &locale);

private:
    void applyQtTranslations();

    QString m_locale = QStringLiteral("en");
    const QString m_localeStorageKey = QStringLiteral("@kest_i18n_current_locale_stored");
    QHash<QString, QJsonObject> m_tables;
    bool m_qtTranslationsEnabled = false;
    class QTranslator *m_qtTranslator = nullptr;
    QString m_qtTranslationName;
};
