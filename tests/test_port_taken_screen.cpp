// The window started while another program holds the gateway port: it still opens, reaches for no
// gateway, and tells the user which program holds the port.
#include "kest/kest_port_lock.h"
#include "screen_rig.h"
#include "screens/main_screen.h"

#include <QProcess>
#include <QtTest>

using namespace screentest;

class TestPortTakenScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initProgram(); }

    void monitorHoldingThePortIsNamed() {
        // The command-line monitor, watching a gateway of its own, holds the port first.
        gwsim::GwSim watched(Rig::config(QStringLiteral("127.0.0.3")));
        QCOMPARE(watched.start(), QString());
        QProcess monitor;
        monitor.start(QStringLiteral(ZEL_CLI_PATH), {QStringLiteral("monitor"), QStringLiteral("127.0.0.3"),
                                                     QStringLiteral("--seconds"), QStringLiteral("30")});
        QVERIFY(monitor.waitForStarted());
        QString err;
        QTRY_VERIFY_WITH_TIMEOUT((err += QString::fromUtf8(monitor.readAllStandardError())).contains(QStringLiteral("Monitoring")),
                                 10000);
        {
            Rig rig(Rig::config(QStringLiteral("127.0.0.2")), Rig::kDefaultScale);
            QVERIFY(rig.app->isVisible());
            QTRY_COMPARE_WITH_TIMEOUT(Rig::dialogText(), global::t(QStringLiteral("Port_in_use_by_the_monitor")), 5000);
            QVERIFY(global::udp().isInited);
            QVERIFY(!global::udp()._udp);
            QVERIFY(global::udp().portHolder);
            QCOMPARE(global::udp().portHolder->kind, KestPortLock::kMonitor);
            QCOMPARE(global::udp().portHolder->pid, monitor.processId());
            // The window goes on without the port: the stored list is shown, nothing was sent.
            auto *main = qobject_cast<MainScreen *>(rig.nav()->screenAt(0));
            QTRY_VERIFY(main->isInited());
            QVERIFY(rig.gw->received().isEmpty());
            Rig::answer();
            QVERIFY(!Rig::openDialog());
        }
        QVERIFY(monitor.state() == QProcess::Running);
        monitor.terminate();
        QVERIFY(monitor.waitForFinished(5000));
    }
};

QTEST_MAIN(TestPortTakenScreen)
#include "test_port_taken_screen.moc"
