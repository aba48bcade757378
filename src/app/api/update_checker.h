#pragma once
// The update check: reads the appcast feed (an RSS file with one item per release), finds its
// newest release and compares it with the running version. Nothing downloaded is ever run: the
// user only gets the download page opened in the browser.
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <optional>

class QNetworkAccessManager;

struct AppcastItem {
    QString version;
    QUrl releaseNotesLink;
    QUrl downloadLink;
};

class UpdateChecker : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxFeedSize = 1024 * 1024;
    static constexpr int kCheckIntervalSeconds = 3600;

    explicit UpdateChecker(QObject *parent = nullptr);

    // "<build setting>zel2dali_config/appcast.xml".
    static QUrl defaultFeedUrl();
    void setFeedUrl(const QUrl &url) { m_feedUrl = url; }
    QUrl feedUrl() const { return m_feedUrl; }
    // Tests serve the feed over plain HTTP on loopback; the tool itself only speaks HTTPS.
    static inline bool allowPlainHttpForTests = false;

    // The newest item of a feed; throws KestError when the text is no appcast or has no usable item.
    static AppcastItem parseAppcast(const QByteArray &xml);
    // True when `version` is newer than `current` (dotted numbers compared numerically).
    static bool isNewer(const QString &version, const QString &current);

    // Fetches and parses the feed; throws KestError on any failure.
    QCoro::Task<AppcastItem> fetchNewest();

    // From now on checks every interval seconds in the background and calls onNewer only when a
    // newer version than `current` is found; failures stay silent.
    void scheduleChecks(QString current, std::function<void(const AppcastItem &)> onNewer,
                        int intervalSeconds = kCheckIntervalSeconds);
    bool isScheduled() const { return !m_timer.isNull(); }

private:
    QCoro::Task<> backgroundCheck();

    QNetworkAccessManager *m_net;
    QUrl m_feedUrl;
    QPointer<QTimer> m_timer;
    QString m_current;
    std::function<void(const AppcastItem &)> m_onNewer;
    bool m_checking = false;
};
