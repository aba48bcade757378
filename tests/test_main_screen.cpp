// The main screen and the gateway menu against emulated gateways: the first start, connecting and
// its refusals, the keep-alive and a lost connection, deleting, the debug hotkey, the version and
// the update check, and the menu's own actions.
#include "api/update_checker.h"
#include "kest_widgets/kest_list_tile.h"
#include "kest_widgets/kest_slidable.h"
#include "screen_rig.h"
#include "screens/dali_gw_screen.h"
#include "screens/main_screen.h"
#include "store/my_store_notifier.h"
#include "widgets/dialogs/dlg_about.h"
#include "zel_build_settings.h"

#include <QAbstractButton>
#include <QToolButton>
#include "kest_widgets/kest_app_bar.h"
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTemporaryDir>
#include "kest_widgets/kest_file_dialog.h"
#include <QTcpSocket>
#include <QtTest>

using namespace screentest;

namespace {

DaliGwInfo stored(const QString &ip, const QString &name, int handshakeType = 16) {
    DaliGwInfo gw;
    gw.uuid = QStringLiteral("uuid-") + ip;
    gw.ip = ip;
    gw.name = name;
    gw.handshakeType = handshakeType;
    gw.type = 12;
    return gw;
}

// The main screen is the bottom entry of the navigation stack, so index 0 still finds it when
// other screens lie above it. The cast gives null if that entry is of another type.
MainScreen *mainScreen(const Rig &rig) { return qobject_cast<MainScreen *>(rig.nav()->screenAt(0)); }

// Drawn as the characters it holds: as wide as the text with its tags, one line high.
bool shownLiterally(const QLabel *label) {
    // Read as markup, "<h1>BIG</h1>" would lose its tags and come out narrower than the twelve
    // characters measured here. The limit of two line heights leaves room for margins but not for
    // a second line.
    const QFontMetrics fm(label->font());
    const QSize hint = label->sizeHint();
    return hint.width() >= fm.horizontalAdvance(label->text()) && hint.height() < 2 * fm.height();
}

// Handshakes that reached this gateway.
int handshakes(const gwsim::GwSim &gw) {
    int n = 0;
    // Goes by the first byte alone, so any datagram of two or more bytes that starts with 0xC0
    // counts. The cast to quint8 is needed because a signed char holding 0xC0 is negative and
    // would never equal 0xC0. Callers compare a count before with a count after.
    for (const auto &r : gw.received())
        if (r.bytes.size() >= 2 && quint8(r.bytes[0]) == 0xC0) ++n;
    return n;
}

// Serves one fixed HTTP answer to every request, on loopback.
class FeedServer : public QTcpServer {
public:
    // Read when a request arrives, not when the server is made, so a test can set it at any time
    // before the check starts. Content-Length is worked out from it in the same moment.
    QByteArray body;
    int status = 200;
    FeedServer() {
        // No port is given, so the system picks a free one and url() has to ask for it. This keeps
        // test programs that run side by side from colliding.
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                // The socket is also the context object, so the handler goes away with it. The
                // request is read only to empty the buffer: its path and headers have no influence
                // on the answer.
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    s->readAll();
                    s->write("HTTP/1.1 " + QByteArray::number(status) + " OK\r\nContent-Type: application/xml\r\n"
                             "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    // Closes only after the pending bytes are written, so the whole body reaches
                    // the client before the connection ends, as the "Connection: close" header
                    // announces.
                    s->disconnectFromHost();
                });
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/zel2dali_config/appcast.xml").arg(serverPort())); }
};

// Writes one item per version in the order given, so a test decides where the newest one stands.
// Each version also goes into the installer's name: "99.1.0" gives zel2dali-99.1.0.msi, which
// updateCheck expects to be opened. The text is inserted without XML escaping, so pass plain
// version numbers only.
QByteArray appcast(const QStringList &versions) {
    QByteArray xml = "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><title>ZEL-2-DALI</title>";
    for (const QString &v : versions)
        xml += "<item><title>Version " + v.toUtf8() + "</title><sparkle:releaseNotesLink>https://example.invalid/notes/" + v.toUtf8() +
               "</sparkle:releaseNotesLink><enclosure url=\"https://example.invalid/zel2dali-" + v.toUtf8() +
               ".msi\" sparkle:version=\"" + v.toUtf8() + "\" length=\"1\" type=\"application/octet-stream\"/></item>";
    return xml + "</channel></rss>";
}

} // namespace

