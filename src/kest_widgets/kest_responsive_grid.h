#pragma once
// A grid of equally wide columns whose count follows the width of the window it sits in: one
// column below breakpoint, wideColumns from breakpoint on (the breakpoint itself counts as wide).
// Only visible items take a place, in the order added, so hiding an item closes its gap.
#include <QList>
#include <QPointer>
#include <QWidget>

class QGridLayout;

class KestResponsiveGrid : public QWidget {
    Q_OBJECT
public:
    explicit KestResponsiveGrid(int spacing = 0, int breakpoint = 600, int wideColumns = 2, QWidget *parent = nullptr);

    void addWidget(QWidget *widget);
    // Adds several items and places them once.
    void addWidgets(const QList<QWidget *> &widgets);
    // Shows or hides an item and places the others again.
    void setItemVisible(QWidget *widget, bool visible);
    // Shows item i exactly when visible[i] is true; places the items once, only if that changed.
    void setItemsVisible(const QList<bool> &visible);
    bool isItemVisible(QWidget *widget) const { return m_visible.value(m_items.indexOf(widget)); }
    int columnCount() const { return m_columns; }
    // Row and column of a shown item; (-1, -1) when it is hidden or not an item.
    QPair<int, int> cellOf(QWidget *widget) const;
    // Places the items again (after their visibility was changed directly).
    void relayout();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followWindow();
    int wantedColumns() const;

    QGridLayout *m_grid = nullptr;
    QList<QWidget *> m_items;
    QList<bool> m_visible;
    QPointer<QWidget> m_window;
    int m_breakpoint;
    int m_wideColumns;
    int m_columns = 0;
};
