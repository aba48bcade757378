#pragma once
#include "screens/placeholder_screen.h"

// Not built yet: stands in for the real screen so its route can be opened.
class DeviceListScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit DeviceListScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("DeviceListScreen"), parent) {}
};
