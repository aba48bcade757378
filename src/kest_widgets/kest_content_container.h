#pragma once
// The body of a screen: a scrollable column with 16 of space above and below and sideMargin at
// the sides.
#include <QScrollArea>

class QVBoxLayout;

class KestContentContainer : public QScrollArea {
    Q_OBJECT
public:
    // sideMargin: 4 on most screens, 0 on the main and edit screens.
    explicit KestContentContainer(int sideMargin = 4, QWidget *parent = nullptr);

    // The column; add the screen's widgets to it.
    QVBoxLayout *column() const { return m_column; }
    void addWidget(QWidget *widget, int stretch = 0);
    void setSideMargin(int sideMargin);

private:
    QWidget *m_body = nullptr;
    QVBoxLayout *m_column = nullptr;
};
