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
    // No byte for this long ends a fetch; so does the whole fetch taking longer than the deadline
    // (a feed that trickles a byte now and then never trips the first).
    static constexpr int kInactivityMs = 15000;
    static constexpr int kDeadlineMs = 30000;

    explicit UpdateChecker(QObject *parent = nullptr);

    // "<build setting>zel2dali_config/appcast.xml"; empty when the build has no feed.
    static QUrl defaultFeedUrl();
    void setFeedUrl(const QUrl &url) { m_feedUrl = url; }
    QUrl feedUrl() const { return m_feedUrl; }
    // False for a build without a feed: no address, or a placeholder under ".invalid".
    static bool isFeed(const QUrl &url);
    bool hasFeed() const { return isFeed(m_feedUrl); }
    // Both on the scaled clock; tests shorten them.
    void setTimeouts(int inactivityMs, int deadlineMs) {
        m_inactivityMs = inactivityMs;
        m_deadlineMs = deadlineMs;
    }
    // Tests serve the feed over plain HTTP on loopback; the tool itself only speaks HTTPS.
    static inline bool allowPlainHttpForTests = false;

    // The newest item of a feed; throws KestError when the text is no appcast or has no usable item.
    // An item's version is the version number the feed's text starts with, never the text after it.
    static AppcastItem parseAppcast(const QByteArray &xml);
    // True when `version` is newer than `current` (dotted numbers compared numerically).
    static bool isNewer(const QString &version, const QString &current);

    // Fetches and parses the feed; throws KestError on any failure, also when the inactivity
    // time-out or the deadline ends it.
    QCoro::Task<AppcastItem> fetchNewest();

    // From now on checks every interval seconds in the background and calls onNewer only when a
    // newer version than `current` is found; failures (a time-out too) stay silent and the next
    // interval tries again.
    void scheduleChecks(QString current, std::function<void(const AppcastItem &)> onNewer,
                        int intervalSeconds = kCheckIntervalSeconds);
    bool isScheduled() const { return !m_timer.isNull(); }

private:
    QCoro::Task<> backgroundCheck();

    QNetworkAccessManager *m_net = nullptr;
    QUrl m_feedUrl;
    int m_inactivityMs = kInactivityMs;
    int m_deadlineMs = kDeadlineMs;
    QPointer<QTimer> m_timer;
    QString m_current;
    std::function<void(const AppcastItem &)> m_onNewer;
    bool m_checking = false;
};
