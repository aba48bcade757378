/*
 * Fills a QGridLayout from two parallel lists, the items and their visibility flags, and refills
 * it when an item, a flag or the column count changes. followWindow() finds the window the grid
 * sits in and filters its events, so a resize there leads to relayout() when the wanted column
 * count differs from m_columns, the count last applied.
 */
#include "kest_widgets/kest_responsive_grid.h"

#include <QEvent>
#include <QGridLayout>

KestResponsiveGrid::KestResponsiveGrid(int spacing, int breakpoint, int wideColumns, QWidget *parent)
    : QWidget(parent), m_grid(new QGridLayout(this)), m_breakpoint(breakpoint), m_wideColumns(wideColumns) {
    setObjectName(QStringLiteral("KestResponsiveGrid"));
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(spacing);
    relayout();
}

void KestResponsiveGrid::addWidget(QWidget *widget) { addWidgets({widget}); }

void KestResponsiveGrid::addWidgets(const QList<QWidget *> &widgets) {
    for (QWidget *widget : widgets) {
        m_items << widget;
        m_visible << true;
        if (widget->parentWidget() != this) widget->setParent(this);
    }
    relayout();
}

void KestResponsiveGrid::setItemVisible(QWidget *widget, bool visible) {
    const int i = int(m_items.indexOf(widget));
    if (i < 0 || m_visible[i] == visible) return;
    m_visible[i] = visible;
    relayout();
}

void KestResponsiveGrid::setItemsVisible(const QList<bool> &visible) {
    bool changed = false;
    // A list shorter than the items leaves the rest as they are, and extra flags are ignored.
    for (int i = 0; i < m_items.size() && i < visible.size(); ++i) {
        if (m_visible[i] == visible[i]) continue;
        m_visible[i] = visible[i];
        changed = true;
    }
    if (changed) relayout();
}

QPair<int, int> KestResponsiveGrid::cellOf(QWidget *widget) const {
    const int index = m_grid->indexOf(widget);
    if (index < 0) return {-1, -1};
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    m_grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    return {row, column};
}

int KestResponsiveGrid::wantedColumns() const {
    const QWidget *w = m_window ? m_window.data() : window();
    return w && w->width() >= m_breakpoint ? m_wideColumns : 1;
}

// Deleting what takeAt() returns frees the layout's item, not the widget, so the widgets can be
// placed again.
void KestResponsiveGrid::relayout() {
    const int columns = wantedColumns();
    while (m_grid->count() > 0) delete m_grid->takeAt(0);
    // Columns beyond the new count lose their stretch, or they would keep their share of the
    // width: going from 2 to 1 sets stretches 1 and 0.
    for (int c = 0; c < std::max(columns, m_columns); ++c) m_grid->setColumnStretch(c, c < columns ? 1 : 0);
    m_columns = columns;
    int place = 0;
    for (int i = 0; i < m_items.size(); ++i) {
        QWidget *item = m_items[i];
        if (!m_visible[i]) {
            item->hide();
            continue;
        }
        // With two columns, places 0, 1 and 2 land in (0, 0), (0, 1) and (1, 0); hidden items do
        // not advance place.
        m_grid->addWidget(item, place / columns, place % columns);
        item->show();
        ++place;
    }
}

bool KestResponsiveGrid::event(QEvent *event) {
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) followWindow();
    // A grid that is its own window follows its own width.
    if (event->type() == QEvent::Resize && isWindow() && wantedColumns() != m_columns) relayout();
    return QWidget::event(event);
}

bool KestResponsiveGrid::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window && event->type() == QEvent::Resize && wantedColumns() != m_columns) relayout();
    return QWidget::eventFilter(watched, event);
}

void KestResponsiveGrid::followWindow() {
    QWidget *w = window();
    if (w != m_window) {
        if (m_window) m_window->removeEventFilter(this);
        m_window = w;
        // When the grid is its own window, event() already handles its resizes.
        if (m_window && m_window != this) m_window->installEventFilter(this);
    }
    if (wantedColumns() != m_columns) relayout();
}
