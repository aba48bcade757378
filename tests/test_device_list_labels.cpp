// Gear names in the window against the emulated gateway: the device list's name column (edited
// there, a refused name not kept), "Identify, then name" (one gear blinks at a time, Esc ends it),
// names following an address change and a search that draws new random addresses, and the names
// in the bus monitor, the command bench's address list, the gear screens' headings and the group
// matrix.
#include "device_list_support.h"
#include "core/dali_gear_labels.h"
#include "core/dali_app_profile.h"
#include "core/site_db.h"
#include "support/cli_run.h"
#include "kest_widgets/kest_app_bar.h"
#include "screens/bus_monitor/bus_monitor_model.h"
#include "screens/control_gears/control_gear_config_screen.h"
#include "screens/dali_cmd_screen.h"
#include "screens/group_matrix_screen.h"
#include "widgets/dali_addr_dropdown.h"
#include "widgets/dialogs/dlg_gear_name.h"

#include <QLineEdit>
#include <QTableWidget>
#include <QPushButton>
#include <QtTest>

using namespace screentest;
using Screen = DeviceListScreen;

namespace {

const QList<ControlGear> kLine{cg(0, 0x100000, 6, 0), cg(0, 0x200000, 6, 1), cg(0, 0x300000, 6, 2), cg(0, 0x400000, 6, 3)};

QList<Gear> gearOf(const QList<ControlGear> &list) {
    QList<Gear> out;
    for (const ControlGear &g : list) out << gearByRandom(g.addrHML, {}, g.shortAddr);
    return out;
}

Screen *openLine(Rig &rig) {
    pickGateway(rig);
    storeTable(rig, 0, kLine);
    auto *s = rig.push(new Screen);
    (void)QTest::qWaitFor([s] { return rowCount(s) == kLine.size(); }, 3000);
    (void)rig.waitIdle();
    return s;
}

QString nameCell(Screen *s, int row) { return s->cellText(row, Screen::kNameColumn); }

// The labels as saved, read back from the file.
QMap<int, QString> savedByShort(const Rig &rig, int port = 0) {
    DaliGearLabels saved(SiteDb::shared());
    return saved.byShortAddr(macOf(rig), port);
}

DlgGearName *nameDialog() { return qobject_cast<DlgGearName *>(Rig::openDialog()); }

} // namespace

