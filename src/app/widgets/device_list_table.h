#pragma once
// The device list's table: one model row per gear, painted by one view, so that 64 gear cost a
// handful of widgets instead of a thousand. Only the name cell becomes a widget, and only while
// it is edited. The view is as tall as its rows: the screen's page scrolls, not the table.
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>

class DeviceListModel;

class DeviceListTable : public QTableView {
    Q_OBJECT
public:
    // What a column shows and how it answers.
    enum class Kind { text, name, onOff, identify, config, status };
    struct Column {
        Kind kind = Kind::text;
        QString header;
        int width = -1;        // the least width; -1: the column takes the free width
        bool selects = false;  // a double click on the cell selects the gear (debug mode's random address)
        QStringList fits;      // texts the column is made wide enough for, in bold
        bool operator==(const Column &) const = default;
    };
    struct Row {
        QStringList texts;  // one per column; the name column's is the name
        bool fault = false;  // the status column shows a fault
        bool canName = false;
        qint64 key = -1;  // which gear the row shows (its random address): a name goes to that gear only
        bool operator==(const Row &) const = default;
    };
    // Rows count from 0 here: the gear's place among the rows shown.
    struct Hooks {
        std::function<void(int row, bool on)> onSwitch;
        std::function<void(int row)> onIdentify;
        std::function<void(int row)> onConfig;
        std::function<void(int row)> onSelect;
        std::function<void(int row, const QString &name)> onNameEdited;
    };

    static constexpr int kRowHeight = 47;

    explicit DeviceListTable(Hooks hooks, QWidget *parent = nullptr);

    // New columns start the table anew.
    void setColumns(const QList<Column> &columns);
    const QList<Column> &columns() const;
    // Rows that stay the same are left alone, changed ones repaint, and rows are added or taken
    // away at the end: a search that grows the list adds only its new rows.
    void setRows(const QList<Row> &rows);

    // Row 0 is the header, gear rows count from 1.
    bool hasCell(int row, int column) const;
    // Empty when there is no such cell.
    QString cellText(int row, int column) const;
    // A gear cell's rectangle in the viewport; for the switch, its left (OFF) or right (ON) half.
    QRect cellRect(int row, int column) const;
    QRect switchRect(int row, int column, bool on) const;

    // Where the mouse is over the viewport (none: outside), for the hover of the switch halves.
    QPoint hoverPos() const { return m_hoverPos; }
    // The current cell is ringed only for the keyboard: a click shows where it went by itself.
    bool ringsCurrent() const { return m_keyboardFocus; }

    // A switch half or an icon pressed (by mouse or key) in a row: calls its hook.
    void press(int row, Kind kind, bool on = false) const;
    // A name typed into a row: calls the name hook.
    void nameEdited(int row, const QString &name) const;
protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void fitHeight();
    void updateCursor(const QModelIndex &index);

    DeviceListModel *m_model = nullptr;
    Hooks m_hooks;
    QPoint m_hoverPos{-1, -1};
    bool m_keyboardFocus = false;
};

// Paints every cell and turns clicks and keys on the switch and the icons into the table's presses.
class DeviceListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit DeviceListDelegate(DeviceListTable *table);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The switch's two halves inside a cell.
    static QRect switchHalf(const QRect &cell, const QFont &font, bool on);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    DeviceListTable *m_table;
    // The switch half or icon a mouse press went down on; the release there is the click.
    QPersistentModelIndex m_pressed;
    bool m_pressedOn = false;
    // The gear whose name is being edited: rows may be updated under the editor.
    mutable qint64 m_editingKey = -1;
};
