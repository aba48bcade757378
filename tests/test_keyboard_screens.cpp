// The window driven from the keyboard: a visible focus ring that follows Tab, Esc and Alt+Left as
// the back button, icon buttons named for screen readers and tool tips, and the two pop-ups that
// pick a value (DMX channel, colour temperature) with the arrow keys and Enter.
#include "device_list_support.h"
#include "kest_widgets/kest_app_bar.h"
#include "kest_widgets/kest_focus_ring.h"
#include "kest_widgets/kest_scope_exit.h"
#include "store/my_store_notifier.h"
#include "kest_widgets/kest_slider.h"
#include "kest_widgets/kest_slider_card.h"
#include "screens/control_gears/control_gear_setting_test_screen.h"
#include "screens/dali_cmd_screen.h"
#include "screens/scene_config_screen.h"
#include "widgets/dialogs/dlg_dmx_select.h"
#include "widgets/dialogs/dlg_set_cct.h"

#include <QRadioButton>
#include <QToolButton>
#include <QtTest>

using namespace screentest;

namespace {

DaliGwInfo storedGw(const QString &ip, const QString &name) {
    DaliGwInfo gw;
    gw.uuid = QStringLiteral("uuid-") + ip;
    gw.ip = ip;
    gw.name = name;
    gw.handshakeType = 16;
    gw.type = 12;
    return gw;
}

const QList<ControlGear> kTable{cg(0, 0x111111, 0, 0), cg(0, 0x222222, 8, 5)};

// Tab as the user presses it: to the widget that has the focus now, or the window.
void pressTab(QWidget *window) {
    QWidget *to = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QTest::keyClick(to, Qt::Key_Tab);
}

} // namespace

