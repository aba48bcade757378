#pragma once
// The home screen: the stored gateways, connecting to one (handshake, type check, keep-alive, then
// the gateway menu), editing and deleting entries, the gateway search, the language, the version
// and the update check. Its first show performs the late start-up: link bind, translations,
// gateway list, debug hotkey.
#include "kest/dali_gw_info.h"
#include "kest_widgets/kest_screen.h"

#include <QCoroTask>
#include <QDesktopServices>
#include <QUrl>
#include <QList>
#include <QPointer>

class KestBottomBarButton;
class KestSlidable;
class QToolButton;
class UpdateChecker;
struct AppcastItem;

class MainScreen : public KestScreen {
    Q_OBJECT
public:
    static inline const QString kSlidableGroup = QStringLiteral("gw-slidable");

    explicit MainScreen(QWidget *parent = nullptr);
    ~MainScreen() override;

    // Loads the basic and application tables of every language and from then on translates the
    // dialogs' buttons.
    static QCoro::Task<> initI18n();
    // Reads the stored gateways into gwList and rebuilds.
    QCoro::Task<> loadDaliGwList();
    const QList<DaliGwInfo> &gwList() const { return m_gwList; }
    bool isInited() const { return m_isInited; }

    void rebuild() override;

    // The row actions, as the list and the keyboard start them.
    void connectTo(int index);
    void editGw(int index);
    void deleteGw(int index);
    void openSearch();
    void openLanguage();
    void openMenu();
    void showAbout();
    void checkUpdate();
    // The site file: the stored gateways and the gear labels, exported to or imported from one
    // file (an import shows what it changes and asks first).
    void exportSite();
    void importSite();
    UpdateChecker *updateChecker() const { return m_updates; }
    // What the hourly check calls with a newer release: the offer waits until no operation runs
    // and no dialog is open.
    void offerUpdate(const AppcastItem &item);

    // Opens a web page in the browser; tests replace it.
    static inline std::function<void(const QUrl &)> openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };

    KestSlidable *row(int index) const { return m_rows.value(index); }
    QToolButton *menuButton() const { return m_menuButton; }

protected:
    void firstShown() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> onFirstShow();
    QCoro::Task<> tellPortTaken();
    QCoro::Task<> connectAction(KestProgress progress, DaliGwInfo gw);
    QCoro::Task<> editAction(DaliGwInfo gw);
    QCoro::Task<> deleteAction(QString ip);
    QCoro::Task<> searchAction();
    QCoro::Task<> languageAction();
    QCoro::Task<> menuAction();
    QCoro::Task<> checkUpdateAction(KestProgress progress);
    QCoro::Task<> exportSiteAction();
    QCoro::Task<> importSiteAction();
    QCoro::Task<> offerAction(QString text, QUrl page);
    void registerHotKey();
    void onConnectionLost();
    void showRowMenu(int index, const QPoint &globalPos);

    QList<DaliGwInfo> m_gwList;
    bool m_isInited = false;
    // Why the site database could not be opened at the last try (asked about once).
    QString m_siteDbFailure;
    bool m_migrationTold = false;
    QList<KestSlidable *> m_rows;
    QWidget *m_list = nullptr;
    class QLabel *m_emptyHint = nullptr;
    QToolButton *m_menuButton = nullptr;
    KestBottomBarButton *m_searchButton = nullptr;
    KestBottomBarButton *m_languageButton = nullptr;
    UpdateChecker *m_updates = nullptr;
};
