// The DMX and Zel patch screens against the emulated gateway: the tables round-trip through the
// EEPROM, a write is followed by the restart frame, failures keep the shown table.
#include "screen_rig.h"
#include "kest_widgets/kest_dropdown_button_form_field.h"
#include "kest_widgets/kest_icon_button.h"
#include "kest_widgets/kest_card.h"
#include <QToolButton>
#include "core/dali_gw_flash_utils.h"
#include "kest_widgets/kest_responsive_grid.h"
#include "screens/dmx_patch_screen.h"
#include "screens/zel_patch_screen.h"
#include "widgets/dali_port_dropdown.h"
#include "widgets/dialogs/dlg_dmx_select.h"

#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QtTest>

using namespace screentest;

namespace {

void press(QWidget *s, const char *name) { s->findChild<QToolButton *>(QString::fromLatin1(name))->click(); }

QList<int> dmxTable(const Rig &rig, int port) {
    return DaliGwFlashUtils::dmxPatchFromBytes(Kest::fromBytes(rig.gw->eeprom(DaliGwFlashUtils::dmxPatchAddress(port), 128)));
}

// Index of the restart frame among the datagrams the emulator received, and of the last EEPROM
// write before it (-1 when missing).
bool restartFollowsWrite(const Rig &rig) {
    const auto received = rig.gw->received();
    int lastWrite = -1, restart = -1;
    for (int i = 0; i < received.size(); ++i) {
        const QByteArray &b = received[i].bytes;
        if (b.size() >= 2 && quint8(b[0]) == 192 && quint8(b[1]) == 3) restart = i;
        else if (restart < 0 && b.size() > 10) lastWrite = i;
    }
    return lastWrite >= 0 && restart > lastWrite && rig.gw->restartCount() == 1;
}

void clickCell(QWidget *cell) {
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
}

} // namespace

