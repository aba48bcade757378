// The program on a Linux desktop: it starts in the language of a Chinese locale, Qt's own dialogs
// follow the chosen language, and the window opens where it was left, on a screen that is there.
// Runs on an offscreen desktop of two screens side by side.
#include "global.h"
#include "kest/kest_i18n.h"
#include "my_app.h"
#include "support/test_support.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QRect kPrimary(0, 0, 1600, 1000);
const QRect kSecond(1600, 0, 1280, 1024);

QString screensConfig(const QString &dir) {
    const QString path = dir + QStringLiteral("/screens.json");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        auto screen = [](const char *name, const QRect &r) {
            return QStringLiteral("{\"name\": \"%1\", \"x\": %2, \"y\": %3, \"width\": %4, \"height\": %5, "
                                  "\"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}")
                .arg(QLatin1String(name))
                .arg(r.x())
                .arg(r.y())
                .arg(r.width())
                .arg(r.height());
        };
        file.write(QStringLiteral("{\"screens\": [%1, %2]}").arg(screen("left", kPrimary), screen("right", kSecond)).toUtf8());
    }
    return path;
}

// Opens a window as the program does, and closes it as the user does (which remembers its place).
struct Window {
    MyApp app;
    Window() {
        app.show();
        if (!QTest::qWaitForWindowExposed(&app)) QTest::qFail("the window was not shown", __FILE__, __LINE__);
    }
    void closeByUser() {
        app.close();
        QCoreApplication::processEvents();
    }
};

