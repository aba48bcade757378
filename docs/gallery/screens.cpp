// Opens one of the tool's screens in the real window against an in-process emulated gateway and
// saves a screenshot:
//   zel2dali-screens --screen deviceList --locale cht --out docs/screenshots/device-list-cht.png
// Against a gateway with scenes and patch tables: sceneConfig, sceneSimple, dmxPatch, dmxSelect
// (with the channel dialog open), zelPatch, zelCmd, exportImport. Against a gateway with six
// addressed gear: deviceList, deviceListNarrow (600 x 700), search (a running search with its Stop
// button), deviceListStatus (after Refresh, one lamp failure and one gear gone), groupMatrix,
// config, cmd. --width and --height change the window (1024 x 800). Runs only inside the
// private network namespace (scripts/netns.sh), under an X display (Xvfb for the screenshots).
#include "core/dali_gear_labels.h"
#include "core/site_db.h"
#include "core/dali_gw_flash_utils.h"
#include "global.h"
#include "kest/kest.h"
#include "kest/kest_i18n.h"
#include "kest/kest_udp_dali.h"
#include "kest_widgets/kest_byte_text_field.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest_widgets/kest_navigator.h"
#include "kest_widgets/kest_theme.h"
#include "my_app.h"
#include "screens/control_gears/control_gear_config_screen.h"
#include "screens/dali_cmd_screen.h"
#include "screens/device_list_screen.h"
#include "screens/dmx_patch_screen.h"
#include "screens/export_import_screen.h"
#include "screens/group_matrix_screen.h"
#include "screens/scene_config_screen.h"
#include "screens/scene_simple_screen.h"
#include "screens/zel_cmd_screen.h"
#include "screens/zel_patch_screen.h"
#include "sim/dali_gear.h"
#include "sim/dali_line.h"
#include "sim/gw_sim.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>

