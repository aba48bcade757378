#include "api/app_utils.h"

#include "global.h"
#include "kest/kest.h"

#include <QLocale>
#include <QWidget>
#include <cmath>

QString AppUtils::numberText(double value) {
    if (value == 0.0)
        return QStringLiteral("0"); // also for -0
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

QString AppUtils::daliPortText(int daliPort) {
    // A port number read from a gateway's table may be anything: it is shown, never thrown.
    if (daliPort < 0 || daliPort >= kHighestOrdinal)
        return global::t("Invalid");
    return Kest::ordinal(daliPort + 1);
}

QString AppUtils::cctLevelString(double mirek) {
    if (mirek == 0.0)
        return QStringLiteral("0");
    // 'f' with no decimals keeps very small mirek values from overflowing an integer type.
    const double kelvin = std::trunc(1000000.0 / mirek) + 0.0;
    const double mirekWhole = std::trunc(mirek) + 0.0;
    return QString::number(kelvin, 'f', 0) + QStringLiteral("K (") + QString::number(mirekWhole, 'f', 0)
        + QStringLiteral(")");
}

bool AppUtils::isWideScreen(double logicalWidth) {
    return logicalWidth > wideScreenMinWidth;
}

bool AppUtils::isWideScreen(const QWidget *context) {
    if (!context)
        return false;
    const QWidget *window = context->window();
    return isWideScreen(static_cast<double>(window ? window->width() : context->width()));
}
