#pragma once
// One scene of one gear: read its level, drive the gear live while editing, set its colour
// temperature, and store the level (or "not in the scene") back into the gear.
#include "kest_widgets/kest_debounce.h"
#include "kest_widgets/kest_screen.h"

class DaliAddrDropdown;
class DaliPortDropdown;
class DaliSliderCard;
class DlgSetCct;
template <typename T>
class KestDropdownButtonFormField;

class SceneSimpleScreen : public KestScreen {
    Q_OBJECT
public:
    struct State {
        int daliPort = 0;
        int shortAddr = 0;
        int scene = 0;
        bool levelEnabled = false;
        double level = 0;
    };

    explicit SceneSimpleScreen(QWidget *parent = nullptr);

    const State &state() const { return m_state; }
    void rebuild() override;

    DaliPortDropdown *portDropdown() const { return m_port; }
    DaliAddrDropdown *addrDropdown() const { return m_addr; }
    KestDropdownButtonFormField<int> *sceneDropdown() const { return m_scene; }
    DaliSliderCard *levelCard() const { return m_card; }

    // The actions behind the controls.
    void read();
    void write();
    void editCct();
    void onLevelChanged(double v);
    void onEnabledChanged(bool enabled);

    // "50.5 (229)", or "-" while the scene holds no level.
    static QString levelText(bool enabled, double level);

private:
    QCoro::Task<> doRead();
    QCoro::Task<> doWrite();
    QCoro::Task<> doEditCct(KestProgress progress);

    State m_state;
    // Shared by the level slider and the colour temperature dialog: the latest change wins.
    KestDebounce m_levelTimer{50};
    DaliPortDropdown *m_port = nullptr;
    DaliAddrDropdown *m_addr = nullptr;
    KestDropdownButtonFormField<int> *m_scene = nullptr;
    DaliSliderCard *m_card = nullptr;
};
