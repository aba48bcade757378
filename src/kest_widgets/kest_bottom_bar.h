#pragma once
// The dark bar at the bottom of a screen holding KestBottomBarButtons side by side.
#include <QFrame>

class QHBoxLayout;

class KestBottomBar : public QFrame {
    Q_OBJECT
public:
    explicit KestBottomBar(QWidget *parent = nullptr);
    // Buttons are spread evenly across the bar, in the order added.
    void addButton(QWidget *button);

private:
    QHBoxLayout *m_row = nullptr;
};
