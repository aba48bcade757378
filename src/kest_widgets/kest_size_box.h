/*
 * A widget locked to the given height that draws nothing of its own and leaves its width to the
 * layout.
 */
#pragma once
// Empty vertical space between sections.
#include <QWidget>

class KestSizeBox : public QWidget {
    Q_OBJECT
public:
    explicit KestSizeBox(int height, QWidget *parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("KestSizeBox"));
        setFixedHeight(height);
        setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    }
};