// What saveGeometry() writes (format 3.0) for a window last seen on the screen with this index
// and rectangle, maximised or with this client area, in a frame with these margins: what an
// earlier run left behind.
QByteArray savedPlace(int screenIndex, const QRect &screen, const QRect &normal, bool maximised, const QMargins &margins) {
    const QRect frame = maximised ? screen : normal.marginsAdded(margins);
    const QRect client = maximised ? screen.marginsRemoved(margins) : normal;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_0);
    out << quint32(0x1D9D0CB) << quint16(3) << quint16(0) << frame << normal << qint32(screenIndex) << quint8(maximised)
        << quint8(0) << qint32(screen.width()) << client;
    return bytes;
}

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY(testsupport::isolatePreferences());
        QCoreApplication::setOrganizationName(QStringLiteral("zel2dali-desktop-test"));
        QCOMPARE(QGuiApplication::screens().size(), 2);
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), kPrimary);
    }
    void init() { QSettings().remove(MyApp::kGeometryKey); }

    // The real program, started as the desktop starts it with the user's LANG. First in this
    // program: the windows below bind the link's port in this namespace.
    void startsInTheLocaleLanguage_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Taiwan") << "zh_TW.UTF-8" << "cht";
        QTest::newRow("Mainland") << "zh_CN.UTF-8" << "chs";
        QTest::newRow("Hong Kong") << "zh_HK.UTF-8" << "cht";
        QTest::newRow("Singapore") << "zh_SG.UTF-8" << "chs";
        QTest::newRow("explicit Traditional script in the mainland") << "zh_Hant_CN.UTF-8" << "cht";
        QTest::newRow("US English") << "en_US.UTF-8" << "en";
        QTest::newRow("German") << "de_DE.UTF-8" << "en";
        QTest::newRow("C") << "C.UTF-8" << "en";
    }
    void startsInTheLocaleLanguage() {
        QFETCH(QString, lang);
        QFETCH(QString, expected);
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("LANG"), lang);
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(ZEL_APP_PATH), QStringList());
        QVERIFY(program.waitForStarted());
        QString out;
        const QString qtCatalogue = KestI18n::qtTranslationName(expected);
        // Started once the language is chosen and, for Chinese, Qt's catalogue is loaded.
        const bool started = testsupport::waitUntil(
            [&] {
                out += QString::fromUtf8(program.readAll());
                return out.contains(QStringLiteral("locale is ")) &&
                       (qtCatalogue.isEmpty() || out.contains(QStringLiteral("Qt's own texts from")));
            },
            15000);
        program.terminate();
        if (!program.waitForFinished(3000)) program.kill();
        QVERIFY2(started, qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("[KestI18n] locale is ") + expected + QStringLiteral(" ")), qPrintable(out));
        if (!qtCatalogue.isEmpty())
            QVERIFY2(out.contains(QStringLiteral("Qt's own texts from ") + qtCatalogue), qPrintable(out));
    }

    // Qt's standard dialogs speak the chosen language, also after the user switches it.
    void qtDialogsFollowTheLanguage() {
        Window window;
        KestI18n &i18n = global::i18n();
        QTRY_VERIFY(!i18n.tables().isEmpty());
        const QString english = QCoreApplication::translate("QFileDialog", "Look in:");
        QCOMPARE(english, QStringLiteral("Look in:"));
        QStringList seen{english};
        for (const QString &code : {QStringLiteral("cht"), QStringLiteral("chs"), QStringLiteral("en")}) {
            QVERIFY(testsupport::run(i18n.setLocale(code)).ok());
            QCOMPARE(i18n.installedQtTranslation(), KestI18n::qtTranslationName(code));
            QFileDialog dialog(&window.app);
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            auto *lookIn = dialog.findChild<QLabel *>(QStringLiteral("lookInLabel"));
            QVERIFY(lookIn);
            if (code == QLatin1String("en")) {
                QCOMPARE(lookIn->text(), english);
            } else {
                QVERIFY2(!seen.contains(lookIn->text()), qPrintable(lookIn->text()));
                seen << lookIn->text();
            }
        }
        QCOMPARE(seen.size(), 3);  // two Chinese texts, each its own
        QVERIFY(i18n.installedQtTranslation().isEmpty());
    }

    void remembersSizeAndPlace_data() {
        QTest::addColumn<QRect>("place");
        QTest::newRow("primary screen") << QRect(120, 90, 900, 700);
        QTest::newRow("second screen") << QRect(kSecond.x() + 200, 150, 1000, 760);
    }
    void remembersSizeAndPlace() {
        QFETCH(QRect, place);
        {
            Window first;
            first.app.setGeometry(place);
            QTRY_COMPARE(first.app.geometry(), place);
            first.closeByUser();
        }
        Window again;
        QCOMPARE(again.app.geometry(), place);
        QVERIFY(!again.app.isMaximized());
    }

    void remembersMaximised() {
        const QRect normal(kSecond.x() + 100, 100, 900, 700);
        {
            Window first;
            first.app.setGeometry(normal);
            first.app.showMaximized();
            QTRY_VERIFY(first.app.isMaximized());
            first.closeByUser();
        }
        Window again;
        QTRY_VERIFY(again.app.isMaximized());
        // Maximised on the screen it was left on; un-maximised it returns to its place.
        QCOMPARE(again.app.screen()->geometry(), kSecond);
        again.app.showNormal();
        QTRY_COMPARE(again.app.geometry(), normal);
    }

    // A place that is not (wholly) on a screen any more opens on one that is there, whole: a place
    // on a screen that is gone (the third of three, unplugged since) on the primary screen.
    void placeOnScreensThereNow_data() {
        QTest::addColumn<int>("screenIndex");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("normal");
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<QRect>("opensOn");
        const QRect third(kSecond.right() + 1, 0, 1920, 1080);
        const QRect onThird(third.x() + 400, 200, 900, 700);
        QTest::newRow("third screen gone") << 2 << third << onThird << false << kPrimary;
        QTest::newRow("third screen gone, maximised") << 2 << third << onThird << true << kPrimary;
        QTest::newRow("over the second screen's right edge")
            << 1 << kSecond << QRect(kSecond.right() - 300, 100, 900, 700) << false << kSecond;
        QTest::newRow("above the primary screen") << 0 << kPrimary << QRect(100, -400, 900, 700) << false << kPrimary;
    }
    void placeOnScreensThereNow() {
        QFETCH(int, screenIndex);
        QFETCH(QRect, screen);
        QFETCH(QRect, normal);
        QFETCH(bool, maximised);
        QFETCH(QRect, opensOn);
        QMargins frame;
        {
            Window probe;
            const QRect outer = probe.app.frameGeometry(), inner = probe.app.geometry();
            frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                             outer.bottom() - inner.bottom());
        }
        QSettings().setValue(MyApp::kGeometryKey, savedPlace(screenIndex, screen, normal, maximised, frame));
        Window again;
        QCOMPARE(again.app.screen()->geometry(), opensOn);
        // The client area inside the screen, and the title bar above it too.
        const QRect at = again.app.geometry();
        QVERIFY2(opensOn.contains(at) && again.app.frameGeometry().top() >= opensOn.top(),
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())));
        if (maximised)
            QTRY_VERIFY(again.app.isMaximized());
        else
            QCOMPARE(again.app.size(), normal.size());
    }

    // Without a remembered place the window opens as it always did.
    void firstStartAtTheDefaultPlace() {
        Window window;
        QCOMPARE(window.app.size(), QSize(1024, 800));
        QCOMPARE(window.app.pos(), QPoint(0, 0));
    }

    void fitOnScreens_data() {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QRect>("expected");
        const QList<QRect> two{kPrimary, kSecond};
        const QList<QRect> one{kPrimary};
        QTest::newRow("inside, unchanged") << QRect(100, 100, 800, 600) << two << QRect(100, 100, 800, 600);
        QTest::newRow("on the second screen") << QRect(1700, 100, 800, 600) << two << QRect(1700, 100, 800, 600);
        QTest::newRow("over the right edge") << QRect(1400, 100, 800, 600) << one << QRect(800, 100, 800, 600);
        QTest::newRow("mostly on the second screen") << QRect(1400, 100, 800, 600) << two << QRect(1600, 100, 800, 600);
        QTest::newRow("over the bottom") << QRect(100, 700, 800, 600) << one << QRect(100, 400, 800, 600);
        QTest::newRow("on no screen") << QRect(-2000, 100, 800, 600) << two << QRect(0, 100, 800, 600);
        QTest::newRow("larger than its screen") << QRect(50, 50, 2400, 1400) << one << QRect(0, 0, 1600, 1000);
    }
    void fitOnScreens() {
        QFETCH(QRect, window);
        QFETCH(QList<QRect>, screens);
        QFETCH(QRect, expected);
        QCOMPARE(MyApp::fitOnScreens(window, screens, kPrimary), expected);
    }
};

int main(int argc, char *argv[]) {
    // Two offscreen screens side by side, the left one primary.
    QTemporaryDir dir;
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screensConfig(dir.path())).toUtf8());
    QApplication app(argc, argv);
    TestDesktop test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_desktop.moc"
