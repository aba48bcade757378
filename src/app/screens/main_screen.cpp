/*
 * Shows the stored gateways and is the place from which the user connects to one, edits, deletes
 * or searches, and handles language, updates and the site file. The list is loaded by
 * loadDaliGwList, which fills m_gwList and has rebuild make the rows; actions that may change the
 * storage end by calling it again. Row handlers carry an index, and the public actions check it
 * and copy what they need before starting a coroutine. A connection lasts as long as the pushed
 * gateway screen, watched by a keep-alive timer that returns the user here when it fails.
 */
#include "screens/main_screen.h"

#include "api/update_checker.h"
#include "core/dali_gear_labels.h"
#include "core/dali_gw_connection.h"
#include "core/dali_gws_storage.h"
#include "core/site_db.h"
#include "core/dali_site_file.h"
#include "global.h"
#include "kest/kest.h"
#include "kest/kest_i18n.h"
#include "kest/kest_port_lock.h"
#include "kest/kest_udp_dali.h"
#include "kest/kest_uuid.h"
#include "kest_widgets/kest_app_bar.h"
#include "kest_widgets/kest_bottom_bar.h"
#include "kest_widgets/kest_bottom_bar_button.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest_widgets/kest_file_dialog.h"
#include "kest_widgets/kest_list_tile.h"
#include "kest_widgets/kest_navigator.h"
#include "kest_widgets/kest_scope_exit.h"
#include "kest_widgets/kest_slidable.h"
#include "kest_widgets/kest_theme.h"
#include "screens/edit_gw_screen.h"
#include "store/my_store_notifier.h"
#include "widgets/dialogs/dlg_about.h"
#include "widgets/dialogs/dlg_language_switch.h"
#include "zel_build_settings.h"

#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QShortcut>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

using global::t;

namespace {
const QString kDaliGwRoute = QStringLiteral("/daliGwScreen");
const QString kSearchRoute = QStringLiteral("/searchGwScreen");

// Chooses the text for a failed connect. No answer and several hosts both count as unreachable and
// name the IP address; the other refusal reasons mean the gateway did answer but cannot be used.
// Exceptions of another type get the default text.
QString connectErrorText(const std::exception &e) {
    if (const auto *refused = dynamic_cast<const DaliGwConnectError *>(&e)) {
        using Reason = DaliGwConnectError::Reason;
        const bool unreachable = refused->reason() == Reason::noAnswer || refused->reason() == Reason::severalHosts;
        return unreachable ? t("Unable_to_connect_to_") + refused->ip() : t("The_gateway_is_not_supported!");
    }
    return KestTaskScope::defaultErrorText(e);
}
} // namespace

MainScreen::MainScreen(QWidget *parent)
    : KestScreen(QStringLiteral("MainScreen"), QStringLiteral("ZEL-2-DALI"), 0, parent),
      m_updates(new UpdateChecker(this)) {
    m_menuButton = appBar()->addAction(QStringLiteral("menu"), QString(), [this] { openMenu(); });
    m_menuButton->setObjectName(QStringLiteral("menuButton"));
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("gwList"));
    auto *rows = new QVBoxLayout(m_list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    column()->addWidget(m_list);
    // What a first start shows instead of an empty page.
    m_emptyHint = new QLabel;
    m_emptyHint->setObjectName(QStringLiteral("emptyHint"));
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setWordWrap(true);
    m_emptyHint->setContentsMargins(32, 48, 32, 0);
    KestTheme::setRole(m_emptyHint, "hint");
    column()->addWidget(m_emptyHint);
    // Made without a text, as the translations are not loaded yet. rebuild sets the labels, and
    // does so again after a change of language.
    m_searchButton = new KestBottomBarButton(QStringLiteral("search"), QString(), [this] { openSearch(); });
    m_searchButton->setObjectName(QStringLiteral("searchButton"));
    m_languageButton = new KestBottomBarButton(QStringLiteral("language"), QString(), [this] { openLanguage(); });
    m_languageButton->setObjectName(QStringLiteral("languageButton"));
    bottomBar()->addButton(m_searchButton);
    bottomBar()->addButton(m_languageButton);
    rebuild();
}

MainScreen::~MainScreen() = default;

// The flag is set in the first line of onFirstShow, so showing the screen again does not repeat
// the start or register a second hotkey.
void MainScreen::firstShown() {
    if (m_isInited) return;
    launch([this] { return onFirstShow(); }, {.showError = false});
}

