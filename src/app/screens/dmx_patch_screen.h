#pragma once
// The DMX channel that drives each DALI short address of one port: read from the gateway's
// EEPROM, picked per address, written back, then the gateway restarts to use it.
#include "kest_widgets/kest_screen.h"

#include <QList>

class DaliPortDropdown;
class KestResponsiveGrid;
class QLabel;

class DmxPatchScreen : public KestScreen {
    Q_OBJECT
public:
    static constexpr int kAddrCount = 64;

    struct State {
        int daliPort = 0;
        QList<int> dmxPatch = initialPatch();
    };
    static QList<int> initialPatch();

    explicit DmxPatchScreen(QWidget *parent = nullptr);

    const State &state() const { return m_state; }
    void rebuild() override;

    DaliPortDropdown *portDropdown() const { return m_port; }
    KestResponsiveGrid *grid() const { return m_grid; }
    QWidget *cell(int sa) const { return m_cells.value(sa); }
    QLabel *cellValue(int sa) const { return m_values.value(sa); }

    void read();
    void write();
    // Opens the channel dialog of one short address.
    void pick(int sa);

protected:
    void firstShown() override { read(); }

private:
    QCoro::Task<> doRead();
    QCoro::Task<> doWrite();

    State m_state;
    DaliPortDropdown *m_port = nullptr;
    KestResponsiveGrid *m_grid = nullptr;
    QList<QWidget *> m_cells;
    QList<QLabel *> m_values;
};
