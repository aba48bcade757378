/*
 * Edits two parallel lists, a zone and a channel for each short address, shown as a grid of cells.
 * read() replaces both lists from the gateway, each drop-down changes its own entry, and write()
 * stores the lists and then restarts the gateway. The cells are made in two steps, a first batch
 * in the constructor and the rest after the first paint or as soon as an accessor needs them.
 * Until then the state covers more addresses than there are widgets, so loops over the widgets
 * must go by the widget lists.
 */
#include "screens/zel_patch_screen.h"

#include "api/dali_dropdown_items.h"
#include "core/dali_gw_flash_utils.h"
#include "global.h"
#include "kest/kest.h"
#include "kest/kest_udp_dali.h"
#include "kest_widgets/kest_bottom_bar.h"
#include "kest_widgets/kest_card.h"
#include "kest_widgets/kest_responsive_grid.h"
#include "kest_widgets/kest_title_label.h"
#include "widgets/dali_port_dropdown.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

using global::t;

namespace {

// Formats the numbers for the log: 1, 2, 3 becomes "[1, 2, 3]", and an empty list "[]".
QString listText(const QList<int> &list) {
    QStringList parts;
    for (int v : list) parts << QString::number(v);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}
} // namespace

// Numbers the channels from 1 while addresses start at 0: address 0 gets channel 1 and address 63
// gets channel 64.
QList<int> ZelPatchScreen::initialChannels() {
    QList<int> list;
    for (int i = 0; i < kAddrCount; ++i) list << i + 1;
    return list;
}

ZelPatchScreen::ZelPatchScreen(QWidget *parent)
    : KestScreen(QStringLiteral("ZelPatchScreen"), t("ZEL-to-DALI_Patch"), 4, parent) {
    // The drop-down keeps a pointer to m_state.daliPort, so picking a port changes the state
    // directly and then reads that port's table.
    m_port = DaliPortDropdown::forScreen(this, m_state.daliPort, [this] { read(); });
    // Every widget is made inside its parent: moving a finished tree of 64 cells into a card
    // would pass the style down through all of it again.
    QWidget *body = column()->parentWidget();
    column()->addWidget(new KestCard(m_port, 4, 16, body));

    auto *gridCard = new KestCard(nullptr, 4, 8, body);
    column()->addWidget(gridCard);
    m_grid = new KestResponsiveGrid(8, 600, 2, gridCard);
    m_grid->setObjectName(QStringLiteral("patchGrid"));
    gridCard->setChild(m_grid);
    // Needs m_grid, which is the parent of the cells.
    makeCells(kFirstCells);
    column()->addStretch(1);

    bottomBar()->addReadWrite(t("Read"), [this] { read(); }, t("Write"), [this] { write(); });
    rebuild();
}

// Continues from the number of cells already made, so repeated calls are harmless: after the first
// 12, makeCells(64) adds addresses 12 to 63, and a further call adds none. m_zones and m_channels
// grow together, which makes the index in either list the short address.
void ZelPatchScreen::makeCells(int count) {
    const auto &zoneItems = DaliDropdownItems::zelZnNoItems();
    const auto &channelItems = DaliDropdownItems::zelChNoOptions();
    QList<QWidget *> cells;
    for (int sa = int(m_zones.size()); sa < count && sa < kAddrCount; ++sa) {
        auto *cell = new KestColumnCard({.title = t("Short_Address") + QStringLiteral("-%1").arg(sa), .spacing = 0,
                                         .elevation = 2, .padding = 12},
                                        m_grid);
        cell->titleLabel()->setContentsMargins(0, 0, 0, 8);
        QWidget *cellBody = cell->child();
        auto *row = new QHBoxLayout;
        row->setSpacing(16);
        // The handlers capture sa by value, so each cell writes to its own address. Indexing with
        // [] requires the state lists to reach past sa; the defaults hold kAddrCount entries.
        auto *zone = new KestDropdownButtonFormField<int>(zoneItems, m_state.zoneNos[sa], QStringLiteral("ZEL-Zone"),
                                                          [this, sa](int v) {
                                                              m_state.zoneNos[sa] = v;
                                                              rebuild();
                                                          },
                                                          cellBody);
        zone->setObjectName(QStringLiteral("zone_%1").arg(sa));
        auto *channel = new KestDropdownButtonFormField<int>(channelItems, m_state.channelNos[sa],
                                                             QStringLiteral("ZEL-Channel"),
                                                             [this, sa](int v) {
                                                                 m_state.channelNos[sa] = v;
                                                                 rebuild();
                                                             },
                                                             cellBody);
        channel->setObjectName(QStringLiteral("channel_%1").arg(sa));
        row->addWidget(zone, 1);
        row->addWidget(channel, 1);
        cell->column()->addLayout(row);
        cell->setObjectName(QStringLiteral("zelCell_%1").arg(sa));
        cells << cell;
        m_zones << zone;
        m_channels << channel;
    }
    // Each field starts from the state's value: nothing to bring in line afterwards.
    if (!cells.isEmpty()) m_grid->addWidgets(cells);
}

