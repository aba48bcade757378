#pragma once
// Display helpers shared by the DALI screens.
#include <QString>

class QWidget;

class AppUtils {
public:
    AppUtils() = delete;

    // Shortest decimal text of a number: "0", "15", "100", "0.1", "33.6".
    static QString numberText(double value);

    // DALI port 0 reads "1st", port 1 "2nd".
    // "1st", "2nd", ... up to "100th"; t("Invalid") for a port outside 0..99.
    static QString daliPortText(int daliPort);
    static constexpr int kHighestOrdinal = 100;

    // Colour temperature in mirek as "<kelvin>K (<mirek>)", both cut toward zero; 0 reads "0".
    static QString cctLevelString(double mirek);

    // Windows wider than this many logical pixels get the wide layouts.
    static constexpr int wideScreenMinWidth = 600;
    static bool isWideScreen(double logicalWidth);
    // Asks about the window that holds the widget.
    static bool isWideScreen(const QWidget *context);
};
