// The update check against a local HTTPS feed: a build without a feed says so at once, a feed that
// trickles a byte now and then ends at the deadline (the interactive check with an error, the
// background check silently and again at its next turn), and only the parsed version is shown.
#include "api/update_checker.h"
#include "screen_rig.h"
#include "screens/main_screen.h"
#include "zel_build_settings.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace screentest;

namespace {

// An HTTPS server on 127.0.0.1 with a certificate made for this run. It answers every request
// with `body`, or, when `trickleMs` is set, with headers promising more and then one byte every
// trickleMs, without end.
class FeedServer : public QSslServer {
public:
    // Read when a request arrives, so a test can change it while the server runs, and the next
    // request gets the new text.
    QByteArray body;
    // Looked at once per request. Setting it to 0 later changes how the next request is answered,
    // but a trickle already under way goes on.
    int trickleMs = 0;
    int requests = 0;
    // Counts the bytes handed to the socket after the headers, not what the client has read.
    qint64 trickled = 0;

    // The certificate and key must be set before listening, because connections take their TLS
    // settings from the server. No port is given, so the system picks a free one. The result is
    // false when listening fails.
    bool start(const QSslCertificate &cert, const QSslKey &key) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(cert);
        config.setPrivateKey(key);
        setSslConfiguration(config);
        // This signal comes when a connection has entered the pending queue, which for a TLS
        // server is after the handshake. The loop empties the queue, as more than one may be
        // waiting.
        connect(this, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) serve(s);
        });
        return listen(QHostAddress::LocalHost);
    }
    QUrl url() const { return QUrl(QStringLiteral("https://127.0.0.1:%1/zel2dali_config/appcast.xml").arg(serverPort())); }

private:
    void serve(QTcpSocket *s) {
        // The socket is also the context object of the connection, so the handler goes away with
        // it.
        connect(s, &QTcpSocket::readyRead, s, [this, s] {
            if (!s->readAll().contains("\r\n\r\n")) return;
            // Counted before the choice of answer, so trickled and complete answers both count.
            ++requests;
            if (!trickleMs) {
                s->write("HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                // Pending bytes are still sent before the connection closes, so the body is not
                // cut off.
                s->disconnectFromHost();
                return;
            }
            // The promised length keeps the client waiting. At one byte every 150 ms, 100000 bytes
            // would take 15000 seconds, far beyond the deadlines used here.
            s->write("HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: 100000\r\n\r\n");
            // As a child of the socket, the timer stops when the client hangs up and the socket is
            // deleted.
            auto *tick = new QTimer(s);
            connect(tick, &QTimer::timeout, s, [this, s] {
                s->write(" ");
                ++trickled;
            });
            tick->start(trickleMs);
        });
        // The deletion is deferred because the socket is still emitting its own signal at this
        // point.
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }
};

// Builds a feed with one item. The version is escaped because it stands inside an XML attribute:
// the row with angle brackets in its version would otherwise make the document malformed, and the
// test would no longer be about the version text.
QByteArray appcast(const QString &version) {
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
           "<channel><item><title>New</title><enclosure url=\"https://example.invalid/zel2dali.msi\" sparkle:version=\"" +
           version.toHtmlEscaped().toUtf8() + "\" length=\"1\" type=\"application/octet-stream\"/></item></channel></rss>";
}

MainScreen *mainScreen(const Rig &rig) { return qobject_cast<MainScreen *>(rig.nav()->screenAt(0)); }

} // namespace

// initTestCase makes one certificate and puts it into the process-wide TLS defaults. Each test
// that needs a feed then starts its own FeedServer with that certificate and points an
// UpdateChecker at it, either the main screen's, whose dialogs are read through Rig, or one
// standing alone.
class TestUpdateCheck : public QObject {
    Q_OBJECT
    QTemporaryDir m_certDir;
    // Filled once by initTestCase and handed to each server's start().
    QSslCertificate m_cert;
    QSslKey m_key;

private Q_SLOTS:
    void initTestCase() {
        initProgram();
        // A certificate for 127.0.0.1, trusted by this process only.
        const QString cert = m_certDir.filePath(QStringLiteral("cert.pem"));
        const QString key = m_certDir.filePath(QStringLiteral("key.pem"));
        // Blocks until openssl has ended and gives its exit code, or a negative value when it
        // cannot be started, so the program must be on the path. The key is written without a
        // passphrase, because it is read back below without one. The address is given as a subject
        // alternative name of type IP, which is what the client compares with the address in the
        // URL.
        const int made = QProcess::execute(QStringLiteral("openssl"),
                                           {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                            QStringLiteral("ec"), QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                                            QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"),
                                            QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                                            QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), key,
                                            QStringLiteral("-out"), cert});
        QCOMPARE(made, 0);
        QFile certFile(cert), keyFile(key);
        QVERIFY(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
        m_cert = QSslCertificate(&certFile, QSsl::Pem);
        // The algorithm has to match the key made above. With another one the key would be null,
        // which the next check catches.
        m_key = QSslKey(&keyFile, QSsl::Ec, QSsl::Pem);
        QVERIFY(!m_cert.isNull() && !m_key.isNull());
        // Starts from the existing defaults, so the certificate is added to the known authorities
        // and does not replace them. It must be in place before the first connection, since a
        // configuration already copied is not changed.
        QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
        trusted.addCaCertificate(m_cert);
        QSslConfiguration::setDefaultConfiguration(trusted);
        // Every check here goes over HTTPS, as the tool's do.
        UpdateChecker::allowPlainHttpForTests = false;
    }

