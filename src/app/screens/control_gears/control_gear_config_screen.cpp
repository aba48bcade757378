/*
 * Shows one DALI gear, fixed at construction by its port and short address, and lets its groups
 * and stored parameters be read and changed. Everything passes through m_state: edits and bus
 * answers are written there, and rebuild() copies it to the widgets. A read runs in order:
 * presence, groups, then the parameters one by one. Two group masks are kept, the gear's last
 * answer and the one the boxes show, and a group save hands both to DaliGearGroups::write. After a
 * group read or write the answer is also recorded in the line's remembered list.
 */
#include "screens/control_gears/control_gear_config_screen.h"

#include "api/app_utils.h"
#include "core/dali_gear_groups.h"
#include "api/dali_dropdown_items.h"
#include "core/dali_gear_labels.h"
#include "core/dali_gw_line.h"
#include "global.h"
#include "kest_widgets/kest_app_bar.h"
#include "kest/kest_udp_dali.h"
#include "kest_widgets/kest_bottom_bar.h"
#include "kest_widgets/kest_bottom_bar_button.h"
#include "kest_widgets/kest_card.h"
#include "kest_widgets/kest_dropdown_button_form_field.h"
#include "kest_widgets/kest_flow_layout.h"
#include "kest_widgets/kest_icon_button.h"
#include "kest_widgets/kest_theme.h"
#include "widgets/gear_param_rows.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using global::t;

ControlGearConfigScreen::ControlGearConfigScreen(int daliPort, int shortAddr, int devType, QWidget *parent)
    : KestScreen(QStringLiteral("ControlGearConfigScreen"), t("Device_Setting"), 4, parent) {
    m_state.daliPort = daliPort;
    m_state.shortAddr = shortAddr;
    m_state.devType = devType;

    // These three lines stay empty here; rebuild() fills them by index with port, short address
    // and device type.
    auto *identityCard = new KestColumnCard({}, this);
    column()->addWidget(identityCard);
    QVBoxLayout *identity = identityCard->column();
    for (int i = 0; i < 3; ++i) {
        auto *line = new QLabel;
        line->setObjectName(QStringLiteral("identity_%1").arg(i));
        KestTheme::setRole(line, "body");
        identity->addWidget(line);
        m_identity << line;
    }

    // Group membership: the boxes are edited freely and written together by their save button.
    auto *groupCard = new KestColumnCard({}, this);
    groupCard->setObjectName(QStringLiteral("groupSection"));
    m_groupSection = groupCard;
    column()->addWidget(groupCard);
    auto *groupHead = new QHBoxLayout;
    auto *groupTitle = new QLabel(t("Groups"));
    KestTheme::setRole(groupTitle, "title");
    groupHead->addWidget(groupTitle, 1);
    m_groupSave = new KestIconButton({.icon = QStringLiteral("save"),
                                      .onPressed = [this] { saveGroups(); },
                                      .label = t("Save") + QStringLiteral(": ") + t("Groups")});
    m_groupSave->setObjectName(QStringLiteral("save_Groups"));
    groupHead->addWidget(m_groupSave);
    groupCard->column()->addLayout(groupHead);
    auto *boxes = new QWidget(groupCard);
    auto *flow = new KestFlowLayout(boxes, 8);
    for (int g = 0; g < DaliGearGroups::kGroupCount; ++g) {
        auto *box = new QCheckBox(QString::number(g), boxes);
        box->setObjectName(QStringLiteral("group_%1").arg(g));
        box->setAccessibleName(t("Group") + QLatin1Char(' ') + QString::number(g));
        connect(box, &QCheckBox::toggled, this, [this, g](bool on) {
            // Ticking box 3 sets bit 3 (value 8) in the wanted mask and unticking clears it.
            // Nothing goes to the gear until saveGroups() runs.
            if (on)
                m_state.wantedGroupMask |= 1 << g;
            else
                m_state.wantedGroupMask &= ~(1 << g);
        });
        flow->addWidget(box);
        m_groups << box;
    }
    groupCard->column()->addWidget(boxes);

    auto *paramCard = new KestColumnCard({}, this);
    column()->addWidget(paramCard);
    QVBoxLayout *params = paramCard->column();
    // The rows know nothing of m_state: they read, change and save through these three callbacks.
    // An edit changes only the state, and the bus sees it when that row's save button is pressed.
    // The returned lists are indexed by Param, so their order must match the enum.
    const GearParamRows rows = GearParamRows::addTo(
        params, [this](Param p) { return field(p); },
        [this](Param p, int v) {
            field(p) = v;
            rebuild();
        },
        [this](Param p) { save(p); });
    m_params = rows.fields;
    m_saves = rows.saves;
    column()->addStretch(1);

    auto *refresh = new KestBottomBarButton(QStringLiteral("refresh"), t("Refresh"), [this] { readAllParams(); });
    refresh->setObjectName(QStringLiteral("refreshButton"));
    m_refresh = refresh;
    bottomBar()->addButton(refresh);
    // This has to come last, because rebuild() indexes the identity lines, the group boxes and the
    // parameter fields created above.
    rebuild();
}

