#pragma once
// A section caption: grey, size 14, normal weight, 4 above and 20 below.
#include <QLabel>
#include "kest_widgets/kest_theme.h"

class KestTitleLabel : public QLabel {
    Q_OBJECT
public:
    explicit KestTitleLabel(const QString &text, QWidget *parent = nullptr) : QLabel(text, parent) {
        setObjectName(QStringLiteral("KestTitleLabel"));
        setContentsMargins(0, 4, 0, 20);
        setTextFormat(Qt::PlainText);
        KestTheme::setRole(this, "sectionTitle");
    }
};
