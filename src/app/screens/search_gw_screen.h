#pragma once
#include "screens/placeholder_screen.h"

// Not built yet: stands in for the real screen so its route can be opened.
class SearchGwScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit SearchGwScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("SearchGwScreen"), parent) {}
};