    // The first row depends on how the program was built, the others are fixed. The top-level name
    // "invalid" is reserved and never resolves, and the upper-case row shows that case does not
    // matter.
    void noFeed_data() {
        QTest::addColumn<QUrl>("feed");
        QTest::newRow("this build's setting") << UpdateChecker::defaultFeedUrl();
        QTest::newRow("empty") << QUrl();
        QTest::newRow("under .invalid") << QUrl(QStringLiteral("https://updates.example.invalid/zel2dali_config/appcast.xml"));
        QTest::newRow("upper-case .INVALID") << QUrl(QStringLiteral("https://FEED.INVALID/zel2dali_config/appcast.xml"));
    }
    // Said at once, without the overlay or a network request, and nothing scheduled.
    void noFeed() {
        QFETCH(QUrl, feed);
        // With a real address this row would start a real check, so it is left out in such a
        // build.
        if (QTest::currentDataTag() == QLatin1String("this build's setting") && UpdateChecker::isFeed(feed))
            QSKIP("this build has a feed address");
        FeedServer server;
        QVERIFY(server.start(m_cert, m_key));
        Rig rig(Rig::config(QStringLiteral("127.0.0.2")), Rig::kDefaultScale);
        MainScreen *main = mainScreen(rig);
        // The screen finishes its start-up in the event loop, so the check is not begun before it
        // reports ready.
        QTRY_VERIFY(main->isInited());
        main->updateChecker()->setFeedUrl(feed);
        QVERIFY(!main->updateChecker()->hasFeed());
        QElapsedTimer clock;
        clock.start();
        main->checkUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(Rig::dialogText(), global::t(QStringLiteral("No_Update_Feed")), 1000);
        // Half a second is a tighter limit than the wait above, which on its own would accept a
        // message that came after almost a second.
        QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!rig.overlayShown());
        Rig::answer();
        QVERIFY(!main->updateChecker()->isScheduled());
        QCOMPARE(server.requests, 0);
        // The English text is the one the user was promised.
        QCOMPARE(global::i18n().tables().value(QStringLiteral("en")).value(QStringLiteral("No_Update_Feed")).toString(),
                 QStringLiteral("This build has no update feed; your package manager updates it."));
    }

    // What counts is the last label of the host: invalid.example.com ends in "com" and is a feed,
    // while a closing dot after "invalid" does not turn that address into one. An address without
    // a host is none either.
    void feedAddresses_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("feed");
        QTest::newRow("https host") << "https://updates.example.com/zel2dali_config/appcast.xml" << true;
        QTest::newRow("loopback") << "https://127.0.0.1:4443/zel2dali_config/appcast.xml" << true;
        QTest::newRow("invalid in the middle") << "https://invalid.example.com/appcast.xml" << true;
        QTest::newRow(".invalid") << "https://updates.example.invalid/appcast.xml" << false;
        QTest::newRow("bare invalid") << "https://invalid/appcast.xml" << false;
        QTest::newRow("trailing dot") << "https://updates.example.invalid./appcast.xml" << false;
        QTest::newRow("no host") << "zel2dali_config/appcast.xml" << false;
    }
    void feedAddresses() {
        QFETCH(QString, url);
        QFETCH(bool, feed);
        QCOMPARE(UpdateChecker::isFeed(QUrl(url)), feed);
    }

    // The interactive check over a trickling feed: the overlay stays up until the deadline, then
    // the error is shown; the inactivity time-out alone would never fire.
    void tricklingFeedEndsAtDeadline() {
        FeedServer server;
        server.trickleMs = 150;
        QVERIFY(server.start(m_cert, m_key));
        Rig rig(Rig::config(QStringLiteral("127.0.0.2")), 1.0);
        MainScreen *main = mainScreen(rig);
        QTRY_VERIFY(main->isInited());
        UpdateChecker *checker = main->updateChecker();
        checker->setFeedUrl(server.url());
        // The first value limits silence, the second the whole check. A byte every 150 ms never
        // leaves 1000 ms of silence, so the check must end at 2000 ms. About 13 bytes fit in that
        // time, and asking for 8 leaves room for a slow machine.
        checker->setTimeouts(1000, 2000);
        QElapsedTimer clock;
        clock.start();
        main->checkUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(Rig::openDialog(), 6000);
        const qint64 elapsed = clock.elapsed();
        // The lower bound lies well above 1000 ms, so an end through the inactivity limit would
        // fail here.
        QVERIFY2(elapsed >= 1900 && elapsed < 3500, qPrintable(QString::number(elapsed)));
        QVERIFY2(Rig::dialogText().startsWith(global::t(QStringLiteral("Error!"))), qPrintable(Rig::dialogText()));
        QVERIFY(!rig.overlayShown());
        QCOMPARE(server.requests, 1);
        // Bytes kept coming more often than the inactivity time-out.
        QVERIFY2(server.trickled >= 8, qPrintable(QString::number(server.trickled)));
        Rig::answer();
    }

    // A background check that times out says nothing and the next turn tries again; once the feed
    // answers, the newer version is offered.
    void backgroundCheckTimesOutSilently() {
        FeedServer server;
        server.trickleMs = 100;
        // Not sent while trickleMs is set. It is ready for the moment the test sets that to 0.
        server.body = appcast(QStringLiteral("99.0.0"));
        QVERIFY(server.start(m_cert, m_key));
        UpdateChecker checker;
        checker.setFeedUrl(server.url());
        // Here the deadline is the shorter of the two, so it ends each trickled check after 500
        // ms.
        checker.setTimeouts(1000, 500);
        QStringList offered;
        // Must exist before the checks are scheduled, or the message of the first one could be
        // missed.
        testsupport::LogCapture log;
        // The callback is the one way an offer reaches this test. The last argument keeps the
        // turns close together, as a second request has to come within the waits below.
        checker.scheduleChecks(QStringLiteral("0.1.0"), [&offered](const AppcastItem &item) { offered << item.version; }, 1);
        QTRY_COMPARE_WITH_TIMEOUT(server.requests, 1, 2000);
        QTRY_VERIFY_WITH_TIMEOUT(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("appcast: no complete answer")), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(server.requests, 2, 2000);
        QVERIFY(offered.isEmpty());
        QVERIFY(checker.isScheduled());
        // The request under way keeps trickling and must first run into its deadline. Only a later
        // turn gets the complete feed, hence the longer wait below.
        server.trickleMs = 0;
        QTRY_COMPARE_WITH_TIMEOUT(offered, QStringList{QStringLiteral("99.0.0")}, 4000);
    }

    // The version ends at the first character that is neither a digit nor a dot, after leading
    // spaces are dropped: "99.1.0 - URGENT..." gives 99.1.0. The numbers are high so that each row
    // counts as newer than the running program.
    void shownVersionIsTheParsedOne_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "99.1.0" << "99.1.0";
        QTest::newRow("text after it") << "99.1.0 - URGENT: call +1 555 0100 now" << "99.1.0";
        QTest::newRow("suffix glued on") << "99.2.0-beta<b>x</b>" << "99.2.0";
        QTest::newRow("spaces around") << "  98.0  " << "98.0";
    }
    void shownVersionIsTheParsedOne() {
        QFETCH(QString, version);
        QFETCH(QString, shown);
        FeedServer server;
        server.body = appcast(version);
        QVERIFY(server.start(m_cert, m_key));
        // Checks the parser by itself first, so a failure further down points at the display.
        QCOMPARE(UpdateChecker::parseAppcast(server.body).version, shown);
        Rig rig(Rig::config(QStringLiteral("127.0.0.2")), Rig::kDefaultScale);
        MainScreen *main = mainScreen(rig);
        QTRY_VERIFY(main->isInited());
        main->updateChecker()->setFeedUrl(server.url());
        main->checkUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(Rig::openDialog(), 5000);
        // Compares the whole text, so anything from the feed beyond the parsed version would fail
        // here.
        QCOMPARE(Rig::dialogText(), global::t(QStringLiteral("Update_Available")) + shown);
        Rig::answer(false);
    }
};

QTEST_MAIN(TestUpdateCheck)
#include "test_update_check.moc"
