#pragma once
// Lays its items out left to right and wraps to a new line when the width runs out (the scene
// buttons, chips).
#include <QLayout>
#include <QList>

class KestFlowLayout : public QLayout {
public:
    explicit KestFlowLayout(QWidget *parent = nullptr, int spacing = 8);
    ~KestFlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layoutItems(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    int layoutItems(const QRect &rect, bool apply) const;
    QList<QLayoutItem *> m_items;
    int m_spacing;
};
