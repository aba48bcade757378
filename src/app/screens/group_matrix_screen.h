#pragma once
#include <memory>
// The groups of every gear of one DALI line at once: one row per gear of the device list, one
// column per group. Ticks are edited freely and written together with one Write, each changed
// gear read back; a gear that did not take its change is marked. A group's column header switches
// the group on (RECALL MAX) and off again, to see which fittings answer to it.
#include "core/dali_gear_groups.h"
#include "kest/control_gear.h"
#include "kest_widgets/kest_screen.h"

#include <QList>
#include <QSet>

class DaliGwLine;
class DaliPortDropdown;
class QTableWidget;

class GroupMatrixScreen : public KestScreen {
    Q_OBJECT
public:
    static constexpr int kFirstGroupColumn = 2;  // short address, device type, then groups 0..15

    struct State {
        int daliPort = 0;
        QList<ControlGear> gear;   // the device list, in its order
        QList<int> held;           // per row: the membership read from the gear, -1 when it did not answer
        QList<int> wanted;         // per row: as the ticks show it
        QSet<int> notTaken;        // rows whose last write did not take
        QSet<int> groupsOn;        // groups last switched on from their header
    };

    explicit GroupMatrixScreen(QWidget *parent = nullptr);
    ~GroupMatrixScreen() override;

    const State &state() const { return m_state; }
    void rebuild() override;

    DaliPortDropdown *portDropdown() const { return m_port; }
    QTableWidget *table() const { return m_table; }

    void read();
    void write();
    // Ticks or clears a group of a row (as a click on its box does).
    void setMember(int row, int group, bool member);
    // The header's quick check: RECALL MAX to the group, or OFF when it was switched on last.
    void toggleGroup(int group);

protected:
    void firstShown() override { read(); }

private:
    QCoro::Task<> doRead(KestProgress progress);
    QCoro::Task<> doWrite(KestProgress progress);

    State m_state;
    std::unique_ptr<DaliGwLine> m_line;
    DaliPortDropdown *m_port = nullptr;
    QTableWidget *m_table = nullptr;
    bool m_filling = false;
};
