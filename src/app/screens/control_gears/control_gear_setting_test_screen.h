#pragma once
// Any gear by port and short address, without a device list: read its parameters, store each on
// its own, drive its level live and recall its scenes.
#include "core/dali_gear_params.h"
#include "kest_widgets/kest_debounce.h"
#include "kest_widgets/kest_screen.h"

#include <QList>

class DaliAddrDropdown;
class DaliPortDropdown;
class KestIconButton;
class KestSliderRow;
class QLabel;
template <typename T>
class KestDropdownButtonFormField;

class ControlGearSettingTestScreen : public KestScreen {
    Q_OBJECT
public:
    struct State {
        int daliPort = 0;
        int shortAddr = 0;
        int actualLevel = 0;
        int maxLevel = 254;
        int minLevel = 0;
        int powerOnLevel = 100;
        int failureLevel = 254;
        int fadeTime = 0;
        int fadeRate = 0;
        int sliderLevel = 0;
    };
    // The parameter rows, in the order shown.
    using Param = DaliGearParams::Param;
    using enum DaliGearParams::Param;

    explicit ControlGearSettingTestScreen(QWidget *parent = nullptr);

    const State &state() const { return m_state; }
    void rebuild() override;

    // The controls, for tests and the screenshots.
    DaliPortDropdown *portDropdown() const { return m_port; }
    DaliAddrDropdown *addrDropdown() const { return m_addr; }
    KestDropdownButtonFormField<int> *paramField(Param p) const { return m_params[p]; }
    KestIconButton *saveButton(Param p) const { return m_saves[p]; }
    KestSliderRow *levelRow() const { return m_level; }
    QWidget *sceneButton(int scene) const { return m_scenes.value(scene); }
    QLabel *actualLevelLabel() const { return m_actual; }

    void readAllParams();
    void save(Param p);
    void onLevelChanged(double v);

protected:
    void firstShown() override { readAllParams(); }

private:
    QCoro::Task<> readAll();
    int &field(Param p);

    State m_state;
    KestDebounce m_levelTimer{50};
    DaliPortDropdown *m_port = nullptr;
    DaliAddrDropdown *m_addr = nullptr;
    QLabel *m_actual = nullptr;
    QList<KestDropdownButtonFormField<int> *> m_params;
    QList<KestIconButton *> m_saves;
    KestSliderRow *m_level = nullptr;
    QList<QWidget *> m_scenes;
};
