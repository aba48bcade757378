#pragma once
#include "screens/placeholder_screen.h"

// Not built yet: stands in for the real screen so its route can be opened.
class SceneConfigScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit SceneConfigScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("SceneConfigScreen"), parent) {}
};
