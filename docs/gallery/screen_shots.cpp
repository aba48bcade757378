// Screenshots of the commissioning screens against an in-process emulated gateway:
//   zel2dali-screenshots --locale cht --screen deviceList --out docs/screenshots/device-list-cht.png
// Screens: deviceList (1024 wide), deviceListNarrow (600 wide), config, cmd. Run inside the
// network namespace with QT_QPA_PLATFORM=offscreen or under Xvfb.
#include "api/dali_gw_flash_utils.h"
#include "global.h"
#include "kest/kest.h"
#include "kest/kest_i18n.h"
#include "kest/kest_udp_dali.h"
#include "kest/widgets/kest_byte_text_field.h"
#include "kest/widgets/kest_dlg_utils.h"
#include "kest/widgets/kest_navigator.h"
#include "my_app.h"
#include "screens/control_gears/control_gear_config_screen.h"
#include "screens/dali_cmd_screen.h"
#include "screens/device_list_screen.h"
#include "sim/dali_gear.h"
#include "sim/dali_line.h"
#include "sim/gw_sim.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextStream>

namespace {

void waitMs(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool waitFor(const std::function<bool()> &done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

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
    parser.process(app);
    QTextStream err(stderr);
    const QString screen = parser.value(QStringLiteral("screen"));

    const QList<ControlGear> table{{0, 0x0A1B2C, 6, 0}, {0, 0x3F0011, 6, 1}, {0, 0x51C2D7, 8, 2},
                                   {0, 0x7700A4, 8, 3}, {0, 0x9E4410, 6, 4}, {0, 0xC0FFEE, 6, 5}};
    gwsim::GwSimConfig cfg;
    cfg.listenBroadcast = false;
    for (const ControlGear &g : table)
        cfg.dali.gear[0] << gearAt(g.shortAddr, g.addrHML, g.devType == 8 ? QList<int>{8} : QList<int>{});
    gwsim::GwSim gw(cfg);
    if (const QString e = gw.start(); !e.isEmpty()) {
        err << "emulator: " << e << "\n";
        return 1;
    }
    QByteArray raw;
    for (quint8 b : DaliGwFlashUtils::controlGearListToBytes(table, 0)) raw.append(char(b));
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
    window.show();
    if (!waitFor([] { return global::udp().isInited && KestDlgUtils::translator; }, 5000)) {
        err << "the link did not bind\n";
        return 1;
    }
    global::udp().defaultTargetIp = cfg.ip;
    auto locale = global::i18n().setLocale(parser.value(QStringLiteral("locale")));
    waitMs(300);

    auto &line = gw.dali().line(0);
    auto &g2 = line.gear(line.indexOfShortAddress(2));
    g2.maxLevel = 230;
    g2.minLevel = 20;
    g2.powerOnLevel = 200;
    g2.systemFailureLevel = 254;
    g2.fadeTime = 4;
    g2.fadeRate = 7;

    QWidget *shown = nullptr;
    if (screen.startsWith(QStringLiteral("deviceList"))) {
        shown = new DeviceListScreen;
    } else if (screen == QStringLiteral("config")) {
        shown = new ControlGearConfigScreen(0, 2, 8);
    } else {
        auto *cmd = new DaliCmdScreen;
        shown = cmd;
    }
    auto pushing = window.navigator()->push(shown);
    waitMs(1500);
    if (auto *cmd = qobject_cast<DaliCmdScreen *>(shown)) {
        // Two queries, so the answer and the received list have something to show.
        for (const auto &[b1, b2] : {std::pair{"05", "A0"}, std::pair{"05", "A1"}}) {
            for (int i = 0; i < 2; ++i) {
                QLineEdit *e = cmd->byteField(i)->controller();
                e->setText(QString::fromLatin1(i == 0 ? b1 : b2));
                Q_EMIT e->textEdited(e->text());
            }
            cmd->sendCustomCmd(false);
            waitMs(700);
        }
    }
    waitMs(300);
    const QString out = parser.value(QStringLiteral("out"));
    if (out.isEmpty()) return app.exec();
    if (!window.grab().save(out)) {
        err << "cannot write " << out << "\n";
        return 1;
    }
    return 0;
}