// The order matters: the texts are loaded before the first dialog can appear, and the socket is
// opened before its state is tested. The hotkey comes last and is not registered if loading the
// list throws.
QCoro::Task<> MainScreen::onFirstShow() {
    m_isInited = true;
    KestDlgUtils::appContext = this;
    global::udp().init();
    co_await guard(initI18n());
    if (!global::udp()._udp)
        launch([this] { return tellPortTaken(); });
    co_await guard(loadDaliGwList());
    registerHotKey();
}

QCoro::Task<> MainScreen::initI18n() {
    KestI18n &i18n = global::i18n();
    co_await i18n.init();
    // "en", then "cht", then "chs", each awaited before the next.
    for (const QString &code : KestI18n::localeCodes()) {
        const QStringList files{KestI18n::appLangFile(code)};
        co_await i18n.loadLangJson(code, files);
    }
    // Set after all languages are loaded, so dialogs do not get a translator with half its texts.
    KestDlgUtils::translator = &i18n;
}

// Opens the storage, offers a way out if the database cannot be read, then replaces m_gwList and
// rebuilds the rows. It runs at the start and after edits, deletes, searches and site imports. If
// the user keeps the unreadable file, it returns early and the rows on screen stay as they are.
QCoro::Task<> MainScreen::loadDaliGwList() {
    DaliGwsStorage storage;
    try {
        co_await storage.init();
    } catch (const SiteDbError &e) {
        // Kept for after the handler, because C++ does not allow co_await inside a catch block and
        // the question has to be awaited.
        m_siteDbFailure = e.message();
    }
    if (!m_siteDbFailure.isEmpty()) {
        // The file stays as it is unless the user moves it aside.
        const QString why = m_siteDbFailure;
        // Cleared before the question, so that the next load judges the database afresh and does
        // not repeat an old failure.
        m_siteDbFailure.clear();
        const bool fresh = co_await guard(KestDlgUtils::confirm(this, t("Site_database_unreadable") + QLatin1Char('\n') + why,
                                                                t("Site_database_move_aside"), t("Cancel")));
        if (!fresh) co_return;
        const QString aside = SiteDb::moveAside(SiteDb::defaultPath());
        Kest::log(QStringLiteral("Site database moved aside to ") + aside);
        // Opens the storage again now that the old file is out of the way. A failure this time is
        // not caught here and ends the load.
        co_await guard(storage.init());
    }
    m_gwList = co_await guard(storage.load());
    // Follows the assignment directly: the row handlers hold indexes into m_gwList, so rows and
    // list must be exchanged together.
    rebuild();
    // Said once: what the first start with the site database could not take from the old stores.
    const SiteDb::Migration &m = storage.db->migration();
    if (m.ran && !m.skipped.isEmpty() && !m_migrationTold) {
        m_migrationTold = true;
        // Detached, so the load is finished and its caller goes on without waiting for the user to
        // close the message.
        Kest::detach(KestDlgUtils::dialogWhenIdle(this, t("Site_migration_skipped") + m.skipped.join(QLatin1Char('\n'))),
                     QStringLiteral("dialog"));
    }
}

// Without the port the window can reach no gateway: say which program holds it.
QCoro::Task<> MainScreen::tellPortTaken() {
    const auto &holder = global::udp().portHolder;
    // Without a known holder the kind is empty, matches none of the three names and ends at
    // "another program".
    const QString kind = holder ? holder->kind : QString();
    const char *key = kind == KestPortLock::kTool      ? "Port_in_use_by_the_tool"
                      : kind == KestPortLock::kCli     ? "Port_in_use_by_the_CLI"
                      : kind == KestPortLock::kMonitor ? "Port_in_use_by_the_monitor"
                                                       : "Port_in_use_by_another_program";
    co_await guard(KestDlgUtils::alert(this, t(key)));
}

