/*
 * Shows the gear list in one view: a model holds columns and rows, a delegate paints the cells and
 * reads input, and the view sizes itself and calls the owner's hooks. Columns must be set before
 * rows, because setting columns clears the rows. A click or key goes through editorEvent to press
 * and on to a hook, while a typed name goes through setModelData to the model and then to
 * nameEdited. Painting also depends on the hover point and keyboard flag kept in the view. The
 * model and the hooks count gear from 0, but hasCell, cellText and cellRect count the header as
 * row 0.
 */
#include "widgets/device_list_table.h"

#include "core/dali_gear_labels.h"
#include "global.h"
#include "kest_widgets/kest_icons.h"
#include "kest_widgets/kest_theme.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using global::t;
using Kind = DeviceListTable::Kind;

// The view and the delegate read columns and rows directly, but changes go through setColumns,
// setRows and setData, which send the signals that keep the view in step.
class DeviceListModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    QList<DeviceListTable::Column> columns;
    QList<DeviceListTable::Row> rows;

    // The table is flat: a valid parent is a cell, and cells have no children.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(rows.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(columns.size()); }

    // An invalid index has column -1, for which value() returns a default Column, so the answer is
    // Kind::text and a caller may ask before checking the index.
    Kind kind(const QModelIndex &index) const { return columns.value(index.column()).kind; }

    QVariant data(const QModelIndex &index, int role) const override {
        if (!index.isValid() || index.row() >= rows.size() || index.column() >= columns.size()) return {};
        const DeviceListTable::Row &row = rows[index.row()];
        const DeviceListTable::Column &column = columns[index.column()];
        // A row may carry fewer texts than there are columns; value() then gives an empty string.
        const QString text = row.texts.value(index.column());
        // What a painted control says to a screen reader and as its tool tip.
        const QString control = column.kind == Kind::onOff ? t("OFF") + QStringLiteral(" / ") + t("ON")
                                : column.kind == Kind::identify || column.kind == Kind::config ? column.header
                                                                                                : QString();
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return text;
        case Qt::AccessibleTextRole:
            // The switch and the icons are only painted, so their label replaces the row's text
            // here. An empty name is read out as the field's label instead of as nothing.
            if (!control.isEmpty()) return control;
            if (column.kind == Kind::name && text.isEmpty()) return t("Gear_Name");
            return text;
        case Qt::ToolTipRole:
            if (!control.isEmpty()) return control;
            if (column.selects) return QStringLiteral("Double click: select by random address");
            return {};
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= columns.size()) return {};
        if (role == Qt::DisplayRole) return columns[section].header;
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsEnabled;
        // This flag decides whether a name opens for editing, and the click handler and the cursor
        // follow it too. Other cells stay enabled so that they still get clicks and keys.
        if (kind(index) == Kind::name && rows.value(index.row()).canName) f |= Qt::ItemIsEditable;
        return f;
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override {
        if (role != Qt::EditRole || !index.isValid() || kind(index) != Kind::name) return false;
        // The row must already have a text at this column, since the index operator does not
        // lengthen the list. Names are stored trimmed: " Hall " becomes "Hall".
        rows[index.row()].texts[index.column()] = value.toString().trimmed();
        Q_EMIT dataChanged(index, index);
        return true;
    }

    void setColumns(const QList<DeviceListTable::Column> &c) {
        // The reset makes the view drop its current cell and editors. The rows go too, because
        // their texts are matched to columns by position.
        beginResetModel();
        columns = c;
        rows.clear();
        endResetModel();
    }

    // Updates the list in place rather than resetting it, so the current cell and an open name
    // editor survive in rows that stay. From 3 rows to 5, rows 0 to 2 are compared and rows 3 and
    // 4 inserted; from 5 to 3, rows 3 and 4 are removed.
    void setRows(const QList<DeviceListTable::Row> &next) {
        const qsizetype kept = std::min(rows.size(), next.size());
        for (qsizetype r = 0; r < kept; ++r) {
            if (rows[r] == next[r]) continue;
            rows[r] = next[r];
            // One signal covers the whole row. It also makes the view call setEditorData for an
            // editor open there.
            Q_EMIT dataChanged(index(int(r), 0), index(int(r), columnCount() - 1));
        }
        if (next.size() < rows.size()) {
            // The last row given to the begin calls is inclusive, hence the -1. The list may
            // change only between the begin and end calls.
            beginRemoveRows({}, int(next.size()), int(rows.size()) - 1);
            rows.resize(next.size());
            endRemoveRows();
        } else if (next.size() > rows.size()) {
            beginInsertRows({}, int(rows.size()), int(next.size()) - 1);
            rows.append(next.mid(rows.size()));
            endInsertRows();
        }
    }
};

