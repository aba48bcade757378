/*
 * Reads, edits and writes one scene across the 64 short addresses of a DALI port. m_state holds
 * what is on show: an edit changes it and then calls rebuild(), which pushes it into the
 * dropdowns, checkboxes and cards. A full read has two stages, the port's gear list first and the
 * scene levels after it, because the list decides which addresses are displayed and so which are
 * read and written. The bus runs are coroutines started through launch(), while slider moves go
 * out through a debounce timer.
 */
#include "screens/scene_config_screen.h"

#include "api/dali_dropdown_items.h"
#include "core/dali_gw_flash_utils.h"
#include "global.h"
#include "kest/dali_commands.h"
#include "kest/dali_percent_levels.h"
#include "kest/kest.h"
#include "kest/kest_udp_dali.h"
#include "kest_widgets/kest_bottom_bar.h"
#include "kest_widgets/kest_card.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest_widgets/kest_responsive_grid.h"
#include "kest_widgets/kest_theme.h"
#include "widgets/dali_port_dropdown.h"
#include "widgets/dali_slider_card.h"
#include "widgets/dialogs/dlg_set_cct.h"

#include <QCheckBox>
#include <QVBoxLayout>
#include <cmath>

using global::t;

namespace {

QCheckBox *checkBox(const QString &text, const QString &name) {
    auto *box = new QCheckBox(text);
    box->setObjectName(name);
    box->setCursor(Qt::PointingHandCursor);
    KestTheme::setRole(box, "option");
    return box;
}
} // namespace

SceneConfigScreen::SceneConfigScreen(QWidget *parent)
    : KestScreen(QStringLiteral("SceneConfigScreen"), t("DALI_Scene") + QStringLiteral(" - ") + t("Advanced"), 16,
                 parent) {
    m_settings = new KestResponsiveGrid(12);
    m_settings->setObjectName(QStringLiteral("settingsGrid"));
    m_port = DaliPortDropdown::forScreen(this, m_state.daliPort, [this] { readAll(); });
    // Another scene needs only its levels read again; the gear list belongs to the port and stays
    // as it is.
    m_scene = new KestDropdownButtonFormField<int>(DaliDropdownItems::sceneItems(), m_state.scene, t("Scene"),
                                                   [this](int scene) {
                                                       m_state.scene = scene;
                                                       rebuild();
                                                       readScenes();
                                                   });
    m_scene->setObjectName(QStringLiteral("sceneDropdown"));
    m_onlyFound = checkBox(t("Only_Display_Short_Addresses_Founded"), QStringLiteral("onlyFoundCheckBox"));
    // clicked fires for the user's clicks but not for setChecked(), so rebuild() can set the box
    // without starting this handler.
    connect(m_onlyFound, &QCheckBox::clicked, this, [this](bool on) { setOnlyFoundAddrs(on); });
    m_realTime = checkBox(t("Real-Time_Output"), QStringLiteral("realTimeCheckBox"));
    connect(m_realTime, &QCheckBox::clicked, this, [this](bool on) { setRealTimeOutput(on); });
    m_settings->addWidget(m_port);
    m_settings->addWidget(m_scene);
    m_settings->addWidget(m_onlyFound);
    m_settings->addWidget(m_realTime);
    column()->addWidget(new KestCard(m_settings, 4, 16));

    m_grid = new KestResponsiveGrid(0);
    m_grid->setObjectName(QStringLiteral("cardGrid"));
    // Every address gets its card up front, and the index in m_cards is the short address.
    // rebuild() only shows, hides and fills these cards.
    for (int sa = 0; sa < kAddrCount; ++sa) {
        auto *c = new DaliSliderCard({});
        c->setObjectName(QStringLiteral("sceneCard_%1").arg(sa));
        m_grid->addWidget(c);
        m_cards << c;
    }
    column()->addWidget(m_grid);
    column()->addStretch(1);

    bottomBar()->addReadWrite(t("Read"), [this] { readScenes(); }, t("Write"), [this] { writeScenes(); });
    // The default state has the filter on and an empty gear list, so this first pass hides every
    // card until a read has filled the list.
    rebuild();
}

// With the filter on, an address counts only if the last gear list read contains it, so an empty
// list displays nothing. The loops that read, write and send all levels ask this too, which means
// a hidden address is also left out on the bus.
bool SceneConfigScreen::isShortAddrDisplayed(int sa) const {
    if (!m_state.onlyFoundAddrs) return true;
    for (const ControlGear &g : m_state.controlGears)
        if (g.shortAddr == sa) return true;
    return false;
}

