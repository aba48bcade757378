// The device list against the emulated gateway: the stored table, the layouts, ON/OFF,
// identify, address changes, the firmware check before a search and the debug selection.
#include "device_list_support.h"
#include "kest/dali_commands.h"
#include "widgets/dali_port_dropdown.h"
#include "widgets/dialogs/dlg_change_cg_addr.h"
#include "widgets/kest_button_list_row.h"
#include "store/my_store_notifier.h"

#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace screentest;
using Screen = DeviceListScreen;

namespace {

const QList<ControlGear> kPort0{cg(0, 0x100000, 6, 0), cg(0, 0x200000, 8, 1), cg(0, 0x300000, 6, 2)};
const QList<ControlGear> kPort1{cg(1, 0x400000, 6, 5)};

QList<Gear> gearOf(const QList<ControlGear> &list) {
    QList<Gear> out;
    for (const ControlGear &g : list) out << gearByRandom(g.addrHML, g.devType == 8 ? QList<int>{8} : QList<int>{}, g.shortAddr);
    return out;
}

Screen *openWithTables(Rig &rig) {
    storeTable(rig, 0, kPort0);
    storeTable(rig, 1, kPort1);
    auto *s = rig.push(new Screen);
    if (!QTest::qWaitFor([s] { return rowCount(s) == kPort0.size(); }, 3000)) return s;
    (void)rig.waitIdle();
    return s;
}

} // namespace

class TestDeviceListScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initProgram(); }
    void cleanup() { global::myStore().setIsDebugMode(false); }

    void openingShowsStoredTable() {
        Rig rig(gearOf(kPort0), gearOf(kPort1));
        QVERIFY(rig.startError.isEmpty());
        auto *s = openWithTables(rig);
        QCOMPARE(s->state().controlGears, kPort0);
        QCOMPARE(s->columnCount(), 9);  // 1024 wide
        QCOMPARE(cellText(s, 0, 0), global::t(QStringLiteral("DALI_Port")));
        QCOMPARE(cellText(s, 0, 4), global::t(QStringLiteral("Random Addr")));
        QCOMPARE(cellText(s, 2, 0), QStringLiteral("1st"));
        QCOMPARE(cellText(s, 2, 1), QStringLiteral("1"));
        QCOMPARE(cellText(s, 2, 3), QStringLiteral("8"));
        QCOMPARE(cellText(s, 2, 4), QStringLiteral("20-00-00"));
        QVERIFY(!s->hasCell(4, 0));

        // The 2nd port shows its own table, and ON/OFF then goes to port 1.
        Q_EMIT s->portDropdown()->comboBox()->activated(1);
        QTRY_COMPARE(s->state().controlGears, kPort1);
        QVERIFY(rig.waitIdle());
        QCOMPARE(cellText(s, 1, 0), QStringLiteral("2nd"));
        rig.clear();
        clickSwitch(s, 1, 5, true);
        QTRY_COMPARE(rig.frames(1), (QList<ByteList>{{11, 5}}));  // RECALL MAX LEVEL to address 5
        clickSwitch(s, 1, 5, false);
        QTRY_COMPARE(rig.frames(1).size(), 2);
        QCOMPARE(rig.frames(1).last(), (ByteList{10, 0}));
        QCOMPARE(rig.gearAt(1, 5).actualLevel, 0);
        QVERIFY(rig.frames(0).isEmpty());
    }

    // An empty line shows the header and, once the gateway's list is read, what to do next.
    void emptyTableShowsHeaderAndHint() {
        Rig rig;
        auto *s = rig.push(new Screen);
        QVERIFY(!s->findChild<QLabel *>(QStringLiteral("emptyHint")));  // not before the read
        (void)QTest::qWaitFor([&rig] { return rig.overlayShown(); }, 1000);
        QVERIFY(rig.waitIdle());
        QVERIFY(!Rig::openDialog());
        QCOMPARE(rowCount(s), 0);
        QVERIFY(s->hasCell(0, 0));
        QVERIFY(!s->hasCell(1, 0));
        QTRY_VERIFY(s->findChild<QLabel *>(QStringLiteral("emptyHint")));
        QCOMPARE(s->findChild<QLabel *>(QStringLiteral("emptyHint"))->text(), global::t(QStringLiteral("No_Gear_Yet")));

        // A port with gear shows no hint.
        storeTable(rig, 1, kPort1);
        Q_EMIT s->portDropdown()->comboBox()->activated(1);
        QTRY_COMPARE(s->state().controlGears, kPort1);
        QTRY_VERIFY(!s->findChild<QLabel *>(QStringLiteral("emptyHint")));
    }

    // A port whose read fails shows the error and no gear, never the previous port's: an
    // expansion there then starts from the port's own stored list, which it keeps.
    void readFailureShowsNoOldGear() {
        QTemporaryDir home;
        QVERIFY(useTemporaryHome(home));
        Rig rig(gearOf(kPort0), gearOf(kPort1));
        auto *s = openWithTables(rig);
        QCOMPARE(s->state().controlGears, kPort0);
        rig.gw->setSilent(true);
        pickIndexOf(s->portDropdown(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(Rig::dialogText(), global::t(QStringLiteral("Error!")), 8000);
        QVERIFY(!rig.overlayShown());
        QCOMPARE(rowCount(s), 0);
        QVERIFY(!s->hasCell(1, 0));
        QVERIFY(!s->findChild<QLabel *>(QStringLiteral("emptyHint")));  // not known to be empty
        Rig::answer(true);
        rig.gw->setSilent(false);

        QVERIFY(startSearch(s, true));
        QTRY_VERIFY_WITH_TIMEOUT(Rig::dialogText().startsWith(foundText(0) + QStringLiteral(" - ")), 20000);
        QCOMPARE(s->state().controlGears, kPort1);
        QCOMPARE(storedTable(rig, 1), kPort1);
        QCOMPARE(storedTable(rig, 0), kPort0);
        Rig::answer(true);
    }

    // A slot whose port byte no port has shows as invalid; the rest of the table, and every
    // later rebuild (debug mode, narrow layout, another port), still works.
    void badPortByteShowsInvalid_data() {
        QTest::addColumn<int>("portByte");
        QTest::newRow("100") << 100;
        QTest::newRow("254") << 254;
    }
    void badPortByteShowsInvalid() {
        QFETCH(int, portByte);
        Rig rig(gearOf(kPort0), gearOf(kPort1));
        storeTable(rig, 0, kPort0);
        storeTable(rig, 1, kPort1);
        rig.gw->setEeprom(DaliGwFlashUtils::deviceListAddress(0) + DaliGwFlashUtils::kSlotLength + 1,
                          QByteArray(1, char(portByte)));
        auto *s = rig.push(new Screen);
        QTRY_COMPARE(rowCount(s), kPort0.size());
        QVERIFY(rig.waitIdle());
        QCOMPARE(cellText(s, 1, 0), QStringLiteral("1st"));
        QCOMPARE(cellText(s, 2, 0), global::t(QStringLiteral("Invalid")));
        QCOMPARE(cellText(s, 2, 1), QStringLiteral("1"));
        QCOMPARE(cellText(s, 3, 0), QStringLiteral("1st"));
        global::myStore().setIsDebugMode(true);
        QCOMPARE(cellText(s, 2, 0), global::t(QStringLiteral("Invalid")));
        rig.app->setMinimumSize(0, 0);
        rig.app->resize(500, 700);
        QTRY_COMPARE(s->columnCount(), 7);
        QCOMPARE(cellText(s, 2, 0), global::t(QStringLiteral("Invalid")));
        pickIndexOf(s->portDropdown(), 1);
        QTRY_COMPARE(s->state().controlGears, kPort1);
        QVERIFY(rig.waitIdle());
        QVERIFY(rig.app->isVisible());
    }

    // Refresh reads the list and each gear's status: a lamp failure and a gear that does not
    // answer are marked with the time of the reading, "only faults" leaves just those rows, and
    // a device list opened again shows the last reading before any Refresh.
    void refreshShowsHealth() {
        QList<Gear> gear = gearOf(kPort0);
        gear[0].lampFailure = true;
        gear.removeLast();  // listed, but no longer on the line
        Rig rig(gear, gearOf(kPort1));
        pickGateway(rig);
        SiteDb::shared().exec(QStringLiteral("DELETE FROM gear"));
        auto *s = openWithTables(rig);
        QCOMPARE(cellText(s, 1, 8), global::t(QStringLiteral("Not_read_yet")));
        rig.clear();
        qobject_cast<QAbstractButton *>(s->refreshButton())->click();
        QVERIFY(rig.settle());
        QList<ByteList> asked;
        for (const ByteList &f : rig.frames(0))
            if (f.value(1) == DaliCmd::QueryStatus && !asked.contains(f)) asked << f;
        QCOMPARE(asked.size(), kPort0.size());
        const int last = int(kPort0.size());
        const auto readAt = [](const QString &key) {
            return QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(global::t(key)) +
                                      QStringLiteral(" \u00b7 \\d\\d:\\d\\d$"));
        };
        QVERIFY2(readAt(QStringLiteral("Lamp_failure")).match(cellText(s, 1, 8)).hasMatch(), qPrintable(cellText(s, 1, 8)));
        QVERIFY2(readAt(QStringLiteral("Status_OK")).match(cellText(s, 2, 8)).hasMatch(), qPrintable(cellText(s, 2, 8)));
        QVERIFY2(readAt(QStringLiteral("Not_answering")).match(cellText(s, last, 8)).hasMatch(), qPrintable(cellText(s, last, 8)));
        const QString lampFailure = cellText(s, 1, 8);
        QCOMPARE(s->healthOf(kPort0[0]), DaliGearHealth::State::lampFailure);

        s->onlyFaultsBox()->click();
        QCOMPARE(cellText(s, 1, 1), QString::number(kPort0[0].shortAddr));
        QCOMPARE(cellText(s, 2, 1), QString::number(kPort0.last().shortAddr));
        QVERIFY(!s->hasCell(3, 0));
        s->onlyFaultsBox()->click();
        QVERIFY(s->hasCell(last, 0));

        rig.clear();
        auto *again = rig.push(new Screen);
        QVERIFY(QTest::qWaitFor([again] { return rowCount(again) == kPort0.size(); }, 3000));
        QVERIFY(rig.waitIdle());
        QCOMPARE(cellText(again, 1, 8), lampFailure);
        QCOMPARE(again->healthOf(kPort0[0]), DaliGearHealth::State::lampFailure);
        for (const ByteList &f : rig.frames(0)) QVERIFY(f.value(1) != DaliCmd::QueryStatus);
    }

    // 600 logical pixels is narrow (seven columns), 601 wide (nine).
    void layoutFollowsWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("600") << 600 << 7;
        QTest::newRow("601") << 601 << 9;
    }
    void layoutFollowsWidth() {
        QFETCH(int, width);
        QFETCH(int, columns);
        Rig rig(gearOf(kPort0));
        auto *s = openWithTables(rig);
        rig.app->setMinimumSize(0, 0);
        rig.app->resize(width, 700);
        QTRY_COMPARE(s->columnCount(), columns);
        int shown = 0;
        for (int c = 0; c < 9; ++c) shown += s->hasCell(0, c) ? 1 : 0;
        QCOMPARE(shown, columns);
        QCOMPARE(cellText(s, 0, columns - 4), global::t(QStringLiteral("ON/OFF")));
        QCOMPARE(s->table()->columns()[columns - 4].kind, DeviceListTable::Kind::onOff);
        QCOMPARE(cellText(s, 0, columns - 1), global::t(QStringLiteral("Status")));
    }

    // The table's actions answer the keyboard too: 1 and 0 on the switch, Space on an icon.
    void keyboardReachesRowActions() {
        Rig rig(gearOf(kPort0));
        auto *s = openWithTables(rig);
        DeviceListTable *table = s->table();
        table->setFocus(Qt::TabFocusReason);
        rig.clear();
        table->setCurrentIndex(table->model()->index(1, 5));  // gear 1's switch
        QTest::keyClick(table, Qt::Key_1);
        QTRY_COMPARE(rig.frames(0), (QList<ByteList>{{3, 5}}));  // RECALL MAX LEVEL to short address 1
        QTest::keyClick(table, Qt::Key_0);
        QTRY_COMPARE(rig.frames(0).size(), 2);
        QCOMPARE(rig.frames(0).last(), (ByteList{2, 0}));
        table->setCurrentIndex(table->model()->index(1, 6));
        QTest::keyClick(table, Qt::Key_Space);
        QTRY_COMPARE(Rig::dialogText(), global::t(QStringLiteral("Testing_ON/OFF")));
        Rig::answer(true);
        QTRY_COMPARE(rig.gearAt(0, 1).actualLevel, 0);
        QTRY_VERIFY(!Rig::openDialog());
        table->setFocus(Qt::TabFocusReason);
        table->setCurrentIndex(table->model()->index(1, 7));  // Config
        QTest::keyClick(table, Qt::Key_Return);
        QTRY_VERIFY(Rig::openDialog() && Rig::openDialog()->objectName() == QLatin1String("KestActionsDialog"));
    }

    // A name being typed goes to the gear it was typed for: if the row shows another gear by the
    // time the edit ends, the name is dropped; while it shows the same gear, it is kept.
    void nameEditGoesOnlyToItsGear() {
        QList<std::pair<int, QString>> named;
        DeviceListTable table({.onNameEdited = [&named](int row, const QString &name) { named << std::pair{row, name}; }});
        table.resize(600, 300);
        table.setColumns({{DeviceListTable::Kind::text, QStringLiteral("SA"), 60}, {DeviceListTable::Kind::name, QStringLiteral("Name")}});
        const auto row = [](const QString &sa, qint64 key) {
            return DeviceListTable::Row{.texts = {sa, QString()}, .canName = true, .key = key};
        };
        table.setRows({row(QStringLiteral("0"), 0x100000), row(QStringLiteral("1"), 0x200000)});
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        for (const bool sameGear : {true, false}) {
            named.clear();
            table.setRows({row(QStringLiteral("0"), 0x100000), row(QStringLiteral("1"), 0x200000)});
            QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, table.cellRect(1, 1).center());
            auto *edit = table.findChild<QLineEdit *>(QStringLiteral("gearName"));
            QVERIFY(edit);
            QTest::keyClicks(edit, QStringLiteral("Hall"));
            // The rows change under the editor: the first row shows gear 0 with a new short
            // address, or another gear.
            table.setRows({row(QStringLiteral("5"), sameGear ? 0x100000 : 0x200000), row(QStringLiteral("1"), 0x300000)});
            QCOMPARE(edit->text(), QStringLiteral("Hall"));
            QTest::keyClick(edit, Qt::Key_Return);
            QTRY_VERIFY(!table.findChild<QLineEdit *>(QStringLiteral("gearName")));
            using Named = QList<std::pair<int, QString>>;
            const Named expected = sameGear ? Named{{0, QStringLiteral("Hall")}} : Named{};
            QCOMPARE(named, expected);
        }
    }

    // Identify blinks the gear and leaves it off when the dialog closes, whatever the phase.
    void identifyLeavesGearOff() {
        Rig rig(gearOf(kPort0), {}, 0.25);
        auto *s = openWithTables(rig);
        rig.clear();
        clickCell(s, 2, 6);
        QTRY_COMPARE(Rig::dialogText(), global::t(QStringLiteral("Testing_ON/OFF")));
        QTRY_COMPARE(rig.gearAt(0, 1).actualLevel, 254);
        QTRY_COMPARE_WITH_TIMEOUT(rig.gearAt(0, 1).actualLevel, 0, 2000);   // off after 500 ms (scaled 2000)
        QTRY_COMPARE_WITH_TIMEOUT(rig.gearAt(0, 1).actualLevel, 254, 2000);  // on again
        Rig::answer(true);
        QTRY_COMPARE(rig.gearAt(0, 1).actualLevel, 0);
        const int sent = rig.frames(0).size();
        QTest::qWait(800);
        QCOMPARE(rig.frames(0).size(), sent);  // the blink stopped
        for (const ByteList &f : rig.frames(0)) QVERIFY(f[0] == 3 || f[0] == 2);  // only gear 1
    }

    // The change moves the gear on the bus, sorts the table and stores it.
    void changeAddressMovesGear() {
        Rig rig(gearOf(kPort0));
        auto *s = openWithTables(rig);
        s->changeCgAddr(0, 10);  // gear 0 (random 10-00-00) becomes 10
        QVERIFY(QTest::qWaitFor([&] { return rig.overlayShown(); }, 1000));
        QVERIFY(rig.waitIdle(8000));
        QVERIFY(!Rig::openDialog());
        const QList<ControlGear> expected{kPort0[1], kPort0[2], cg(0, 0x100000, 6, 10)};
        QCOMPARE(s->state().controlGears, expected);
        QCOMPARE(cellText(s, 3, 1), QStringLiteral("10"));
        QCOMPARE(storedTable(rig, 0), expected);
        QCOMPARE(rig.gw->dali().line(0).indexOfShortAddress(0), -1);
        QCOMPARE(qint64(rig.gearAt(0, 10).randomAddress), 0x100000);
        QCOMPARE(rig.gearAt(0, 1).shortAddress, 1);
        for (const auto &g : rig.gw->dali().line(0).allGear()) QVERIFY(!g.initialising());
    }

    // The action list leads to the address dialog; an address in use asks first, Cancel sends nothing.
    void occupiedAddressAsksFirst() {
        Rig rig(gearOf(kPort0));
        auto *s = openWithTables(rig);
        rig.clear();
        clickCell(s, 1, 7);
        QTRY_VERIFY(Rig::openDialog() && Rig::openDialog()->objectName() == QLatin1String("KestActionsDialog"));
        const auto actions = Rig::openDialog()->findChildren<QPushButton *>(QStringLiteral("actionButton"));
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions[1]->text(), global::t(QStringLiteral("Change_Short_Address")));
        actions[1]->click();
        QTRY_VERIFY(qobject_cast<DlgChangeCgAddr *>(Rig::openDialog()));
        auto *dlg = qobject_cast<DlgChangeCgAddr *>(Rig::openDialog());
        QCOMPARE(dlg->addrField()->value(), 0);
        Q_EMIT dlg->addrField()->comboBox()->activated(2);  // taken by the third gear
        Rig::answer(true);
        const QString question = global::t(QStringLiteral("Short_address_")) +
                                 global::t(QStringLiteral("_is_occupied_by_other_devices!")) + QLatin1Char('\n') +
                                 global::t(QStringLiteral("Are_you_sure_you_want_to_continue?"));
        QTRY_COMPARE(Rig::dialogText(), question);
        Rig::answer(false);
        QTest::qWait(200);
        QVERIFY(rig.frames(0).isEmpty());
        QCOMPARE(s->state().controlGears, kPort0);
    }

    // Before a search the gateway's firmware decides the step: too old forces the general one.
    void firmwareDecidesSearchStep_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("alert");
        QTest::newRow("one below") << QStringLiteral("2023042800") << true;
        QTest::newRow("first with the fast step") << QStringLiteral("2023042801") << false;
    }
    void firmwareDecidesSearchStep() {
        QFETCH(QString, version);
        QFETCH(bool, alert);
        QTemporaryDir home;
        QVERIFY(useTemporaryHome(home));
        Rig rig;
        rig.gw->setFirmwareVersion(version);
        auto *s = rig.open(new Screen);
        QTest::qWait(50);
        rig.clear();
        QVERIFY(startSearch(s, false));
        const QString fwAlert = global::t(QStringLiteral(
            "Fast_search_does_not_support_in_current_firmware!_Please_upgrade_firmware_to_ensure_fast_and_stable_search!"));
        const QString done = foundText(0);
        QTRY_VERIFY_WITH_TIMEOUT(Rig::dialogText() == fwAlert || Rig::dialogText().startsWith(done), 5000);
        QCOMPARE(Rig::dialogText() == fwAlert, alert);
        if (alert) {
            QTest::qWait(100);
            QVERIFY(rig.bus(0).isEmpty());  // the search waits for the alert
            Rig::answer(true);
            // An empty line is asked three times before the search believes it.
            QTRY_VERIFY_WITH_TIMEOUT(Rig::dialogText().startsWith(done), 15000);
        }
        bool anyFast = false;
        for (const auto &r : rig.bus(0)) anyFast = anyFast || r.fastStep;
        QCOMPARE(anyFast, !alert);
    }

    // A version that cannot be read (or is no number) says so instead of doing nothing.
    void unreadableFirmwareShowsError_data() {
        QTest::addColumn<bool>("silent");
        QTest::newRow("no answer") << true;
        QTest::newRow("not a number") << false;
    }
    void unreadableFirmwareShowsError() {
        QFETCH(bool, silent);
        Rig rig;
        auto *s = rig.open(new Screen);
        if (silent)
            rig.gw->setSilent(true);
        else
            rig.gw->setReportedFirmwareVersion(QStringLiteral("V2.1"));
        rig.clear();
        QVERIFY(startSearch(s, false));
        QTRY_COMPARE_WITH_TIMEOUT(Rig::dialogText(), global::t(QStringLiteral("Error!")), 8000);
        QVERIFY(!rig.overlayShown());
        QVERIFY(rig.bus(0).isEmpty());
    }

    // Debug mode: a double click on a random address puts the line in the initialisation state
    // with that gear's address as the search address.
    void debugSelectByRandomAddress() {
        Rig rig(gearOf(kPort0));
        auto *s = openWithTables(rig);
        doubleClickCell(s, 2, 4);
        QTest::qWait(300);
        QVERIFY(rig.bus(0).isEmpty());  // offered in debug mode only
        global::myStore().setIsDebugMode(true);
        doubleClickCell(s, 2, 4);
        QTRY_VERIFY_WITH_TIMEOUT(rig.gearAt(0, 1).searchAddress == 0x200000, 3000);
        for (const auto &g : rig.gw->dali().line(0).allGear()) QVERIFY(g.initialising());
        QVERIFY(!rig.overlayShown());
        // Both copies of SEARCHADDRL, then the pause after the last: the task has ended before the
        // test does (a task still pending at exit would show as a leak).
        const auto searchAddrLCopies = [&rig] {
            int n = 0;
            for (const auto &r : rig.bus(0)) n += quint8(r.frame.at(0)) == 181 ? 1 : 0;
            return n;
        };
        QTRY_COMPARE_WITH_TIMEOUT(searchAddrLCopies(), 2, 3000);
        QTest::qWait(200);
    }
};

QTEST_MAIN(TestDeviceListScreen)
#include "test_device_list_screen.moc"
