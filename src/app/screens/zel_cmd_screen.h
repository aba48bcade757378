#pragma once
// Zel bus test commands through the gateway: recall a scene of a zone, set the level of one
// channel of a zone. Fire-and-forget; nothing is read.
#include "kest/kest.h"
#include "kest_widgets/kest_debounce.h"
#include "kest_widgets/kest_screen.h"

class KestButton;
class KestSliderCard;
template <typename T>
class KestDropdownButtonFormField;

class ZelCmdScreen : public KestScreen {
    Q_OBJECT
public:
    struct State {
        int zone = 1;
        int channel = 1;
        int scene = 1;
        int levelPercent = 100;
    };

    explicit ZelCmdScreen(QWidget *parent = nullptr);

    const State &state() const { return m_state; }
    void rebuild() override;

    // The seven bytes given to the link for each command.
    static ByteList sceneRecallBytes(int zone, int scene);
    static ByteList channelLevelBytes(int zone, int channel, int levelPercent);

    KestDropdownButtonFormField<int> *zoneField() const { return m_zone; }
    KestDropdownButtonFormField<int> *sceneField() const { return m_scene; }
    KestDropdownButtonFormField<int> *channelField() const { return m_channel; }
    KestButton *recallButton() const { return m_recall; }
    KestSliderCard *levelCard() const { return m_level; }

    void recall();
    void onLevelChanged(double v);

private:
    State m_state;
    KestDebounce m_levelTimer{50};
    KestDropdownButtonFormField<int> *m_zone = nullptr;
    KestDropdownButtonFormField<int> *m_scene = nullptr;
    KestDropdownButtonFormField<int> *m_channel = nullptr;
    KestButton *m_recall = nullptr;
    KestSliderCard *m_level = nullptr;
};
