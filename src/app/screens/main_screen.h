#pragma once
// The bottom of the navigation stack. Until the real main screen is built this one performs the
// first-show start-up (link bind, translations, gateway list, debug hotkey) and offers the
// language dialog.
#include "kest/dali_gw_info.h"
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
    // Reads the stored gateways into gwList.
    QCoro::Task<> loadDaliGwList();
    const QList<DaliGwInfo> &gwList() const { return m_gwList; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> onFirstShow();
    QCoro::Task<> openLanguageDialog();
    void rebuild();

    bool m_shown = false;
    QList<DaliGwInfo> m_gwList;
    QToolButton *m_languageButton = nullptr;
};
