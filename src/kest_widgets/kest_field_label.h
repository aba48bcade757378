#pragma once
// The small grey caption above a labelled field (drop-downs, text fields).
#include <QLabel>
#include "kest_widgets/kest_theme.h"

inline QLabel *kestFieldLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("fieldLabel"));
    label->setStyleSheet(KestTheme::textStyle(12, KestTheme::labelText()));
    return label;
}
