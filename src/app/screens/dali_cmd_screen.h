#pragma once
#include "screens/placeholder_screen.h"

// Not built yet: stands in for the real screen so its route can be opened.
class DaliCmdScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit DaliCmdScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("DaliCmdScreen"), parent) {}
};
