#pragma once
// The small grey caption above a labelled field (drop-downs, text fields).
#include <QLabel>

inline QLabel *kestFieldLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("fieldLabel"));
    label->setStyleSheet(QStringLiteral("color: #616161; font-size: 12px;"));
    return label;
}
