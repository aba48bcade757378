/*
 * Fetches the appcast feed, picks its newest release and reports it when it is newer than the
 * running version. A timer set by scheduleChecks starts backgroundCheck, which awaits fetchNewest;
 * that one limits size and time, hands the body to parseAppcast and filters the links. Problems
 * travel as KestError up to backgroundCheck, which logs them. The fetch suspends, so code after an
 * await must expect that the reply or the checker is gone.
 */
#include "api/update_checker.h"

#include "kest/kest.h"
#include "zel_build_settings.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QVersionNumber>
#include <QXmlStreamReader>
#include <QCoroNetworkReply>

namespace {
const QString kSparkleNs = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");

// The version number a text starts with, as its own text ("99.1.0" of "99.1.0 - call us"); empty
// when it starts with none. Whatever follows reaches no screen.
QString versionOf(const QString &text) {
    // Trimmed first because a leading blank would make the parse fail. Segments are numbers, so
    // "2.04 beta" comes back as "2.4".
    const QVersionNumber v = QVersionNumber::fromString(text.trimmed());
    return v.isNull() ? QString() : v.toString();
}

// An empty URL has no scheme and is refused too.
bool allowedScheme(const QUrl &url) {
    return url.scheme() == QLatin1String("https") ||
           (UpdateChecker::allowPlainHttpForTests && url.scheme() == QLatin1String("http"));
}
} // namespace

UpdateChecker::UpdateChecker(QObject *parent)
    : QObject(parent), m_feedUrl(defaultFeedUrl()) {}

QUrl UpdateChecker::defaultFeedUrl() {
    QString base = QString::fromUtf8(zel::build::updateFeedBase).trimmed();
    // An empty URL is what isFeed reports as no feed.
    if (base.isEmpty()) return {};
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    return QUrl(base + QStringLiteral("zel2dali_config/appcast.xml"));
}

bool UpdateChecker::isFeed(const QUrl &url) {
    // The suffix is tested with its dot, so a host that merely ends in the letters "invalid" still
    // counts as a feed.
    const QString host = url.host().toLower();
    // ".invalid" never resolves (RFC 2606): the default setting of a build that has no server.
    return url.isValid() && !host.isEmpty() && host != QLatin1String("invalid") &&
           !host.endsWith(QLatin1String(".invalid")) && !host.endsWith(QLatin1String(".invalid."));
}

bool UpdateChecker::isNewer(const QString &version, const QString &current) {
    // Segments compare as numbers: 1.10 is newer than 1.9, which a text comparison would get
    // wrong. Equal versions give false.
    return QVersionNumber::compare(QVersionNumber::fromString(version), QVersionNumber::fromString(current)) > 0;
}

AppcastItem UpdateChecker::parseAppcast(const QByteArray &xml) {
    QXmlStreamReader reader(xml);
    std::optional<AppcastItem> newest;
    AppcastItem item;
    bool inItem = false;
    bool sawRss = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const auto name = reader.name();
            if (name == QLatin1String("rss")) sawRss = true;
            if (name == QLatin1String("item")) {
                inItem = true;
                // Cleared at each start so that no link or version carries over from the previous
                // item.
                item = {};
            } else if (inItem && name == QLatin1String("enclosure")) {
                const auto attrs = reader.attributes();
                item.downloadLink = QUrl(attrs.value(QLatin1String("url")).toString());
                const QString v = versionOf(attrs.value(kSparkleNs, QLatin1String("shortVersionString")).toString());
                const QString build = versionOf(attrs.value(kSparkleNs, QLatin1String("version")).toString());
                // Attributes only fill a version that no element has set yet, the short version
                // before the build number.
                if (item.version.isEmpty()) item.version = !v.isEmpty() ? v : build;
            } else if (inItem && reader.namespaceUri() == kSparkleNs &&
                       (name == QLatin1String("shortVersionString") || name == QLatin1String("version"))) {
                // readElementText moves on to the closing tag. The short version replaces what is
                // there, while the build number only fills a gap: 120 and 1.4 end as 1.4 in either
                // order.
                const QString v = versionOf(reader.readElementText());
                if (name == QLatin1String("shortVersionString") || item.version.isEmpty()) item.version = v;
            } else if (inItem && reader.namespaceUri() == kSparkleNs && name == QLatin1String("releaseNotesLink")) {
                item.releaseNotesLink = QUrl(reader.readElementText().trimmed());
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("item")) {
            inItem = false;
            const QVersionNumber v = QVersionNumber::fromString(item.version);
            // The feed's order does not matter. Items without a version number are skipped, and of
            // two equal versions the first stays.
            if (!v.isNull() && (!newest || isNewer(item.version, newest->version))) newest = item;
        }
    }
    // Checked before the result is used: a feed cut off halfway is refused even if a complete item
    // was already read.
    if (reader.hasError()) throw KestError(QStringLiteral("appcast: ") + reader.errorString());
    if (!sawRss) throw KestError(QStringLiteral("appcast: not an RSS feed"));
    if (!newest) throw KestError(QStringLiteral("appcast: no item with a version"));
    return *newest;
}

