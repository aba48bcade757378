/*
 * Shows the control gear of one DALI port in a table and works on them: reading, health checks,
 * search, address changes, naming and identifying. A user action enters through a short method
 * that gives a coroutine to launch(). The coroutine works through the line object or the gateway,
 * stores what it learns in m_state and calls rebuild(), which draws the table from that state.
 * m_line supplies names and health for one port of one gateway, so useLine() has to run before
 * work on a port. Table rows and list positions differ while the fault filter is on, and
 * m_rowIndex translates between them.
 */
#include "screens/device_list_screen.h"

#include "api/app_utils.h"
#include "core/dali_gear_labels.h"
#include "core/dali_gw_line.h"
#include "core/dali_gw_flash_utils.h"
#include "core/dali_line_search.h"
#include "core/dali_short_address.h"
#include "global.h"
#include "kest/dali_commands.h"
#include "kest/kest.h"
#include "kest/kest_udp_dali.h"
#include "kest_widgets/kest_bottom_bar.h"
#include "kest_widgets/kest_bottom_bar_button.h"
#include "kest_widgets/kest_card.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest_widgets/kest_icons.h"
#include "kest_widgets/kest_scope_exit.h"
#include "kest_widgets/kest_navigator.h"
#include "kest_widgets/kest_text.h"
#include "kest_widgets/kest_theme.h"
#include "screens/control_gears/control_gear_config_screen.h"
#include "store/my_store_notifier.h"
#include "widgets/dali_port_dropdown.h"
#include "widgets/dialogs/dlg_change_cg_addr.h"
#include "widgets/dialogs/dlg_dali_search.h"
#include "widgets/dialogs/dlg_gear_name.h"
#include "widgets/device_list_table.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

using global::t;

