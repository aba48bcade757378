#pragma once
// The stored parameters of one gear of the device list: read on opening and on Refresh, each
// parameter stored on its own by its save button.
#include "core/dali_gear_params.h"
#include "kest_widgets/kest_screen.h"

#include <QList>

class KestIconButton;
class QCheckBox;
class QLabel;
template <typename T>
class KestDropdownButtonFormField;

class ControlGearConfigScreen : public KestScreen {
    Q_OBJECT
public:
    struct State {
        int daliPort = 0;
        int shortAddr = 0;
        int devType = 0;
        int maxLevel = 254;
        int minLevel = 0;
        int powerOnLevel = 100;
        int failureLevel = 100;
        int fadeTime = 0;
        int fadeRate = 0;
        int groupMask = 0;         // as the gear last answered
        int wantedGroupMask = 0;   // as the check boxes show it
    };
    // The parameter rows, in the order shown.
    using Param = DaliGearParams::Param;
    using enum DaliGearParams::Param;

    ControlGearConfigScreen(int daliPort, int shortAddr, int devType, QWidget *parent = nullptr);

    const State &state() const { return m_state; }
    void rebuild() override;

    KestDropdownButtonFormField<int> *paramField(Param p) const { return m_params[p]; }
    KestIconButton *saveButton(Param p) const { return m_saves[p]; }
    QList<QLabel *> identityLines() const { return m_identity; }
    QWidget *groupSection() const { return m_groupSection; }
    QCheckBox *groupBox(int group) const { return m_groups.value(group); }
    KestIconButton *groupSaveButton() const { return m_groupSave; }
    QWidget *refreshButton() const { return m_refresh; }

    void readAllParams();
    void save(Param p);
    // Writes the groups whose boxes differ from what the gear holds, then reads them back.
    void saveGroups();

protected:
    void firstShown() override { readAllParams(); }

private:
    QCoro::Task<> readAll();
    QCoro::Task<> writeGroups();
    // What the gear holds, into the site database (a gear the line never listed is left out).
    void rememberGroups(int mask);
    int &field(Param p);

    State m_state;
    QList<QLabel *> m_identity;
    QWidget *m_groupSection = nullptr;
    QList<QCheckBox *> m_groups;
    KestIconButton *m_groupSave = nullptr;
    QList<KestDropdownButtonFormField<int> *> m_params;
    QList<KestIconButton *> m_saves;
    QWidget *m_refresh = nullptr;
};