QCoro::Task<AppcastItem> UpdateChecker::fetchNewest() {
    if (!allowedScheme(m_feedUrl)) throw KestError(QStringLiteral("appcast: only HTTPS feeds are read: ") + m_feedUrl.toString());
    if (!hasFeed()) throw KestError(QStringLiteral("appcast: this build has no update feed"));
    QNetworkRequest request(m_feedUrl);
    request.setTransferTimeout(Kest::scaledMs(m_inactivityMs));
    // Follows redirects but not from HTTPS down to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Made at the first check, not with the main screen: its start is no part of the window's.
    if (!m_net) m_net = new QNetworkAccessManager(this);
    QPointer<QNetworkReply> reply = m_net->get(request);
    bool tooBig = false;
    bool late = false;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, &tooBig](qint64 received, qint64 total) {
        // total is -1 while the size is unknown, so the bytes received are checked as well.
        if (received > kMaxFeedSize || total > kMaxFeedSize) {
            tooBig = true;
            reply->abort();
        }
    });
    // The transfer time-out restarts with every byte; this one does not.
    const QPointer<QTimer> deadline = Kest::setTimeout(
        [reply, &late] {
            if (!reply || reply->isFinished()) return;
            late = true;
            reply->abort();
        },
        m_deadlineMs);
    co_await reply.data();
    // The callback writes to a local of this call, so the timer is stopped as soon as the wait is
    // over.
    Kest::clearTimeout(deadline);
    if (!reply) throw KestError(QStringLiteral("appcast: request gone"));
    reply->deleteLater();
    // Both flags come before the reply's own error, since abort would otherwise show up only as a
    // cancelled operation.
    if (tooBig) throw KestError(QStringLiteral("appcast: the feed is larger than 1 MiB"));
    if (late)
        throw KestError(QStringLiteral("appcast: no complete answer within %1 s").arg(m_deadlineMs / 1000.0));
    if (reply->error() != QNetworkReply::NoError) throw KestError(QStringLiteral("appcast: ") + reply->errorString());
    const QByteArray body = reply->readAll();
    if (body.size() > kMaxFeedSize) throw KestError(QStringLiteral("appcast: the feed is larger than 1 MiB"));
    AppcastItem item = parseAppcast(body);
    // Links the user may open: web pages over a secure connection only.
    if (!allowedScheme(item.downloadLink)) item.downloadLink = QUrl();
    // A refused link is blanked; the item itself is still returned.
    if (!allowedScheme(item.releaseNotesLink)) item.releaseNotesLink = QUrl();
    co_return item;
}

void UpdateChecker::scheduleChecks(QString current, std::function<void(const AppcastItem &)> onNewer,
                                   int intervalSeconds) {
    m_current = std::move(current);
    m_onNewer = std::move(onNewer);
    // A second call replaces the running timer, so only one schedule is active.
    if (m_timer) Kest::clearTimeout(m_timer);
    m_timer = Kest::setInterval([this] { auto task = backgroundCheck(); }, intervalSeconds * 1000);
    // The callback uses this, so the timer must not outlive the checker.
    m_timer->setParent(this);
}

QCoro::Task<> UpdateChecker::backgroundCheck() {
    // A timer tick during a running check is dropped, not queued.
    if (m_checking) co_return;
    m_checking = true;
    // The checker can be deleted during the await or inside m_onNewer, so self is tested before
    // members are used after either.
    QPointer<UpdateChecker> self(this);
    try {
        const AppcastItem item = co_await fetchNewest();
        if (self && isNewer(item.version, m_current) && m_onNewer) m_onNewer(item);
    } catch (const std::exception &e) {
        // The timer's callback does not await the task, so a failure has to end here.
        Kest::log(QString::fromUtf8(e.what()), QStringLiteral("UpdateChecker"));
    }
    if (self) m_checking = false;
}