class TestKeyboardScreens : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        initProgram();
        QVERIFY(useTemporaryHome(m_home));
    }

    // Each Tab moves the focus, and the ring stands around the control that has it, drawn above
    // it; a mouse click hides it again.
    void ringFollowsTab() {
        const gwsim::GwSimConfig cfg = Rig::config(QStringLiteral("127.0.0.2"));
        Rig rig(cfg, Rig::kDefaultScale, QList<DaliGwInfo>{storedGw(QStringLiteral("127.0.0.2"), QStringLiteral("Hall")),
                                                            storedGw(QStringLiteral("127.0.0.3"), QStringLiteral("Stage"))});
        rig.app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig.app.get()));
        KestFocusRing *focus = KestFocusRing::instance();
        QVERIFY(focus);
        QList<QWidget *> visited;
        for (int i = 0; i < 4; ++i) {
            pressTab(rig.app.get());
            QWidget *w = QApplication::focusWidget();
            QVERIFY(w);
            QVERIFY2(!visited.contains(w), qPrintable(w->objectName()));
            visited << w;
            QCOMPARE(focus->target(), w);
            QWidget *ring = focus->ring();
            QVERIFY(ring && ring->isVisible());
            QCOMPARE(ring->parentWidget(), w->parentWidget());
            QVERIFY(ring->geometry().contains(w->geometry()));
            QVERIFY(ring->geometry() != w->geometry());
        }
        QTest::mouseClick(rig.app.get(), Qt::LeftButton, {}, QPoint(5, rig.app->height() - 5));
        QVERIFY(!focus->target());
        QVERIFY(!focus->ring());
    }

    // Esc and Alt+Left do what the back button does, on any screen above the first; on the first
    // screen and under an operation's overlay they do nothing.
    void keysGoBack_data() {
        QTest::addColumn<QKeyCombination>("keys");
        QTest::newRow("Esc") << QKeyCombination(Qt::Key_Escape);
        QTest::newRow("Alt+Left") << QKeyCombination(Qt::AltModifier, Qt::Key_Left);
    }
    void keysGoBack() {
        QFETCH(QKeyCombination, keys);
        Rig rig;
        rig.app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig.app.get()));
        QTest::keyClick(rig.app.get(), keys.key(), keys.keyboardModifiers());
        QCOMPARE(rig.nav()->depth(), 1);

        rig.open(new DaliCmdScreen);
        QCOMPARE(rig.nav()->depth(), 2);
        auto *back = rig.nav()->currentScreen()->findChild<QToolButton *>(QStringLiteral("backButton"));
        QVERIFY(back && back->isVisible());
        QCOMPARE(back->accessibleName(), global::t(QStringLiteral("Back")));

        auto overlay = KestDlgUtils::showLoading(0);
        QTRY_VERIFY(rig.overlayShown());
        QTest::keyClick(rig.app.get(), keys.key(), keys.keyboardModifiers());
        QCOMPARE(rig.nav()->depth(), 2);
        KestDlgUtils::hideLoading();
        QTRY_VERIFY(!rig.overlayShown());

        QTest::keyClick(rig.app.get(), keys.key(), keys.keyboardModifiers());
        QTRY_COMPARE(rig.nav()->depth(), 1);
    }

    // Every icon-only button a screen shows says what it does, to a screen reader and as a tool
    // tip, in the current language.
    void iconButtonsAreNamed_data() {
        QTest::addColumn<QString>("screen");
        for (const char *name : {"device list", "setting test", "command bench", "scene config"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void iconButtonsAreNamed() {
        QFETCH(QString, screen);
        Rig rig({gearByShort(0), gearByShort(5, {8})});
        storeTable(rig, 0, kTable);
        // The command bench shows its address card only in debug mode.
        global::myStore().setIsDebugMode(screen == QLatin1String("command bench"));
        KestScopeExit debugOff([] { global::myStore().setIsDebugMode(false); });
        QWidget *s = nullptr;
        int iconOnly = 0;
        if (screen == QLatin1String("device list")) {
            auto *list = rig.open(new DeviceListScreen);
            QTRY_COMPARE(rowCount(list), kTable.size());
            // The table paints its icons: each icon cell carries the name and the tool tip.
            const QAbstractItemModel *model = list->table()->model();
            for (int c = 0; c < model->columnCount(); ++c) {
                const DeviceListTable::Kind kind = list->table()->columns()[c].kind;
                if (kind != DeviceListTable::Kind::identify && kind != DeviceListTable::Kind::config) continue;
                for (int r = 0; r < model->rowCount(); ++r) {
                    const QModelIndex index = model->index(r, c);
                    ++iconOnly;
                    QVERIFY(index.data(Qt::DisplayRole).toString().isEmpty());
                    QVERIFY(!index.data(Qt::AccessibleTextRole).toString().isEmpty());
                    QCOMPARE(index.data(Qt::ToolTipRole).toString(), index.data(Qt::AccessibleTextRole).toString());
                }
            }
            QCOMPARE(list->table()->model()->index(0, 6).data(Qt::AccessibleTextRole).toString(),
                     global::t(QStringLiteral("Identify")));
            s = list;
        } else if (screen == QLatin1String("setting test")) {
            s = rig.open(new ControlGearSettingTestScreen);
        } else if (screen == QLatin1String("command bench")) {
            s = rig.open(new DaliCmdScreen);
        } else {
            s = rig.open(new SceneConfigScreen);
        }
        QTRY_VERIFY(s->isVisible());
        (void)rig.waitIdle();
        Rig::closeDialogs();
        for (QToolButton *b : s->findChildren<QToolButton *>()) {
            if (!b->isVisibleTo(s) || !b->text().isEmpty() || b->icon().isNull()) continue;
            ++iconOnly;
            QVERIFY2(!b->accessibleName().isEmpty(), qPrintable(b->objectName()));
            QCOMPARE(b->toolTip(), b->accessibleName());
        }
        QVERIFY(iconOnly >= 2);
    }

    // The DMX channel list: the arrows, Page Up/Down, Home and End move the selection and keep it
    // in 1..512; Enter takes it.
    void dmxChannelByKeys() {
        Rig rig;
        int taken = -1;
        auto showing = DlgDmxSelect::show(rig.app.get(), QStringLiteral("DMX"), 5, [&taken](int ch) { taken = ch; });
        QTRY_VERIFY(qobject_cast<DlgDmxSelect *>(Rig::openDialog()));
        auto *dlg = qobject_cast<DlgDmxSelect *>(Rig::openDialog());
        dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dlg));
        const QList<std::pair<Qt::Key, int>> steps{{Qt::Key_Down, 6},     {Qt::Key_PageDown, 16}, {Qt::Key_Up, 15},
                                                   {Qt::Key_End, 512},    {Qt::Key_Down, 512},    {Qt::Key_Home, 1},
                                                   {Qt::Key_Up, 1},       {Qt::Key_PageDown, 11}};
        for (const auto &[key, expected] : steps) {
            QTest::keyClick(dlg->focusWidget() ? dlg->focusWidget() : dlg, key);
            QCOMPARE(dlg->selected(), expected);
            QVERIFY(dlg->row(expected)->isChecked());
        }
        QCOMPARE(taken, -1);
        QTest::keyClick(dlg->focusWidget() ? dlg->focusWidget() : dlg, Qt::Key_Return);
        QTRY_COMPARE(taken, 11);
        QVERIFY(!Rig::openDialog());
    }

    // The colour temperature pop-up opens with its slider focused: the arrows move it (each step
    // reported), Enter closes it.
    void colourTemperatureByKeys() {
        Rig rig;
        QList<double> reported;
        DlgSetCct *dlg = DlgSetCct::open(rig.app.get(), 250, [&reported](double v) { reported << v; });
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        dlg->activateWindow();
        QTRY_VERIFY(dlg->sliderCard()->slider()->hasFocus());
        KestSlider *slider = dlg->sliderCard()->slider();
        QTest::keyClick(slider, Qt::Key_Right);
        QTest::keyClick(slider, Qt::Key_Right);
        QTest::keyClick(slider, Qt::Key_Left);
        QCOMPARE(reported.size(), 3);
        QVERIFY(reported[0] > 250 && reported[1] > reported[0] && reported[2] < reported[1]);
        QCOMPARE(dlg->value(), reported.last());
        const QPointer<DlgSetCct> guard(dlg);
        QTest::keyClick(slider, Qt::Key_Return);
        QTRY_VERIFY(!guard);
    }

private:
    QTemporaryDir m_home;
};

QTEST_MAIN(TestKeyboardScreens)
#include "test_keyboard_screens.moc"
