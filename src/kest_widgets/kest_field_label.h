#pragma once
// The small grey caption above a labelled field (drop-downs, text fields).
#include <QLabel>
#include "kest_widgets/kest_theme.h"

inline QLabel *kestFieldLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("fieldLabel"));
    label->setTextFormat(Qt::PlainText);
    KestTheme::setRole(label, "fieldLabel");
    return label;
}