// Device type 8 is DALI's colour control gear. The first entry with this address decides, and an
// address missing from the list gets no icon even when the filter is off and its card is shown.
bool SceneConfigScreen::isShowCct(int sa) const {
    for (const ControlGear &g : m_state.controlGears)
        if (g.shortAddr == sa) return g.devType == 8;
    return false;
}

QString SceneConfigScreen::daliLevelFullTextByIndex(int sa) const {
    // value() yields 0 for an index outside the list, and rounding picks the table entry: 228.6
    // becomes 229, while 255 lies past the table's last index and gives the question mark.
    const long r = std::lround(m_state.sceneLevels.value(sa));
    if (r < 0 || r > 254) return QStringLiteral("?");
    return QString::number(daliPercentLevels[r]) + QStringLiteral("% (") + QString::number(r) + QLatin1Char(')');
}

void SceneConfigScreen::rebuild() {
    m_port->setValue(m_state.daliPort);
    m_scene->setValue(m_state.scene);
    {
        const QSignalBlocker b1(m_onlyFound), b2(m_realTime);
        m_onlyFound->setChecked(m_state.onlyFoundAddrs);
        m_realTime->setChecked(m_state.realTimeOutput);
    }
    // Worked out once per pass, so the grid and the loop below agree. Hidden cards keep their old
    // parameters and catch up in the rebuild that shows them.
    QList<bool> shown(kAddrCount);
    for (int sa = 0; sa < kAddrCount; ++sa) shown[sa] = isShortAddrDisplayed(sa);
    m_grid->setItemsVisible(shown);
    for (int sa = 0; sa < kAddrCount; ++sa) {
        if (!shown[sa]) continue;
        m_cards[sa]->setParams({.value = m_state.sceneLevels[sa],
                                .divisions = 255,
                                .enabled = m_state.sceneEnabled[sa],
                                .onEnabledChanged = [this, sa](bool on) { onEnabledChanged(sa, on); },
                                .title = QString::number(sa),
                                .label = daliLevelFullTextByIndex(sa),
                                .onChanged = [this, sa](double v) { onLevelChanged(sa, v); },
                                .onIconPressed = [this, sa] { editCct(sa); },
                                .showIcon = isShowCct(sa)});
    }
}

void SceneConfigScreen::setOnlyFoundAddrs(bool on) {
    m_state.onlyFoundAddrs = on;
    rebuild();
}

void SceneConfigScreen::onEnabledChanged(int sa, bool enabled) {
    m_state.sceneEnabled[sa] = enabled;
    rebuild();
}

void SceneConfigScreen::onLevelChanged(int sa, double v) {
    if (m_state.realTimeOutput) {
        // Port and level are copied at the moment of the move, so a port change before the 50 ms
        // timer fires does not redirect the command. The bus gets the rounded level, while the
        // state keeps the slider's own value.
        const int port = m_state.daliPort;
        const int level = int(std::lround(v));
        // Not tied to the screen: the last level still goes out after the screen closed.
        m_levelTimer.call([port, level, sa] { global::udp().arcPowerByShortAddr(port, level, sa); });
    }
    m_state.sceneLevels[sa] = v;
    rebuild();
}

void SceneConfigScreen::readAll() {
    launch([this](KestProgress progress) { return doReadAll(progress); }, {.overlay = true});
}

QCoro::Task<> SceneConfigScreen::doReadAll(KestProgress progress) {
    const int port = m_state.daliPort;
    // The list must be in the state before the scenes are read, since doReadScenes() skips
    // addresses it lacks while the filter is on. The rebuild in between already shows the cards of
    // the gear found, still with their earlier levels.
    m_state.controlGears = co_await guard(DaliGwFlashUtils::readControlGearListFromFlash(global::udp(), port));
    rebuild();
    co_await guard(doReadScenes(progress));
}

void SceneConfigScreen::readScenes() {
    launch([this](KestProgress progress) { return doReadScenes(progress); });
}