void MainScreen::registerHotKey() {
    // Ctrl+Shift+Alt and the configured letter, while the window has the focus.
    auto *hotkey = new QShortcut(
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key(Qt::Key_A + (zel::build::debugHotkeyLetter - 'A'))), window());
    hotkey->setObjectName(QStringLiteral("debugHotkey_") + KestUuid::v4());
    // With this context the shortcut also works while another window of the application, such as a
    // dialog, is the active one.
    hotkey->setContext(Qt::ApplicationShortcut);
    connect(hotkey, &QShortcut::activated, this, [this] {
        MyStoreNotifier &store = global::myStore();
        store.setIsDebugMode(!store.isDebugMode());
        // The flag is held twice, in the store and in the UDP object, and both are set here so
        // they stay equal.
        global::udp().debugMode = store.isDebugMode();
        const QString text = store.isDebugMode() ? QStringLiteral("DebugMode is enabled!") : QStringLiteral("DebugMode is disabled!");
        Kest::detach(KestDlgUtils::dialogWhenIdle(this, text), QStringLiteral("alert"));
    });
}

// Sets all texts again and replaces the rows with new ones made from m_gwList. It can be called as
// often as needed, and is what brings a new language or a changed list to the screen.
void MainScreen::rebuild() {
    m_searchButton->setParams(QStringLiteral("search"), t("Search"), [this] { openSearch(); });
    m_languageButton->setParams(QStringLiteral("language"), t("Language"), [this] { openLanguage(); });
    m_menuButton->setToolTip(t("Version") + QStringLiteral(" / ") + t("Check_Update"));

    m_emptyHint->setText(t("No_Gateways_Yet"));
    // Held back until the first show has begun, so the constructor's call does not announce an
    // empty list that has simply not been loaded.
    m_emptyHint->setVisible(m_gwList.isEmpty() && m_isInited);
    auto *rows = static_cast<QVBoxLayout *>(m_list->layout());
    for (KestSlidable *row : std::as_const(m_rows)) {
        rows->removeWidget(row);
        // The old row lives on until control is back in the event loop, so a handler of that row
        // that led here can still finish.
        row->deleteLater();
    }
    m_rows.clear();
    // The rows join the list while it is hidden and appear with it: a widget shown on its own in a
    // window under the mouse pointer asks the window system where the pointer is, a round trip to
    // the X server for every row (with ten gateways the first frame came tens of ms later).
    m_list->setVisible(false);
    for (int i = 0; i < m_gwList.size(); ++i) {
        const DaliGwInfo &gw = m_gwList[i];
        const auto makeTile = [this, &gw, i](QWidget *parent) {
            auto *tile = new KestListTile(
                {.title = gw.name, .subtitle = gw.ip, .onTap = [this, i] { connectTo(i); }, .showArrow = true, .isFirst = true},
                parent);
            tile->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(tile, &QWidget::customContextMenuRequested, this,
                    [this, i, tile](const QPoint &pos) { showRowMenu(i, tile->mapToGlobal(pos)); });
            return tile;
        };
        auto *row = new KestSlidable(
            makeTile,
            {{t("Edit"), QStringLiteral("edit"), KestTheme::info(), [this, i] { editGw(i); }},
             {t("Delete"), QStringLiteral("delete"), KestTheme::danger(), [this, i] { deleteGw(i); }}},
            QStringLiteral("gw-slidable-") + QString::number(i), kSlidableGroup, m_list);
        // Rows take the keyboard focus so that eventFilter, installed below, can offer the same
        // actions by key as by mouse.
        row->setFocusPolicy(Qt::StrongFocus);
        row->setAccessibleName(gw.name + QStringLiteral(", ") + gw.ip);
        row->installEventFilter(this);
        rows->addWidget(row);
        m_rows << row;
    }
    m_list->setVisible(true);
}

// Handles keys for the gateway rows: Enter connects, Delete and F2 delete and edit, and the arrows
// move the focus. Returning true ends the event here; other keys and other objects go on to the
// base class.
bool MainScreen::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress) {
        // An object that is not a row gives a null cast or an unlisted pointer, hence -1, and
        // falls through to the base class.
        const int index = m_rows.indexOf(qobject_cast<KestSlidable *>(watched));
        const auto *key = static_cast<QKeyEvent *>(event);
        if (index >= 0) {
            switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                connectTo(index);
                return true;
            case Qt::Key_Delete:
                deleteGw(index);
                return true;
            case Qt::Key_F2:
                editGw(index);
                return true;
            case Qt::Key_Up:
            case Qt::Key_Down: {
                const int next = index + (key->key() == Qt::Key_Down ? 1 : -1);
                // At either end of the list the focus stays where it is, but the key is still
                // consumed and does not reach the base class.
                if (next >= 0 && next < m_rows.size()) m_rows[next]->setFocus();
                return true;
            }
            default:
                break;
            }
        }
    }
    return KestScreen::eventFilter(watched, event);
}

