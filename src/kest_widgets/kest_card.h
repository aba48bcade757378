#pragma once
// A white raised card with rounded corners and a soft shadow around its content.
#include <QFrame>

class KestTitleLabel;
class QVBoxLayout;

class KestCard : public QFrame {
    Q_OBJECT
public:
    // padding: the space inside the card (16; the slider cards use 8).
    explicit KestCard(QWidget *child = nullptr, int elevation = 4, int padding = 16, QWidget *parent = nullptr);

    void setChild(QWidget *child);
    QWidget *child() const { return m_child; }
    QVBoxLayout *contentLayout() const { return m_layout; }
    int elevation() const { return m_elevation; }

protected:
    bool event(QEvent *event) override;

private:
    QWidget *m_child = nullptr;
    QVBoxLayout *m_layout = nullptr;
    int m_elevation = 4;
};

// A card holding a column of controls, under a section title when one is given.
class KestColumnCard : public KestCard {
    Q_OBJECT
public:
    struct Params {
        QString title{};
        int spacing = 10;  // between the controls
        int elevation = 4;
        int padding = 16;
    };
    explicit KestColumnCard(Params params, QWidget *parent = nullptr);

    QVBoxLayout *column() const { return m_column; }
    KestTitleLabel *titleLabel() const { return m_title; }
    // Adds a control below the others.
    void add(QWidget *widget, int stretch = 0, Qt::Alignment alignment = {});

private:
    QVBoxLayout *m_column = nullptr;
    KestTitleLabel *m_title = nullptr;
};
