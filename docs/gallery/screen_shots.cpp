// Screenshots of the commissioning screens against an in-process emulated gateway:
//   zel2dali-screenshots --locale cht --screen deviceList --out docs/screenshots/device-list-cht.png
// Screens: deviceList (1024 wide), deviceListNarrow (600 wide), search (a running search with its
// Stop button), config, cmd; --width and --height change the window. Run inside the
// network namespace with QT_QPA_PLATFORM=offscreen or under Xvfb.
#include "core/dali_gw_flash_utils.h"
#include "global.h"
#include "kest/kest.h"
#include "kest/kest_i18n.h"
#include "kest/kest_udp_dali.h"
#include "kest_widgets/kest_byte_text_field.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest_widgets/kest_navigator.h"
#include "my_app.h"
#include "screens/control_gears/control_gear_config_screen.h"
#include "screens/dali_cmd_screen.h"
#include "screens/device_list_screen.h"
#include "sim/dali_gear.h"
#include "sim/dali_line.h"
#include "sim/gw_sim.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextStream>

namespace {

// Keeps this thread's timers, sockets and coroutines running while it waits; a plain sleep would
// stall them and the screen would never fill. A handler that runs long can stretch the wait beyond
// ms.
void waitMs(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Tests the condition before handling events, so one that already holds returns at once. It is
// evaluated again at the end, so a condition met in the very last pass still counts as success.
bool waitFor(const std::function<bool()> &done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// A short address of -1 stands for gear that has none yet, as used for the search below.
gwsim::DaliSide::GearSpec gearAt(int sa, qint64 random, QList<int> types = {}) {
    gwsim::DaliSide::GearSpec g;
    g.shortAddress = sa;
    g.randomAddress = random;
    g.deviceTypes = std::move(types);
    return g;
}

} // namespace

int main(int argc, char *argv[]) {
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("zel2dali-screenshots"));
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("locale"), QStringLiteral("en, cht or chs"), QStringLiteral("code"), QStringLiteral("en")});
    parser.addOption({QStringLiteral("screen"), QStringLiteral("deviceList, deviceListNarrow, config or cmd"),
                      QStringLiteral("name"), QStringLiteral("deviceList")});
    parser.addOption({QStringLiteral("out"), QStringLiteral("PNG file to save"), QStringLiteral("file")});
    parser.addOption({QStringLiteral("width"), QStringLiteral("window width"), QStringLiteral("px")});
    parser.addOption({QStringLiteral("height"), QStringLiteral("window height"), QStringLiteral("px")});
    parser.process(app);
    QTextStream err(stderr);
    const QString screen = parser.value(QStringLiteral("screen"));

    // One table feeds both the emulated gear and the device list stored in the gateway, so the two
    // agree. The entry {0, 0x51C2D7, 8, 2}, for example, becomes gearAt(2, 0x51C2D7, {8}).
    const QList<ControlGear> table{{0, 0x0A1B2C, 6, 0}, {0, 0x3F0011, 6, 1}, {0, 0x51C2D7, 8, 2},
                                   {0, 0x7700A4, 8, 3}, {0, 0x9E4410, 6, 4}, {0, 0xC0FFEE, 6, 5}};
    gwsim::GwSimConfig cfg;
    cfg.listenBroadcast = false;
    for (const ControlGear &g : table)
        cfg.dali.gear[0] << gearAt(g.shortAddr, g.addrHML, {g.devType});
    gwsim::GwSim gw(cfg);
    if (const QString e = gw.start(); !e.isEmpty()) {
        err << "emulator: " << e << "\n";
        return 1;
    }
    QByteArray raw;
    for (quint8 b : DaliGwFlashUtils::controlGearListToBytes(table, 0)) raw.append(char(b));
    // Written before MyApp is created, so the list is in place whenever the tool reads it.
    gw.setEeprom(DaliGwFlashUtils::deviceListAddress(0), raw);

    MyApp window;
    window.move(0, 0);
    if (screen == QStringLiteral("deviceListNarrow")) {
        // Below the tool's own minimum: the narrow table shows on windows up to 600 wide.
        window.setMinimumSize(0, 0);
        window.resize(600, 700);
    } else {
        window.resize(1024, 800);
    }
    if (parser.isSet(QStringLiteral("width")))
        window.resize(parser.value(QStringLiteral("width")).toInt(), parser.value(QStringLiteral("height")).toInt());
    window.show();
    // The link and the translator come up through the event loop after the window is created; the
    // locale and the screens below need both.
    if (!waitFor([] { return global::udp().isInited && KestDlgUtils::translator; }, 5000)) {
        err << "the link did not bind\n";
        return 1;
    }
    // The emulator is configured not to listen for broadcasts, so the tool is given its address
    // directly.
    global::udp().defaultTargetIp = cfg.ip;
    auto locale = global::i18n().setLocale(parser.value(QStringLiteral("locale")));
    waitMs(300);

    auto &line = gw.dali().line(0);
    // A reference into the emulator: with a copy, the values set below would never reach the gear.
    // They are set before the screen is pushed because the config screen opens on this same short
    // address, 2.
    auto &g2 = line.gear(line.indexOfShortAddress(2));
    g2.maxLevel = 230;
    g2.minLevel = 20;
    g2.powerOnLevel = 200;
    g2.systemFailureLevel = 254;
    g2.fadeTime = 4;
    g2.fadeRate = 7;

    QWidget *shown = nullptr;
    if (screen.startsWith(QStringLiteral("deviceList")) || screen == QStringLiteral("search")) {
        shown = new DeviceListScreen;
    } else if (screen == QStringLiteral("config")) {
        shown = new ControlGearConfigScreen(0, 2, 8);
    } else {
        // Any other name ends up here too, not only "cmd".
        auto *cmd = new DaliCmdScreen;
        shown = cmd;
    }
    auto pushing = window.navigator()->push(shown);
    // Time for the screen to read its data from the emulator and show it.
    waitMs(1500);
    if (auto *cmd = qobject_cast<DaliCmdScreen *>(shown)) {
        // Two queries, so the answer and the received list have something to show.
        for (const auto &[b1, b2] : {std::pair{"05", "A0"}, std::pair{"05", "A1"}}) {
            for (int i = 0; i < 2; ++i) {
                QLineEdit *e = cmd->byteField(i)->controller();
                e->setText(QString::fromLatin1(i == 0 ? b1 : b2));
                // setText() doesn't emit textEdited, which Qt reserves for typing by the user, so
                // it is emitted by hand for handlers that listen to it.
                Q_EMIT e->textEdited(e->text());
            }
            cmd->sendCustomCmd(false);
            // Leaves time for the answer to 05 A0 before 05 A1 goes out.
            waitMs(700);
        }
    }
    if (auto *list = qobject_cast<DeviceListScreen *>(shown); list && screen == QStringLiteral("search")) {
        // Six more gear without addresses, an expansion search, and the picture while it runs.
        for (int i = 0; i < 6; ++i)
            gw.dali().line(0).addGear(gwsim::DaliGear(gearAt(-1, 0x200000 + 0x1F3A1 * i, {6}), quint32(0x200000 + 0x1F3A1 * i)));
        // The search asks its questions in dialogs, which the loop below answers. The gear added
        // above have random addresses from 0x200000 to 0x29C225, all different from those in the
        // table.
        list->search();
        auto openDialog = [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible()) return d;
            // The cast gives both return statements the type QDialog *; a bare nullptr would break
            // the deduction of the lambda's return type.
            return static_cast<QDialog *>(nullptr);
        };
        // Two dialogs are expected in turn: the first gets a mode chosen and is confirmed, the
        // second is only confirmed. If one doesn't appear within 3 seconds, its step is skipped.
        for (int step = 0; step < 2; ++step) {
            waitFor([&] { return openDialog() != nullptr; }, 3000);
            if (QDialog *d = openDialog()) {
                if (step == 0) {
                    auto *mode = d->findChild<QComboBox *>();
                    // Emits the signal a user's choice of entry 1 would send; the box's own
                    // current index doesn't change.
                    if (mode) Q_EMIT mode->activated(1);
                }
                if (auto *ok = d->findChild<QPushButton *>(QStringLiteral("okButton"))) ok->click();
            }
            // Lets the confirmed dialog close, so that the next pass doesn't find it again.
            waitMs(200);
        }
        // With the six stored gear listed, 8 means two of the six new ones have been found, so the
        // search is still under way. After 60 seconds the picture is taken regardless.
        waitFor([&] { return list->state().controlGears.size() >= 8; }, 60000);
    }
    waitMs(300);
    const QString out = parser.value(QStringLiteral("out"));
    if (out.isEmpty()) return app.exec();
    // grab() renders the window itself instead of copying the screen, so it also works offscreen;
    // separate dialog windows aren't part of it.
    if (!window.grab().save(out)) {
        err << "cannot write " << out << "\n";
        return 1;
    }
    return 0;
}
