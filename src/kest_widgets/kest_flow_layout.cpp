/*
 * Places items at their size hints in rows. One routine, layoutItems(), both measures
 * (heightForWidth) and places (setGeometry), so the height promised for a width matches the rows
 * really made.
 */
#include "kest_widgets/kest_flow_layout.h"

#include <QWidget>

KestFlowLayout::KestFlowLayout(QWidget *parent, int spacing) : QLayout(parent), m_spacing(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, but not the widgets they wrap.
KestFlowLayout::~KestFlowLayout() {
    while (QLayoutItem *item = takeAt(0)) delete item;
}

void KestFlowLayout::addItem(QLayoutItem *item) { m_items.append(item); }

QLayoutItem *KestFlowLayout::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QSize KestFlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem *item : m_items) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void KestFlowLayout::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    layoutItems(rect, true);
}

int KestFlowLayout::layoutItems(const QRect &rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem *item : m_items) {
        // Hidden widgets take neither room nor a gap.
        if (item->widget() && item->widget()->isHidden()) continue;
        const QSize hint = item->sizeHint();
        // QRect's right() is x + width - 1, hence the + 1. At width 100 and spacing 8, two 46-wide
        // items fit (54 + 46 = 100). The first item of a row never wraps, however wide.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += lineHeight + m_spacing;
            lineHeight = 0;
        }
        if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + m_spacing;
        lineHeight = std::max(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y() + contentsMargins().bottom();
}
