#pragma once
#include "screens/placeholder_screen.h"

// Not built yet: stands in for the real screen so its route can be opened.
class ZelCmdScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit ZelCmdScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("ZelCmdScreen"), parent) {}
};
