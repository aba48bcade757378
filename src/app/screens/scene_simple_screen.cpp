/*
 * Shows and edits the level one gear has stored for one scene. Choosing another port, address or
 * scene reads the gear again, and the answer lands in m_state, from which rebuild() refreshes
 * every control. Moving the slider also sends the level to the gear, but the scene itself changes
 * only through write(). Reads and writes run as coroutines under an overlay.
 */
#include "screens/scene_simple_screen.h"

#include "api/dali_dropdown_items.h"
#include "global.h"
#include "kest/dali_commands.h"
#include "kest/dali_percent_levels.h"
#include "kest/kest.h"
#include "kest/kest_udp_dali.h"
#include "kest_widgets/kest_bottom_bar.h"
#include "kest_widgets/kest_card.h"
#include "widgets/dali_addr_dropdown.h"
#include "widgets/dali_port_dropdown.h"
#include "widgets/dali_slider_card.h"
#include "widgets/dialogs/dlg_set_cct.h"

#include <QVBoxLayout>
#include <cmath>

using global::t;

SceneSimpleScreen::SceneSimpleScreen(QWidget *parent)
    : KestScreen(QStringLiteral("SceneSimpleScreen"), t("DALI_Scene"), 4, parent) {
    auto *card = new KestColumnCard({.spacing = 12});
    m_port = DaliPortDropdown::forScreen(this, m_state.daliPort, [this] { read(); });
    // The state and the controls take the new address before the read starts, because doRead()
    // takes its target from m_state.
    m_addr = new DaliAddrDropdown(m_state.shortAddr, [this](int sa) {
        m_state.shortAddr = sa;
        rebuild();
        read();
    });
    m_scene = new KestDropdownButtonFormField<int>(DaliDropdownItems::sceneItems(), m_state.scene, t("Scene"),
                                                   [this](int scene) {
                                                       m_state.scene = scene;
                                                       rebuild();
                                                       read();
                                                   });
    m_scene->setObjectName(QStringLiteral("sceneDropdown"));
    m_card = new DaliSliderCard({});
    m_card->setObjectName(QStringLiteral("levelCard"));
    card->add(m_port);
    card->add(m_addr);
    card->add(m_scene);
    card->add(m_card);
    column()->addWidget(card);
    column()->addStretch(1);

    bottomBar()->addReadWrite(t("Read"), [this] { read(); }, t("Write"), [this] { write(); });
    rebuild();
}

// The cast drops the fraction, so 229.8 uses table entry 229. A level that is switched off or
// outside the table's 0 to 254 gives a dash instead of an index past its end.
QString SceneSimpleScreen::levelText(bool enabled, double level) {
    const int l = int(level);
    if (!enabled || l < 0 || l > 254) return QStringLiteral("-");
    return QString::number(daliPercentLevels[l]) + QStringLiteral(" (") + QString::number(l) + QLatin1Char(')');
}

void SceneSimpleScreen::rebuild() {
    m_port->setValue(m_state.daliPort);
    m_addr->setValue(m_state.shortAddr);
    m_scene->setValue(m_state.scene);
    // The level text goes into the title here and the label stays empty. The colour temperature
    // icon is shown for every address, as this screen keeps no gear list to tell the types apart.
    m_card->setParams({.value = m_state.level,
                       .divisions = 254,
                       .enabled = m_state.levelEnabled,
                       .onEnabledChanged = [this](bool on) { onEnabledChanged(on); },
                       .title = levelText(m_state.levelEnabled, m_state.level),
                       .label = {},
                       .onChanged = [this](double v) { onLevelChanged(v); },
                       .onIconPressed = [this] { editCct(); },
                       .showIcon = true});
}

void SceneSimpleScreen::onEnabledChanged(bool enabled) {
    m_state.levelEnabled = enabled;
    rebuild();
}

void SceneSimpleScreen::onLevelChanged(double v) {
    m_state.level = v;
    rebuild();
    // Copied now, so choosing another port or address before the timer fires does not send this
    // level to the wrong gear.
    const int port = m_state.daliPort;
    const int sa = m_state.shortAddr;
    const int level = int(std::lround(v));
    // Not tied to the screen: the last position still reaches the gear after the screen closed.
    m_levelTimer.call([port, level, sa] { global::udp().arcPowerByShortAddr(port, level, sa); });
}

void SceneSimpleScreen::read() {
    launch([this] { return doRead(); }, {.overlay = true, .overlayDelay = 0});
}

QCoro::Task<> SceneSimpleScreen::doRead() {
    // An exception from the query leaves before the assignments below, so the previous level stays
    // on show.
    const int v = co_await guard(global::udp().queryScene(m_state.daliPort, m_state.scene, m_state.shortAddr));
    // 255 is the DALI mask, meaning the gear is not in the scene: it unticks the card and sets
    // level 0, whereas 254 is an ordinary level and keeps it ticked.
    m_state.levelEnabled = v != 255;
    m_state.level = v == 255 ? 0 : v;
    rebuild();
}

void SceneSimpleScreen::write() {
    launch([this] { return doWrite(); }, {.overlay = true, .overlayDelay = 0});
}

QCoro::Task<> SceneSimpleScreen::doWrite() {
    KestUdpDali &udp = global::udp();
    const int port = m_state.daliPort;
    const int sa = m_state.shortAddr;
    const int scene = m_state.scene;
    // An unticked card stores 255, which the next read turns back into an unticked card. This
    // value and the targets above are fixed before the first await, so one write stays consistent.
    const int value = m_state.levelEnabled ? int(m_state.level) : 255;
    // Colour gear take the colour temperature left in their DTRs, so the store keeps it too.
    co_await guard(udp.enableDT8(port));
    co_await guard(udp.setTempCct(DaliCmd::BroadcastCommand, port));
    co_await guard(udp.storeDtrAsScene(port, value, scene, sa));
}

void SceneSimpleScreen::editCct() {
    // The error text ignores the exception it is given, so each failure reported through it shows
    // the same message.
    launch([this](KestProgress progress) { return doEditCct(progress); },
           {.overlay = true, .errorText = [](const std::exception &) { return t("Unable_to_read_CCT_level!"); }});
}

QCoro::Task<> SceneSimpleScreen::doEditCct(KestProgress progress) {
    const int port = m_state.daliPort;
    const int sa = m_state.shortAddr;
    // The dialog opens only once this has succeeded, so it starts from the gear's own value.
    const int mirek = co_await guard(global::udp().queryCctColorValue(port, sa));
    // Read: what follows is the user's.
    progress.close();
    // Changes share the slider's timer and go to the port and address read above; the fraction is
    // dropped, so 300.7 is sent as 300.
    DlgSetCct::open(this, double(mirek), [this, port, sa](double c) {
        const int value = int(c);
        m_levelTimer.call([port, sa, value] { global::udp().setCctProcess(DaliCmd::shortAddressCommand(sa), value, port); });
    });
}