namespace {

// A weight of 0 keeps the weight the font came with.
QFont pixelFont(QFont font, int px, int weight = 0) {
    font.setPixelSize(px);
    if (weight > 0) font.setWeight(QFont::Weight(weight));
    return font;
}

constexpr int kIconSize = 24;
constexpr int kLeastStretch = 80;  // the name column's least width
constexpr int kSwitchHeight = 30;

QRect iconRect(const QRect &cell) {
    const int side = kIconSize + 12;  // the hover disc around the icon
    // QRect::center() rounds down for an even width, and the +1 makes up for it. In a cell from x
    // 0 to 99 the centre is 49, so the 36 wide disc runs from 32 to 67 with 32 pixels free on both
    // sides.
    return QRect(cell.center().x() - side / 2 + 1, cell.center().y() - side / 2 + 1, side, side);
}

} // namespace

// ---- Delegate ----------------------------------------------------------------------------------

DeviceListDelegate::DeviceListDelegate(DeviceListTable *table) : QStyledItemDelegate(table), m_table(table) {}

// Painting, hit testing and switchRect all use this, so the drawn halves and the clickable ones
// agree as long as they pass the same font. With short texts the halves are 50 and 46 wide; in a
// cell from x 0 to 99, OFF covers 2 to 51 and ON 52 to 97.
QRect DeviceListDelegate::switchHalf(const QRect &cell, const QFont &font, bool on) {
    const QFontMetrics fm(pixelFont(font, 13));
    const int left = std::max(50, fm.horizontalAdvance(t("OFF")) + 24);
    const int right = std::max(46, fm.horizontalAdvance(t("ON")) + 24);
    const int x = cell.center().x() + 1 - (left + right) / 2;
    const int y = cell.center().y() + 1 - kSwitchHeight / 2;
    return on ? QRect(x + left, y, right, kSwitchHeight) : QRect(x, y, left, kSwitchHeight);
}

void DeviceListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const auto *model = static_cast<const DeviceListModel *>(index.model());
    const Kind kind = model->kind(index);
    const QRect cell = option.rect;
    const QString text = index.data(Qt::DisplayRole).toString();
    const bool hovered = (option.state & QStyle::State_MouseOver) != 0;
    const QPoint mouse = m_table->hoverPos();
    // The restore at the end pairs with this, so a case must leave by break and not by return, or
    // its clip, pen and font would leak into the next cell.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    switch (kind) {
    case Kind::text:
    case Kind::status: {
        const bool fault = kind == Kind::status && model->rows.value(index.row()).fault;
        // setColumns measures the fits texts in this same 14 pixel, 600 weight font, so a bold
        // fault text listed there has room.
        painter->setFont(pixelFont(option.font, 14, fault ? 600 : 0));
        painter->setPen(fault ? KestTheme::danger() : KestTheme::primaryText());
        painter->drawText(cell.adjusted(2, 0, -2, 0), Qt::AlignCenter, text);
        break;
    }
    case Kind::name: {
        painter->setFont(pixelFont(option.font, 14));
        const QRect area = cell.adjusted(12, 0, -8, 0);
        if (text.isEmpty()) {
            // A gear that cannot be named gets a blank cell, not a prompt to type.
            if (model->rows.value(index.row()).canName) {
                painter->setPen(KestTheme::secondaryText());
                painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft, t("Gear_Name_Placeholder"));
            }
        } else {
            painter->setPen(KestTheme::primaryText());
            const QString shown = painter->fontMetrics().elidedText(text, Qt::ElideRight, area.width());
            painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft, shown);
        }
        break;
    }
    case Kind::onOff: {
        painter->setFont(pixelFont(option.font, 13));
        const QRect off = switchHalf(cell, option.font, false);
        const QRect on = switchHalf(cell, option.font, true);
        // Half a pixel inwards puts the 1 pixel border on pixel centres, where antialiasing leaves
        // it sharp.
        const QRectF whole = QRectF(off.united(on)).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath outline;
        outline.addRoundedRect(whole, 4, 4);
        painter->setPen(Qt::NoPen);
        // The clip gives the two square fills rounded outer corners. It is lifted before the
        // border is drawn, as it would cut off the outer half of that line.
        painter->setClipPath(outline);
        // The mouse point and the cell are both in viewport coordinates, so they compare directly.
        painter->fillRect(off, hovered && off.contains(mouse) ? KestTheme::hover() : KestTheme::cardColor());
        painter->fillRect(on, hovered && on.contains(mouse) ? KestTheme::accentHover() : KestTheme::accent());
        painter->setClipping(false);
        painter->setPen(QPen(KestTheme::accent(), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(outline);
        painter->setPen(KestTheme::primaryText());
        painter->drawText(off, Qt::AlignCenter, t("OFF"));
        painter->setPen(KestTheme::accentText());
        painter->drawText(on, Qt::AlignCenter, t("ON"));
        break;
    }
    case Kind::identify:
    case Kind::config: {
        const QRect disc = iconRect(cell);
        if (hovered && disc.contains(mouse)) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(KestTheme::hover());
            painter->drawRoundedRect(disc, 4, 4);
        }
        // The icon is requested for the screen's pixel ratio; without a paint device the ratio is
        // taken as 1.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QString icon = kind == Kind::identify ? QStringLiteral("crosshairs") : QStringLiteral("settings");
        const QPixmap pm = KestIcons::pixmap(icon, KestTheme::primaryText(), kIconSize, dpr);
        painter->drawPixmap(QRect(disc.center().x() - kIconSize / 2 + 1, disc.center().y() - kIconSize / 2 + 1, kIconSize, kIconSize), pm);
        break;
    }
    }
    // Drawn after the content so that no fill covers the ring.
    if ((option.state & QStyle::State_HasFocus) && m_table->ringsCurrent()) {
        painter->setPen(QPen(KestTheme::focusRing(), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(cell).adjusted(2, 4, -2, -4), 4, 4);
    }
    painter->restore();
}

QWidget *DeviceListDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const {
    // Noted when editing starts, so that setModelData can tell whether the row still shows the
    // same gear. The member is mutable because Qt declares this method const.
    m_editingKey = static_cast<const DeviceListModel *>(index.model())->rows.value(index.row()).key;
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("gearName"));
    edit->setMaxLength(DaliGearLabels::kMaxLength);
    edit->setPlaceholderText(t("Gear_Name_Placeholder"));
    edit->setAccessibleName(t("Gear_Name"));
    edit->setFont(pixelFont(parent->font(), 14));
    return edit;
}

void DeviceListDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const {
    // A row updated while its name is typed (a status read) keeps what was typed.
    auto *edit = qobject_cast<QLineEdit *>(editor);
    // setText clears the modified flag, so the first fill and later refreshes go through until the
    // user types.
    if (edit && !edit->isModified()) edit->setText(index.data(Qt::EditRole).toString());
}

void DeviceListDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const {
    auto *edit = qobject_cast<QLineEdit *>(editor);
    if (!edit) return;
    // A list read anew while the name was typed may have put another gear in this row.
    if (static_cast<const DeviceListModel *>(model)->rows.value(index.row()).key != m_editingKey) return;
    const QString before = index.data(Qt::EditRole).toString();
    // An unchanged name calls no hook: "Hall " typed over "Hall" is equal once trimmed.
    if (edit->text().trimmed() == before) return;
    const QString name = edit->text();
    // The model takes the new name before the hook runs. If the hook then sets the old name
    // through setRows, the row differs and is repainted; in the other order the typed name would
    // overwrite it.
    model->setData(index, name, Qt::EditRole);
    // A refused name changes the row back (the rows are only updated, never replaced, here).
    m_table->nameEdited(index.row(), name);
}

void DeviceListDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const {
    editor->setGeometry(option.rect.adjusted(6, 8, -4, -8));
}

// Returning true tells the view that the event is used up, and false leaves it to the view's own
// handling. Cells without a painted control go to the base class.
bool DeviceListDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) {
    const Kind kind = static_cast<DeviceListModel *>(model)->kind(index);
    if (kind != Kind::onOff && kind != Kind::identify && kind != Kind::config)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto fire = [this, kind, row = index.row()](bool on) { m_table->press(row, kind, on); };
    // Which part of the cell a point is on: none, or the switch half / icon.
    const auto part = [&](const QPoint &p, bool *on) {
        // Icons leave *on untouched, so it stays false for them at both press and release.
        if (kind != Kind::onOff) return iconRect(option.rect).contains(p);
        for (bool half : {false, true})
            if (switchHalf(option.rect, option.font, half).contains(p)) {
                *on = half;
                return true;
            }
        return false;
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt reports the second press of a quick pair as a double click. Treating it as a press makes
    // two fast clicks fire twice.
    case QEvent::MouseButtonDblClick: {
        auto *me = static_cast<QMouseEvent *>(event);
        bool on = false;
        if (me->button() == Qt::LeftButton && part(me->position().toPoint(), &on)) {
            m_pressed = index;
            m_pressedOn = on;
            return true;
        }
        // A press beside the control, or with another button, forgets the earlier target, so a
        // later release cannot fire it.
        m_pressed = QPersistentModelIndex();
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto *me = static_cast<QMouseEvent *>(event);
        bool on = false;
        // A click needs the release in the same cell and the same half: down on OFF and up on ON
        // does nothing. part must come before the comparison, because it sets on.
        const bool same = m_pressed == index && me->button() == Qt::LeftButton && part(me->position().toPoint(), &on) &&
                          on == m_pressedOn;
        // Cleared before firing, so a hook that changes the rows finds no press left over.
        m_pressed = QPersistentModelIndex();
        if (!same) return false;
        fire(on);
        return true;
    }
    case QEvent::KeyPress: {
        // Space presses an icon; on the switch, 1 is ON and 0 is OFF.
        auto *ke = static_cast<QKeyEvent *>(event);
        if (kind == Kind::onOff && (ke->key() == Qt::Key_0 || ke->key() == Qt::Key_1)) {
            fire(ke->key() == Qt::Key_1);
            return true;
        }
        if (kind != Kind::onOff && ke->key() == Qt::Key_Space) {
            fire(false);
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// ---- View --------------------------------------------------------------------------------------

DeviceListTable::DeviceListTable(Hooks hooks, QWidget *parent)
    : QTableView(parent), m_model(new DeviceListModel(this)), m_hooks(std::move(hooks)) {
    setObjectName(QStringLiteral("deviceTable"));
    KestTheme::setRole(this, "flatTable");
    setModel(m_model);
    // The table is the delegate's parent and so deletes it; setItemDelegate takes no ownership.
    setItemDelegate(new DeviceListDelegate(this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setShowGrid(false);
    setWordWrap(false);
    // Tab then leaves the table for the next widget instead of stepping through the cells; the
    // arrow keys still move between them.
    setTabKeyNavigation(false);
    // Needed for mouse moves with no button held, on which the hover point and the entered signal
    // depend.
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    // No scroll bars are needed: fitHeight makes room for all the rows, and setColumns sets a
    // minimum width that holds all the columns.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAttribute(Qt::WA_Hover);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter | Qt::Alignment(Qt::TextWordWrap));
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setMinimumSectionSize(24);
    // A single click on a name starts editing it, as a text field would.
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (m_model->kind(index) == Kind::name && (index.flags() & Qt::ItemIsEditable)) edit(index);
    });
    // Enter presses the icon it is on.
    connect(this, &QAbstractItemView::activated, this, [this](const QModelIndex &index) {
        const Kind kind = m_model->kind(index);
        if (kind == Kind::identify || kind == Kind::config) press(index.row(), kind);
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (m_model->columns.value(index.column()).selects && m_hooks.onSelect) m_hooks.onSelect(index.row());
    });
    connect(this, &QAbstractItemView::entered, this, [this](const QModelIndex &index) { updateCursor(index); });
    // Sent when the mouse is over the viewport but on no cell, where the last cell's cursor would
    // otherwise remain.
    connect(this, &QAbstractItemView::viewportEntered, this, [this] { viewport()->unsetCursor(); });
    fitHeight();
}

void DeviceListTable::setColumns(const QList<Column> &columns) {
    // The model goes first, since the header has sections to size only once the model has the
    // columns.
    m_model->setColumns(columns);
    QHeaderView *header = horizontalHeader();
    QFont headerFont = font();
    headerFont.setPixelSize(12);
    const QFontMetrics fm(headerFont);
    const QFontMetrics bold(pixelFont(font(), 14, 600));
    bool wraps = false;
    int fixed = 0;
    for (int c = 0; c < columns.size(); ++c) {
        const Column &column = columns[c];
        if (column.width < 0) {
            header->setSectionResizeMode(c, QHeaderView::Stretch);
            // The stretched column's real width is not known here, so its least width counts
            // towards the table's minimum.
            fixed += kLeastStretch;
            continue;
        }
        // A narrow column wraps its header between words, never inside one.
        int width = column.width;
        // The longest word sets the least width. For a width of 48 and words of 40 and 52 pixels,
        // the column becomes 64; if the whole header is 95 pixels, 95 + 8 is more than 64 and it
        // wraps.
        for (const QString &word : column.header.split(QLatin1Char(' ')))
            width = std::max(width, fm.horizontalAdvance(word) + 12);
        for (const QString &text : column.fits) width = std::max(width, bold.horizontalAdvance(text) + 12);
        header->setSectionResizeMode(c, QHeaderView::Fixed);
        header->resizeSection(c, width);
        fixed += width;
        if (fm.horizontalAdvance(column.header) + 8 > width) wraps = true;
    }
    // Narrower than its columns, the table widens the page (which then scrolls) instead of
    // cutting columns off.
    setMinimumWidth(fixed);
    // One wrapped header makes the whole header row two lines high. With a line spacing of 15 that
    // is 44 pixels, against 37 for a single line.
    header->setFixedHeight(wraps ? 2 * fm.lineSpacing() + 14 : fm.lineSpacing() + 22);
    fitHeight();
}

const QList<DeviceListTable::Column> &DeviceListTable::columns() const { return m_model->columns; }

void DeviceListTable::setRows(const QList<Row> &rows) {
    m_model->setRows(rows);
    // Must follow the model's update, because the height is worked out from its row count.
    fitHeight();
}

void DeviceListTable::fitHeight() {
    const int headerHeight = horizontalHeader()->isHidden() ? 0 : horizontalHeader()->height();
    // With no frame, a 37 pixel header and 3 rows of 47 give 37 + 141 = 178 pixels.
    setFixedHeight(headerHeight + kRowHeight * m_model->rowCount() + 2 * frameWidth());
}

bool DeviceListTable::hasCell(int row, int column) const {
    // The row may equal the number of gear, since row 0 is the header: 3 gear make rows 0 to 3
    // valid.
    return column >= 0 && column < m_model->columns.size() && row >= 0 && row <= m_model->rows.size();
}

QString DeviceListTable::cellText(int row, int column) const {
    if (!hasCell(row, column)) return {};
    return row == 0 ? m_model->columns[column].header : m_model->rows[row - 1].texts.value(column);
}

// The row counts from 0, as in the model. A hook that was not given is skipped, and on matters
// only for the switch.
void DeviceListTable::press(int row, Kind kind, bool on) const {
    if (kind == Kind::onOff && m_hooks.onSwitch) m_hooks.onSwitch(row, on);
    if (kind == Kind::identify && m_hooks.onIdentify) m_hooks.onIdentify(row);
    if (kind == Kind::config && m_hooks.onConfig) m_hooks.onConfig(row);
}

void DeviceListTable::nameEdited(int row, const QString &name) const {
    if (m_hooks.onNameEdited) m_hooks.onNameEdited(row, name);
}

QRect DeviceListTable::cellRect(int row, int column) const {
    // The header has no model index, so it has no rectangle here; a row or column out of range
    // also ends up empty.
    if (row < 1) return {};
    return visualRect(m_model->index(row - 1, column));
}

QRect DeviceListTable::switchRect(int row, int column, bool on) const {
    const QRect cell = cellRect(row, column);
    return cell.isValid() ? DeviceListDelegate::switchHalf(cell, font(), on) : QRect();
}

void DeviceListTable::updateCursor(const QModelIndex &index) {
    const Column column = m_model->columns.value(index.column());
    const bool presses = column.kind == Kind::onOff || column.kind == Kind::identify || column.kind == Kind::config ||
                         column.selects;
    if (presses)
        viewport()->setCursor(Qt::PointingHandCursor);
    else if (column.kind == Kind::name && (index.flags() & Qt::ItemIsEditable))
        viewport()->setCursor(Qt::IBeamCursor);
    else
        viewport()->unsetCursor();
}

// Repaints the cell the mouse left and the one it is on now. Moving from OFF to ON stays in one
// cell, which still needs a repaint to swap the lit half.
void DeviceListTable::mouseMoveEvent(QMouseEvent *event) {
    const QPoint before = m_hoverPos;
    m_hoverPos = event->position().toPoint();
    QTableView::mouseMoveEvent(event);
    // The switch's halves and the icons light up on their own, inside one cell.
    for (const QPoint &p : {before, m_hoverPos}) {
        const QModelIndex index = indexAt(p);
        const Kind kind = m_model->kind(index);
        if (index.isValid() && (kind == Kind::onOff || kind == Kind::identify || kind == Kind::config))
            viewport()->update(visualRect(index));
    }
}

bool DeviceListTable::viewportEvent(QEvent *event) {
    if (event->type() == QEvent::Leave) {
        // The cell must be looked up before the point is reset, or the one left behind would keep
        // its highlight.
        const QModelIndex index = indexAt(m_hoverPos);
        m_hoverPos = {-1, -1};
        if (index.isValid()) viewport()->update(visualRect(index));
    }
    return QTableView::viewportEvent(event);
}

void DeviceListTable::mousePressEvent(QMouseEvent *event) {
    // Cleared before the base class moves the current cell, so the clicked cell is painted without
    // a ring.
    m_keyboardFocus = false;
    QTableView::mousePressEvent(event);
}

void DeviceListTable::keyPressEvent(QKeyEvent *event) {
    // Only the first key after a click repaints everything, to bring the ring back.
    if (!m_keyboardFocus) {
        m_keyboardFocus = true;
        viewport()->update();
    }
    QTableView::keyPressEvent(event);
}

void DeviceListTable::focusInEvent(QFocusEvent *event) {
    const Qt::FocusReason reason = event->reason();
    // Other reasons, such as a click or the window becoming active again, clear the flag until the
    // next key press.
    m_keyboardFocus = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
    // Tabbing in starts on the first gear's first cell.
    if (m_keyboardFocus && !currentIndex().isValid() && m_model->rowCount() > 0) setCurrentIndex(m_model->index(0, 0));
    QTableView::focusInEvent(event);
}
