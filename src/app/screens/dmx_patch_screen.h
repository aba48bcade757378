#pragma once
#include "screens/placeholder_screen.h"

// Not built yet: stands in for the real screen so its route can be opened.
class DmxPatchScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit DmxPatchScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("DmxPatchScreen"), parent) {}
};
