/*
 * Works on whichever gear the port and address drop-downs select, with no device list behind it.
 * m_state holds the selection and the values; handlers change it and call rebuild(), which pushes
 * it into the widgets. Reading fetches the actual level and then the stored parameters, while each
 * parameter is stored separately by its save button. The level slider and the scene buttons act on
 * the gear directly, and the slider's sends go through a debounce timer so that a drag does not
 * put every position on the bus.
 */
#include "screens/control_gears/control_gear_setting_test_screen.h"

#include "api/dali_dropdown_items.h"
#include "global.h"
#include "kest_widgets/kest_app_bar.h"
#include "kest/dali_commands.h"
#include "kest/dali_percent_levels.h"
#include "kest/kest_udp_dali.h"
#include "kest_widgets/kest_button.h"
#include "kest_widgets/kest_card.h"
#include "kest_widgets/kest_flow_layout.h"
#include "kest_widgets/kest_icon_button.h"
#include "kest_widgets/kest_slider_row.h"
#include "kest_widgets/kest_theme.h"
#include "widgets/dali_addr_dropdown.h"
#include "widgets/dali_port_dropdown.h"
#include "widgets/gear_param_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

using global::t;

namespace {

// "50.5% (229)"
QString levelText(double percent, int level) {
    // QString::number() prints a double with up to six significant digits and no trailing zeros,
    // so 100.0 appears as "100".
    return QString::number(percent) + QStringLiteral("% (") + QString::number(level) + QLatin1Char(')');
}

} // namespace

ControlGearSettingTestScreen::ControlGearSettingTestScreen(QWidget *parent)
    : KestScreen(QStringLiteral("ControlGearSettingTestScreen"), t("DALI_Device_Setting"), 4, parent) {
    auto *target = new KestColumnCard({}, this);
    column()->addWidget(target);
    auto *pick = new QHBoxLayout;
    pick->setSpacing(12);
    m_port = DaliPortDropdown::forScreen(this, m_state.daliPort);
    // Choosing an address also starts a read. The state must be set first, because readAll() takes
    // the address from m_state.
    m_addr = new DaliAddrDropdown(m_state.shortAddr, [this](int sa) {
        m_state.shortAddr = sa;
        rebuild();
        readAllParams();
    });
    pick->addWidget(m_port, 1);
    pick->addWidget(m_addr, 1);
    target->column()->addLayout(pick);
    auto *read = new KestButton(t("Read"), [this] { readAllParams(); });
    read->setObjectName(QStringLiteral("readButton"));
    target->add(read);

    auto *params = new KestColumnCard({}, this);
    column()->addWidget(params);
    m_actual = new QLabel;
    m_actual->setObjectName(QStringLiteral("actualLevel"));
    KestTheme::setRole(m_actual, "body");
    params->add(m_actual);
    // Edits go into m_state through field() and are only displayed; the third callback is the one
    // that sends. The returned lists are indexed by Param in rebuild() and in the accessors.
    const GearParamRows rows = GearParamRows::addTo(
        params->column(), [this](Param p) { return field(p); },
        [this](Param p, int v) {
            field(p) = v;
            rebuild();
        },
        [this](Param p) { save(p); });
    m_params = rows.fields;
    m_saves = rows.saves;

    auto *live = new KestColumnCard({.title = t("Level")}, this);
    column()->addWidget(live);
    m_level = new KestSliderRow({.min = 0, .max = 254, .divisions = 255, .onChanged = [this](double v) { onLevelChanged(v); }});
    live->add(m_level);

    auto *scenes = new KestColumnCard({.title = t("Scene")}, this);
    column()->addWidget(scenes);
    auto *sceneBox = new QWidget;
    auto *flow = new KestFlowLayout(sceneBox, 8);
    for (int s = 0; s < 16; ++s) {
        auto *b = new QPushButton(QString::number(s), sceneBox);
        b->setObjectName(QStringLiteral("scene_%1").arg(s));
        KestTheme::setRole(b, "raised");
        b->setMinimumWidth(56);
        b->setCursor(Qt::PointingHandCursor);
        // The scene number is fixed for each button, but address and port are read at the click,
        // so the buttons follow the drop-downs without being rebuilt.
        connect(b, &QPushButton::clicked, this, [this, s] {
            global::udp().goToScene(DaliCmd::shortAddressCommand(m_state.shortAddr), m_state.daliPort, s);
        });
        flow->addWidget(b);
        m_scenes << b;
    }
    scenes->add(sceneBox);
    // Must follow all the sections above, since rebuild() uses their widgets without null checks.
    rebuild();
}

