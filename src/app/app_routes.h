#pragma once
// The named routes: the screens that take no arguments, by route name, in table order.
#include "kest_widgets/kest_navigator.h"

#include <QString>

// The route the gateway menu opens for the gear setting and test screen.
inline const QString kControlGearSettingScreenRoute = QStringLiteral("/controlGearSettingScreen");

// Built once, at its first use.
const KestNavigator::RouteTable &appRoutes();
