#pragma once
// One DALI port's commissioning: the device list stored in the gateway, the control gear search
// (which can be stopped), address changes, ON/OFF, identify blink, and each gear's configuration.
#include "core/dali_gear_health.h"
#include "kest/control_gear.h"
#include "kest_widgets/kest_screen.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <memory>
#include <optional>

class DaliGwLine;

class DaliPortDropdown;
class DeviceListTable;
class KestText;
class QCheckBox;

class DeviceListScreen : public KestScreen {
    Q_OBJECT
public:
    struct State {
        int daliPort = 0;
        QList<ControlGear> controlGears;
        QList<ControlGear> oldControlGears;
        bool isDebugMode = false;
        bool onlyFaults = false;
    };

    explicit DeviceListScreen(QWidget *parent = nullptr);
    ~DeviceListScreen() override;

    const State &state() const { return m_state; }
    void rebuild() override;

    // The controls, for tests and the screenshots.
    DaliPortDropdown *portDropdown() const { return m_port; }
    DeviceListTable *table() const { return m_table; }
    // Text of a table cell by row (0: header) and column, empty when there is no such cell.
    QString cellText(int row, int column) const;
    bool hasCell(int row, int column) const;
    int columnCount() const;
    QWidget *searchButton() const { return m_searchButton; }
    QWidget *refreshButton() const { return m_refreshButton; }
    QCheckBox *onlyFaultsBox() const { return m_onlyFaults; }
    // The health shown for a gear of the list (unknown before the first status read).
    DaliGearHealth::State healthOf(const ControlGear &gear) const;
    // The Status column's text: the last reading and its time, or "not read yet".
    QString statusText(const ControlGear &gear) const;
    // The line the screen shows (null before the first read).
    DaliGwLine *line() const { return m_line.get(); }

    // The screen's actions.
    void readAllDaliDevList();
    // The list, then every gear's status (the Refresh button).
    void refresh();
    void search();
    void changeCgAddr(int position, int newAddr);
    void testOnOff(int shortAddr);
    void selectByRandomAddr(int position);
    void openGearActions(int position);
    // Names the gear (an empty name removes it) and saves the labels; a refused name is shown.
    void setGearName(const ControlGear &gear, const QString &name);
    // Blinks one listed gear after another and asks for each one's name; Esc ends it.
    void identifyThenName();
    QWidget *nameButton() const { return m_nameButton; }
    // The table's column holding the gear names.
    static constexpr int kNameColumn = 2;
    // The name flow's blink: on and off each this long.
    static constexpr int kNameBlinkMs = 1000;

protected:
    void firstShown() override { readAllDaliDevList(); }
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> doRead();
    QCoro::Task<> doRefresh(KestProgress progress);
    QCoro::Task<> readHealth(KestProgress progress);
    QCoro::Task<> doSearch(KestProgress progress);
    QCoro::Task<> doChangeCgAddr(KestProgress progress, int position, int newAddr);
    QCoro::Task<> doTestOnOff(int shortAddr);
    QCoro::Task<> doSelectByRandomAddr(qint64 addrHML, int port);
    QCoro::Task<> doGearActions(int position);
    QCoro::Task<> doIdentifyThenName();
    // Before a search that draws new random addresses: how the line's labels go on. True: kept by
    // short address (re-keyed after the search); false: set aside now. None: the user stopped.
    QCoro::Task<std::optional<bool>> askLabelsKeptByShort(int port, bool isExpansion, bool isRandomize);
    void rebuildTable();
    // The line object of the port (made anew when the port or gateway changed).
    void useLine(int port);
    // Names a gear; the reason when it is refused or cannot be kept.
    QString storeGearName(const ControlGear &gear, const QString &name);
    // The listed gear shown in a table row (rows count from 0), or null.
    const ControlGear *gearOfRow(int row) const;
    int indexOfRow(int row) const { return m_rowIndex.value(row, -1); }

    State m_state;
    bool m_wide = false;
    // The gateway's list has been read once, so an empty table means an empty line, not "not yet".
    bool m_listRead = false;
    DaliPortDropdown *m_port = nullptr;
    DeviceListTable *m_table = nullptr;
    // "No gear yet" under the header, only while the read list is empty.
    KestText *m_emptyHint = nullptr;
    QWidget *m_searchButton = nullptr;
    QWidget *m_nameButton = nullptr;
    QWidget *m_refreshButton = nullptr;
    QCheckBox *m_onlyFaults = nullptr;
    // Each table row's place in the list (the filter may leave gear out).
    QList<int> m_rowIndex;
    std::unique_ptr<DaliGwLine> m_line;
};
