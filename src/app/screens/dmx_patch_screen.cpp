/*
 * Shows one card per DALI short address with the DMX channel assigned to it. The port and the 64
 * channels live in m_state, and rebuild() copies them into the widgets, so code that changes the
 * state calls it afterwards. A read replaces the whole list and a pick changes one entry in
 * memory. Only a write sends the list to the gateway, which is then restarted.
 */
#include "screens/dmx_patch_screen.h"

#include "core/dali_gw_flash_utils.h"
#include "global.h"
#include "kest/kest.h"
#include "kest/kest_udp_dali.h"
#include "kest_widgets/kest_bottom_bar.h"
#include "kest_widgets/kest_card.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest_widgets/kest_icons.h"
#include "kest_widgets/kest_responsive_grid.h"
#include "kest_widgets/kest_theme.h"
#include "widgets/dali_port_dropdown.h"
#include "widgets/dialogs/dlg_dmx_select.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

using global::t;

namespace {

// A card that reports a click anywhere on it.
class TapCard : public KestColumnCard {
public:
    TapCard(std::function<void()> onTap, QWidget *parent)
        : KestColumnCard({.spacing = 2, .elevation = 2, .padding = 12}, parent), m_onTap(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // A left press that is dragged off the card and released outside does not count as a tap. The
    // callback runs before the base handler, so it must not delete the card.
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) m_onTap();
        KestCard::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onTap;
};
} // namespace

// One-to-one start values, shown until a read replaces them: address 0 gets channel 1, address 63
// gets channel 64.
QList<int> DmxPatchScreen::initialPatch() {
    QList<int> list;
    for (int i = 0; i < kAddrCount; ++i) list << i + 1;
    return list;
}

DmxPatchScreen::DmxPatchScreen(QWidget *parent)
    : KestScreen(QStringLiteral("DmxPatchScreen"), t("DMX-to-DALI_Patch"), 4, parent) {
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
    // Rendered and turned a quarter once, before the loop, then shared by all the cells.
    const QPixmap arrowPixmap = KestIcons::pixmap(QStringLiteral("forward"), KestTheme::secondaryText(), 16, devicePixelRatioF())
                                    .transformed(QTransform().rotate(90));
    QList<QWidget *> cells;
    for (int sa = 0; sa < kAddrCount; ++sa) {
        // sa is captured by value, so each card keeps its own address after the loop has moved on.
        auto *cell = new TapCard([this, sa] { pick(sa); }, m_grid);
        QWidget *cellBody = cell->child();
        auto *caption = new QLabel(QStringLiteral("DALI-%1").arg(sa), cellBody);
        KestTheme::setRole(caption, "caption");
        cell->add(caption);
        auto *row = new QHBoxLayout;
        auto *value = new QLabel(cellBody);
        value->setObjectName(QStringLiteral("dmxValue_%1").arg(sa));
        value->setTextFormat(Qt::PlainText);
        KestTheme::setRole(value, "value");
        row->addWidget(value, 1);
        auto *arrow = new QLabel(cellBody);
        arrow->setPixmap(arrowPixmap);
        row->addWidget(arrow);
        cell->column()->addLayout(row);
        auto *line = new QFrame(cellBody);
        line->setFixedHeight(1);
        KestTheme::setRole(line, "rule");
        cell->add(line);
        cell->setObjectName(QStringLiteral("dmxCell_%1").arg(sa));
        cells << cell;
        // Both lists grow in address order, so an index into them is the short address; rebuild()
        // and the cell accessors rely on that.
        m_cells << cell;
        m_values << value;
    }
    m_grid->addWidgets(cells);
    column()->addStretch(1);

    bottomBar()->addReadWrite(t("Read"), [this] { read(); }, t("Write"), [this] { write(); });
    // Has to come after the loop, because rebuild() indexes m_values for each of the addresses.
    rebuild();
}

void DmxPatchScreen::rebuild() {
    m_port->setValue(m_state.daliPort);
    // value() yields 0 for an entry the list does not have, so a shorter list shows 0 in its
    // remaining cells.
    for (int sa = 0; sa < kAddrCount; ++sa) m_values[sa]->setText(QString::number(m_state.dmxPatch.value(sa)));
}

// The choice stays in m_state until write(); a read before that, such as the one the port dropdown
// starts, discards it.
void DmxPatchScreen::pick(int sa) {
    Kest::detach(DlgDmxSelect::show(this, QStringLiteral("DALI-%1").arg(sa), m_state.dmxPatch.value(sa),
                                    [this, sa](int channel) {
                                        m_state.dmxPatch[sa] = channel;
                                        rebuild();
                                    }), QStringLiteral("DMX channel"));
}

void DmxPatchScreen::read() {
    launch([this] { return doRead(); }, {.overlay = true, .overlayDelay = 500});
}

QCoro::Task<> DmxPatchScreen::doRead() {
    // The state is assigned only after the read has finished, so a read that throws leaves the
    // previous patch on screen.
    const QList<int> list = co_await guard(DaliGwFlashUtils::readDmxPatchList(global::udp(), m_state.daliPort));
    m_state.dmxPatch = list;
    rebuild();
}

void DmxPatchScreen::write() {
    launch([this] { return doWrite(); }, {.overlay = true});
}

QCoro::Task<> DmxPatchScreen::doWrite() {
    KestUdpDali &udp = global::udp();
    co_await guard(DaliGwFlashUtils::writeDmxPatchList(udp, m_state.daliPort, m_state.dmxPatch));
    // The gateway takes the new table into use only after a restart.
    const auto &gw = global::currentGw();
    // Reached only when the write did not throw. Without a current gateway the target is the
    // default address, or an empty string if none is set.
    udp.restartGw(gw ? gw->ip : udp.defaultTargetIp.value_or(QString()));
}
