/*
 * Reads the group membership of a line's gear into a table of ticks and writes the changed rows
 * back. The state keeps two masks per row, held for what the gear reported and wanted for what the
 * ticks show; their difference is the pending change and the work list of a write. Edits go
 * through setMember into the state, and rebuild then draws the table from it, so the table itself
 * is never the source of a write. Reading replaces the whole state, while writing updates just the
 * rows it sent.
 */
#include "screens/group_matrix_screen.h"

#include "core/dali_gw_flash_utils.h"
#include "core/dali_gear_labels.h"
#include "core/dali_gw_line.h"
#include "global.h"
#include "kest/dali_commands.h"
#include "kest/kest.h"
#include "kest/kest_udp_dali.h"
#include "kest_widgets/kest_bottom_bar.h"
#include "kest_widgets/kest_card.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest_widgets/kest_theme.h"
#include "widgets/dali_port_dropdown.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

using global::t;

namespace {

// The count passed in is zero-based, so 2 of 16 reads as " 3/16".
QString pieceOf(int done, int total) { return QStringLiteral(" %1/%2").arg(done + 1).arg(total); }

} // namespace

// Defined here and not in the header because m_line is a unique_ptr to a class that is only
// declared there; deleting it needs the full type, which this file includes.
GroupMatrixScreen::~GroupMatrixScreen() = default;

GroupMatrixScreen::GroupMatrixScreen(QWidget *parent)
    : KestScreen(QStringLiteral("GroupMatrixScreen"), t("Group_Matrix"), 4, parent) {
    m_port = DaliPortDropdown::forScreen(this, m_state.daliPort, [this] { read(); });
    column()->addWidget(new KestCard(m_port, 4, 16, this));

    m_table = new QTableWidget(0, kFirstGroupColumn + DaliGearGroups::kGroupCount);
    m_table->setObjectName(QStringLiteral("groupTable"));
    QStringList headers{t("Short_Address"), t("Device_Type")};
    for (int g = 0; g < DaliGearGroups::kGroupCount; ++g) headers << QString::number(g);
    m_table->setHorizontalHeaderLabels(headers);
    for (int g = 0; g < DaliGearGroups::kGroupCount; ++g)
        m_table->horizontalHeaderItem(kFirstGroupColumn + g)->setToolTip(t("Group_quick_check"));
    m_table->verticalHeader()->hide();
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    // This stops text editing only. The boxes can still be ticked, since that depends on the flags
    // rebuild gives each item.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setFocusPolicy(Qt::StrongFocus);
    // With the vertical scroll bar off, the table asks for the height of its contents instead of
    // scrolling its rows.
    m_table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QHeaderView *header = m_table->horizontalHeader();
    // The addresses as wide as their texts, the groups share the rest of the width.
    header->setSectionResizeMode(QHeaderView::Stretch);
    // Must follow the call above, which sets the mode of all sections and would undo these two.
    for (int c = 0; c < kFirstGroupColumn; ++c) header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    header->setSectionsClickable(true);
    header->setMinimumSectionSize(30);
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
        if (column >= kFirstGroupColumn) toggleGroup(column - kFirstGroupColumn);
    });
    // The signal also comes for texts, colours and flags set by the program, so m_filling keeps
    // rebuild from being taken for a user's click. Without it each box that rebuild fills would
    // call setMember, which calls rebuild again.
    connect(m_table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (m_filling || item->column() < kFirstGroupColumn) return;
        setMember(item->row(), item->column() - kFirstGroupColumn, item->checkState() == Qt::Checked);
    });
    column()->addWidget(new KestCard(m_table, 4, 8, this));
    column()->addStretch(1);

    bottomBar()->addReadWrite(t("Read"), [this] { read(); }, t("Write"), [this] { write(); });
    rebuild();
}

