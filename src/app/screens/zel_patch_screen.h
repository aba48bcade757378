#pragma once
#include "screens/placeholder_screen.h"

// Not built yet: stands in for the real screen so its route can be opened.
class ZelPatchScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit ZelPatchScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("ZelPatchScreen"), parent) {}
};