// Each test builds its own Rig with its own stored gateways and drives the window through it. What
// outlives a Rig is process-wide state: the debug flag, the site database, MainScreen::openUrl and
// the plain HTTP switch. A new test that changes such state has to put it back, or the tests after
// it start differently.
class TestMainScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        initProgram();
        // FeedServer speaks plain HTTP on loopback, so updateCheck needs the checker to accept
        // such an address. The switch is static and stays on for the whole run.
        UpdateChecker::allowPlainHttpForTests = true;
    }
    // Qt Test calls this after every test function and every data row, also after a failed one, so
    // a test that stops halfway through the debug hotkey does not leave debug mode on for the
    // next.
    void cleanup() { global::myStore().setIsDebugMode(false); }

    void firstStartWithNothingStored() {
        Rig rig(Rig::config(QStringLiteral("127.0.0.2")), Rig::kDefaultScale);
        MainScreen *main = mainScreen(rig);
        QTRY_VERIFY(main->isInited());
        QVERIFY(main->gwList().isEmpty());
        // With an empty list there is no row 0, and row() answers with null instead of a widget.
        // Tests that use row(0) therefore wait for the list's size first.
        QVERIFY(!main->row(0));
        QTRY_VERIFY(main->findChild<QLabel *>(QStringLiteral("emptyHint"))->isVisible());
        QCOMPARE(rig.app->windowTitle(), QStringLiteral("ZEL-2-DALI"));
        QVERIFY(global::udp().isInited);
        QVERIFY(KestDlgUtils::translator);
    }

    // Stored records of an earlier version that the reader refuses (30,000 levels overflowed the
    // stack at every start; a text that is no record) do not keep the window from starting: the
    // readable one is taken into the site database, the user is told once what was left out, the
    // old list stays as it was, and the window works (the debug hotkey).
    void unreadableStoredRecordsLeftOut_data() {
        QTest::addColumn<QString>("bad");
        QTest::newRow("30,000 levels") << QString::fromLatin1(testsupport::deepJson(30000, true));
        QTest::newRow("no JSON") << QStringLiteral("{\"ip\": ");
        // Well-formed JSON, unlike the row above, so this one gets past the parser and is refused
        // for its content: ip is a number where a text belongs.
        QTest::newRow("wrong member type") << QStringLiteral("{\"ip\": 5}");
    }
    void unreadableStoredRecordsLeftOut() {
        QFETCH(QString, bad);
        const QString lobby = QString::fromStdString(stored(QStringLiteral("127.0.0.2"), QStringLiteral("Lobby")).toJson());
        // The refused record stands first, so the readable one is found only if reading goes on
        // after a refusal.
        const QStringList texts{bad, lobby};
        {
            Rig rig(Rig::config(QStringLiteral("127.0.0.2")), Rig::kDefaultScale, Rig::StoredTexts{texts});
            MainScreen *main = mainScreen(rig);
            QTRY_VERIFY(main->isInited());
            QTRY_VERIFY(Rig::dialogText().startsWith(global::t(QStringLiteral("Site_migration_skipped"))));
            QCOMPARE(QSettings().value(QStringLiteral("@DaliGws")).toStringList(), texts);
            // Compares the stored text itself, so the record has to arrive in the site database
            // character for character, not merely with the same name.
            QCOMPARE(Rig::storedGatewayTexts(), QStringList{lobby});
            QCOMPARE(main->gwList().size(), 1);
            QCOMPARE(main->gwList()[0].name, QStringLiteral("Lobby"));
            // The notice has to be answered and the window active again before the key press
            // below, because the hotkey is sent to the main window and not to the dialog.
            Rig::answer();
            rig.app->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(rig.app.get()));
            // Turns the configured letter into a Qt key code by its distance from 'A': for 'D' the
            // distance is 3 and the result is Qt::Key_D. This holds for the capital letters A to Z
            // only.
            const auto letter = Qt::Key(Qt::Key_A + (zel::build::debugHotkeyLetter - 'A'));
            QTest::keyClick(rig.app.get(), letter, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
            QTRY_COMPARE(Rig::dialogText(), QStringLiteral("DebugMode is enabled!"));
            Rig::answer();
            // The next start uses the site database: the earlier store is not read again.
            SiteDb::resetShared();
            QVERIFY(!SiteDb::shared().migration().ran);
            QCOMPARE(Rig::storedGatewayTexts(), QStringList{lobby});
        }
    }

    // A site database that cannot be opened is never written over: the window says why and,
    // only when asked, moves it aside (its bytes kept) and starts with an empty one.
    void unreadableSiteDbMovedAsideOnlyWhenAsked_data() {
        QTest::addColumn<bool>("moveAside");
        QTest::newRow("kept") << false;
        QTest::newRow("moved aside") << true;
    }
    void unreadableSiteDbMovedAsideOnlyWhenAsked() {
        QFETCH(bool, moveAside);
        // The database has to be reset before the damaged file is written, since the write goes to
        // the very path that the shared database uses.
        Rig::freshSiteDb();
        const QString path = SiteDb::defaultPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Starts like an SQLite file but is none: the real header has a zero byte after these 15
        // characters, where this one has 0x5a. The file is 15 + 4096 = 4111 bytes long and is
        // later compared byte for byte.
        const QByteArray damaged = QByteArray("SQLite format 3") + QByteArray(4096, '\x5a');
        QVERIFY(testsupport::writeFile(path, damaged));
        QDir folder = QFileInfo(path).absoluteDir();
        const auto asideFiles = [&folder] {
            return folder.entryList({QStringLiteral("site.sqlite.unreadable-*")}, QDir::Files);
        };
        // Files left by an interrupted earlier run would spoil the count below, which expects
        // exactly one file after moving aside and none after declining.
        for (const QString &f : asideFiles()) QVERIFY(folder.remove(f));
        {
            Rig rig(Rig::config(QStringLiteral("127.0.0.2")), Rig::kDefaultScale, Rig::StoredTexts{{}, true});
            MainScreen *main = mainScreen(rig);
            QTRY_VERIFY(main->isInited());
            QTRY_VERIFY(Rig::dialogText().startsWith(global::t(QStringLiteral("Site_database_unreadable"))));
            // The user must be able to find the file, so the message has to name its full path.
            QVERIFY2(Rig::dialogText().contains(path), qPrintable(Rig::dialogText()));
            Rig::answer(moveAside);
            QTRY_VERIFY(!Rig::openDialog());
            if (moveAside) {
                QCOMPARE(asideFiles().size(), 1);
                QCOMPARE(testsupport::readFile(folder.filePath(asideFiles().first())), damaged);
                QVERIFY(SiteDb::shared().isOpen());
                QCOMPARE(main->gwList().size(), 0);
            } else {
                QVERIFY(asideFiles().isEmpty());
                QCOMPARE(testsupport::readFile(path), damaged);
            }
        }
        // Runs after the inner block, when the Rig is gone. In the "kept" row the list is empty
        // and nothing is removed.
        for (const QString &f : asideFiles()) QVERIFY(folder.remove(f));
    }

    void connectOpensMenuTitledWithStoredName() {
        Rig rig(Rig::config(QStringLiteral("127.0.0.2")), Rig::kDefaultScale, {stored(QStringLiteral("127.0.0.2"), QStringLiteral("Lobby"))});
        MainScreen *main = mainScreen(rig);
        QTRY_COMPARE(main->gwList().size(), 1);
        QCOMPARE(main->row(0)->objectName(), QStringLiteral("gw-slidable-0"));
        main->connectTo(0);
        QTRY_VERIFY_WITH_TIMEOUT(rig.top<DaliGwScreen>(), 5000);
        QCOMPARE(rig.top<DaliGwScreen>()->appBar()->title(), QStringLiteral("Lobby"));
        QCOMPARE(global::currentGw()->ip, QStringLiteral("127.0.0.2"));
        QCOMPARE(*global::udp().defaultTargetIp, QStringLiteral("127.0.0.2"));
        QVERIFY(!rig.overlayShown());
        // Back stops the keep-alive: no handshake afterwards.
        rig.nav()->pop();
        QTRY_COMPARE(rig.nav()->depth(), 1);
        QTest::qWait(100);
        // The wait before this line lets a handshake already under way arrive, so it is counted
        // here and not mistaken for a new one. The wait after it runs 5000 ms put through
        // Kest::scaledMs plus a fixed 800 ms, long enough for a keep-alive that is still running
        // to show itself.
        const int before = handshakes(*rig.gw);
        QTest::qWait(Kest::scaledMs(5000) + 800);
        QCOMPARE(handshakes(*rig.gw), before);
    }

    // A stored name is shown as it is written, on the list and as the menu's title, never as markup.
    void namesShowAsWritten() {
        const QString name = QStringLiteral("<h1>BIG</h1>");
        Rig rig(Rig::config(QStringLiteral("127.0.0.2")), Rig::kDefaultScale, {stored(QStringLiteral("127.0.0.2"), name)});
        MainScreen *main = mainScreen(rig);
        QTRY_COMPARE(main->gwList().size(), 1);
        auto *tile = qobject_cast<KestListTile *>(main->row(0)->content());
        QVERIFY(tile);
        QCOMPARE(tile->params().title, name);
        // Painted as plain text: one line as wide as the characters written.
        const QFontMetrics fm(tile->titleFont());
        QTRY_VERIFY(tile->titleRect().width() > 0);  // laid out
        // The same measure as shownLiterally(), taken from the tile's own title rectangle because
        // that function needs a QLabel.
        QVERIFY2(tile->titleRect().width() >= fm.horizontalAdvance(name) && tile->titleRect().height() < 2 * fm.height(),
                 qPrintable(QStringLiteral("%1 x %2").arg(tile->titleRect().width()).arg(tile->titleRect().height())));
        main->connectTo(0);
        QTRY_VERIFY_WITH_TIMEOUT(rig.top<DaliGwScreen>(), 5000);
        QLabel *bar = rig.top<DaliGwScreen>()->appBar()->titleLabel();
        QCOMPARE(bar->text(), name);
        QVERIFY(shownLiterally(bar));
    }

    void connectRefusals_data() {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("message");
        // Only the stored address differs between the rows. The first leads to the type 13 gateway
        // that the test adds; at the second no emulator is set up, so the attempt has to run out.
        QTest::newRow("type 13") << "127.0.0.3" << "The_gateway_is_not_supported!";
        QTest::newRow("silent address") << "127.0.0.9" << "Unable_to_connect_to_";
    }
    void connectRefusals() {
        QFETCH(QString, ip);
        QFETCH(QString, message);
        Rig rig(Rig::config(QStringLiteral("127.0.0.2")), Rig::kDefaultScale, {stored(ip, QStringLiteral("Other"))});
        auto cfg = Rig::config(QStringLiteral("127.0.0.3"));
        cfg.type = 13;
        rig.addGateway(cfg);
        MainScreen *main = mainScreen(rig);
        QTRY_COMPARE(main->gwList().size(), 1);
        main->connectTo(0);
        QString expected = global::t(message);
        // This message ends with the address that was tried, so the expected text is the
        // translation followed by 127.0.0.9. The other message stands alone.
        if (message == QLatin1String("Unable_to_connect_to_")) expected += ip;
        QTRY_COMPARE_WITH_TIMEOUT(Rig::dialogText(), expected, 5000);
        QVERIFY(!rig.overlayShown());
        QCOMPARE(rig.nav()->depth(), 1);
    }

    // The emulator stops while a screen above the menu is open: back to the main screen, one
    // message, no dialog or overlay left over.
    void lostConnectionReturnsToMain() {
        Rig rig(Rig::config(QStringLiteral("127.0.0.2")), Rig::kDefaultScale, {stored(QStringLiteral("127.0.0.2"), QStringLiteral("Lobby"))});
        MainScreen *main = mainScreen(rig);
        QTRY_COMPARE(main->gwList().size(), 1);
        main->connectTo(0);
        QTRY_VERIFY_WITH_TIMEOUT(rig.top<DaliGwScreen>(), 5000);
        auto task = rig.nav()->pushNamed(QStringLiteral("/zelCmdScreen"));
        // Main screen, gateway menu and command screen make three. The return to depth 1 below
        // thus shows that both upper screens were closed, not just the top one.
        QTRY_COMPARE(rig.nav()->depth(), 3);
        // A dialog is open over that screen when the link goes.
        auto pending = KestDlgUtils::confirm(rig.nav()->currentScreen(), QStringLiteral("left open"));
        QTRY_VERIFY(Rig::openDialog());
        QElapsedTimer lost;
        lost.start();
        rig.gw->stop();
        // Waits for the text and not for a dialog as such, because the "left open" question is
        // already showing and would satisfy a mere check for an open dialog.
        QTRY_COMPARE_WITH_TIMEOUT(Rig::dialogText(), global::t(QStringLiteral("Connection_Error!")), 10000);
        QVERIFY2(lost.elapsed() < 10000, qPrintable(QString::number(lost.elapsed())));
        QCOMPARE(rig.nav()->depth(), 1);
        QVERIFY(!rig.overlayShown());
        // Counts the visible dialogs among all top-level windows. Reading the current dialog's
        // text alone would not reveal the earlier question still open behind the error message.
        int dialogs = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible()) ++dialogs;
        QCOMPARE(dialogs, 1);
    }

    void deleteAsksFirst() {
        Rig rig(Rig::config(QStringLiteral("127.0.0.2")), Rig::kDefaultScale,
                {stored(QStringLiteral("127.0.0.2"), QStringLiteral("A")), stored(QStringLiteral("127.0.0.5"), QStringLiteral("B"))});
        MainScreen *main = mainScreen(rig);
        QTRY_COMPARE(main->gwList().size(), 2);
        // The row's Delete key, as the keyboard gives it.
        main->row(1)->setFocus();
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(main->row(1), &del);
        QTRY_COMPARE(Rig::dialogText(), global::t(QStringLiteral("Are_you_sure_you_want_to_delete?")));
        Rig::answer(false);
        // A refusal leaves nothing to wait for, so a short pause gives a wrongly started deletion
        // time to take effect before the size is checked.
        QTest::qWait(100);
        QCOMPARE(main->gwList().size(), 2);
        // Slid open, the Delete action asks again; OK removes that entry only.
        main->row(1)->open(false);
        QVERIFY(main->row(1)->isOpen());
        main->row(0)->open(false);
        QVERIFY(!main->row(1)->isOpen());  // one open row at a time
        // Delete is the second of the row's action buttons, hence index 1. Changing the order of
        // the actions means changing this index.
        qobject_cast<QAbstractButton *>(main->row(0)->actionButtons().at(1))->click();
        QTRY_VERIFY(Rig::openDialog());
        Rig::answer(true);
        QTRY_COMPARE(main->gwList().size(), 1);
        QCOMPARE(main->gwList().first().name, QStringLiteral("B"));
    }

    void debugHotkeyToggles() {
        Rig rig(Rig::config(QStringLiteral("127.0.0.2")), Rig::kDefaultScale);
        QTRY_VERIFY(mainScreen(rig)->isInited());
        rig.app->activateWindow();
        const auto letter = Qt::Key(Qt::Key_A + (zel::build::debugHotkeyLetter - 'A'));
        QTest::keyClick(rig.app.get(), letter, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
        QTRY_COMPARE(Rig::dialogText(), QStringLiteral("DebugMode is enabled!"));
        QVERIFY(global::myStore().isDebugMode());
        // The debug state is held in two places, the store and the UDP object, and the hotkey has
        // to switch both each time.
        QVERIFY(global::udp().debugMode);
        Rig::answer();
        rig.app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig.app.get()));
        QTest::keyClick(rig.app.get(), letter, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
        QTRY_COMPARE(Rig::dialogText(), QStringLiteral("DebugMode is disabled!"));
        QVERIFY(!global::myStore().isDebugMode());
        QVERIFY(!global::udp().debugMode);
    }

    // The menu's first entry opens the About box: version, licence, Qt version, project page.
    void aboutFromMenu() {
        Rig rig(Rig::config(QStringLiteral("127.0.0.2")), Rig::kDefaultScale);
        MainScreen *main = mainScreen(rig);
        QTRY_VERIFY(main->isInited());
        main->menuButton()->click();
        QTRY_VERIFY(Rig::openDialog());
        // The menu is itself a dialog whose entries share one object name, so they are told apart
        // by position. The order checked below is the order shown.
        const auto items = Rig::openDialog()->findChildren<QPushButton *>(QStringLiteral("actionButton"));
        QCOMPARE(items.size(), 4);
        QCOMPARE(items[0]->text(), global::t(QStringLiteral("About")));
        QCOMPARE(items[1]->text(), global::t(QStringLiteral("Check_Update")));
        QCOMPARE(items[2]->text(), global::t(QStringLiteral("Export_site")));
        QCOMPARE(items[3]->text(), global::t(QStringLiteral("Import_site")));
        items[0]->click();
        // Waits for the type, because the menu is a dialog too and may still be the open one right
        // after the click.
        QTRY_VERIFY(qobject_cast<DlgAbout *>(Rig::openDialog()));
        auto *about = qobject_cast<DlgAbout *>(Rig::openDialog());
        QCOMPARE(about->windowTitle(), global::t(QStringLiteral("About")));
        // The leading space makes the whole number match: with version 1.2, a label ending in 11.2
        // would fail.
        QVERIFY(about->versionLabel()->text().endsWith(QStringLiteral(" ") + QString::fromLatin1(zel::build::appVersion)));
        QVERIFY(about->qtLabel()->text().endsWith(QStringLiteral(" ") + QString::fromLatin1(qVersion())));
        QVERIFY(about->linkLabel()->text().contains(QStringLiteral("href=\"") + QString::fromLatin1(zel::build::projectUrl) + QLatin1Char('"')));
        const QString licence = about->licenceView()->toPlainText();
        QVERIFY(licence.startsWith(QStringLiteral("MIT License")));
        QVERIFY(licence.contains(QStringLiteral("Copyright (c) 2026 The ZEL-2-DALI developers")));
        QVERIFY(licence.contains(QStringLiteral("THE SOFTWARE IS PROVIDED \"AS IS\"")));
        Rig::answer();
        QTRY_VERIFY(!Rig::openDialog());
    }

    void updateCheck_data() {
        QTest::addColumn<QByteArray>("feed");
        QTest::addColumn<QString>("shown");
        const QString current = QString::fromLatin1(zel::build::appVersion);
        // The newest version stands in the middle, so neither taking the first item nor taking the
        // last gives 99.1.0.
        QTest::newRow("newer") << appcast({QStringLiteral("0.0.1"), QStringLiteral("99.1.0"), QStringLiteral("3.0")})
                               << global::t(QStringLiteral("Update_Available")) + QStringLiteral("99.1.0");
        QTest::newRow("up to date") << appcast({current, QStringLiteral("0.0.9")}) << QStringLiteral("Up_To_Date");
        QTest::newRow("broken xml") << QByteArray("<rss><channel><item>") << QStringLiteral("Error!");
        // Well-formed XML without a feed in it, so the refusal has to come from the content and
        // not from the parser.
        QTest::newRow("not a feed") << QByteArray("<html><body>hello</body></html>") << QStringLiteral("Error!");
        // The feed itself is valid and offers a newer version. The added 1,048,586 spaces alone
        // put it over 1,048,576 bytes, so size is the only ground for refusing it.
        QTest::newRow("over 1 MiB") << appcast({QStringLiteral("99.0")}) + QByteArray(1024 * 1024 + 10, ' ')
                                    << QStringLiteral("Error!");
    }
    // The expected text comes in two forms: the update row holds the finished, translated message
    // with its version, the others a key that is translated at the comparison. A row that expects
    // "Error!" also expects no background check to be scheduled afterwards.
    void updateCheck() {
        QFETCH(QByteArray, feed);
        QFETCH(QString, shown);
        FeedServer server;
        server.body = feed;
        Rig rig(Rig::config(QStringLiteral("127.0.0.2")), Rig::kDefaultScale);
        MainScreen *main = mainScreen(rig);
        QTRY_VERIFY(main->isInited());
        QList<QUrl> opened;
        // Records the address instead of starting a browser. The opener is static and this one
        // refers to a local list, so it must be replaced before the list goes out of scope.
        MainScreen::openUrl = [&opened](const QUrl &url) { opened << url; };
        main->updateChecker()->setFeedUrl(server.url());
        main->checkUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(Rig::openDialog(), 5000);
        QVERIFY(!rig.overlayShown());
        const QString text = Rig::dialogText();
        if (shown == QLatin1String("Up_To_Date") || shown == QLatin1String("Error!"))
            QVERIFY2(text.startsWith(global::t(shown)), qPrintable(text));
        else
            QVERIFY2(text.startsWith(shown), qPrintable(text));
        if (shown.startsWith(global::t(QStringLiteral("Update_Available")))) {
            Rig::answer(true);  // Download
            QTRY_COMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.invalid/zel2dali-99.1.0.msi"))});
        }
        // After an interactive check the background check is scheduled.
        QCOMPARE(main->updateChecker()->isScheduled(), !shown.startsWith(QLatin1String("Error")));
        MainScreen::openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    }

    void menuFirmwareVersion() {
        Rig rig(Rig::config(QStringLiteral("127.0.0.2")), Rig::kDefaultScale, {stored(QStringLiteral("127.0.0.2"), QStringLiteral("Lobby"))});
        rig.gw->setFirmwareVersion(QStringLiteral("2025010203"));
        MainScreen *main = mainScreen(rig);
        QTRY_COMPARE(main->gwList().size(), 1);
        main->connectTo(0);
        QTRY_VERIFY_WITH_TIMEOUT(rig.top<DaliGwScreen>(), 5000);
        DaliGwScreen *menu = rig.top<DaliGwScreen>();
        QVERIFY(menu->rowTitled(QStringLiteral("ZEL") + global::t(QStringLiteral("_Command"))));
        // Calls the row's tap handler directly, so the test does not depend on where the row lies
        // or whether it is scrolled into view.
        menu->rowTitled(global::t(QStringLiteral("Firmware_Version")))->params().onTap();
        QTRY_COMPARE_WITH_TIMEOUT(Rig::dialogText(), QStringLiteral("2025010203"), 3000);
        Rig::answer();
        // A gateway that does not answer: the user is told instead of nothing happening.
        rig.gw->setSilent(true);
        // With the gateway silent, a running keep-alive could report the lost connection first and
        // close the menu, as in lostConnectionReturnsToMain. Stopping the timer leaves the version
        // request's own failure as the thing tested.
        global::udp().stopConnectTimer();
        menu->showFirmwareVersion();
        QTRY_COMPARE_WITH_TIMEOUT(Rig::dialogText(), global::t(QStringLiteral("Error!")), 5000);
    }

    // The report row saves the PDF where the user chose and the CSV beside it.
    void menuReportSavesBothFiles() {
        Rig rig(Rig::config(QStringLiteral("127.0.0.2")), Rig::kDefaultScale, {stored(QStringLiteral("127.0.0.2"), QStringLiteral("Lobby"))});
        MainScreen *main = mainScreen(rig);
        QTRY_COMPARE(main->gwList().size(), 1);
        main->connectTo(0);
        QTRY_VERIFY_WITH_TIMEOUT(rig.top<DaliGwScreen>(), 5000);
        QTemporaryDir dir;
        // Has to be set before the tap, so that the save dialog is answered in advance. The name
        // has no extension, and the test expects lobby.pdf and lobby.csv to be made from it.
        KestFileDialog::setNextFileName(dir.filePath(QStringLiteral("lobby")));
        rig.top<DaliGwScreen>()->rowTitled(global::t(QStringLiteral("Report")))->params().onTap();
        QTRY_VERIFY_WITH_TIMEOUT(Rig::dialogText().startsWith(global::t(QStringLiteral("Report_saved"))), 10000);
        QFile pdf(dir.filePath(QStringLiteral("lobby.pdf")));
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        // Every PDF file begins with these five characters, so this tells a real document from an
        // empty or wrongly typed file.
        QVERIFY(pdf.read(5) == "%PDF-");
        QFile csv(dir.filePath(QStringLiteral("lobby.csv")));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QVERIFY(!csv.readLine().trimmed().isEmpty());
        QVERIFY(!rig.overlayShown());
    }

    void menuInitializeAsksTwice() {
        Rig rig(Rig::config(QStringLiteral("127.0.0.2")), Rig::kDefaultScale, {stored(QStringLiteral("127.0.0.2"), QStringLiteral("Lobby"))});
        MainScreen *main = mainScreen(rig);
        QTRY_COMPARE(main->gwList().size(), 1);
        main->connectTo(0);
        QTRY_VERIFY_WITH_TIMEOUT(rig.top<DaliGwScreen>(), 5000);
        DaliGwScreen *menu = rig.top<DaliGwScreen>();
        menu->initialize();
        QTRY_COMPARE(Rig::dialogText(), global::t(QStringLiteral("Are_you_sure_you_want_to_initialize?")));
        Rig::answer(true);
        QTRY_VERIFY(Rig::dialogText().startsWith(global::t(QStringLiteral("All_data_will_be_reset_to_factory_default!"))));
        Rig::answer(false);
        // Gives a reset started by mistake time to reach the gateway. Without the pause, the zero
        // below could simply be read too early.
        QTest::qWait(200);
        QVERIFY(!rig.overlayShown());
        QCOMPARE(rig.gw->factoryInitCount(), 0);
        menu->initialize();
        QTRY_VERIFY(Rig::openDialog());
        Rig::answer(true);
        QTRY_VERIFY(Rig::dialogText().startsWith(global::t(QStringLiteral("All_data_will_be_reset_to_factory_default!"))));
        Rig::answer(true);
        QTRY_VERIFY(rig.overlayShown());
        QTRY_COMPARE_WITH_TIMEOUT(Rig::dialogText(), global::t(QStringLiteral("Intialized")), 5000);
        // The emulator counts over the whole test, so exactly one also confirms that the declined
        // first round sent nothing late.
        QCOMPARE(rig.gw->factoryInitCount(), 1);
    }
};

// Makes the application object and runs the private slots as tests. The include after it is needed
// because a class with Q_OBJECT in a .cpp file has its generated meta-object code compiled in
// here.
QTEST_MAIN(TestMainScreen)
#include "test_main_screen.moc"