// Draws the table from m_state and can be called at any time. The masks are looked up with -1 as
// the default, so a row without a result is shown as one that did not answer.
void GroupMatrixScreen::rebuild() {
    m_port->setValue(m_state.daliPort);
    m_filling = true;
    m_table->setRowCount(int(m_state.gear.size()));
    const QColor marked = KestTheme::danger().lighter(185);
    for (int row = 0; row < m_state.gear.size(); ++row) {
        const ControlGear &gear = m_state.gear[row];
        const int held = m_state.held.value(row, -1);
        const int wanted = m_state.wanted.value(row, -1);
        const bool failed = m_state.notTaken.contains(row);
        const auto cell = [this, row](int column) {
            // Existing items are reused. A click reaches this code from inside itemChanged, and
            // replacing the item then would delete the one whose signal is still being handled.
            QTableWidgetItem *item = m_table->item(row, column);
            if (!item) {
                item = new QTableWidgetItem;
                m_table->setItem(row, column, item);
            }
            return item;
        };
        QTableWidgetItem *sa = cell(0);
        // The gear's name beside its address: "17 Hall east 3".
        sa->setText(DaliGearLabels::withLabel(gear.shortAddr, global::gearLabel(gear.daliPort, gear.addrHML)));
        sa->setTextAlignment(Qt::AlignCenter);
        sa->setFlags(Qt::ItemIsEnabled);
        QString why;
        if (held < 0) why = t("Not_answering");
        // Set last on purpose: for a row that is both unanswered and failed, the failed write is
        // the reason shown.
        if (failed) why = t("Groups_not_taken");
        sa->setToolTip(why);
        QTableWidgetItem *type = cell(1);
        type->setText(QString::number(gear.devType));
        type->setTextAlignment(Qt::AlignCenter);
        type->setFlags(Qt::ItemIsEnabled);
        for (int g = 0; g < DaliGearGroups::kGroupCount; ++g) {
            QTableWidgetItem *box = cell(kFirstGroupColumn + g);
            // A gear that did not answer offers nothing to tick: its groups are not known.
            box->setFlags(held < 0 ? Qt::NoItemFlags : Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            // The sign is tested first because -1 has all bits set and would tick every group.
            box->setCheckState(wanted >= 0 && (wanted & (1 << g)) ? Qt::Checked : Qt::Unchecked);
            // A pending change stands out until it is written.
            const bool pending = held >= 0 && ((held ^ wanted) & (1 << g));
            box->setBackground(pending ? QBrush(KestTheme::hover().darker(108)) : QBrush());
            box->setToolTip(pending ? t("Not_written_yet") : QString());
        }
        for (int c = 0; c < 2; ++c) {
            cell(c)->setBackground(failed || held < 0 ? QBrush(marked) : QBrush());
            cell(c)->setForeground(failed || held < 0 ? QBrush(KestTheme::danger()) : QBrush());
        }
    }
    m_filling = false;
}

// Changes the wish only; nothing is sent before write. Rows outside the list and rows whose gear
// did not answer are ignored, because without a known mask there is nothing to compare the wish
// with. Clearing group 2 in mask 5 gives 5 & ~4 = 1.
void GroupMatrixScreen::setMember(int row, int group, bool member) {
    if (row < 0 || row >= m_state.wanted.size() || m_state.held.value(row, -1) < 0) return;
    if (member)
        m_state.wanted[row] |= 1 << group;
    else
        m_state.wanted[row] &= ~(1 << group);
    rebuild();
}

// On or off is decided from groupsOn, which records what was sent from this header and not what
// the gear reports. A light switched elsewhere does not change it, and a new read clears it, so
// the next click then sends RECALL MAX.
void GroupMatrixScreen::toggleGroup(int group) {
    const int addrByte = DaliCmd::groupCommand(group);
    KestUdpDali &udp = global::udp();
    if (m_state.groupsOn.contains(group)) {
        m_state.groupsOn.remove(group);
        Kest::detach(udp.sendDali({quint8(addrByte), DaliCmd::Off}, m_state.daliPort), QStringLiteral("group off"));
    } else {
        m_state.groupsOn.insert(group);
        udp.recallMaxLevel(addrByte, m_state.daliPort);
    }
}

void GroupMatrixScreen::read() {
    launch([this](KestProgress progress) { return doRead(progress); }, {.overlay = true});
}

// The table is emptied before the first await, so a read that fails leaves no old rows behind. The
// new state is filled in after both the list and the groups have arrived.
QCoro::Task<> GroupMatrixScreen::doRead(KestProgress progress) {
    // Another port's rows must not stay: a Write would send them to this port.
    m_state = State{.daliPort = m_state.daliPort};
    rebuild();
    // The line remembers what it read and wrote; a new one per read follows a port change.
    m_line = global::line(m_state.daliPort);
    const QList<ControlGear> list = co_await guard(m_line->readList());
    const DaliGearGroups::Progress onProgress = [progress](int done, int total) {
        // The final call, where done equals total, is skipped; it would otherwise show one piece
        // too many, such as 17/16.
        if (done < total) progress.update(t("Reading") + pieceOf(done, total), done * 100 / total);
    };
    const QList<DaliGearGroups::Gear> read = co_await guard(m_line->readGroupsLine(onProgress));
    m_state.gear = list;
    // Results are matched to rows by position, so they have to come in the order of the list. Both
    // masks start equal, which means nothing is pending after a read.
    for (const DaliGearGroups::Gear &g : read) {
        m_state.held << g.mask;
        m_state.wanted << g.mask;
    }
    rebuild();
}

void GroupMatrixScreen::write() {
    launch([this](KestProgress progress) { return doWrite(progress); }, {.overlay = true});
}

// Collects the rows whose wish differs from what the gear holds, sends them as one batch and takes
// the read-back masks into the state. Rows that did not answer the read are left out, as there is
// no known starting mask for them.
QCoro::Task<> GroupMatrixScreen::doWrite(KestProgress progress) {
    QList<DaliGearGroups::Change> changes;
    // Runs parallel to changes: entry i is the table row that change i came from, which is how the
    // results find their way back.
    QList<int> rows;
    for (int row = 0; row < m_state.gear.size(); ++row) {
        const int held = m_state.held.value(row, -1);
        const int wanted = m_state.wanted.value(row, -1);
        if (held < 0 || held == wanted) continue;
        changes << DaliGearGroups::Change{.shortAddr = m_state.gear[row].shortAddr, .from = held, .to = wanted};
        rows << row;
    }
    if (changes.isEmpty()) throw KestScreenMessage(t("Nothing_to_write"));
    const DaliGearGroups::Progress onProgress = [progress](int done, int total) {
        if (done < total) progress.update(t("Writing") + pieceOf(done, total), done * 100 / total);
    };
    // The line from the last read is kept if it is for the same port; otherwise a new one is made
    // so the changes go to the port now selected.
    if (!m_line || m_line->port() != m_state.daliPort) m_line = global::line(m_state.daliPort);
    m_line->showList(m_state.gear);
    const QList<DaliGearGroups::Change> done = co_await guard(m_line->writeGroupsLine(changes, onProgress));
    QStringList failed;
    for (int i = 0; i < done.size() && i < rows.size(); ++i) {
        const int row = rows[i];
        const DaliGearGroups::Change &c = done[i];
        // The ticks show what the gear holds now; one that did not answer keeps the wish.
        if (c.readBack >= 0) {
            m_state.held[row] = c.readBack;
            m_state.wanted[row] = c.readBack;
        }
        if (c.took()) {
            m_state.notTaken.remove(row);
        } else {
            m_state.notTaken.insert(row);
            failed << QString::number(c.shortAddr);
        }
    }
    // Drawn before the message is thrown, so the marked rows can be seen along with it.
    rebuild();
    if (!failed.isEmpty())
        throw KestScreenMessage(t("Groups_not_taken") + QLatin1Char('\n') + t("Short_Address") + QStringLiteral(": ") +
                                failed.join(QStringLiteral(", ")));
}