// Returns a reference into m_state, so the same lookup serves reading and writing. Any Param
// without a case of its own lands on fadeRate.
int &ControlGearConfigScreen::field(Param p) {
    switch (p) {
    case MaxLevel: return m_state.maxLevel;
    case MinLevel: return m_state.minLevel;
    case PowerOnLevel: return m_state.powerOnLevel;
    case FailureLevel: return m_state.failureLevel;
    case FadeTime: return m_state.fadeTime;
    default: break;
    }
    return m_state.fadeRate;
}

void ControlGearConfigScreen::rebuild() {
    m_identity[0]->setText(t("DALI_Port") + QStringLiteral(": ") + AppUtils::daliPortText(m_state.daliPort));
    const QString label = global::gearLabelsByShort(m_state.daliPort).value(m_state.shortAddr);
    appBar()->setTitle(label.isEmpty() ? t("Device_Setting") : t("Device_Setting") + QStringLiteral(" - ") + label);
    m_identity[1]->setText(t("Short_Address") + QStringLiteral(": ") + DaliGearLabels::withLabel(m_state.shortAddr, label));
    m_identity[2]->setText(t("Device_Type") + QStringLiteral(": ") + QString::number(m_state.devType));
    for (int g = 0; g < 16; ++g) {
        // setChecked() emits toggled when the state changes, which would run the edit handler and
        // write wantedGroupMask while it is being displayed.
        QSignalBlocker block(m_groups[g]);
        m_groups[g]->setChecked(m_state.wantedGroupMask & (1 << g));
    }
    for (int p = 0; p < ParamCount; ++p) m_params[p]->setValue(field(Param(p)));
}

void ControlGearConfigScreen::rememberGroups(int mask) {
    // The line's remembered list names the gear by short address.
    const std::unique_ptr<DaliGwLine> line = global::line(m_state.daliPort);
    // The line object lives only for this call, so its remembered list is loaded first;
    // recordGroups() then has entries in which to find the gear.
    line->loadRemembered();
    line->recordGroups(m_state.shortAddr, mask);
}

void ControlGearConfigScreen::readAllParams() {
    launch([this] { return readAll(); }, {.overlay = true});
}

QCoro::Task<> ControlGearConfigScreen::readAll() {
    KestUdpDali &udp = global::udp();
    const int port = m_state.daliPort;
    const int sa = m_state.shortAddr;
    // A gear that does not answer ends the read here, before any state is touched, so the values
    // already on the screen stay.
    const bool present = co_await guard(udp.queryControlGear(port, sa, 200));
    if (!present) throw KestScreenMessage(t("Unable_to_read_data!"));
    m_state.groupMask = co_await guard(DaliGearGroups::read(udp, port, sa));
    rememberGroups(m_state.groupMask);
    // Reading again drops box edits that were not saved: the wanted mask starts over from the
    // gear's answer.
    m_state.wantedGroupMask = m_state.groupMask;
    rebuild();
    // Each value shows as it comes, so a failure keeps what was read before it.
    const QPointer<ControlGearConfigScreen> self(this);
    const DaliGearParams::OnValue onValue = [self](Param p, int value) {
        // DaliGearParams::read calls this between its own steps, where the screen may already be
        // destroyed. The throw leaves the read instead of going on without a screen.
        if (!self) throw KestScopeGone();
        self->field(p) = value;
        self->rebuild();
    };
    co_await guard(DaliGearParams::read(udp, port, sa, onValue));
}

void ControlGearConfigScreen::save(Param p) {
    const int port = m_state.daliPort;
    // The value is copied at the press and the task does not capture the screen, so a later edit
    // of the row does not change what is stored.
    const int value = field(p);
    const int sa = m_state.shortAddr;
    // A failed store closes the overlay and says so, as a failed read does.
    launch([port, sa, p, value] { return DaliGearParams::store(global::udp(), port, sa, p, value); }, {.overlay = true});
}

void ControlGearConfigScreen::saveGroups() {
    launch([this] { return writeGroups(); }, {.overlay = true});
}

QCoro::Task<> ControlGearConfigScreen::writeGroups() {
    // Copied before the wait, because wantedGroupMask is overwritten with the result below and the
    // comparison needs the mask that was asked for.
    const int wanted = m_state.wantedGroupMask;
    const int held = co_await guard(
        DaliGearGroups::write(global::udp(), m_state.daliPort, m_state.shortAddr, m_state.groupMask, wanted));
    rememberGroups(held);
    // The boxes show what the gear holds now, taken or not.
    m_state.groupMask = held;
    m_state.wantedGroupMask = held;
    // State, remembered list and boxes are all updated before the possible throw, so they agree
    // with the gear even when the message appears. Example: held 0x0003, wanted 0x0006, and the
    // write returns 0x0002. Only box 1 stays ticked, and since 0x0002 differs from 0x0006 the
    // message names the groups held.
    rebuild();
    if (held != wanted) {
        const QString groups = held ? DaliGearGroups::text(held) : t("None");
        throw KestScreenMessage(t("Groups_not_taken") + QLatin1Char('\n') + t("Groups") + QStringLiteral(": ") + groups);
    }
}
