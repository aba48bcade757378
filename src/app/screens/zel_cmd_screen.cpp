/*
 * Turns the chosen zone, scene, channel and level into seven-byte commands and hands them to
 * sendZel(). Each control stores its value in m_state and calls rebuild(), which writes the state
 * back into all the controls. A recall goes out directly when its button is pressed, while level
 * changes pass through m_levelTimer, so dragging the slider does not send a command for each step.
 */
#include "screens/zel_cmd_screen.h"

#include "api/dali_dropdown_items.h"
#include "global.h"
#include "kest/kest_udp_dali.h"
#include "kest_widgets/kest_button.h"
#include "kest_widgets/kest_card.h"
#include "kest_widgets/kest_dropdown_button_form_field.h"
#include "kest_widgets/kest_slider_card.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using global::t;

namespace {
const QString kZel = QStringLiteral("ZEL");

// The stretch at the end takes up spare height, so both widgets stay at the top when the
// neighbouring card in the row is taller.
KestCard *cardOf(QWidget *a, QWidget *b) {
    auto *card = new KestColumnCard({.spacing = 12});
    card->add(a);
    card->add(b);
    card->column()->addStretch(1);
    return card;
}
} // namespace

// Zone and scene each take one byte, so only their low eight bits are sent. Zone 2 with scene 3
// gives 128, 2, 19, 3, 0, 0, 5.
ByteList ZelCmdScreen::sceneRecallBytes(int zone, int scene) {
    return {128, static_cast<quint8>(zone), 19, static_cast<quint8>(scene), 0, 0, 5};
}

// The channel takes two bytes, low byte first: channel 300 is sent as 44 then 1, since 300 = 1 *
// 256 + 44. The percentage is converted by decLevelToHexLevel() and is not sent as it stands.
ByteList ZelCmdScreen::channelLevelBytes(int zone, int channel, int levelPercent) {
    return {128, static_cast<quint8>(zone), 67, static_cast<quint8>(channel & 255),
            static_cast<quint8>((channel >> 8) & 255), static_cast<quint8>(Kest::decLevelToHexLevel(levelPercent)), 5};
}

ZelCmdScreen::ZelCmdScreen(QWidget *parent)
    : KestScreen(QStringLiteral("ZelCmdScreen"), kZel + t("_Command"), 4, parent) {
    m_zone = new KestDropdownButtonFormField<int>(DaliDropdownItems::zelZnNoItems(), m_state.zone, kZel + t("_Zone"),
                                                  [this](int v) {
                                                      m_state.zone = v;
                                                      rebuild();
                                                  });
    m_zone->setObjectName(QStringLiteral("zoneDropdown"));
    column()->addWidget(new KestCard(m_zone, 4, 16));

    m_scene = new KestDropdownButtonFormField<int>(DaliDropdownItems::zelScNoOptions(), m_state.scene,
                                                   kZel + t("_Scene"), [this](int v) {
                                                       m_state.scene = v;
                                                       rebuild();
                                                   });
    m_scene->setObjectName(QStringLiteral("sceneDropdown"));
    m_recall = new KestButton({.text = t("Recall"), .onPressed = [this] { recall(); }, .widthFactor = 0.3});
    m_recall->setObjectName(QStringLiteral("recallButton"));
    m_channel = new KestDropdownButtonFormField<int>(DaliDropdownItems::zelChNoOptions(), m_state.channel,
                                                     kZel + t("_Channel"), [this](int v) {
                                                         m_state.channel = v;
                                                         rebuild();
                                                     });
    m_channel->setObjectName(QStringLiteral("channelDropdown"));
    // Made with empty parameters; the rebuild() at the end of the constructor supplies the title,
    // range and handler.
    m_level = new KestSliderCard({});
    m_level->setObjectName(QStringLiteral("levelCard"));
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(cardOf(m_scene, m_recall), 1);
    row->addWidget(cardOf(m_channel, m_level), 1);
    column()->addLayout(row);
    column()->addStretch(1);
    rebuild();
}

// The slider card gets a complete parameter set each time, because its title shows the current
// percentage and has to follow the value.
void ZelCmdScreen::rebuild() {
    m_zone->setValue(m_state.zone);
    m_scene->setValue(m_state.scene);
    m_channel->setValue(m_state.channel);
    m_level->setParams({.title = QString::number(m_state.levelPercent) + QLatin1Char('%'),
                        .value = double(m_state.levelPercent),
                        .min = 0,
                        .max = 100,
                        .label = {},
                        .onChanged = [this](double v) { onLevelChanged(v); }});
}

void ZelCmdScreen::recall() { global::udp().sendZel(sceneRecallBytes(m_state.zone, m_state.scene)); }

// The cast drops the fraction, so 49.9 becomes 49. State and title change at once; only the
// sending waits for the timer.
void ZelCmdScreen::onLevelChanged(double v) {
    m_state.levelPercent = int(v);
    rebuild();
    // The values at the moment the timer fires; a closed screen sends nothing more.
    QPointer<ZelCmdScreen> self(this);
    m_levelTimer.call([self] {
        if (self) global::udp().sendZel(channelLevelBytes(self->m_state.zone, self->m_state.channel, self->m_state.levelPercent));
    });
}
