// Searches from the device list against the emulated gateway: a new installation, an expansion,
// and a gateway that goes silent mid-run.
#include "device_list_support.h"
#include "kest_widgets/kest_loading_overlay.h"
#include "kest/dali_commands.h"
#include "sim/dali_gear.h"

#include <QPushButton>
#include <QtTest>

using namespace screentest;
using Screen = DeviceListScreen;

namespace {

const QList<qint64> kFour{0x123456, 0x654321, 0x0A0B0C, 0xF00001};

} // namespace

class TestDeviceListSearch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        initProgram();
        QVERIFY(useTemporaryHome(m_home));
    }

    // A new installation of four: counts in the overlay, the result, the table in the screen and
    // in the EEPROM, and each gear at its address. Then two more gear join and an expansion search
    // lists six, the first four first.
    void newInstallationThenExpansion() {
        Rig rig(unaddressed(kFour), {gearByShort(3)}, kSearchToolScale);
        rig.gw->setTimeScale(kSearchSimScale);
        storeTable(rig, 0, {cg(0, 0x777777, 6, 9)});  // an old table: replaced
        auto *s = rig.open(new Screen);
        QCOMPARE(rowCount(s), 1);
        OverlayWatch watch(rig);
        QVERIFY(startSearch(s, false));
        QTRY_VERIFY_WITH_TIMEOUT(Rig::dialogText().startsWith(foundText(4) + QStringLiteral(" - ")), 20000);
        QVERIFY(Rig::dialogText().endsWith(global::t(QStringLiteral("seconds"))));
        QVERIFY(!rig.overlayShown());
        QCOMPARE(watch.messages.value(0), global::t(QStringLiteral("Searching")));
        QCOMPARE(watch.messages.mid(1, 4), (QStringList{foundText(1), foundText(2), foundText(3), foundText(4)}));
        // Then each gear's status is read.
        const QString reading = global::t(QStringLiteral("Reading_status"));
        QCOMPARE(watch.messages.mid(5), (QStringList{reading + QStringLiteral(" 1/4"), reading + QStringLiteral(" 2/4"),
                                                     reading + QStringLiteral(" 3/4"), reading + QStringLiteral(" 4/4")}));
        QVERIFY(watch.sawStop);
        const QList<ControlGear> first = s->state().controlGears;
        QCOMPARE(first.size(), 4);
        for (int i = 0; i < 4; ++i) QCOMPARE(first[i].shortAddr, i);
        QCOMPARE(storedTable(rig, 0), first);
        QCOMPARE(checkBus(rig, first), QString());
        QCOMPARE(storedTable(rig, 1), QList<ControlGear>{});  // the other port untouched
        Rig::answer(true);

        for (qint64 r : {0x000100, 0x800000})
            rig.gw->dali().line(0).addGear(gwsim::DaliGear(gearByRandom(r, {8}), quint32(r)));
        QVERIFY(startSearch(s, true));
        QTRY_VERIFY_WITH_TIMEOUT(Rig::dialogText().startsWith(foundText(2) + QStringLiteral(" - ")), 20000);
        const QList<ControlGear> all = s->state().controlGears;
        QCOMPARE(all.size(), 6);
        QCOMPARE(all.mid(0, 4), first);
        QCOMPARE(all[4].addrHML, 0x000100);  // in the order found
        QCOMPARE(all[5].addrHML, 0x800000);
        QCOMPARE(all[4].shortAddr, 4);
        QCOMPARE(all[5].shortAddr, 5);
        QCOMPARE(all[4].devType, 8);
        QCOMPARE(storedTable(rig, 0), all);
        QCOMPARE(checkBus(rig, all), QString());
    }

    // The gateway falls silent after two gear and hears again from the TERMINATE that ends the
    // failed run: the failure's text, the two found shown, and the gateway's table lists them
    // (the new installation removed every other address).
    void failingSearchStoresTheLine() {
        Rig rig(unaddressed(kFour), {}, kSearchToolScale);
        rig.gw->setTimeScale(kSearchSimScale);
        storeTable(rig, 0, {cg(0, 0x777777, 6, 9)});
        auto *s = rig.open(new Screen);
        QCOMPARE(rowCount(s), 1);
        QVERIFY(startSearch(s, false));
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(s), 2, 15000);
        const QByteArray terminate = Kest::toBytes(
            global::udp().extHeader + KestUdpDali::daliDatagramBody({DaliCmd::Terminate, 0}, 0));
        QObject::connect(rig.gw.get(), &gwsim::GwSim::datagramReceived, rig.gw.get(),
                         [&rig, terminate](const gwsim::DatagramRecord &r) {
                             if (r.bytes.startsWith(terminate)) rig.gw->setSilent(false);
                         });
        rig.gw->setSilent(true);
        QTRY_VERIFY_WITH_TIMEOUT(!Rig::dialogText().isEmpty(), 20000);
        const QString shown = Rig::dialogText();
        QVERIFY2(shown == global::t(QStringLiteral("Unable to get response from fastSearchAddrHMLThenCompare!")) ||
                     shown == global::t(QStringLiteral("Unable_to_search_correctly!_Please_use_wired_connection_if_WIFI_connection_is_currently_applied!")) ||
                     shown == global::t(QStringLiteral("Unable_to_program_short_address_correctly!_Please_use_wired_connection_if_WIFI_connection_is_currently_applied!")),
                 qPrintable(shown));
        QVERIFY(!rig.overlayShown());
        const QList<ControlGear> two = s->state().controlGears;
        QCOMPARE(two.size(), 2);
        QCOMPARE(storedTable(rig, 0), two);
        QCOMPARE(checkBus(rig, two), QString());
    }

private:
    QTemporaryDir m_home;
};

QTEST_MAIN(TestDeviceListSearch)
#include "test_device_list_search.moc"