class TestDeviceListLabels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        initProgram();
        // The command line reaches the desktop tool's data folder by these names.
        QCoreApplication::setOrganizationName(DaliAppProfile::organization);
        QCoreApplication::setApplicationName(DaliAppProfile::application);
    }
    void cleanup() { global::currentGw().reset(); }

    // Named in the table and saved; shown again when the list is read anew; a name with a control
    // character is refused with the reason and not kept; an emptied name is removed.
    void nameColumnEditsLabels() {
        Rig rig(gearOf(kLine));
        auto *s = openLine(rig);
        QCOMPARE(s->columnCount(), 9);
        QCOMPARE(cellText(s, 0, Screen::kNameColumn), global::t(QStringLiteral("Gear_Name")));
        typeName(s, 2, QStringLiteral("Hall east 2"));
        typeName(s, 3, QStringLiteral("  Hall east 3 "));
        QCOMPARE(savedByShort(rig), (QMap<int, QString>{{1, QStringLiteral("Hall east 2")}, {2, QStringLiteral("Hall east 3")}}));

        typeName(s, 1, QStringLiteral("bad\tname"));
        QTRY_VERIFY(Rig::dialogText().contains(QStringLiteral("U+0009")));
        QVERIFY(Rig::dialogText().startsWith(global::t(QStringLiteral("Label_Refused"))));
        Rig::answer(true);
        QCOMPARE(savedByShort(rig).value(0), QString());

        s->readAllDaliDevList();
        QVERIFY(rig.settle());
        QCOMPARE(nameCell(s, 2), QStringLiteral("Hall east 2"));
        QCOMPARE(nameCell(s, 3), QStringLiteral("Hall east 3"));
        QCOMPARE(nameCell(s, 1), QString());
        typeName(s, 3, QString());
        QCOMPARE(savedByShort(rig), (QMap<int, QString>{{1, QStringLiteral("Hall east 2")}}));
    }

    // One gear blinks at a time while its name is asked; the one before is off. Esc ends the flow
    // with the blinking gear off and the names given so far kept.
    void identifyThenName() {
        Rig rig(gearOf(kLine), {}, 0.25);
        auto *s = openLine(rig);
        for (int sa = 0; sa < 4; ++sa) rig.gearAt(0, sa).actualLevel = 0;  // all dark before the flow
        qobject_cast<QAbstractButton *>(s->nameButton())->click();
        QTRY_VERIFY(nameDialog());
        QVERIFY(nameDialog()->findChild<QLabel *>(QStringLiteral("gearNameWhich"))->text().contains(QStringLiteral("1")));
        QTRY_COMPARE(rig.gearAt(0, 0).actualLevel, 254);
        QTRY_COMPARE_WITH_TIMEOUT(rig.gearAt(0, 0).actualLevel, 0, 1500);  // the blink: 250 ms scaled
        QTRY_COMPARE_WITH_TIMEOUT(rig.gearAt(0, 0).actualLevel, 254, 1500);
        nameDialog()->nameField()->setText(QStringLiteral("Hall east 1"));
        Rig::answer(true);

        QTRY_VERIFY(nameDialog() && nameDialog()->nameField()->text().isEmpty());
        QTRY_COMPARE(rig.gearAt(0, 0).actualLevel, 0);
        QTRY_COMPARE(rig.gearAt(0, 1).actualLevel, 254);
        QCOMPARE(rig.gearAt(0, 2).actualLevel, 0);
        QCOMPARE(nameCell(s, 1), QStringLiteral("Hall east 1"));
        nameDialog()->nameField()->setText(QStringLiteral("Hall east 2"));
        Rig::answer(true);

        QTRY_VERIFY(nameDialog() && nameDialog()->nameField()->text().isEmpty());
        QTRY_COMPARE(rig.gearAt(0, 2).actualLevel, 254);
        QTest::keyClick(nameDialog(), Qt::Key_Escape);
        QTRY_VERIFY(!Rig::openDialog());
        QTRY_COMPARE(rig.gearAt(0, 2).actualLevel, 0);
        const int sent = rig.frames(0).size();
        QTest::qWait(600);
        QCOMPARE(rig.frames(0).size(), sent);  // nothing blinks any more
        QCOMPARE(savedByShort(rig), (QMap<int, QString>{{0, QStringLiteral("Hall east 1")}, {1, QStringLiteral("Hall east 2")}}));
        for (int sa = 0; sa < 4; ++sa) QCOMPARE(rig.gearAt(0, sa).actualLevel, 0);
    }

    // The name follows its gear to the new short address.
    void nameFollowsAddressChange() {
        Rig rig(gearOf(kLine));
        auto *s = openLine(rig);
        typeName(s, 2, QStringLiteral("Hall east 2"));  // short address 1
        s->changeCgAddr(1, 17);
        QVERIFY(rig.settle());
        QCOMPARE(s->state().controlGears.last().shortAddr, 17);
        QCOMPARE(nameCell(s, 4), QStringLiteral("Hall east 2"));
        QCOMPARE(nameCell(s, 2), QString());
        QCOMPARE(savedByShort(rig), (QMap<int, QString>{{17, QStringLiteral("Hall east 2")}}));
    }

    // A new installation with RANDOMISE: the window says the names cannot follow and offers to
    // keep them by short address or to set them aside.
    void newRandomAddressesAsk_data() {
        QTest::addColumn<bool>("keepByShort");
        QTest::newRow("kept by short address") << true;
        QTest::newRow("set aside") << false;
    }
    void newRandomAddressesAsk() {
        QFETCH(bool, keepByShort);
        Rig rig(gearOf(kLine), {}, kSearchToolScale);
        rig.gw->dali().setKeepRandomAddresses(false);
        auto *s = openLine(rig);
        typeName(s, 1, QStringLiteral("Hall east 1"));
        typeName(s, 3, QStringLiteral("Hall east 3"));
        QVERIFY(startSearch(s, false, true));
        const QString question = global::t(QStringLiteral("Labels_New_Random_Addresses")).arg(2);
        QTRY_COMPARE(Rig::dialogText(), question);
        Rig::answer(keepByShort);
        QVERIFY(testsupport::waitUntil([] { return Rig::dialogText().startsWith(foundText(4)); }, 30000));
        Rig::answer(true);
        QCOMPARE(checkBus(rig, s->state().controlGears), QString());
        for (const ControlGear &g : s->state().controlGears)
            QVERIFY2(!QList<qint64>({0x100000, 0x200000, 0x300000, 0x400000}).contains(g.addrHML), "random address kept");
        DaliGearLabels saved(SiteDb::shared());
        if (keepByShort) {
            QCOMPARE(saved.byShortAddr(macOf(rig), 0),
                     (QMap<int, QString>{{0, QStringLiteral("Hall east 1")}, {2, QStringLiteral("Hall east 3")}}));
            for (const ControlGear &g : s->state().controlGears)
                QCOMPARE(saved.label(macOf(rig), g), g.shortAddr == 0 ? QStringLiteral("Hall east 1")
                                                      : g.shortAddr == 2 ? QStringLiteral("Hall east 3") : QString());
            QCOMPARE(nameCell(s, 1), QStringLiteral("Hall east 1"));
        } else {
            QVERIFY(saved.byShortAddr(macOf(rig), 0).isEmpty());
            QCOMPARE(saved.all().size(), 2);
            for (const DaliGearLabel &l : saved.all()) QVERIFY(!l.setAside.isEmpty());
            QCOMPARE(nameCell(s, 1), QString());
        }
    }

    // The command line's search of a new installation, then the window's device list: the names
    // are on the same gear, kept by short address or set aside as the command line was told
    // (set aside when it was not told).
    void cliSearchThenWindowShowsSameNames_data() {
        QTest::addColumn<QStringList>("option");
        QTest::addColumn<bool>("keptByShort");
        QTest::newRow("keep-by-short") << QStringList{QStringLiteral("--names"), QStringLiteral("keep-by-short")} << true;
        QTest::newRow("set-aside") << QStringList{QStringLiteral("--names"), QStringLiteral("set-aside")} << false;
        QTest::newRow("not told") << QStringList() << false;
    }
    void cliSearchThenWindowShowsSameNames() {
        QFETCH(QStringList, option);
        QFETCH(bool, keptByShort);
        Rig rig(gearOf(kLine), {}, kSearchToolScale);
        rig.gw->dali().setKeepRandomAddresses(false);
        auto *s = openLine(rig);
        typeName(s, 1, QStringLiteral("Hall east 1"));  // short address 0
        typeName(s, 3, QStringLiteral("Hall east 3"));  // short address 2
        rig.nav()->pop();
        QVERIFY(rig.waitIdle());

        const testsupport::CliResult r = testsupport::cli(
            QStringList{QStringLiteral("search"), rig.gw->config().ip, QStringLiteral("--port"), QStringLiteral("0"),
                        QStringLiteral("--yes")} + option);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.err.contains(keptByShort ? QStringLiteral("go to the gear with their short address") : QStringLiteral("are set aside")),
                 qPrintable(r.err));
        if (option.isEmpty()) QVERIFY2(r.err.contains(QStringLiteral("the default")), qPrintable(r.err));

        auto *again = rig.push(new Screen);
        QVERIFY(QTest::qWaitFor([again] { return rowCount(again) == kLine.size(); }, 5000));
        QVERIFY(rig.waitIdle());
        for (const ControlGear &g : again->state().controlGears)
            QVERIFY2(!QList<qint64>({0x100000, 0x200000, 0x300000, 0x400000}).contains(g.addrHML), "random address kept");
        for (int row = 1; row <= kLine.size(); ++row) {
            const int sa = again->state().controlGears[row - 1].shortAddr;
            const QString expected = !keptByShort ? QString()
                                     : sa == 0    ? QStringLiteral("Hall east 1")
                                     : sa == 2    ? QStringLiteral("Hall east 3")
                                                  : QString();
            QCOMPARE(nameCell(again, row), expected);
        }
        DaliGearLabels saved(SiteDb::shared());
        QCOMPARE(saved.all().size(), 2);
        for (const DaliGearLabel &l : saved.all()) QCOMPARE(l.setAside.isEmpty(), keptByShort);
    }

    // The bus monitor's meaning column, the command bench's address list and the configuration
    // screen's heading carry the gear's name.
    void namesShownElsewhere() {
        Rig rig(gearOf(kLine));
        auto *s = openLine(rig);
        typeName(s, 2, QStringLiteral("Hall east 2"));  // short address 1

        BusMonitorModel monitor;
        global::udp().arcPowerByShortAddr(0, 254, 1);
        global::udp().arcPowerByShortAddr(0, 254, 2);
        QTRY_VERIFY(monitor.pendingCount() >= 2);
        monitor.flush();
        QStringList meanings;
        for (int i = 0; i < monitor.rowCount(); ++i) meanings << monitor.row(i).meaning;
        QVERIFY2(meanings.contains(QStringLiteral("DALI port 0: DIRECT ARC POWER 254 to short address 1 Hall east 2")),
                 qPrintable(meanings.join(QLatin1Char('\n'))));
        QVERIFY2(meanings.contains(QStringLiteral("DALI port 0: DIRECT ARC POWER 254 to short address 2")),
                 qPrintable(meanings.join(QLatin1Char('\n'))));

        auto *bench = rig.push(new DaliCmdScreen);
        auto *addr = dynamic_cast<DaliAddrDropdown *>(bench->findChild<QWidget *>(QStringLiteral("DaliAddrDropdown")));
        QVERIFY(addr);
        QCOMPARE(addr->itemTexts().value(1), QStringLiteral("1 Hall east 2"));
        QCOMPARE(addr->itemTexts().value(2), QStringLiteral("2"));
        rig.nav()->pop();

        auto *config = rig.push(new ControlGearConfigScreen(0, 1, 6));
        QCOMPARE(config->appBar()->title(), global::t(QStringLiteral("Device_Setting")) + QStringLiteral(" - Hall east 2"));
        rig.nav()->pop();

        auto *matrix = rig.open(new GroupMatrixScreen);
        QTRY_COMPARE(matrix->table()->rowCount(), 4);
        QCOMPARE(matrix->table()->item(1, 0)->text(), QStringLiteral("1 Hall east 2"));
        QCOMPARE(matrix->table()->item(2, 0)->text(), QStringLiteral("2"));
    }
};

QTEST_MAIN(TestDeviceListLabels)
#include "test_device_list_labels.moc"
