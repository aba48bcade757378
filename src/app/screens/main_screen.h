#pragma once
// The bottom of the navigation stack. Until the real main screen is built this one performs the
// first-show start-up (link bind, translations, debug hotkey) and offers the language dialog.
#include "screens/placeholder_screen.h"

#include <QCoroTask>

class QToolButton;

class MainScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit MainScreen(QWidget *parent = nullptr);

    // Loads the basic and application tables of every language and from then on translates the
    // dialogs' buttons.
    static QCoro::Task<> initI18n();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> onFirstShow();
    QCoro::Task<> openLanguageDialog();
    void rebuild();

    bool m_shown = false;
    QToolButton *m_languageButton = nullptr;
};