// m_cellsPending is set once and not cleared, so repaints before the timer fires do not queue it
// again. The zero timer moves the widget creation out of the paint event and into the event loop.
void ZelPatchScreen::paintEvent(QPaintEvent *event) {
    KestScreen::paintEvent(event);
    // The other cells once the first frame is out (the read then still waits for its delay).
    if (m_zones.size() < kAddrCount && !m_cellsPending) {
        m_cellsPending = true;
        const QPointer<ZelPatchScreen> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) self->makeCells(kAddrCount);
        });
    }
}

KestResponsiveGrid *ZelPatchScreen::grid() {
    makeCells(kAddrCount);
    return m_grid;
}

// Completes the cells first, so an address beyond the first batch also has its field. An address
// outside 0 to 63 gives null.
KestDropdownButtonFormField<int> *ZelPatchScreen::zoneField(int sa) {
    makeCells(kAddrCount);
    return m_zones.value(sa);
}

KestDropdownButtonFormField<int> *ZelPatchScreen::channelField(int sa) {
    makeCells(kAddrCount);
    return m_channels.value(sa);
}

// Runs over the cells that exist, because it is also called while only the first batch is there.
// value() yields 0 for an index the state does not hold.
void ZelPatchScreen::rebuild() {
    m_port->setValue(m_state.daliPort);
    // A number without an entry (0, or a zone above 64) stays in the state while the field shows
    // its first entry, so writing untouched cells stores what was read.
    for (int sa = 0; sa < m_zones.size(); ++sa) {
        m_zones[sa]->setValue(m_state.zoneNos.value(sa));
        m_channels[sa]->setValue(m_state.channelNos.value(sa));
    }
}

void ZelPatchScreen::read() {
    launch([this] { return doRead(); }, {.overlay = true, .overlayDelay = 500});
}

// The pair holds zones first and channels second. The state is assigned only after the wait, so a
// read that throws leaves the previous values in place.
QCoro::Task<> ZelPatchScreen::doRead() {
    const auto lists = co_await guard(DaliGwFlashUtils::readZelPatchList(global::udp(), m_state.daliPort));
    Kest::log(listText(lists.first));
    m_state.zoneNos = lists.first;
    m_state.channelNos = lists.second;
    rebuild();
}

void ZelPatchScreen::write() {
    launch([this] { return doWrite(); }, {.overlay = true});
}

// The channels are passed before the zones here, the reverse of the pair that reading returns. If
// the write throws, the restart is not reached.
QCoro::Task<> ZelPatchScreen::doWrite() {
    KestUdpDali &udp = global::udp();
    co_await guard(DaliGwFlashUtils::writeZelPatchList(udp, m_state.daliPort, m_state.channelNos, m_state.zoneNos));
    // The gateway takes the new table into use only after a restart.
    const auto &gw = global::currentGw();
    // The target is the current gateway's address, or else the default target, or else an empty
    // string.
    udp.restartGw(gw ? gw->ip : udp.defaultTargetIp.value_or(QString()));
}
