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

bool allowedScheme(const QUrl &url) {
    return url.scheme() == QLatin1String("https") ||
           (UpdateChecker::allowPlainHttpForTests && url.scheme() == QLatin1String("http"));
}
} // namespace

UpdateChecker::UpdateChecker(QObject *parent)
    : QObject(parent), m_net(new QNetworkAccessManager(this)), m_feedUrl(defaultFeedUrl()) {}

QUrl UpdateChecker::defaultFeedUrl() {
    QString base = QString::fromUtf8(zel::build::updateFeedBase);
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    return QUrl(base + QStringLiteral("zel2dali_config/appcast.xml"));
}

bool UpdateChecker::isNewer(const QString &version, const QString &current) {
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
                item = {};
            } else if (inItem && name == QLatin1String("enclosure")) {
                const auto attrs = reader.attributes();
                item.downloadLink = QUrl(attrs.value(QLatin1String("url")).toString());
                const QString v = attrs.value(kSparkleNs, QLatin1String("shortVersionString")).toString();
                const QString build = attrs.value(kSparkleNs, QLatin1String("version")).toString();
                if (item.version.isEmpty()) item.version = !v.isEmpty() ? v : build;
            } else if (inItem && reader.namespaceUri() == kSparkleNs &&
                       (name == QLatin1String("shortVersionString") || name == QLatin1String("version"))) {
                const QString v = reader.readElementText().trimmed();
                if (name == QLatin1String("shortVersionString") || item.version.isEmpty()) item.version = v;
            } else if (inItem && reader.namespaceUri() == kSparkleNs && name == QLatin1String("releaseNotesLink")) {
                item.releaseNotesLink = QUrl(reader.readElementText().trimmed());
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("item")) {
            inItem = false;
            const QVersionNumber v = QVersionNumber::fromString(item.version);
            if (!v.isNull() && (!newest || isNewer(item.version, newest->version))) newest = item;
        }
    }
    if (reader.hasError()) throw KestError(QStringLiteral("appcast: ") + reader.errorString());
    if (!sawRss) throw KestError(QStringLiteral("appcast: not an RSS feed"));
    if (!newest) throw KestError(QStringLiteral("appcast: no item with a version"));
    return *newest;
}

QCoro::Task<AppcastItem> UpdateChecker::fetchNewest() {
    if (!allowedScheme(m_feedUrl)) throw KestError(QStringLiteral("appcast: only HTTPS feeds are read: ") + m_feedUrl.toString());
    QNetworkRequest request(m_feedUrl);
    request.setTransferTimeout(Kest::scaledMs(15000));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QPointer<QNetworkReply> reply = m_net->get(request);
    bool tooBig = false;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, &tooBig](qint64 received, qint64 total) {
        if (received > kMaxFeedSize || total > kMaxFeedSize) {
            tooBig = true;
            reply->abort();
        }
    });
    co_await reply.data();
    if (!reply) throw KestError(QStringLiteral("appcast: request gone"));
    reply->deleteLater();
    if (tooBig) throw KestError(QStringLiteral("appcast: the feed is larger than 1 MiB"));
    if (reply->error() != QNetworkReply::NoError) throw KestError(QStringLiteral("appcast: ") + reply->errorString());
    const QByteArray body = reply->readAll();
    if (body.size() > kMaxFeedSize) throw KestError(QStringLiteral("appcast: the feed is larger than 1 MiB"));
    AppcastItem item = parseAppcast(body);
    // Links the user may open: web pages over a secure connection only.
    if (!allowedScheme(item.downloadLink)) item.downloadLink = QUrl();
    if (!allowedScheme(item.releaseNotesLink)) item.releaseNotesLink = QUrl();
    co_return item;
}

void UpdateChecker::scheduleChecks(QString current, std::function<void(const AppcastItem &)> onNewer,
                                   int intervalSeconds) {
    m_current = std::move(current);
    m_onNewer = std::move(onNewer);
    if (m_timer) Kest::clearTimeout(m_timer);
    m_timer = Kest::setInterval([this] { auto task = backgroundCheck(); }, intervalSeconds * 1000);
    m_timer->setParent(this);
}

QCoro::Task<> UpdateChecker::backgroundCheck() {
    if (m_checking) co_return;
    m_checking = true;
    QPointer<UpdateChecker> self(this);
    try {
        const AppcastItem item = co_await fetchNewest();
        if (self && isNewer(item.version, m_current) && m_onNewer) m_onNewer(item);
    } catch (const std::exception &e) {
        Kest::log(QString::fromUtf8(e.what()), QStringLiteral("UpdateChecker"));
    }
    if (self) m_checking = false;
}