// A reference into m_state, used for reading by the rows and save(), and for writing by edits and
// readAll().
int &ControlGearSettingTestScreen::field(Param p) {
    switch (p) {
    case MaxLevel: return m_state.maxLevel;
    case MinLevel: return m_state.minLevel;
    case PowerOnLevel: return m_state.powerOnLevel;
    case FailureLevel: return m_state.failureLevel;
    case FadeTime: return m_state.fadeTime;
    case FadeRate: break;
    default: break;
    }
    return m_state.fadeRate;
}

void ControlGearSettingTestScreen::rebuild() {
    m_port->setValue(m_state.daliPort);
    m_addr->showGearLabelsOf(m_state.daliPort);
    m_addr->setValue(m_state.shortAddr);
    {
        // The label belongs to the gear at this port and address, so the title changes with either
        // one; a gear without a label leaves the plain title.
        const QString label = global::gearLabelsByShort(m_state.daliPort).value(m_state.shortAddr);
        appBar()->setTitle(label.isEmpty() ? t("DALI_Device_Setting") : t("DALI_Device_Setting") + QStringLiteral(" - ") + label);
    }
    const QList<double> percents = KestUdpDali::dali_percent_level_w_mask_list();
    // The level comes from the bus, so it is checked against the list before it is used as an
    // index. A value outside it, such as -1, leaves the label empty.
    m_actual->setText(m_state.actualLevel >= 0 && m_state.actualLevel < percents.size()
                          ? t("Actual_Level") + QStringLiteral(": ") +
                                levelText(percents[m_state.actualLevel], m_state.actualLevel)
                          : QString());
    for (int p = 0; p < ParamCount; ++p) m_params[p]->setValue(field(Param(p)));
    // sliderLevel indexes the percent table with no check here. That relies on it starting at 0
    // and on onLevelChanged() clamping it to 0..254.
    m_level->setParams({.value = double(m_state.sliderLevel),
                        .min = 0,
                        .max = 254,
                        .divisions = 255,
                        .label = levelText(daliPercentLevels[m_state.sliderLevel], m_state.sliderLevel),
                        .onChanged = [this](double v) { onLevelChanged(v); }});
}

void ControlGearSettingTestScreen::readAllParams() {
    launch([this] { return readAll(); }, {.overlay = true});
}

QCoro::Task<> ControlGearSettingTestScreen::readAll() {
    KestUdpDali &udp = global::udp();
    // Port and address are copied once, so every query of this read goes to the same gear even if
    // the selection changes between two answers.
    const int port = m_state.daliPort;
    const int sa = m_state.shortAddr;
    const bool present = co_await guard(udp.queryControlGear(port, sa, 200));
    // Leaves before any value is replaced, so a silent gear does not wipe what was read earlier.
    if (!present) throw KestScreenMessage(t("Unable_to_read_data!"));
    m_state.actualLevel = co_await guard(udp.queryActualLevel(port, sa));
    // A failure keeps the values read before it; the screen shows them at its next change.
    const QPointer<ControlGearSettingTestScreen> self(this);
    const DaliGearParams::OnValue onValue = [self](Param p, int value) {
        // The callback runs inside DaliGearParams::read, so it checks for itself that the screen
        // still exists and abandons the read if not.
        if (!self) throw KestScopeGone();
        self->field(p) = value;
    };
    co_await guard(DaliGearParams::read(udp, port, sa, onValue));
    // The parameter values are only collected during the read and shown together here.
    rebuild();
}

void ControlGearSettingTestScreen::save(Param p) {
    const int port = m_state.daliPort;
    // Port, address and value are all taken at the press, so moving to another gear during the
    // store cannot redirect it.
    const int value = field(p);
    const int sa = m_state.shortAddr;
    launch([port, sa, p, value] { return DaliGearParams::store(global::udp(), port, sa, p, value); }, {.overlay = true});
}

void ControlGearSettingTestScreen::onLevelChanged(double v) {
    // The slider reports a double, and lround() goes to the nearest whole level with halves away
    // from zero: 128.4 gives 128 and 128.5 gives 129.
    const int level = int(std::lround(v));
    m_state.sliderLevel = std::clamp(level, 0, 254);
    // The label follows the slider at once; only the send below waits for the timer.
    rebuild();
    const int port = m_state.daliPort;
    const int sa = m_state.shortAddr;
    // Not tied to the screen: the last position is sent even when the screen closed meanwhile.
    m_levelTimer.call([port, level, sa] { global::udp().arcPowerByShortAddr(port, level, sa); });
}
