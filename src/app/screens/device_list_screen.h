#pragma once
// One DALI port's commissioning: the device list stored in the gateway, the control gear search
// (which can be stopped), address changes, ON/OFF, identify blink, and each gear's configuration.
#include "kest/control_gear.h"
#include "kest_widgets/kest_screen.h"

#include <QList>
#include <QStringList>
#include <optional>

class DaliPortDropdown;
class QGridLayout;

class DeviceListScreen : public KestScreen {
    Q_OBJECT
public:
    struct State {
        int daliPort = 0;
        QList<ControlGear> controlGears;
        QList<ControlGear> oldControlGears;
        bool isDebugMode = false;
    };

    explicit DeviceListScreen(QWidget *parent = nullptr);

    const State &state() const { return m_state; }
    void rebuild() override;

    // The controls, for tests and the screenshots.
    DaliPortDropdown *portDropdown() const { return m_port; }
    QWidget *table() const { return m_table; }
    // Cell of the table by row (0: header) and column, or null.
    QWidget *cell(int row, int column) const;
    int columnCount() const;
    QWidget *searchButton() const { return m_searchButton; }

    // The screen's actions.
    void readAllDaliDevList();
    void search();
    void changeCgAddr(int position, int newAddr);
    void testOnOff(int shortAddr);
    void selectByRandomAddr(int position);
    void openGearActions(int position);

protected:
    void firstShown() override { readAllDaliDevList(); }
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> doRead();
    QCoro::Task<> doSearch(KestProgress progress);
    QCoro::Task<> doChangeCgAddr(KestProgress progress, int position, int newAddr);
    QCoro::Task<> doTestOnOff(int shortAddr);
    QCoro::Task<> doSelectByRandomAddr(qint64 addrHML, int port);
    QCoro::Task<> doGearActions(int position);
    void rebuildTable();
    QStringList headerTexts() const;
    void putCell(QWidget *w, int row, int col);
    void addGearRow(int i);

    State m_state;
    bool m_wide = false;
    // The gateway's list has been read once, so an empty table means an empty line, not "not yet".
    bool m_listRead = false;
    DaliPortDropdown *m_port = nullptr;
    QWidget *m_table = nullptr;
    QGridLayout *m_grid = nullptr;
    QWidget *m_searchButton = nullptr;
    // What the table shows now: rows are only added while this stays the same.
    struct TableKey {
        QStringList headers;
        bool isDebugMode = false;
        bool emptyHint = false;
        bool operator==(const TableKey &) const = default;
    };
    std::optional<TableKey> m_shownKey;
    QList<ControlGear> m_shownGears;
};