void MainScreen::showRowMenu(int index, const QPoint &globalPos) {
    auto *menu = new QMenu(this);
    // popup returns at once while the menu is still open, so the menu is on the heap and deletes
    // itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(t("Connect"), this, [this, index] { connectTo(index); });
    menu->addAction(t("Edit"), this, [this, index] { editGw(index); });
    menu->addAction(t("Delete"), this, [this, index] { deleteGw(index); });
    menu->popup(globalPos);
}

// ---- Connect --------------------------------------------------------------------------------

void MainScreen::connectTo(int index) {
    if (index < 0 || index >= m_gwList.size()) return;
    // A copy, because the list may be loaded again while the connection is being made, and a
    // reference into it would then dangle.
    const DaliGwInfo gw = m_gwList[index];
    launch([this, gw](KestProgress progress) { return connectAction(progress, gw); },
           {.overlay = true, .overlayMessage = t("Connecting"), .errorText = connectErrorText});
}

// Connects, then stays suspended for the whole session until the gateway screen is left. The
// parameters are values for that reason: the coroutine outlives the call that started it.
QCoro::Task<> MainScreen::connectAction(KestProgress progress, DaliGwInfo gw) {
    KestUdpDali &udp = global::udp();
    // Set before the attempt, so it names the gateway last tried, also when the connect below
    // throws.
    global::currentGw() = gw;
    co_await guard(DaliGwConnection::connect(udp, gw.ip, gw.handshakeType));
    // Connected: the session that follows is no operation.
    progress.close();
    // The timer may call back after this screen is gone; the pointer then reads null and the call
    // does nothing.
    const QPointer<MainScreen> self(this);
    udp.startConnectTimer([self] {
        if (self) self->onConnectionLost();
    });
    // Bound to the scope and not written after the await, so the timer also stops when the session
    // ends with an exception.
    const KestScopeExit stopKeepAlive([] { global::udp().stopConnectTimer(); });
    co_await guard(KestNavigator::of(this)->pushNamed(kDaliGwRoute));
}

// Called by the keep-alive timer. The timer is stopped first so the loss is not reported twice.
// The message comes last, since closeAll would close it along with the other dialogs.
void MainScreen::onConnectionLost() {
    global::udp().stopConnectTimer();
    // Nothing may stay open over screens that are about to go, the overlay neither.
    KestDlgUtils::closeAll();
    KestNavigator::of(this)->popToFirst();
    // Detached because this is a plain function called from a timer and has nothing that could
    // await the dialog.
    Kest::detach(KestDlgUtils::alert(this, t("Connection_Error!")), QStringLiteral("alert"));
}

// ---- Edit, delete, search, language ----------------------------------------------------------

void MainScreen::editGw(int index) {
    if (index < 0 || index >= m_gwList.size()) return;
    const DaliGwInfo gw = m_gwList[index];
    launch([this, gw] { return editAction(gw); });
}

QCoro::Task<> MainScreen::editAction(DaliGwInfo gw) {
    // The false marks this as a change to a stored entry and not an addition. The push is awaited
    // until the edit screen closes, and the list is loaded again whether or not anything was
    // saved.
    co_await guard(KestNavigator::of(this)->push(new EditGwScreen(false, gw)));
    co_await guard(loadDaliGwList());
}

void MainScreen::deleteGw(int index) {
    if (index < 0 || index >= m_gwList.size()) return;
    // The IP address is what the storage deletes by. Taking it before the question means the entry
    // asked about is the one removed, even if the list's order changes meanwhile.
    const QString ip = m_gwList[index].ip;
    launch([this, ip] { return deleteAction(ip); });
}

// Asks first and opens the storage only after a yes. If the deletion throws, the reload is not
// reached and the row stays on the screen.
QCoro::Task<> MainScreen::deleteAction(QString ip) {
    const bool sure = co_await guard(KestDlgUtils::confirm(this, t("Are_you_sure_you_want_to_delete?")));
    if (!sure) co_return;
    DaliGwsStorage storage;
    co_await guard(storage.init());
    co_await guard(storage.deleteByIp(ip));
    co_await guard(loadDaliGwList());
}

void MainScreen::openSearch() { launch([this] { return searchAction(); }); }

