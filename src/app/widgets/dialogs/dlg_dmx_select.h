#pragma once
// Picks the DMX channel (1 to 512) of one short address: a scrolling list of radio rows, Cancel
// and OK. OK (or Enter) closes the dialog, then reports the selected channel; Cancel, Esc or a
// click outside changes nothing. The arrow keys, Page Up/Down, Home and End move the selection.
#include "kest_widgets/kest_dialog.h"

#include <QCoroTask>
#include <QList>
#include <functional>

class QRadioButton;
class QScrollArea;

class DlgDmxSelect : public KestDialog {
    Q_OBJECT
public:
    static constexpr int kChannels = 512;

    DlgDmxSelect(QString title, int current, std::function<void(int)> onChanged, QWidget *parent = nullptr);

    // Opens the dialog over context's window and completes once it is closed (after onChanged
    // ran, when OK was pressed).
    static QCoro::Task<> show(QWidget *context, QString title, int current, std::function<void(int)> onChanged);

    int selected() const { return m_selected; }
    // The row of a channel (1 to 512), for tests.
    QRadioButton *row(int channel) const { return m_rows.value(channel - 1); }
    void select(int channel);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void step(int by);

    int m_selected;
    std::function<void(int)> m_onChanged;
    QList<QRadioButton *> m_rows;
    QScrollArea *m_scroll = nullptr;
};
