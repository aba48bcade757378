/*
 * Returns the percent levels as a list with -1.0 appended last.
 */
#include "kest/dali_percent_levels.h"

QList<double> daliPercentLevelsWithMask() {
    QList<double> list(daliPercentLevels.begin(), daliPercentLevels.end());
    list.append(-1.0);
    return list;
}