QCoro::Task<> MainScreen::searchAction() {
    co_await guard(KestNavigator::of(this)->pushNamed(kSearchRoute));
    // The search screen may have added gateways, so the list is read again when the user comes
    // back.
    co_await guard(loadDaliGwList());
}

void MainScreen::openLanguage() { launch([this] { return languageAction(); }); }

QCoro::Task<> MainScreen::languageAction() {
    const QPointer<MainScreen> self(this);
    // The labels are plain strings fetched when rebuild runs and do not follow the language by
    // themselves, so a choice has to be followed by a rebuild.
    const std::function<void(const QString &)> onChosen = [self](const QString &code) {
        Kest::detach(global::i18n().setLocale(code), QStringLiteral("setLocale"));
        if (self) self->rebuild();
    };
    co_await guard(DlgLanguageSwitch::show(this, global::i18n().locale(), onChosen));
}

// ---- Menu: version and updates --------------------------------------------------------------

void MainScreen::openMenu() { launch([this] { return menuAction(); }); }

// The entries close the menu before they start their own action, so the next dialog does not open
// on top of it. Each tests the screen pointer, as the dialog could outlast the screen.
QCoro::Task<> MainScreen::menuAction() {
    const QPointer<MainScreen> self(this);
    QList<ActionItem> items;
    items << ActionItem{t("About"), [self](QDialog *dlg) {
                            dlg->accept();
                            if (self) self->showAbout();
                        }};
    items << ActionItem{t("Check_Update"), [self](QDialog *dlg) {
                            dlg->accept();
                            if (self) self->checkUpdate();
                        }};
    items << ActionItem{t("Export_site"), [self](QDialog *dlg) {
                            dlg->accept();
                            if (self) self->exportSite();
                        }};
    items << ActionItem{t("Import_site"), [self](QDialog *dlg) {
                            dlg->accept();
                            if (self) self->importSite();
                        }};
    co_await guard(KestDlgUtils::actions(this, items));
}

// ---- Menu: the site file --------------------------------------------------------------------

void MainScreen::exportSite() { launch([this] { return exportSiteAction(); }); }

QCoro::Task<> MainScreen::exportSiteAction() {
    // The name ends in two digits each for year, month and day, so files of one century sort by
    // date. It is a suggestion; the user can change it in the dialog.
    const QString suggested = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                  .filePath(QStringLiteral("zel2dali-site-%1.json")
                                                .arg(QDate::currentDate().toString(QStringLiteral("yyMMdd"))));
    QString path = co_await guard(KestFileDialog::getSaveFileName(this, t("Export_site"), suggested,
                                                                  QStringLiteral("JSON (*.json)")));
    if (path.isEmpty()) co_return;
    // Reading the database and writing the file share one try block, since a failure of either
    // means no usable export and is told in the same way.
    DaliSite site;
    try {
        site = DaliSiteFile::fromDb(SiteDb::shared());
        DaliSiteFile::writeFile(path, site);
    } catch (const KestError &e) {
        throw KestScreenMessage(t("Error!") + QLatin1Char('\n') + e.message());
    }
    co_await guard(KestDlgUtils::alert(this, t("Export_successfully") + QLatin1Char('\n') + path));
}

void MainScreen::importSite() { launch([this] { return importSiteAction(); }); }

