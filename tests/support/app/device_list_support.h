#pragma once
// What the device list tests share: stored tables in the emulator's EEPROM, the search dialogs
// answered as a user would, and the search log kept in a temporary home.
#include "core/site_db.h"
#include "screen_rig.h"
#include "core/dali_gw_flash_utils.h"
#include "screens/device_list_screen.h"
#include "sim/dali_gear.h"
#include "widgets/dialogs/dlg_dali_search.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include "widgets/device_list_table.h"
#include <QTemporaryDir>

namespace screentest {

inline ControlGear cg(int port, int addrHML, int devType, int shortAddr) { return {port, addrHML, devType, shortAddr}; }

inline void storeTable(Rig &rig, int port, const QList<ControlGear> &list) {
    const ByteList bytes = DaliGwFlashUtils::controlGearListToBytes(list, port);
    QByteArray raw;
    for (quint8 b : bytes) raw.append(char(b));
    rig.gw->setEeprom(DaliGwFlashUtils::deviceListAddress(port), raw);
}

inline QList<ControlGear> storedTable(Rig &rig, int port) {
    const QByteArray raw = rig.gw->eeprom(DaliGwFlashUtils::deviceListAddress(port), DaliGwFlashUtils::kDeviceListLength);
    ByteList bytes;
    for (char c : raw) bytes << quint8(c);
    return DaliGwFlashUtils::controlGearListFromBytes(bytes);
}

// The search log goes to the documents folder: keep it in a temporary home.
using testsupport::useTemporaryHome;

// Gear without a short address, one per random address.
inline QList<Gear> unaddressed(const QList<qint64> &randoms) {
    QList<Gear> out;
    for (qint64 r : randoms) out << gearByRandom(r);
    return out;
}

// Every gear of the list holds the short address the record gives it, and none is left in the
// initialisation state. Empty when so, else what is wrong.
inline QString checkBus(Rig &rig, const QList<ControlGear> &list, int port = 0) {
    const auto &all = rig.gw->dali().line(port).allGear();
    for (const auto &g : all)
        if (g.initialising()) return QStringLiteral("gear %1 still initialising").arg(g.randomAddress, 0, 16);
    for (const ControlGear &c : list) {
        const int i = rig.gw->dali().line(port).indexOfShortAddress(c.shortAddr);
        if (i < 0) return QStringLiteral("nobody at %1").arg(c.shortAddr);
        if (qint64(all[i].randomAddress) != c.addrHML)
            return QStringLiteral("%1 held by %2").arg(c.shortAddr).arg(all[i].randomAddress, 0, 16);
    }
    return {};
}

// Searches run on fast clocks; the emulator's send-twice window stays wide.
constexpr double kSearchToolScale = 0.1;
constexpr double kSearchSimScale = 0.5;

// The emulated gateway's MAC as the tool writes it.
inline QString macOf(const Rig &rig) {
    QStringList bytes;
    for (char b : rig.gw->mac()) bytes << QStringLiteral("%1").arg(quint8(b), 2, 16, QLatin1Char('0')).toUpper();
    return bytes.join(QLatin1Char('-'));
}

// The rig's gateway is the one picked on the main screen (so its lines are remembered); no names
// are kept yet.
inline void pickGateway(Rig &rig) {
    DaliGwInfo gw;
    gw.ip = rig.gw->config().ip;
    gw.mac = macOf(rig);
    gw.name = rig.gw->name();
    global::currentGw() = gw;
    SiteDb::shared().exec(QStringLiteral("DELETE FROM names"));
}

inline int rowCount(DeviceListScreen *s) { return s->state().controlGears.size(); }

// Text of a table cell (row 0: the header), or empty.
inline QString cellText(DeviceListScreen *s, int row, int column) { return s->cellText(row, column); }

// Clicks a gear row's icon (Identify, Config) where the mouse would.
inline void clickCell(DeviceListScreen *s, int row, int column) {
    const QRect cell = s->table()->cellRect(row, column);
    QVERIFY(cell.isValid());
    QTest::mouseClick(s->table()->viewport(), Qt::LeftButton, {}, cell.center());
}

// Double clicks a gear cell: the click, then the second press the window system reports as a
// double click.
inline void doubleClickCell(DeviceListScreen *s, int row, int column) {
    const QRect cell = s->table()->cellRect(row, column);
    QVERIFY(cell.isValid());
    QTest::mouseClick(s->table()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(s->table()->viewport(), Qt::LeftButton, {}, cell.center());
}

// Clicks the OFF or the ON half of a gear row's switch.
inline void clickSwitch(DeviceListScreen *s, int row, int column, bool on) {
    const QRect half = s->table()->switchRect(row, column, on);
    QVERIFY(half.isValid());
    QTest::mouseClick(s->table()->viewport(), Qt::LeftButton, {}, half.center());
}

// Types a name into a row's name cell and presses Enter, as a user does.
inline void typeName(DeviceListScreen *s, int row, const QString &name) {
    const QRect cell = s->table()->cellRect(row, DeviceListScreen::kNameColumn);
    QVERIFY(cell.isValid());
    QTest::mouseClick(s->table()->viewport(), Qt::LeftButton, {}, cell.center());
    auto *edit = s->table()->findChild<QLineEdit *>(QStringLiteral("gearName"));
    QVERIFY(edit);
    edit->setText(name);  // as pasted: a typed Tab would leave the field
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_VERIFY(!s->table()->findChild<QLineEdit *>(QStringLiteral("gearName")));
}

// Presses Search and answers the options dialog and the warning; returns false when a dialog
// did not show up.
inline bool startSearch(DeviceListScreen *s, bool expansion, bool randomize = true) {
    qobject_cast<QAbstractButton *>(s->searchButton())->click();
    if (!testsupport::waitUntil([] { return qobject_cast<DlgDaliSearch *>(Rig::openDialog()); }, 2000)) return false;
    auto *dlg = qobject_cast<DlgDaliSearch *>(Rig::openDialog());
    Q_EMIT dlg->modeField()->comboBox()->activated(expansion ? 1 : 0);
    dlg->randomizeBox()->setChecked(randomize);
    Rig::answer(true);
    const QString warning = global::t(QStringLiteral("All_DALI_devices_will_be_re-addressed!")) + QLatin1Char('\n') +
                            global::t(QStringLiteral("Are_you_sure_you_want_to_continue?"));
    if (!testsupport::waitUntil([&] { return Rig::dialogText() == warning; }, 2000)) return false;
    Rig::answer(true);
    return true;
}

inline QString foundText(int n) {
    return global::t(QStringLiteral("Found_")) + QString::number(n) + global::t(QStringLiteral("_control_gears"));
}

// Collects every distinct overlay message while it runs.
class OverlayWatch : public QObject {
public:
    explicit OverlayWatch(Rig &rig) : m_rig(rig) {
        startTimer(5);
    }
    QStringList messages;
    bool sawStop = false;

protected:
    void timerEvent(QTimerEvent *) override {
        for (auto *o : m_rig.app->findChildren<KestLoadingOverlay *>()) {
            if (messages.isEmpty() || messages.last() != o->message()) messages << o->message();
            if (o->actionButton() && o->actionButton()->isVisible()) sawStop = true;
        }
    }

private:
    Rig &m_rig;
};

} // namespace screentest
