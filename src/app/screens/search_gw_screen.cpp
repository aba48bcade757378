/*
 * Searches for gateways with a broadcast and runs the jobs offered for each one found. A search
 * fills m_foundGwList and m_ownNames in the same order, then rebuild() makes one tile per gateway
 * whose buttons carry just the row index. The public methods that take an index check it, copy
 * what the job needs out of the list and pass a coroutine to launch(), so a suspended job does not
 * depend on a list that a later search has replaced. Inside the jobs, dialogs, pauses and
 * transfers are awaited through guard().
 */
#include "screens/search_gw_screen.h"

#include "core/dali_gw_constants.h"
#include "global.h"
#include "kest/kest.h"
#include "kest/kest_file.h"
#include "kest/kest_fw_update.h"
#include "kest/kest_udp_dali.h"
#include "kest_widgets/kest_bottom_bar.h"
#include "kest_widgets/kest_bottom_bar_button.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest_widgets/kest_file_dialog.h"
#include "kest_widgets/kest_icons.h"
#include "kest_widgets/kest_list_tile.h"
#include "kest_widgets/kest_navigator.h"
#include "kest_widgets/kest_round_icon_button.h"
#include "kest_widgets/kest_scope_exit.h"
#include "kest_widgets/kest_theme.h"
#include "screens/edit_gw_screen.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

using global::t;

// Builds an empty list and the refresh button; rows come later from rebuild(). The tiles get a
// container and layout of their own, so they can be replaced without touching the rest of the
// column.
SearchGwScreen::SearchGwScreen(QWidget *parent)
    : KestScreen(QStringLiteral("SearchGwScreen"), t("Search"), 0, parent) {
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("foundGwList"));
    auto *rows = new QVBoxLayout(m_list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    column()->addWidget(m_list);
    m_refresh = new KestBottomBarButton(QStringLiteral("refresh"), t("Refresh"), [this] { startSearch(); });
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    bottomBar()->addButton(m_refresh);
}

QWidget *SearchGwScreen::refreshButton() const { return m_refresh; }

// Replaces all tiles instead of updating them, which keeps the indexes captured by their buttons
// in step with m_foundGwList. An old tile leaves the layout at once, but deleteLater() keeps it
// alive until the event loop runs again, so a rebuild reached from a tile's own button does not
// destroy the sender in the middle of its signal.
void SearchGwScreen::rebuild() {
    auto *rows = static_cast<QVBoxLayout *>(m_list->layout());
    for (KestListTile *e : std::as_const(m_entries)) {
        rows->removeWidget(e);
        e->deleteLater();
    }
    m_entries.clear();
    for (int i = 0; i < m_foundGwList.size(); ++i) {
        const DaliGwInfo &gw = m_foundGwList[i];
        auto *entry = new KestListTile({.title = gw.name, .subtitle = gw.ip, .isFirst = i == 0});
        entry->setObjectName(QStringLiteral("foundGw_") + QString::number(i));
        auto *menu = new QToolButton(entry);
        menu->setObjectName(QStringLiteral("entryMenuButton"));
        menu->setFixedSize(45, 45);
        menu->setIcon(KestIcons::icon(QStringLiteral("settings"), KestTheme::accentText(), 24));
        menu->setIconSize(QSize(24, 24));
        menu->setToolTip(t("Edit"));
        menu->setAccessibleName(t("Edit"));
        menu->setCursor(Qt::PointingHandCursor);
        KestTheme::setRole(menu, "accentRound");
        // The x offset is the button width minus the menu width: with a 45 pixel button and a 165
        // pixel menu it is -120, which puts both right edges on the same line. popup() returns at
        // once, so the handler does not wait for a choice.
        connect(menu, &QToolButton::clicked, this, [this, i, menu] {
            // Opens below the button, right edges aligned, so it stays inside the window.
            if (QMenu *m = openEntryMenu(i))
                m->popup(menu->mapToGlobal(QPoint(menu->width() - m->sizeHint().width(), menu->height())));
        });
        entry->addTrailing(menu);
        auto *addButton = new KestRoundIconButton(QStringLiteral("add"), [this, i] { add(i); }, entry);
        addButton->setObjectName(QStringLiteral("addButton"));
        addButton->setToolTip(t("Add"));
        addButton->setAccessibleName(t("Add"));
        addButton->setToolTip(t("Add"));
        entry->addTrailing(addButton);
        rows->addWidget(entry);
        m_entries << entry;
    }
}

