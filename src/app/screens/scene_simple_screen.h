#pragma once
#include "screens/placeholder_screen.h"

// Not built yet: stands in for the real screen so its route can be opened.
class SceneSimpleScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit SceneSimpleScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("SceneSimpleScreen"), parent) {}
};