QCoro::Task<> SceneConfigScreen::doReadScenes(KestProgress progress) {
    // Also after Read all's overlay: the message changes to "Reading".
    co_await guard(progress.show(t("Reading"), std::nullopt, 0));
    KestUdpDali &udp = global::udp();
    // The copies keep the whole run on one port and scene, even if the state changes while a query
    // is awaited.
    const int port = m_state.daliPort;
    const int scene = m_state.scene;
    for (int sa = 0; sa < kAddrCount; ++sa) {
        if (!isShortAddrDisplayed(sa)) continue;
        // A failed query comes back as an empty optional, so one silent gear does not end the
        // loop. An answer of 200 gives level 200 and a ticked card; no answer or the mask gives
        // level 0 and an unticked one.
        const std::optional<int> v =
            co_await attempt(udp.queryScene(port, scene, sa, 1), QStringLiteral("Unable to query scene %1 from shortAddr %2").arg(scene).arg(sa));
        // No answer, or "mask": the gear is not in the scene.
        const bool inScene = v && *v != DaliCmd::Mask;
        m_state.sceneLevels[sa] = inScene ? *v : 0;
        m_state.sceneEnabled[sa] = inScene;
        rebuild();
    }
}

void SceneConfigScreen::writeScenes() {
    launch([this](KestProgress progress) { return doWriteScenes(progress); });
}

QCoro::Task<> SceneConfigScreen::doWriteScenes(KestProgress progress) {
    // Copied before the question is asked, so the scene written is the one the user confirmed.
    const int scene = m_state.scene;
    const QString question = t("Are_you_sure_you_want_to_write_to_scene_") + QString::number(scene) + QLatin1Char('?');
    const bool ok = co_await guard(KestDlgUtils::dialog(this, question, QStringLiteral("OK"), QStringLiteral("Cancel"), true));
    // A refusal ends here, before anything is sent.
    if (!ok) co_return;
    co_await guard(progress.show(t("Writing"), std::nullopt, 0));
    KestUdpDali &udp = global::udp();
    const int port = m_state.daliPort;
    // Colour gear take the colour temperature left in their DTRs, so the stores below keep it.
    co_await guard(udp.enableDT8(port));
    co_await guard(udp.setTempCct(DaliCmd::BroadcastCommand, port));
    for (int sa = 0; sa < kAddrCount; ++sa) {
        if (isShortAddrDisplayed(sa)) {
            // A ticked card stores its rounded level, so 127.6 goes out as 128; an unticked one
            // takes the gear out of the scene.
            if (m_state.sceneEnabled[sa])
                co_await guard(udp.storeDtrAsScene(port, int(std::lround(m_state.sceneLevels[sa])), scene, sa));
            else
                co_await guard(udp.removeScene(port, scene, sa));
        }
        // The pause stands outside the check, so hidden addresses take it too: 64 times 80 ms is
        // about 5.1 seconds per write.
        co_await guard(Kest::sleep(kWritePauseMs));
    }
}

// Switching on sends the displayed levels so the gear follow the cards from the start; switching
// off sends nothing.
void SceneConfigScreen::setRealTimeOutput(bool on) {
    m_state.realTimeOutput = on;
    rebuild();
    if (on) launch([this] { return doSendAllLevels(); });
}

QCoro::Task<> SceneConfigScreen::doSendAllLevels() {
    for (int sa = 0; sa < kAddrCount; ++sa) {
        if (!isShortAddrDisplayed(sa)) continue;
        // Port and level come from the state at each step, so a slider moved during the run goes
        // out with its new value if its turn is still ahead.
        global::udp().arcPowerByShortAddr(m_state.daliPort, int(std::lround(m_state.sceneLevels[sa])), sa);
        co_await guard(Kest::sleep(kRealTimePauseMs));
    }
}

void SceneConfigScreen::editCct(int sa) {
    launch([this, sa](KestProgress progress) { return doEditCct(progress, sa); },
           {.overlay = true, .errorText = [](const std::exception &) { return t("Unable_to_read_CCT_level!"); }});
}

QCoro::Task<> SceneConfigScreen::doEditCct(KestProgress progress, int sa) {
    const int port = m_state.daliPort;
    const int mirek = co_await guard(global::udp().queryCctColorValue(port, sa));
    // Read: what follows is the user's.
    progress.close();
    // The callback ignores the real-time setting. It drops the fraction, so 250.9 is sent as 250,
    // and keeps the port and address the value was read from.
    DlgSetCct::open(this, double(mirek), [this, port, sa](double c) {
        const int value = int(c);
        m_levelTimer.call([port, sa, value] { global::udp().setCctProcess(DaliCmd::shortAddressCommand(sa), value, port); });
    });
}