namespace {

using GearSpec = gwsim::DaliSide::GearSpec;

GearSpec gearSpec(int sa, qint64 random, QList<int> types) {
    GearSpec g;
    g.shortAddress = sa;
    g.randomAddress = random;
    g.deviceTypes = std::move(types);
    return g;
}

void storeDeviceList(gwsim::GwSim &gw, const QList<ControlGear> &list) {
    gw.setEeprom(DaliGwFlashUtils::deviceListAddress(0), Kest::toBytes(DaliGwFlashUtils::controlGearListToBytes(list, 0)));
}

// Seven gear with scene levels, a device list, DMX and Zel patch tables.
gwsim::GwSimConfig scenesGateway() {
    gwsim::GwSimConfig cfg;
    cfg.listenBroadcast = false;
    const QList<QPair<int, QList<int>>> gear = {{0, {}}, {1, {}}, {2, {8}}, {5, {}}, {6, {8}}, {9, {}}, {12, {}}};
    for (const auto &[sa, types] : gear) cfg.dali.gear[0] << gearSpec(sa, -1, types);
    return cfg;
}

void fillScenesGateway(gwsim::GwSim &gw) {
    QList<ControlGear> devs;
    int i = 0;
    for (int sa : {0, 1, 2, 5, 6, 9, 12}) devs << ControlGear{0, 0x31A200 + 977 * i++, sa == 2 || sa == 6 ? 8 : 6, sa};
    storeDeviceList(gw, devs);
    const int levels[] = {254, 200, 170, 255, 120, 60, 229};
    i = 0;
    auto &line = gw.dali().line(0);
    for (int sa : {0, 1, 2, 5, 6, 9, 12}) line.gear(line.indexOfShortAddress(sa)).sceneLevel[0] = quint8(levels[i++]);
    QList<int> dmx, zones, channels;
    for (int k = 0; k < 64; ++k) {
        dmx << 101 + 2 * k;
        zones << 1 + k / 16;
        channels << 1 + k % 16;
    }
    gw.setEeprom(DaliGwFlashUtils::dmxPatchAddress(0), Kest::toBytes(DaliGwFlashUtils::dmxPatchToBytes(dmx)));
    gw.setEeprom(DaliGwFlashUtils::zelPatchAddress(0), Kest::toBytes(DaliGwFlashUtils::zelPatchToBytes(channels, zones)));
}

// Six addressed gear, listed in the device list; gear 2 with its own parameters.
const QList<ControlGear> kCommissioned{{0, 0x0A1B2C, 6, 0}, {0, 0x3F0011, 6, 1}, {0, 0x51C2D7, 8, 2},
                                      {0, 0x7700A4, 8, 3}, {0, 0x9E4410, 6, 4}, {0, 0xC0FFEE, 6, 5}};

gwsim::GwSimConfig commissioningGateway() {
    gwsim::GwSimConfig cfg;
    cfg.listenBroadcast = false;
    for (const ControlGear &g : kCommissioned) cfg.dali.gear[0] << gearSpec(g.shortAddr, g.addrHML, {g.devType});
    return cfg;
}

void fillCommissioningGateway(gwsim::GwSim &gw) {
    storeDeviceList(gw, kCommissioned);
    auto &line = gw.dali().line(0);
    auto &g2 = line.gear(line.indexOfShortAddress(2));
    g2.maxLevel = 230;
    g2.minLevel = 20;
    g2.powerOnLevel = 200;
    g2.systemFailureLevel = 254;
    g2.fadeTime = 4;
    g2.fadeRate = 7;
    // Two rooms and a corridor that both rooms' panels switch.
    const int groups[] = {1 << 0, 1 << 0, 1 << 1 | 1 << 4, 1 << 1, 1 << 1 | 1 << 4, 1 << 4};
    for (int sa = 0; sa < 6; ++sa) line.gear(line.indexOfShortAddress(sa)).groups = quint16(groups[sa]);
}

// The commissioned gear carry names (the last one none): the gateway is the one picked, and the
// names are in the (test-mode) data folder.
void nameCommissionedGear(gwsim::GwSim &gw, const QString &locale) {
    DaliGwInfo info;
    info.ip = gw.ip();
    info.mac = QString::fromLatin1(gw.mac().toHex('-')).toUpper();
    info.name = gw.name();
    global::currentGw() = info;
    const QStringList names = locale == QLatin1String("cht")   ? QStringList{"大廳東 1", "大廳東 2", "大廳西 1", "樓梯", "接待櫃檯"}
                              : locale == QLatin1String("chs") ? QStringList{"大厅东 1", "大厅东 2", "大厅西 1", "楼梯", "接待柜台"}
                                                               : QStringList{"Hall east 1", "Hall east 2", "Hall west 1", "Stairs", "Reception desk"};
    DaliGearLabels labels(global::siteDb());
    for (int i = 0; i < names.size(); ++i) labels.set(info.mac, 0, kCommissioned[i], names[i]);
}

struct Shot {
    QString name;
    bool commissioning = false;  // which gateway
    QSize size{1024, 800};
};

const QList<Shot> kShots{{QStringLiteral("sceneConfig")},   {QStringLiteral("sceneSimple")},
                         {QStringLiteral("dmxPatch")},      {QStringLiteral("dmxSelect")},
                         {QStringLiteral("zelPatch")},      {QStringLiteral("zelCmd")},
                         {QStringLiteral("exportImport")},  {QStringLiteral("deviceList"), true},
                         {QStringLiteral("deviceListNarrow"), true, {600, 700}},
                         {QStringLiteral("search"), true},  {QStringLiteral("config"), true},
                         {QStringLiteral("cmd"), true},     {QStringLiteral("deviceListStatus"), true},
                         {QStringLiteral("groupMatrix"), true}};

QWidget *makeScreen(const QString &name) {
    if (name == QLatin1String("sceneConfig")) return new SceneConfigScreen;
    if (name == QLatin1String("sceneSimple")) return new SceneSimpleScreen;
    if (name == QLatin1String("dmxPatch") || name == QLatin1String("dmxSelect")) return new DmxPatchScreen;
    if (name == QLatin1String("zelPatch")) return new ZelPatchScreen;
    if (name == QLatin1String("zelCmd")) return new ZelCmdScreen;
    if (name == QLatin1String("exportImport")) return new ExportImportScreen;
    if (name.startsWith(QLatin1String("deviceList")) || name == QLatin1String("search")) return new DeviceListScreen;
    if (name == QLatin1String("config")) return new ControlGearConfigScreen(0, 2, 8);
    if (name == QLatin1String("groupMatrix")) return new GroupMatrixScreen;
    return new DaliCmdScreen;
}

QDialog *openDialog() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible()) return d;
    return nullptr;
}

QCoro::Task<> waitFor(std::function<bool()> done, int ms) {
    for (int waited = 0; !done() && waited < ms; waited += 20) co_await Kest::sleep(20);
}

// Two queries, so the answer and the received list have something to show.
QCoro::Task<> sendTwoQueries(DaliCmdScreen *cmd) {
    static const char *const kQueries[][2] = {{"05", "A0"}, {"05", "A1"}};
    for (const auto &query : kQueries) {
        for (int i = 0; i < 2; ++i) {
            QLineEdit *e = cmd->byteField(i)->controller();
            e->setText(QString::fromLatin1(query[i]));
            Q_EMIT e->textEdited(e->text());
        }
        cmd->sendCustomCmd(false);
        co_await Kest::sleep(700);
    }
}

