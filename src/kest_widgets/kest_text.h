#pragma once
// Small text, e.g. the device list's table headers.
#include <QLabel>

class KestText : public QLabel {
    Q_OBJECT
public:
    explicit KestText(const QString &text, int fontSize = 10, QWidget *parent = nullptr) : QLabel(text, parent) {
        setObjectName(QStringLiteral("KestText"));
        QFont f = font();
        f.setPixelSize(fontSize);
        setFont(f);
    }
};
