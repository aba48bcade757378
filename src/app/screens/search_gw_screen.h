#pragma once
// Finds the supported gateways on the LAN by a broadcast information request and lists them; from
// the list a gateway is added to the stored list, or has its network settings changed, reset to
// factory defaults or its firmware replaced, without connecting first.
#include "kest/dali_gw_info.h"
#include "kest_widgets/kest_screen.h"

#include <QList>

class KestBottomBarButton;
class KestListTile;
class QMenu;

class SearchGwScreen : public KestScreen {
    Q_OBJECT
public:
    explicit SearchGwScreen(QWidget *parent = nullptr);

    const QList<DaliGwInfo> &foundGwList() const { return m_foundGwList; }
    void rebuild() override;

    void startSearch();
    void add(int index);
    void modifyIp(int index);
    void initialize(int index);
    void updateFirmware(int index);

    KestListTile *entry(int index) const { return m_entries.value(index); }
    // The entry's settings menu (Modify_IP, Initialize, Update_Firmware), built when opened.
    QMenu *openEntryMenu(int index);
    QWidget *refreshButton() const;

protected:
    void firstShown() override { startSearch(); }

private:
    QCoro::Task<> searchAction(KestProgress progress);
    QCoro::Task<> addAction(DaliGwInfo gw);
    QCoro::Task<> modifyIpAction(DaliGwInfo gw);
    QCoro::Task<> initializeAction(KestProgress progress, QString ip);
    QCoro::Task<> updateFirmwareAction(KestProgress progress, QString ip);

    QList<DaliGwInfo> m_foundGwList;
    // The gateways' own names (the list shows their model names): the IP settings start from them.
    QStringList m_ownNames;
    QList<KestListTile *> m_entries;
    QWidget *m_list = nullptr;
    KestBottomBarButton *m_refresh = nullptr;
    bool m_searching = false;
};