// Returns null for an index outside the list. The menu deletes itself when it closes, so a caller
// must not keep the pointer. Its actions hold the index alone, and the methods they call check it
// again against the list as it is then.
QMenu *SearchGwScreen::openEntryMenu(int index) {
    if (index < 0 || index >= m_foundGwList.size()) return nullptr;
    auto *m = new QMenu(this);
    m->setObjectName(QStringLiteral("entryMenu"));
    m->setAttribute(Qt::WA_DeleteOnClose);
    KestTheme::setRole(m, "tallMenu");
    m->addAction(t("Modify_IP"), this, [this, index] { modifyIp(index); });
    m->addAction(t("Initialize"), this, [this, index] { initialize(index); });
    m->addAction(t("Update_Firmware"), this, [this, index] { updateFirmware(index); });
    return m;
}

void SearchGwScreen::startSearch() {
    if (m_searching) return;  // the overlay keeps the user out; a second call must not overlap
    launch([this](KestProgress progress) { return searchAction(progress); });
}

// m_searching is the lock that startSearch() tests. The scope exit releases it however the
// coroutine ends, including by an exception; the QPointer is null once the screen is destroyed, so
// the release then writes nothing.
QCoro::Task<> SearchGwScreen::searchAction(KestProgress progress) {
    m_searching = true;
    const QPointer<SearchGwScreen> self(this);
    const KestScopeExit searched([self] {
        if (self) self->m_searching = false;
    });
    progress.update({});
    // Emptied and redrawn before the wait, so no row of the previous search can be clicked
    // meanwhile. If the request throws, the list stays empty.
    m_foundGwList.clear();
    m_ownNames.clear();
    rebuild();
    QList<DaliGwInfo> found = co_await guard(global::udp().readDaliGwInfo(KestUdpBase::kBroadcastIp, DaliGw::kListedTypes));
    KestUdpDali &udp = global::udp();
    QStringList ownNames;
    // The reported name is saved before the type name overwrites it, one entry per gateway, so
    // m_ownNames[i] belongs to m_foundGwList[i]. A type code without a name leaves the gateway's
    // own name on show.
    for (DaliGwInfo &gw : found) {
        ownNames << gw.name;
        gw.name = udp.getGwTypeNameByCode(gw.type).value_or(gw.name);
    }
    m_foundGwList = found;
    m_ownNames = ownNames;
    rebuild();
}

void SearchGwScreen::add(int index) {
    if (index < 0 || index >= m_foundGwList.size()) return;
    const DaliGwInfo gw = m_foundGwList[index];
    launch([this, gw] { return addAction(gw); });
}

// The search asks for kListedTypes while adding accepts kSupportedType alone, so a listed gateway
// can still be turned down here.
QCoro::Task<> SearchGwScreen::addAction(DaliGwInfo gw) {
    if (gw.type != DaliGw::kSupportedType) {
        co_await guard(KestDlgUtils::alert(this, t("The_gateway_is_not_supported!")));
        co_return;
    }
    co_await guard(KestNavigator::of(this)->push(new EditGwScreen(true, gw)));
}

void SearchGwScreen::modifyIp(int index) {
    if (index < 0 || index >= m_foundGwList.size()) return;
    // A working copy: changing its name leaves the list showing the model name.
    DaliGwInfo gw = m_foundGwList[index];
    // OK writes the name too: it must be the gateway's, not its model's.
    gw.name = m_ownNames.value(index);
    launch([this, gw] { return modifyIpAction(gw); });
}

