#pragma once
#include "screens/placeholder_screen.h"

// Not built yet: stands in for the real screen so its route can be opened.
class ControlGearSettingTestScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit ControlGearSettingTestScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("ControlGearSettingTestScreen"), parent) {}
};
