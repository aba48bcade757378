#pragma once
// A section caption: grey, size 14, normal weight, 4 above and 20 below.
#include <QLabel>

class KestTitleLabel : public QLabel {
    Q_OBJECT
public:
    explicit KestTitleLabel(const QString &text, QWidget *parent = nullptr) : QLabel(text, parent) {
        setObjectName(QStringLiteral("KestTitleLabel"));
        setContentsMargins(0, 4, 0, 20);
        setStyleSheet(QStringLiteral("QLabel#KestTitleLabel { color: #757575; font-size: 14px; font-weight: normal; }"));
    }
};