namespace {

// One gear at its maximum level (RECALL MAX LEVEL) or off (DIRECT ARC POWER 0).
void switchGear(int port, int sa, bool on) {
    // Neither call is awaited, so this can run from a timer and from a destructor. RECALL MAX
    // LEVEL needs the address in its command form, while the arc power call takes the level first
    // and then the plain short address.
    if (on)
        global::udp().recallMaxLevel(DaliCmd::shortAddressCommand(sa), port);
    else
        global::udp().arcPowerByShortAddr(port, 0, sa);
}

// Blinks one gear (its maximum, off, ...) while it lives, and leaves it off when it goes.
class GearBlink {
public:
    GearBlink(int port, int sa, int periodMs) : m_port(port), m_sa(sa) {
        // The flag is shared and the other captures are copies, so the timer callback never refers
        // to the GearBlink object itself.
        auto on = std::make_shared<bool>(true);
        // The gear goes on at once, and the first tick turns it off. With a period of 2000 it is
        // on at 0 s, off at 2 s and on again at 4 s.
        switchGear(port, sa, true);
        m_timer = Kest::setInterval(
            [on, sa, port] {
                *on = !*on;
                switchGear(port, sa, *on);
            },
            periodMs);
    }
    ~GearBlink() {
        // The timer has to stop before the gear is switched off, or a later tick could switch it
        // on again.
        Kest::clearTimeout(m_timer);
        switchGear(m_port, m_sa, false);
    }
    // A copy would stop the shared timer and switch the gear off when it went, while the first
    // object was still meant to blink.
    GearBlink(const GearBlink &) = delete;
    GearBlink &operator=(const GearBlink &) = delete;

private:
    int m_port;
    int m_sa;
    // Becomes null if the timer is destroyed first, so the destructor does not hold a dangling
    // pointer.
    QPointer<QTimer> m_timer;
};

// When a health reading was taken: the time today, the date and time before.
QString readingTime(const QDateTime &utc) {
    // The conversion comes before the comparison because the UTC day can differ: 23:30 UTC is
    // already the next day two hours further east.
    const QDateTime local = utc.toLocalTime();
    return local.date() == QDate::currentDate() ? local.toString(QStringLiteral("HH:mm"))
                                                : local.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString foundText(int count) { return t("Found_") + QString::number(count) + t("_control_gears"); }

// Search failures are translation keys, some with numbers to fill in; anything else reads as it
// stands. Without the gateway's firmware version the search would not know which step to use: that
// is an error.
QString searchErrorText(const std::exception &e) {
    // The special types are tested first because the last line accepts any exception and would
    // look up their what() text as a translation key.
    if (auto *m = dynamic_cast<const KestScreenMessage *>(&e)) return m->text();
    if (dynamic_cast<const DaliSearchFirmwareError *>(&e)) return t("Error!");
    return KestError::fill(e, global::t(QString::fromUtf8(e.what())));
}

} // namespace

DeviceListScreen::DeviceListScreen(QWidget *parent)
    : KestScreen(QStringLiteral("DeviceListScreen"), t("Device_List"), 4, parent) {
    MyStoreNotifier &store = global::myStore();
    m_state.isDebugMode = store.isDebugMode();
    // The flag is copied into m_state before the redraw, because the table columns depend on it.
    // With the screen as context, the connection ends when the screen does.
    connect(&store, &MyStoreNotifier::changed, this, [this] {
        m_state.isDebugMode = global::myStore().isDebugMode();
        rebuild();
    });

    auto *top = new QWidget;
    auto *topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    // The callback passes no port: the read uses m_state.daliPort, which must hold the new choice
    // by then.
    m_port = DaliPortDropdown::forScreen(this, m_state.daliPort, [this] { readAllDaliDevList(); });
    topRow->addWidget(m_port, 1);
    m_onlyFaults = new QCheckBox(t("Only_faults"), top);
    m_onlyFaults->setObjectName(QStringLiteral("onlyFaults"));
    // The filter works on data already held, so ticking the box redraws the table without bus
    // traffic.
    connect(m_onlyFaults, &QCheckBox::toggled, this, [this](bool on) {
        m_state.onlyFaults = on;
        rebuildTable();
    });
    topRow->addWidget(m_onlyFaults, 0, Qt::AlignBottom);
    column()->addWidget(new KestCard(top, 4, 16, this));

    auto *tableBox = new QWidget;
    auto *tableColumn = new QVBoxLayout(tableBox);
    tableColumn->setContentsMargins(0, 0, 0, 0);
    tableColumn->setSpacing(0);
    // The table reports visible row numbers. Each hook turns them into a gear or a list position
    // first, and a row that no longer exists does nothing.
    DeviceListTable::Hooks hooks;
    hooks.onSwitch = [this](int row, bool on) {
        if (const ControlGear *gear = gearOfRow(row)) switchGear(m_state.daliPort, gear->shortAddr, on);
    };
    hooks.onIdentify = [this](int row) {
        if (const ControlGear *gear = gearOfRow(row)) testOnOff(gear->shortAddr);
    };
    hooks.onConfig = [this](int row) {
        if (indexOfRow(row) >= 0) openGearActions(indexOfRow(row));
    };
    hooks.onSelect = [this](int row) {
        // Selecting by random address is a debug function, so outside debug mode the hook ignores
        // the click.
        if (m_state.isDebugMode && indexOfRow(row) >= 0) selectByRandomAddr(indexOfRow(row));
    };
    hooks.onNameEdited = [this](int row, const QString &name) {
        if (const ControlGear *gear = gearOfRow(row)) setGearName(*gear, name);
    };
    // The hooks are moved into the table, so they must be complete before this line.
    m_table = new DeviceListTable(std::move(hooks), tableBox);
    tableColumn->addWidget(m_table);
    column()->addWidget(new KestCard(tableBox, 4, 8, this));
    column()->addStretch(1);

    auto *searchButton = new KestBottomBarButton(QStringLiteral("search"), t("Search"), [this] { search(); });
    searchButton->setObjectName(QStringLiteral("searchButton"));
    m_searchButton = searchButton;
    bottomBar()->addButton(searchButton);
    auto *nameButton = new KestBottomBarButton(QStringLiteral("edit"), t("Name_Gear_Button"), [this] { identifyThenName(); });
    nameButton->setObjectName(QStringLiteral("nameButton"));
    nameButton->setToolTip(t("Identify_then_name"));
    m_nameButton = nameButton;
    bottomBar()->addButton(nameButton);
    auto *refreshButton = new KestBottomBarButton(QStringLiteral("refresh"), t("Refresh"), [this] { refresh(); });
    refreshButton->setObjectName(QStringLiteral("refreshButton"));
    m_refreshButton = refreshButton;
    bottomBar()->addButton(refreshButton);
    // Comes last because it uses m_port and m_table.
    rebuild();
}

DeviceListScreen::~DeviceListScreen() = default;

void DeviceListScreen::resizeEvent(QResizeEvent *event) {
    KestScreen::resizeEvent(event);
    // m_wide is what the last table build used. Only a resize that crosses the limit rebuilds, so
    // dragging the window edge does not redraw the table at each step.
    if (AppUtils::isWideScreen(this) != m_wide) rebuild();
}

void DeviceListScreen::rebuild() {
    m_port->setValue(m_state.daliPort);
    rebuildTable();
}

// Must agree with rebuildTable(): port, address, name, on/off, identify, config and status make
// seven, and the wide layout adds device type and random address.
int DeviceListScreen::columnCount() const { return m_wide ? 9 : 7; }

DaliGearHealth::State DeviceListScreen::healthOf(const ControlGear &gear) const {
    // Before a line has been chosen there are no readings, so the health counts as unknown.
    return m_line ? m_line->info(gear).health : DaliGearHealth::State::unknown;
}

QString DeviceListScreen::statusText(const ControlGear &gear) const {
    const DaliLineGear info = m_line ? m_line->info(gear) : DaliLineGear{};
    // A state without a valid time is also shown as not read, since the text below would have no
    // time to print.
    if (info.health == DaliGearHealth::State::unknown || !info.healthTime.isValid()) return t("Not_read_yet");
    return t(DaliGearHealth::key(info.health)) + QStringLiteral(" \u00b7 ") + readingTime(info.healthTime);
}

void DeviceListScreen::useLine(int port) {
    // The same port number on another gateway is a different line, so the MAC is compared too. It
    // is normalised first, because a different spelling of the same address must not count as a
    // change.
    if (m_line && m_line->port() == port && m_line->mac() == DaliGearLabels::normalMac(global::currentMac())) return;
    m_line = global::line(port);
    const QPointer<DeviceListScreen> self(this);
    // The line may call back after the screen has gone. The guarded pointer is null by then and
    // the call does nothing.
    m_line->onChanged = [self] {
        if (self) self->rebuildTable();
    };
}

QString DeviceListScreen::cellText(int row, int column) const { return m_table->cellText(row, column); }

bool DeviceListScreen::hasCell(int row, int column) const { return m_table->hasCell(row, column); }

// The pointer leads into m_state.controlGears and is good only until that list changes. Use it at
// once and copy the gear before any wait. Null means that the row has no gear.
const ControlGear *DeviceListScreen::gearOfRow(int row) const {
    const int i = indexOfRow(row);
    return i >= 0 && i < m_state.controlGears.size() ? &m_state.controlGears[i] : nullptr;
}

void DeviceListScreen::rebuildTable() {
    using Kind = DeviceListTable::Kind;
    using Health = DaliGearHealth::State;
    // Must be settled first, since the column set, the widths and the row texts below depend on
    // it.
    m_wide = AppUtils::isWideScreen(this);
    // The name takes the free width.
    QList<DeviceListTable::Column> columns{{Kind::text, t("DALI_Port"), m_wide ? 80 : 60},
                                           {Kind::text, t("Short_Address"), m_wide ? 95 : 60},
                                           {Kind::name, t("Gear_Name"), -1}};
    // The rows below add their type and random address under the same condition and in the same
    // place. Change both together, or the texts land under the wrong headings.
    if (m_wide)
        columns << DeviceListTable::Column{Kind::text, t("Device_Type"), 90}
                << DeviceListTable::Column{Kind::text, t("Random Addr"), 110, m_state.isDebugMode};
    DeviceListTable::Column status{Kind::status, t("Status"), m_wide ? 150 : 120};
    // These are the texts that a status cell can show, with 00:00 as a sample of the time.
    for (Health h : {Health::ok, Health::lampFailure, Health::gearFailure, Health::resetState, Health::notAnswering,
                     Health::addressConflict})
        status.fits << t(DaliGearHealth::key(h)) + QStringLiteral(" \u00b7 00:00");
    status.fits << t("Not_read_yet");
    columns << DeviceListTable::Column{Kind::onOff, t("ON/OFF"), 110}
            << DeviceListTable::Column{Kind::identify, t("Identify"), m_wide ? 70 : 50}
            << DeviceListTable::Column{Kind::config, t("Config"), m_wide ? 60 : 50} << status;
    // This method runs on each search step and line change, so the columns are set only when they
    // differ, for example after a change of width or debug mode.
    if (columns != m_table->columns()) m_table->setColumns(columns);

    // Names are kept per gateway: without its MAC (or the site database) there is nothing to keep them under.
    const bool canName = m_line && m_line->remembers();
    QList<DeviceListTable::Row> rows;
    // Rebuilt together with the rows. If only the gear at positions 1 and 4 are faulty and the
    // filter is on, it holds 1 and 4, so a click on row 1 reaches gear 4.
    m_rowIndex.clear();
    for (int i = 0; i < m_state.controlGears.size(); ++i) {
        const ControlGear &gear = m_state.controlGears[i];
        const DaliGearHealth::State health = healthOf(gear);
        // Skips the row and its index entry together, which keeps the two lists the same length.
        if (m_state.onlyFaults && !DaliGearHealth::isFault(health)) continue;
        DeviceListTable::Row row;
        row.texts << AppUtils::daliPortText(gear.daliPort) << QString::number(gear.shortAddr)
                  << (m_line ? m_line->name(gear) : QString());
        if (m_wide) row.texts << QString::number(gear.devType) << KestUdpDali::getAddrHMLString(gear.addrHML);
        // The empty texts hold the places of the on/off, identify and config columns, so that the
        // status text falls under its own heading.
        row.texts << QString() << QString() << QString()  // the switch and the icons are painted
                  << statusText(gear);
        row.fault = DaliGearHealth::isFault(health);
        row.canName = canName;
        row.key = gear.addrHML;
        rows << row;
        m_rowIndex << i;
    }
    m_table->setRows(rows);

    // The hint needs a finished read that found nothing. During a read, or after a failed one, the
    // list is empty too, but then nothing is known about the line.
    const bool emptyHint = m_state.controlGears.isEmpty() && m_listRead;
    if (emptyHint && !m_emptyHint) {
        m_emptyHint = new KestText(t("No_Gear_Yet"), 14, m_table->parentWidget());
        m_emptyHint->setObjectName(QStringLiteral("emptyHint"));
        m_emptyHint->setAlignment(Qt::AlignCenter);
        m_emptyHint->setWordWrap(true);
        m_emptyHint->setContentsMargins(16, 24, 16, 24);
        KestTheme::setRole(m_emptyHint, "mutedHint");
        m_table->parentWidget()->layout()->addWidget(m_emptyHint);
        m_emptyHint->show();
    } else if (!emptyHint && m_emptyHint) {
        delete m_emptyHint;
        m_emptyHint = nullptr;
    }
}

// ---- Reading ---------------------------------------------------------------------------------

void DeviceListScreen::readAllDaliDevList() {
    launch([this] { return doRead(); }, {.overlay = true});
}

QCoro::Task<> DeviceListScreen::doRead() {
    // Another port's gear must not stay listed: the actions would write them into this port's table.
    m_state.controlGears.clear();
    // Stays false if the read below fails. An expansion search checks it and reads the list again
    // before it relies on it.
    m_listRead = false;
    useLine(m_state.daliPort);
    // Shows the emptied table while the read is under way.
    rebuild();
    m_state.controlGears = co_await guard(m_line->readList());
    m_listRead = true;
    rebuild();
}

void DeviceListScreen::refresh() {
    launch([this](KestProgress progress) { return doRefresh(progress); }, {.overlay = true});
}

QCoro::Task<> DeviceListScreen::doRefresh(KestProgress progress) {
    // Health is read for the gear in the fresh list. If reading the list fails, the exception ends
    // the refresh here.
    co_await guard(doRead());
    co_await guard(readHealth(progress));
}

QCoro::Task<> DeviceListScreen::readHealth(KestProgress progress) {
    const std::function<void(int, int)> onProgress = [progress](int done, int total) {
        // done counts finished gear, so the text names the one in work: 0 of 12 shows 1/12. The
        // check stops the last call from showing 13/12.
        if (done < total)
            progress.update(t("Reading_status") + QStringLiteral(" %1/%2").arg(done + 1).arg(total));
    };
    useLine(m_state.daliPort);
    // The line must have the list shown here before the read, because it reads the health of its
    // own list.
    m_line->showList(m_state.controlGears);
    co_await guard(m_line->readHealth(onProgress));
    rebuild();
}

// ---- Search ----------------------------------------------------------------------------------

void DeviceListScreen::search() {
    launch([this](KestProgress progress) { return doSearch(progress); }, {.errorText = searchErrorText});
}

// The questions come before the list is touched, so a cancel at any of them leaves the table as it
// was.
QCoro::Task<> DeviceListScreen::doSearch(KestProgress progress) {
    KestUdpDali &udp = global::udp();
    const std::optional<DlgDaliSearch::Result> options = co_await guard(DlgDaliSearch::show(this, m_state.isDebugMode));
    if (!options) co_return;
    const QString warning = t("All_DALI_devices_will_be_re-addressed!") + QLatin1Char('\n') +
                            t("Are_you_sure_you_want_to_continue?");
    const bool go = co_await guard(KestDlgUtils::dialog(this, warning, QStringLiteral("OK"), QStringLiteral("Cancel"), true));
    if (!go) co_return;
    // Outside debug mode this stays false, and the step is chosen without the user being asked.
    bool isGeneralSearch = false;
    if (m_state.isDebugMode)
        isGeneralSearch = co_await guard(KestDlgUtils::confirm(this, t("(Debug) Fast or General Search"),
                                                               QStringLiteral("General"), QStringLiteral("Fast")));

    const std::optional<bool> keepByShort =
        co_await guard(askLabelsKeptByShort(m_state.daliPort, options->isExpansion, options->isRandomize));
    if (!keepByShort) co_return;

    const DaliSearchStep step = co_await guard(DaliLineSearch::chooseStep(udp, isGeneralSearch));
    if (step.firmwareLacksFastStep)
        co_await guard(KestDlgUtils::alert(
            this, t("Fast_search_does_not_support_in_current_firmware!_Please_upgrade_firmware_to_ensure_fast_and_stable_search!")));

    // One copy of the port serves the list read, the search options and the choice of line, so
    // these agree even if the selection changes during a wait.
    const int port = m_state.daliPort;
    const bool isExpansion = options->isExpansion;
    // An expansion keeps the stored list: read it now if the last read failed.
    if (isExpansion && !m_listRead) {
        co_await guard(progress.show());
        useLine(port);
        m_state.controlGears = co_await guard(m_line->readList());
        m_listRead = true;
        rebuild();
    }
    progress.update(t("Searching"));
    progress.setStop(t("Stop"), [] { global::udp().stopSearch(); });
    // A quit stops the search as the button does: TERMINATE, and the list of what is on the line.
    progress.setOnQuit([] { global::udp().stopSearch(); });
    // The old list is the base to which finds are added. A full search gives every gear a new
    // address, so it starts from two empty lists.
    if (isExpansion) {
        m_state.oldControlGears = m_state.controlGears;
    } else {
        m_state.controlGears.clear();
        m_state.oldControlGears.clear();
    }
    rebuild();

    const QPointer<DeviceListScreen> self(this);
    DaliLineSearch::Hooks hooks;
    hooks.onProgress = [self, progress](const QList<ControlGear> &found) {
        // Progress is updated before the check because it does not depend on the screen still
        // being there.
        progress.update(foundText(int(found.size())));
        if (!self) return;
        // found holds everything found so far, so it is merged with the old list each time.
        // Merging it with the displayed list would bring in earlier finds again.
        self->m_state.controlGears = DaliLineSearch::merged(self->m_state.oldControlGears, found);
        self->rebuild();
    };
    hooks.onListReady = [self](const QList<ControlGear> &list) {
        if (!self) return;
        // Replaces the merged preview with the list that the search itself hands over.
        self->m_state.controlGears = list;
        self->rebuild();
    };
    const DaliLineSearch::Options searchOptions{
        .port = port, .isExpansion = isExpansion, .isRandomize = options->isRandomize, .oldList = m_state.oldControlGears};
    // Repeated because the current gateway may have changed while the dialogs were open.
    useLine(port);
    // The star reads the answer itself: true keeps the labels by short address, false sets them
    // aside.
    const DaliNamesRule names = *keepByShort ? DaliNamesRule::keepByShort : DaliNamesRule::setAside;
    const DaliLineSearch::Result result = co_await guard(m_line->search(step, searchOptions, names, hooks));
    // Fetched straight after the search, before the health read uses the line again. It is empty
    // when the names were recorded.
    const QString notRecorded = m_line->recordFailure();
    // What the search left on the line, then how each of those gear is.
    if (!result.stopped) {
        // The search is over, so the stop button loses its action before the health read begins.
        progress.setStop({}, {});
        co_await guard(readHealth(progress));
    }
    // The count and the time form the core of the message. A stop notice goes on the line above,
    // and a failure to record names goes below.
    QString message = foundText(int(result.found.size())) + QStringLiteral(" - ") + QString::number(result.seconds) +
                      QLatin1Char(' ') + t("seconds");
    if (result.stopped) message = t("Search_stopped!") + QLatin1Char('\n') + message;
    if (!notRecorded.isEmpty()) message += QLatin1Char('\n') + t("Names_not_recorded") + QLatin1Char('\n') + notRecorded;
    // Shown without waiting, so the search task ends while the message is still open.
    Kest::detach(KestDlgUtils::dialog(this, message), QStringLiteral("dialog"));
}

// ---- Address change --------------------------------------------------------------------------

void DeviceListScreen::openGearActions(int position) {
    launch([this, position] { return doGearActions(position); });
}

QCoro::Task<> DeviceListScreen::doGearActions(int position) {
    if (position < 0 || position >= m_state.controlGears.size()) co_return;
    // Copied because the list can be replaced while the menu is open.
    const ControlGear gear = m_state.controlGears[position];
    const QPointer<DeviceListScreen> self(this);
    QList<ActionItem> items;
    items << ActionItem{t("Config"), [self, gear](QDialog *dlg) {
                            // The menu closes before the next screen opens, so the two do not
                            // overlap.
                            dlg->accept();
                            if (!self) return;
                            Kest::detach(KestNavigator::of(self)->push(new ControlGearConfigScreen(
                                             self->m_state.daliPort, gear.shortAddr, gear.devType)),
                                         QStringLiteral("push"));
                        }};
    // Only the position is kept while two dialogs are open. doChangeCgAddr() checks it against the
    // list again, as the list may have become shorter.
    items << ActionItem{t("Change_Short_Address"), [self, position](QDialog *dlg) {
                            dlg->accept();
                            if (!self) return;
                            const std::function<void(QDialog *, int)> onOk = [self, position](QDialog *d, int sa) {
                                d->accept();
                                if (self) self->changeCgAddr(position, sa);
                            };
                            Kest::detach(DlgChangeCgAddr::show(self, onOk), QStringLiteral("dialog"));
                        }};
    co_await guard(KestDlgUtils::actions(this, items));
}

void DeviceListScreen::changeCgAddr(int position, int newAddr) {
    launch([this, position, newAddr](KestProgress progress) { return doChangeCgAddr(progress, position, newAddr); });
}

QCoro::Task<> DeviceListScreen::doChangeCgAddr(KestProgress progress, int position, int newAddr) {
    if (position < 0 || position >= m_state.controlGears.size()) co_return;
    // The whole list is checked, including the gear being changed, so entering its present address
    // also brings up the question.
    const bool occupied = std::any_of(m_state.controlGears.begin(), m_state.controlGears.end(),
                                      [newAddr](const ControlGear &g) { return g.shortAddr == newAddr; });
    if (occupied) {
        const QString question = t("Short_address_") + t("_is_occupied_by_other_devices!") + QLatin1Char('\n') +
                                 t("Are_you_sure_you_want_to_continue?");
        const bool sure = co_await guard(KestDlgUtils::confirm(this, question));
        if (!sure) co_return;
    }
    co_await guard(progress.show());
    useLine(m_state.daliPort);
    // position counts in the list shown here, so the line must be given that list first, or the
    // move could hit another gear.
    m_line->showList(m_state.controlGears);
    const QList<ControlGear> list = co_await guard(m_line->moveShortAddress(position, newAddr));
    // The line returns the whole list after the move, which replaces the old one instead of one
    // entry being patched.
    m_state.controlGears = list;
    rebuild();
}

// ---- Labels ------------------------------------------------------------------------------------

QCoro::Task<std::optional<bool>> DeviceListScreen::askLabelsKeptByShort(int port, bool isExpansion, bool isRandomize) {
    // An expansion draws new random addresses only for gear without a short address, which no
    // label can name by short address anyway; without RANDOMISE the random addresses stay.
    if (!DaliGwLine::drawsNewRandomAddresses(isExpansion, isRandomize)) co_return false;
    useLine(port);
    const qsizetype named = m_line->namedCount();
    // Without named gear there is nothing to decide, so the user is not asked.
    if (named == 0) co_return false;
    const QString question = t("Labels_New_Random_Addresses").arg(named);
    const bool byShort = co_await guard(
        KestDlgUtils::confirm(this, question, t("Keep_Labels_By_Short_Address"), t("Set_Labels_Aside")));
    co_return byShort;
}

void DeviceListScreen::setGearName(const ControlGear &gear, const QString &name) {
    const QString failure = storeGearName(gear, name);
    // An empty string means success. After a refusal the redraw puts the stored name back in place
    // of the typed one.
    if (!failure.isEmpty()) {
        rebuild();
        Kest::detach(KestDlgUtils::alert(this, t("Label_Refused") + QLatin1Char('\n') + failure), QStringLiteral("alert"));
    }
}

void DeviceListScreen::identifyThenName() {
    launch([this] { return doIdentifyThenName(); });
}

QString DeviceListScreen::storeGearName(const ControlGear &gear, const QString &name) {
    // Without a place to keep names nothing is stored, and the empty result does not count as a
    // refusal.
    if (!m_line || !m_line->remembers()) return {};
    try {
        m_line->rename(gear, name);
        return {};
    } catch (const DaliGearLabelError &e) {
        // Only a refused label becomes text for the user. Other exceptions pass on to the caller.
        return e.message();
    }
}

QCoro::Task<> DeviceListScreen::doIdentifyThenName() {
    if (!m_line || !m_line->remembers()) co_return;
    const int port = m_state.daliPort;
    // The loop works on a copy, because the screen's list may change while a dialog waits for a
    // name.
    const QList<ControlGear> gears = m_state.controlGears;
    for (int i = 0; i < gears.size(); ++i) {
        const ControlGear gear = gears[i];
        const int sa = gear.shortAddr;
        // Each gear stops blinking, off, before the next starts, and when the flow ends.
        const GearBlink blink(port, sa, kNameBlinkMs);
        // The place is counted from one for the reader: the third of 12 gear at short address 7
        // fills in 3, 12 and 7.
        const QString which = t("Gear_Blinking").arg(i + 1).arg(gears.size()).arg(sa);
        const std::optional<QString> name =
            co_await guard(DlgGearName::ask(this, which, m_line->name(gear)));
        // Closing the dialog ends the whole round. Names stored for earlier gear stay.
        if (!name) co_return;
        const QString failure = storeGearName(gear, *name);
        if (!failure.isEmpty()) {
            co_await guard(KestDlgUtils::alert(this, t("Label_Refused") + QLatin1Char('\n') + failure));
            // The loop adds one again, so 4 goes to 3 and back to 4. The gear starts a new blink
            // and its name is asked for once more.
            --i;  // the same gear again
        }
        rebuild();
    }
}

// ---- Identify and select ---------------------------------------------------------------------

void DeviceListScreen::testOnOff(int shortAddr) {
    launch([this, shortAddr] { return doTestOnOff(shortAddr); });
}

QCoro::Task<> DeviceListScreen::doTestOnOff(int shortAddr) {
    // However the dialog ends (closed, or the screen gone), the blink stops with the gear off.
    const GearBlink blink(m_state.daliPort, shortAddr, 2000);
    // Waiting here keeps the blink object alive, so the gear goes on blinking for as long as the
    // dialog is open.
    co_await guard(KestDlgUtils::dialog(this, t("Testing_ON/OFF")));
}

void DeviceListScreen::selectByRandomAddr(int position) {
    if (position < 0 || position >= m_state.controlGears.size()) return;
    // The random address is copied at once, so the task does not depend on a position that a later
    // list could shift.
    const qint64 addrHML = m_state.controlGears[position].addrHML;
    const int port = m_state.daliPort;
    launch([this, addrHML, port] { return doSelectByRandomAddr(addrHML, port); });
}

QCoro::Task<> DeviceListScreen::doSelectByRandomAddr(qint64 addrHML, int port) {
    KestUdpDali &udp = global::udp();
    const KestSendOptions twoCopies{.transmitTimes = 2};
    // By the DALI standard, gear take search addresses only in the initialisation state, so this
    // must come first.
    co_await guard(udp.initialize(port, false, twoCopies));
    // Leaves a short pause after the first command before the search address is sent.
    co_await guard(Kest::sleep(100));
    // The 24-bit address goes out as three bytes, high byte first. 0x123456 is sent as 0x12, 0x34
    // and 0x56. All three are needed, since a byte left out would keep its earlier value in the
    // gear.
    co_await guard(udp.searchAddrHigh(int((addrHML >> 16) & 255), port, twoCopies));
    co_await guard(udp.searchAddrMed(int((addrHML >> 8) & 255), port, twoCopies));
    co_await guard(udp.searchAddrLow(int(addrHML & 255), port, twoCopies));
}