// Works in four steps: read the file, compare it with the database, ask, write. Up to the user's
// yes the import has been described but not started, so a refused file or a cancel costs nothing.
QCoro::Task<> MainScreen::importSiteAction() {
    const QString path = co_await guard(KestFileDialog::getOpenFileName(
        this, t("Import_site"), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
        QStringLiteral("JSON (*.json)")));
    if (path.isEmpty()) co_return;
    DaliSite site;
    try {
        site = DaliSiteFile::readFile(path);
    } catch (const KestError &e) {
        throw KestScreenMessage(t("Site_file_refused") + QLatin1Char('\n') + e.message());
    }
    DaliSiteFile::Changes changes;
    try {
        changes = DaliSiteFile::compare(site, SiteDb::shared());
    } catch (const SiteDbError &e) {
        throw KestScreenMessage(t("Error!") + QLatin1Char('\n') + e.message());
    } catch (const KestError &e) {
        throw KestScreenMessage(t("Site_file_refused") + QLatin1Char('\n') + e.message());
    }
    if (changes.isEmpty()) {
        co_await guard(KestDlgUtils::alert(this, t("Site_nothing_to_change")));
        co_return;
    }
    QStringList lines{t("Site_import_changes")};
    for (const DaliGwInfo &gw : changes.gatewaysAdded)
        lines << t("Site_gateway_added") + QStringLiteral(": %1 (%2, %3)").arg(gw.name, gw.ip, gw.mac);
    for (const DaliGwInfo &gw : changes.gatewaysChanged)
        lines << t("Site_gateway_changed") + QStringLiteral(": %1 (%2, %3)").arg(gw.name, gw.ip, gw.mac);
    // Gateways are listed one by one, labels just counted, which keeps the question short when a
    // site has many labels.
    if (!changes.labelsAdded.isEmpty())
        lines << t("Site_labels_added") + QStringLiteral(": %1").arg(changes.labelsAdded.size());
    if (!changes.labelsChanged.isEmpty())
        lines << t("Site_labels_changed") + QStringLiteral(": %1").arg(changes.labelsChanged.size());
    // Tells the user before the yes that the backups in the file are left out of this import.
    if (!site.backups.isEmpty()) lines << t("Site_backups_not_written");
    const bool go = co_await guard(KestDlgUtils::confirm(this, lines.join(QLatin1Char('\n'))));
    if (!go) co_return;
    try {
        // Takes the whole site, not the list of changes: the comparison serves the question alone.
        DaliSiteFile::importInto(SiteDb::shared(), site);
    } catch (const SiteDbError &e) {
        throw KestScreenMessage(t("Error!") + QLatin1Char('\n') + e.message());
    } catch (const KestError &e) {
        throw KestScreenMessage(t("Site_file_refused") + QLatin1Char('\n') + e.message());
    }
    // The gateways may have changed, so the rows are made anew before success is reported.
    co_await guard(loadDaliGwList());
    co_await guard(KestDlgUtils::alert(this, t("Import_successfully")));
}

void MainScreen::showAbout() {
    Kest::log(QStringLiteral("version: ") + QString::fromLatin1(zel::build::appVersion));
    launch([this] { return DlgAbout::show(this); });
}

void MainScreen::checkUpdate() {
    // A build without a feed is updated by its package manager; there is nothing to ask.
    if (!m_updates->hasFeed()) {
        Kest::detach(KestDlgUtils::alert(this, t("No_Update_Feed")), QStringLiteral("alert"));
        return;
    }
    launch([this](KestProgress progress) { return checkUpdateAction(progress); }, {.overlay = true});
}

// Fetches the newest entry and either offers it or says that the program is up to date. If the
// fetch throws, no repeated checks are scheduled.
QCoro::Task<> MainScreen::checkUpdateAction(KestProgress progress) {
    const AppcastItem item = co_await guard(m_updates->fetchNewest());
    progress.close();
    const QString current = QString::fromLatin1(zel::build::appVersion);
    const QPointer<MainScreen> self(this);
    // The first successful check by hand starts the repeated ones, and the test keeps later checks
    // from starting them again.
    if (!m_updates->isScheduled())
        m_updates->scheduleChecks(current, [self](const AppcastItem &newer) {
            if (self) self->offerUpdate(newer);
        });
    if (UpdateChecker::isNewer(item.version, current)) {
        offerUpdate(item);
    } else {
        Kest::detach(KestDlgUtils::alert(this, t("Up_To_Date") + QStringLiteral(" (") + current + QLatin1Char(')')),
                     QStringLiteral("alert"));
    }
}

void MainScreen::offerUpdate(const AppcastItem &item) {
    QString text = t("Update_Available") + item.version;
    if (item.releaseNotesLink.isValid()) text += QStringLiteral("\n") + item.releaseNotesLink.toString();
    // Without a download link the release notes page is opened instead. If neither link is valid,
    // the update is still announced but no page can be opened.
    const QUrl page = item.downloadLink.isValid() ? item.downloadLink : item.releaseNotesLink;
    // Both values are copied into the lambda, because item belongs to the caller and may be gone
    // while the offer is still waiting.
    launch([this, text, page] { return offerAction(text, page); });
}

QCoro::Task<> MainScreen::offerAction(QString text, QUrl page) {
    // Nobody asked just now (the hourly check): it waits until the running work and its dialogs end.
    const bool go = co_await guard(KestDlgUtils::dialogWhenIdle(this, text, t("Download"), t("Cancel"), page.isValid()));
    if (go && page.isValid()) openUrl(page);
}