// Six more gear without addresses, an expansion search, and the picture while it runs.
QCoro::Task<> startExpansionSearch(gwsim::GwSim *gw, DeviceListScreen *list) {
    for (int i = 0; i < 6; ++i) {
        const qint64 random = 0x200000 + 0x1F3A1 * i;
        gw->dali().line(0).addGear(gwsim::DaliGear(gearSpec(-1, random, {6}), quint32(random)));
    }
    list->search();
    for (int step = 0; step < 2; ++step) {
        co_await waitFor([] { return openDialog() != nullptr; }, 3000);
        if (QDialog *d = openDialog()) {
            if (step == 0)
                if (auto *mode = d->findChild<QComboBox *>()) Q_EMIT mode->activated(1);
            if (auto *ok = d->findChild<QPushButton *>(QStringLiteral("okButton"))) ok->click();
        }
        co_await Kest::sleep(200);
    }
    const std::function<bool()> listed = [list] { return list->state().controlGears.size() >= 8; };
    co_await waitFor(listed, 60000);
}

QCoro::Task<> run(MyApp *window, gwsim::GwSim *gw, Shot shot, QString locale, QString out) {
    while (!global::udp().isInited || !KestDlgUtils::translator) co_await Kest::sleep(50);
    co_await global::i18n().setLocale(locale);
    global::udp().defaultTargetIp = gw->ip();
    if (shot.commissioning) nameCommissionedGear(*gw, locale);
    if (shot.name == QLatin1String("deviceListStatus")) {
        auto &line = gw->dali().line(0);
        line.gear(line.indexOfShortAddress(3)).lampFailure = true;
        line.removeGear(line.indexOfShortAddress(5));
    }
    QWidget *screen = makeScreen(shot.name);
    auto pushed = window->navigator()->push(screen);
    co_await Kest::sleep(2500);
    if (shot.name == QLatin1String("dmxSelect"))
        if (auto *s = qobject_cast<DmxPatchScreen *>(screen)) s->pick(5);
    if (auto *cmd = qobject_cast<DaliCmdScreen *>(screen)) co_await sendTwoQueries(cmd);
    if (auto *list = qobject_cast<DeviceListScreen *>(screen); list && shot.name == QLatin1String("search"))
        co_await startExpansionSearch(gw, list);
    if (auto *list = qobject_cast<DeviceListScreen *>(screen); list && shot.name == QLatin1String("deviceListStatus")) {
        list->refresh();
        co_await Kest::sleep(6000);
    }
    co_await Kest::sleep(700);
    if (out.isEmpty()) co_return;
    // The screen area of the window, so that a dialog above it is in the picture too.
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, window->width(), window->height());
    if (!picture.save(out)) {
        qCritical("cannot write %s", qPrintable(out));
        QApplication::exit(1);
        co_return;
    }
    // exit(), not quit(): quit() closes the window, which first asks about a search still running.
    QApplication::exit(0);
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QApplication::setApplicationName(QStringLiteral("zel2dali-screens"));
    QStringList names;
    for (const Shot &s : kShots) names << s.name;
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("screen"), names.join(QStringLiteral(", ")), QStringLiteral("name"), QStringLiteral("sceneConfig")});
    parser.addOption({QStringLiteral("locale"), QStringLiteral("en, cht or chs"), QStringLiteral("code"), QStringLiteral("en")});
    parser.addOption({QStringLiteral("width"), QStringLiteral("window width (1024; 600 for deviceListNarrow)"), QStringLiteral("px")});
    parser.addOption({QStringLiteral("height"), QStringLiteral("window height (800; 700 for deviceListNarrow)"), QStringLiteral("px")});
    parser.addOption({QStringLiteral("out"), QStringLiteral("PNG file to save, then quit"), QStringLiteral("file")});
    parser.process(app);

    const qsizetype index = names.indexOf(parser.value(QStringLiteral("screen")));
    if (index < 0) {
        qCritical("unknown screen %s (screens: %s)", qPrintable(parser.value(QStringLiteral("screen"))),
                  qPrintable(names.join(QStringLiteral(", "))));
        return 2;
    }
    const Shot shot = kShots[index];
    KestTheme::apply(app);
    gwsim::GwSim gw(shot.commissioning ? commissioningGateway() : scenesGateway());
    if (const QString error = gw.start(); !error.isEmpty()) {
        qCritical("emulator: %s", qPrintable(error));
        return 1;
    }
    shot.commissioning ? fillCommissioningGateway(gw) : fillScenesGateway(gw);
    MyApp window;
    // Narrower than the tool allows, to show the one-column layouts.
    window.setMinimumSize(0, 0);
    window.move(0, 0);
    const int width = parser.isSet(QStringLiteral("width")) ? parser.value(QStringLiteral("width")).toInt() : shot.size.width();
    const int height = parser.isSet(QStringLiteral("height")) ? parser.value(QStringLiteral("height")).toInt() : shot.size.height();
    window.resize(width, height);
    window.show();
    auto task = run(&window, &gw, shot, parser.value(QStringLiteral("locale")), parser.value(QStringLiteral("out")));
    return app.exec();
}
