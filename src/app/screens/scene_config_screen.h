#pragma once
// One scene of every gear on a DALI port at once: a slider card per short address, read from all
// gear, edited (optionally with the gear following live) and written back in one run.
#include "kest/control_gear.h"
#include "kest_widgets/kest_debounce.h"
#include "kest_widgets/kest_screen.h"

#include <QList>

class DaliPortDropdown;
class DaliSliderCard;
class KestResponsiveGrid;
class QCheckBox;
template <typename T>
class KestDropdownButtonFormField;

class SceneConfigScreen : public KestScreen {
    Q_OBJECT
public:
    static constexpr int kAddrCount = 64;
    // The pause after each address while writing, so the line keeps up.
    static constexpr int kWritePauseMs = 80;
    // Between the levels sent when real-time output is switched on.
    static constexpr int kRealTimePauseMs = 50;

    struct State {
        int daliPort = 0;
        int scene = 0;
        bool onlyFoundAddrs = true;
        bool realTimeOutput = true;
        QList<ControlGear> controlGears;
        QList<double> sceneLevels = QList<double>(kAddrCount, 0.0);
        QList<bool> sceneEnabled = QList<bool>(kAddrCount, true);
    };

    explicit SceneConfigScreen(QWidget *parent = nullptr);

    const State &state() const { return m_state; }
    void rebuild() override;

    bool isShortAddrDisplayed(int sa) const;
    bool isShowCct(int sa) const;
    // "50.5% (229)", or "?" for a level outside 0 to 254.
    QString daliLevelFullTextByIndex(int sa) const;

    DaliPortDropdown *portDropdown() const { return m_port; }
    KestDropdownButtonFormField<int> *sceneDropdown() const { return m_scene; }
    QCheckBox *onlyFoundCheckBox() const { return m_onlyFound; }
    QCheckBox *realTimeCheckBox() const { return m_realTime; }
    DaliSliderCard *card(int sa) const { return m_cards.value(sa); }
    KestResponsiveGrid *settingsGrid() const { return m_settings; }
    KestResponsiveGrid *cardGrid() const { return m_grid; }

    // The actions behind the controls.
    void readAll();
    void readScenes();
    void writeScenes();
    void setRealTimeOutput(bool on);
    void setOnlyFoundAddrs(bool on);
    void onLevelChanged(int sa, double v);
    void onEnabledChanged(int sa, bool enabled);
    void editCct(int sa);

protected:
    void firstShown() override { readAll(); }

private:
    QCoro::Task<> doReadAll(KestProgress progress);
    QCoro::Task<> doReadScenes(KestProgress progress);
    QCoro::Task<> doWriteScenes(KestProgress progress);
    QCoro::Task<> doSendAllLevels();
    QCoro::Task<> doEditCct(KestProgress progress, int sa);

    State m_state;
    // One timer for every slider and the colour temperature dialog.
    KestDebounce m_levelTimer{50};
    DaliPortDropdown *m_port = nullptr;
    KestDropdownButtonFormField<int> *m_scene = nullptr;
    QCheckBox *m_onlyFound = nullptr;
    QCheckBox *m_realTime = nullptr;
    KestResponsiveGrid *m_settings = nullptr;
    KestResponsiveGrid *m_grid = nullptr;
    QList<DaliSliderCard *> m_cards;
};
