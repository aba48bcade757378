#pragma once
#include "screens/placeholder_screen.h"

// Not built yet: stands in for the real screen so its route can be opened.
class ExportImportScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit ExportImportScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("ExportImportScreen"), parent) {}
};
