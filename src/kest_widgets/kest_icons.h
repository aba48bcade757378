#pragma once
// The tool's icons, drawn in code on a 24 x 24 grid so they stay crisp at any scale and take the
// colour of the control they sit on.
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

class KestIcons {
public:
    KestIcons() = delete;

    // Names: add, back, forward, search, language, menu, edit, delete, refresh, settings,
    // crosshairs, save, download, upload, thermostat, send, lightbulb, info.
    static QIcon icon(const QString &name, const QColor &color, int size = 24);
    static QPixmap pixmap(const QString &name, const QColor &color, int size = 24, qreal dpr = 1.0);
    static QStringList names();

private:
    static QPixmap draw(const QString &name, const QColor &color, int size, qreal dpr);
};