// Searches again after the edit screen without looking at its result, because the row's address
// may no longer be right.
QCoro::Task<> SearchGwScreen::modifyIpAction(DaliGwInfo gw) {
    co_await guard(Kest::sleep(1));
    co_await guard(KestNavigator::of(this)->push(new EditGwParamsScreen(gw)));
    startSearch();
}

void SearchGwScreen::initialize(int index) {
    if (index < 0 || index >= m_foundGwList.size()) return;
    const QString ip = m_foundGwList[index].ip;
    launch([this, ip](KestProgress progress) { return initializeAction(progress, ip); });
}

// The progress display comes up only after the user has confirmed. The command is detached, so the
// five seconds are a fixed pause that holds the display, not a wait for a reply.
QCoro::Task<> SearchGwScreen::initializeAction(KestProgress progress, QString ip) {
    const bool sure = co_await guard(KestDlgUtils::confirm(this, t("Are_you_sure_you_want_to_initialize?")));
    if (!sure) co_return;
    co_await guard(progress.show());
    Kest::detach(global::udp().initGw(ip), QStringLiteral("initGw"));  // no answer is expected
    co_await guard(Kest::sleep(5000));
}

void SearchGwScreen::updateFirmware(int index) {
    if (index < 0 || index >= m_foundGwList.size()) return;
    const QString ip = m_foundGwList[index].ip;
    launch([this, ip](KestProgress progress) { return updateFirmwareAction(progress, ip); });
}

// Every check comes before the transfer: confirmation, file choice, file check by path and size,
// reading, then the size of what was really read. Each of them can end the job with nothing sent
// to the gateway.
QCoro::Task<> SearchGwScreen::updateFirmwareAction(KestProgress progress, QString ip) {
    co_await guard(Kest::sleep(1));
    const bool sure =
        co_await guard(KestDlgUtils::confirm(this, t("Are_you_sure_you_want_to_update_") + QStringLiteral("?")));
    if (!sure) co_return;
    const QString path = co_await guard(KestFileDialog::getOpenFileName(this, t("Update_Firmware")));
    // An empty path means that the file dialog was cancelled.
    if (path.isEmpty()) co_return;
    const QFileInfo file(path);
    if (const auto refused = KestFwUpdate::checkFirmwareFile(file.absoluteFilePath(), file.size())) {
        co_await guard(KestDlgUtils::alert(this, global::t(*refused)));
        co_return;
    }
    // Read once, within the limit: a device, a FIFO or a file that grew past the limit is not
    // read, and one emptied since it was chosen is refused.
    ByteList image;
    // A read error is written to the log and ends the job before the upload.
    try {
        image = Kest::fromBytes(KestFile::readWhole(path, KestFwUpdate::kMaxImageSize));
    } catch (const KestError &e) {
        Kest::log(e.message(), objectName());
        co_return;
    }
    if (const auto refused = KestFwUpdate::checkImageSize(image.size())) {
        co_await guard(KestDlgUtils::alert(this, global::t(*refused)));
        co_return;
    }
    const KestFwUpdate::StatusCallback onStatus = [progress](const QString &message, std::optional<int> done) {
        progress.update(message, done);
    };
    // A quit cuts the upload short: the exit command still goes out.
    const auto cancelled = std::make_shared<bool>(false);
    // The quit handler and the upload share this flag through a shared_ptr, so it lives as long as
    // either holds it. The handler is set before show(), so it is in place when the display
    // appears.
    progress.setOnQuit([cancelled] { *cancelled = true; });
    co_await guard(progress.show(QStringLiteral("Initializing")));
    co_await guard(KestFwUpdate::updateFirmware(global::udp(), ip, image, onStatus, cancelled));
    co_await guard(KestDlgUtils::dialog(this, t("Updated_successfully")));
}
