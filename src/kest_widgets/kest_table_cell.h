#pragma once
// A table cell: its child centred with 8 above and below.
#include <QVBoxLayout>
#include <QWidget>

class KestTableCell : public QWidget {
    Q_OBJECT
public:
    explicit KestTableCell(QWidget *child, QWidget *parent = nullptr) : QWidget(parent), m_child(child) {
        setObjectName(QStringLiteral("KestTableCell"));
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(0, 8, 0, 8);
        col->addWidget(child, 0, Qt::AlignCenter);
    }
    QWidget *child() const { return m_child; }

private:
    QWidget *m_child;
};
