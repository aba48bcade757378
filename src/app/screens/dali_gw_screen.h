#pragma once
#include "screens/placeholder_screen.h"

// Not built yet: stands in for the real screen so its route can be opened.
class DaliGwScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit DaliGwScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("DaliGwScreen"), parent) {}
};
