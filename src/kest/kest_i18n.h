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

    // "cht" for a Traditional Han script subtag ("Hant"), "chs" for "Hans", "en" otherwise
    // (also for a Chinese name without a script subtag).
    static QString getDeviceLocale(const QString &context = systemLocaleName());
    // The operating system's preferred UI locale name.
    static QString systemLocaleName();

    QString locale() const { return m_locale; }
    QString localeStorageKey() const { return m_localeStorageKey; }
    const QHash<QString, QJsonObject> &tables() const { return m_tables; }

Q_SIGNALS:
    // The current locale changed (init or setLocale); shown screens may rebuild their texts.
    void localeChanged(const QString &locale);

private:
    QString m_locale = QStringLiteral("en");
    const QString m_localeStorageKey = QStringLiteral("@kest_i18n_current_locale_stored");
    QHash<QString, QJsonObject> m_tables;
};
