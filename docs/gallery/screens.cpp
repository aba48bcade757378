// Opens one of the tool's screens in the real window against an emulated gateway holding a few
// gear and tables, and saves a screenshot:
//   zel2dali-screens --screen sceneConfig --width 1024 --height 800 --locale en --out shot.png
// Screens: sceneConfig, sceneSimple, dmxPatch, dmxSelect (with the channel dialog open), zelPatch,
// zelCmd, exportImport. Runs only inside the private network namespace (scripts/netns.sh), under
// an X display (Xvfb for the screenshots).
#include "core/dali_gw_flash_utils.h"
#include "global.h"
#include "kest/kest.h"
#include "kest/kest_i18n.h"
#include "kest/kest_udp_dali.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest_widgets/kest_navigator.h"
#include "kest_widgets/kest_theme.h"
#include "my_app.h"
#include "screens/dmx_patch_screen.h"
#include "screens/export_import_screen.h"
#include "screens/scene_config_screen.h"
#include "screens/scene_simple_screen.h"
#include "screens/zel_cmd_screen.h"
#include "screens/zel_patch_screen.h"
#include "sim/dali_line.h"
#include "sim/gw_sim.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QScreen>
#include <QStandardPaths>

namespace {

gwsim::GwSimConfig emulatorConfig() {
    gwsim::GwSimConfig cfg;
    cfg.ip = QStringLiteral("127.0.0.2");
    cfg.listenBroadcast = false;
    const QList<QPair<int, QList<int>>> gear = {{0, {}}, {1, {}}, {2, {8}}, {5, {}}, {6, {8}}, {9, {}}, {12, {}}};
    for (const auto &[sa, types] : gear) {
        gwsim::DaliSide::GearSpec g;
        g.shortAddress = sa;
        g.deviceTypes = types;
        cfg.dali.gear[0] << g;
    }
    return cfg;
}

void fillEmulator(gwsim::GwSim &gw) {
    QList<ControlGear> devs;
    int i = 0;
    for (int sa : {0, 1, 2, 5, 6, 9, 12}) devs << ControlGear{0, 0x31A200 + 977 * i++, sa == 2 || sa == 6 ? 8 : 6, sa};
    gw.setEeprom(DaliGwFlashUtils::deviceListAddress(0), Kest::toBytes(DaliGwFlashUtils::controlGearListToBytes(devs, 0)));
    const int levels[] = {254, 200, 170, 255, 120, 60, 229};
    i = 0;
    for (int sa : {0, 1, 2, 5, 6, 9, 12}) {
        auto &line = gw.dali().line(0);
        line.gear(line.indexOfShortAddress(sa)).sceneLevel[0] = quint8(levels[i++]);
    }
    QList<int> dmx, zones, channels;
    for (int k = 0; k < 64; ++k) {
        dmx << 101 + 2 * k;
        zones << 1 + k / 16;
        channels << 1 + k % 16;
    }
    gw.setEeprom(DaliGwFlashUtils::dmxPatchAddress(0), Kest::toBytes(DaliGwFlashUtils::dmxPatchToBytes(dmx)));
    gw.setEeprom(DaliGwFlashUtils::zelPatchAddress(0), Kest::toBytes(DaliGwFlashUtils::zelPatchToBytes(channels, zones)));
}

QWidget *makeScreen(const QString &name) {
    if (name == QLatin1String("sceneConfig")) return new SceneConfigScreen;
    if (name == QLatin1String("sceneSimple")) return new SceneSimpleScreen;
    if (name == QLatin1String("dmxPatch") || name == QLatin1String("dmxSelect")) return new DmxPatchScreen;
    if (name == QLatin1String("zelPatch")) return new ZelPatchScreen;
    if (name == QLatin1String("zelCmd")) return new ZelCmdScreen;
    if (name == QLatin1String("exportImport")) return new ExportImportScreen;
    return nullptr;
}

QCoro::Task<> run(MyApp *window, QString name, QString locale, QString out) {
    while (!global::udp().isInited || !KestDlgUtils::translator) co_await Kest::sleep(50);
    co_await global::i18n().setLocale(locale);
    global::udp().defaultTargetIp = QStringLiteral("127.0.0.2");
    QWidget *screen = makeScreen(name);
    if (!screen) {
        qCritical("unknown screen %s", qPrintable(name));
        QApplication::exit(2);
        co_return;
    }
    auto pushed = window->navigator()->push(screen);
    co_await Kest::sleep(2500);
    if (name == QLatin1String("dmxSelect"))
        if (auto *s = qobject_cast<DmxPatchScreen *>(screen)) s->pick(5);
    co_await Kest::sleep(700);
    if (!out.isEmpty()) {
        // The whole screen area of the window, so that a dialog above it is in the picture too.
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, window->width(), window->height());
        shot.save(out);
        QApplication::quit();
    }
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QApplication::setApplicationName(QStringLiteral("zel2dali-screens"));
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("screen"), QStringLiteral("screen to show"), QStringLiteral("name"), QStringLiteral("sceneConfig")});
    parser.addOption({QStringLiteral("locale"), QStringLiteral("en, cht or chs"), QStringLiteral("code"), QStringLiteral("en")});
    parser.addOption({QStringLiteral("width"), QStringLiteral("window width"), QStringLiteral("px"), QStringLiteral("1024")});
    parser.addOption({QStringLiteral("height"), QStringLiteral("window height"), QStringLiteral("px"), QStringLiteral("800")});
    parser.addOption({QStringLiteral("out"), QStringLiteral("PNG file to save, then quit"), QStringLiteral("file")});
    parser.process(app);

    KestTheme::apply(app);
    gwsim::GwSim gw(emulatorConfig());
    if (const QString error = gw.start(); !error.isEmpty()) {
        qCritical("emulator: %s", qPrintable(error));
        return 1;
    }
    fillEmulator(gw);
    MyApp window;
    // Narrower than the tool allows, to show the one-column layouts.
    window.setMinimumSize(0, 0);
    window.move(0, 0);
    window.resize(parser.value(QStringLiteral("width")).toInt(), parser.value(QStringLiteral("height")).toInt());
    window.show();
    auto task = run(&window, parser.value(QStringLiteral("screen")), parser.value(QStringLiteral("locale")),
                    parser.value(QStringLiteral("out")));
    return app.exec();
}
