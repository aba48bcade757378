#pragma once
// A white raised card with rounded corners and a soft shadow around its content.
#include <QFrame>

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

private:
    QWidget *m_child = nullptr;
    QVBoxLayout *m_layout = nullptr;
    int m_elevation = 4;
};