class TestPatchScreens : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initProgram(); }

    // Read port 1, change two channels (one through the dialog), write: the EEPROM holds the new
    // table, then the gateway is restarted.
    void dmxRoundTrip() {
        Rig rig;
        QList<int> table;
        for (int i = 0; i < 64; ++i) table << 300 + i;
        table[7] = 0;  // outside 1 to 512: shown as it is, no row marked
        rig.gw->setEeprom(DaliGwFlashUtils::dmxPatchAddress(1), Kest::toBytes(DaliGwFlashUtils::dmxPatchToBytes(table)));
        auto *s = rig.push(new DmxPatchScreen);
        QVERIFY(QTest::qWaitFor([s] { return s->state().dmxPatch[0] == 1; }, 3000));  // port 0: factory table
        QVERIFY(rig.waitIdle());
        pickIndexOf(s->portDropdown(), 1);
        QTRY_COMPARE(s->state().dmxPatch, table);
        QVERIFY(rig.waitIdle());
        QCOMPARE(s->cellValue(7)->text(), QStringLiteral("0"));
        QCOMPARE(s->cellValue(63)->text(), QStringLiteral("363"));

        clickCell(s->cell(7));
        QTRY_VERIFY(qobject_cast<DlgDmxSelect *>(Rig::openDialog()));
        auto *dlg = qobject_cast<DlgDmxSelect *>(Rig::openDialog());
        QCOMPARE(dlg->windowTitle(), QStringLiteral("DALI-7"));
        for (int ch = 1; ch <= 512; ++ch) QVERIFY(!dlg->row(ch)->isChecked());
        QCOMPARE(dlg->row(512)->text(), QStringLiteral("DMX-512"));
        dlg->row(512)->click();
        QVERIFY(dlg->row(512)->isChecked());
        QCOMPARE(s->state().dmxPatch[7], 0);  // only the dialog changed
        Rig::answer(true);
        QCOMPARE(s->state().dmxPatch[7], 512);
        QCOMPARE(s->cellValue(7)->text(), QStringLiteral("512"));

        // Cancel keeps the old value.
        clickCell(s->cell(63));
        QTRY_VERIFY(qobject_cast<DlgDmxSelect *>(Rig::openDialog()));
        dlg = qobject_cast<DlgDmxSelect *>(Rig::openDialog());
        QVERIFY(dlg->row(363)->isChecked());
        dlg->row(5)->click();
        Rig::answer(false);
        QCOMPARE(s->state().dmxPatch[63], 363);
        // So does a click outside the dialog.
        clickCell(s->cell(63));
        QTRY_VERIFY(qobject_cast<DlgDmxSelect *>(Rig::openDialog()));
        dlg = qobject_cast<DlgDmxSelect *>(Rig::openDialog());
        dlg->row(6)->click();
        // While it is open the popup receives every press, also those outside it.
        QTest::mouseClick(dlg, Qt::LeftButton, {}, QPoint(-20, dlg->height() / 2));
        QTRY_VERIFY(!Rig::openDialog());
        QCOMPARE(s->state().dmxPatch[63], 363);

        rig.clear();
        press(s, "writeButton");
        QVERIFY(rig.settle(500));
        QVERIFY(!Rig::openDialog());
        table[7] = 512;
        QCOMPARE(dmxTable(rig, 1), table);
        QCOMPARE(dmxTable(rig, 0).first(), 1);  // the other port untouched
        QTRY_VERIFY(restartFollowsWrite(rig));
    }

    void dmxReadFailureKeepsInitialTable() {
        Rig rig;
        rig.gw->setSilent(true);
        auto *s = rig.push(new DmxPatchScreen);
        QTRY_COMPARE_WITH_TIMEOUT(Rig::dialogText(), global::t(QStringLiteral("Error!")), 10000);
        Rig::answer();
        QTest::qWait(100);
        QVERIFY(!Rig::openDialog());  // once
        QCOMPARE(s->state().dmxPatch, DmxPatchScreen::initialPatch());
        QCOMPARE(s->cellValue(0)->text(), QStringLiteral("1"));
        QCOMPARE(s->cellValue(63)->text(), QStringLiteral("64"));
    }

    void dmxWriteFailureDoesNotRestart() {
        Rig rig;
        auto *s = rig.push(new DmxPatchScreen);
        QVERIFY(rig.settle());
        rig.gw->setSilent(true);
        press(s, "writeButton");
        QTRY_COMPARE_WITH_TIMEOUT(Rig::dialogText(), global::t(QStringLiteral("Error!")), 15000);
        QTest::qWait(100);
        QCOMPARE(rig.gw->restartCount(), 0);
        for (const auto &r : rig.gw->received()) QVERIFY(!(r.bytes.size() >= 2 && quint8(r.bytes[0]) == 192 && quint8(r.bytes[1]) == 3));
    }

    // A zone or channel without an entry stays in the state and is written back unchanged.
    void zelRoundTrip() {
        Rig rig;
        QList<int> zones(64, 3), channels;
        for (int i = 0; i < 64; ++i) channels << 100 + i;
        zones[2] = 0;
        zones[3] = 255;
        channels[4] = 0;
        rig.gw->setEeprom(DaliGwFlashUtils::zelPatchAddress(0), Kest::toBytes(DaliGwFlashUtils::zelPatchToBytes(channels, zones)));
        auto *made = new ZelPatchScreen;
        // The screen opens with a window's worth of cells and makes the rest once it is shown.
        QCOMPARE(made->findChildren<KestColumnCard *>().size(), ZelPatchScreen::kFirstCells);
        auto *s = rig.push(made);
        QTRY_COMPARE(s->state().zoneNos, zones);
        QVERIFY(rig.waitIdle());
        QCOMPARE(s->findChildren<KestColumnCard *>().size(), 64);
        QCOMPARE(static_cast<KestDropdownButtonFormField<int> *>(s->findChild<KestDropdownFieldBase *>(QStringLiteral("channel_63")))->currentText(),
                 QString::number(channels[63]));
        QCOMPARE(s->state().channelNos, channels);
        QCOMPARE(s->zoneField(2)->currentText(), QStringLiteral("1"));
        QCOMPARE(s->zoneField(3)->currentText(), QStringLiteral("1"));
        QCOMPARE(s->channelField(4)->currentText(), QStringLiteral("1"));
        QCOMPARE(s->zoneField(5)->currentText(), QStringLiteral("3"));
        QCOMPARE(s->zoneField(0)->label(), QStringLiteral("ZEL-Zone"));
        QCOMPARE(s->channelField(0)->label(), QStringLiteral("ZEL-Channel"));

        pickIndexOf(s->zoneField(10), 64);
        pickIndexOf(s->channelField(10), 255);
        zones[10] = 64;
        channels[10] = 255;
        QCOMPARE(s->state().zoneNos, zones);
        rig.clear();
        press(s, "writeButton");
        QVERIFY(rig.waitIdle());
        QVERIFY(!Rig::openDialog());
        const auto stored = DaliGwFlashUtils::zelPatchFromBytes(Kest::fromBytes(rig.gw->eeprom(DaliGwFlashUtils::zelPatchAddress(0), 128)));
        QCOMPARE(stored.first, zones);
        QCOMPARE(stored.second, channels);
        QTRY_VERIFY(restartFollowsWrite(rig));
    }

    void zelReadFailureKeepsInitialTable() {
        Rig rig;
        rig.gw->setSilent(true);
        auto *s = rig.push(new ZelPatchScreen);
        QTRY_COMPARE_WITH_TIMEOUT(Rig::dialogText(), global::t(QStringLiteral("Error!")), 10000);
        Rig::answer();
        QTest::qWait(100);
        QVERIFY(!Rig::openDialog());
        QCOMPARE(s->state().zoneNos, QList<int>(64, 1));
        QCOMPARE(s->state().channelNos, ZelPatchScreen::initialChannels());
        QCOMPARE(s->channelField(63)->currentText(), QStringLiteral("64"));
    }

    // Unwritten edits survive a change of the window's size.
    void resizeKeepsEdits() {
        Rig rig;
        auto *s = rig.push(new ZelPatchScreen);
        QVERIFY(rig.settle());
        pickIndexOf(s->zoneField(0), 9);
        rig.clear();
        rig.app->resize(800, 700);
        QTest::qWait(200);
        QCOMPARE(s->state().zoneNos[0], 9);
        QVERIFY(rig.gw->received().isEmpty());
        QCOMPARE(s->grid()->columnCount(), 2);
    }
};

QTEST_MAIN(TestPatchScreens)
#include "test_patch_screens.moc"
