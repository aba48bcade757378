/*
 * Shows the monitor table in a window of its own, with pause, clear, filter and CSV export. Rows
 * travel from BusMonitorModel through a filter proxy to the table view, so a row number of the
 * view must be mapped back before the model is asked about it. m_following decides whether the
 * view stays at the bottom as rows arrive; the scroll bar's signals keep it up to date. The export
 * writes the rows that pass the filter, and the model is a child of the window, so recording ends
 * when the window is deleted.
 */
#include "screens/bus_monitor/bus_monitor_window.h"

#include "global.h"
#include "kest/kest_file.h"
#include "kest/kest_i18n.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest_widgets/kest_file_dialog.h"
#include "kest_widgets/kest_theme.h"
#include "screens/bus_monitor/bus_monitor_model.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextStream>
#include <QVBoxLayout>
#include <cerrno>

using global::t;

namespace {

// Paints a cell as plain text on its background. The style's item drawing (through the tool's
// style sheet) costs many times more, and the table repaints while a search runs.
class PlainCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const QPalette &pal = option.palette;
        // Other rows paint no background of their own and show the view's base colour. Selection
        // changes only the background; the text keeps the colour that tells its direction.
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, pal.color(QPalette::Highlight));
        else if (option.features & QStyleOptionViewItem::Alternate)
            painter->fillRect(option.rect, pal.color(QPalette::AlternateBase));
        const QVariant font = index.data(Qt::FontRole);
        painter->setFont(font.isValid() ? font.value<QFont>() : option.font);
        const QVariant colour = index.data(Qt::ForegroundRole);
        painter->setPen(colour.isValid() ? colour.value<QColor>() : pal.color(QPalette::Text));
        // Leaves 6 pixels free on each side, and the text is shortened to what remains, so
        // neighbouring columns do not run together.
        const QRect r = option.rect.adjusted(6, 0, -6, 0);
        const QString text = painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, r.width());
        const QVariant align = index.data(Qt::TextAlignmentRole);
        painter->drawText(r, align.isValid() ? align.toInt() : int(Qt::AlignLeft | Qt::AlignVCenter), text);
    }
};
} // namespace

// Reuses the window while there is one, so a second call brings it to the front. The size is set
// only on creation and a size the user chose survives such a call.
BusMonitorWindow *BusMonitorWindow::open() {
    if (!s_instance) {
        s_instance = new BusMonitorWindow;
        s_instance->resize(980, 560);
    }
    s_instance->show();
    s_instance->raise();
    s_instance->activateWindow();
    return s_instance;
}

BusMonitorWindow::BusMonitorWindow(QWidget *parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("BusMonitorWindow"));
    // Deleting the window on close also deletes its model, whose destructor stops observing the
    // link. A closed monitor therefore costs nothing, and its rows are gone.
    setAttribute(Qt::WA_DeleteOnClose);
    // Closing the main window ends the tool even while the monitor is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::Window, KestTheme::background());
    setPalette(windowPalette);
    setAutoFillBackground(true);

    m_model = new BusMonitorModel(this);
    m_proxy = new QSortFilterProxyModel(this);
    m_proxy->setSourceModel(m_model);
    // -1 makes the filter search every column. It compares the displayed text, so bytes beyond the
    // shortened part of a long datagram are not found.
    m_proxy->setFilterKeyColumn(-1);
    m_proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);

    auto *bar = new QHBoxLayout;
    bar->setSpacing(8);
    m_pause = new QPushButton(this);
    m_pause->setObjectName(QStringLiteral("monitorPause"));
    m_pause->setCheckable(true);
    m_clear = new QPushButton(this);
    m_clear->setObjectName(QStringLiteral("monitorClear"));
    m_save = new QPushButton(this);
    m_save->setObjectName(QStringLiteral("monitorSave"));
    for (QPushButton *b : {m_pause, m_clear, m_save})
        KestTheme::setRole(b, "plain");
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("monitorFilter"));
    m_filter->setClearButtonEnabled(true);
    KestTheme::setRole(m_filter, "boxed");
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("monitorCount"));
    KestTheme::setRole(m_count, "subtitle");
    bar->addWidget(m_pause);
    bar->addWidget(m_clear);
    bar->addWidget(m_save);
    bar->addSpacing(8);
    bar->addWidget(m_filter, 1);
    bar->addWidget(m_count);

    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("monitorTable"));
    m_table->setModel(m_proxy);
    m_table->setItemDelegate(new PlainCellDelegate(m_table));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->setShowGrid(false);
    // Sets the Alternate flag that PlainCellDelegate looks at when it picks a row's background.
    m_table->setAlternatingRowColors(true);
    m_table->verticalHeader()->hide();
    // Fixed row heights: the view never measures 10,000 rows.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    auto *header = m_table->horizontalHeader();
    header->setStretchLastSection(true);
    header->setHighlightSections(false);
    header->resizeSection(BusMonitorModel::timeColumn, 80);
    header->resizeSection(BusMonitorModel::directionColumn, 80);
    header->resizeSection(BusMonitorModel::peerColumn, 110);
    header->resizeSection(BusMonitorModel::portColumn, 60);
    header->resizeSection(BusMonitorModel::bytesColumn, 300);
    // Colours by palette, not by style sheet: a style sheet makes every repaint of the table
    // several times dearer.
    QPalette palette = m_table->palette();
    palette.setColor(QPalette::Base, KestTheme::cardColor());
    palette.setColor(QPalette::AlternateBase, KestTheme::background());
    palette.setColor(QPalette::Highlight, KestTheme::pressed());
    palette.setColor(QPalette::HighlightedText, KestTheme::primaryText());
    m_table->setPalette(palette);
    m_table->setFrameShape(QFrame::Box);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addLayout(bar);
    layout->addWidget(m_table, 1);

    // The button's text depends on isPaused(), so the model is switched first and the texts are
    // taken afterwards.
    connect(m_pause, &QPushButton::toggled, this, [this](bool paused) {
        m_model->setPaused(paused);
        retranslate();
    });
    connect(m_clear, &QPushButton::clicked, this, [this] {
        m_model->clear();
        // An empty table has no position worth keeping, so the view follows new rows again. The
        // model's reset emits neither flushed() nor rowsRemoved(), hence the explicit
        // updateCount().
        m_following = true;
        updateCount();
    });
    connect(m_save, &QPushButton::clicked, this, &BusMonitorWindow::save);
    connect(m_filter, &QLineEdit::textChanged, this, &BusMonitorWindow::setFilterText);

    // Following: the view sticks to the bottom until the user scrolls away from it, and again
    // once they scroll back down.
    QScrollBar *scroll = m_table->verticalScrollBar();
    // With a maximum of 500, moving to 480 ends following, and reaching 500 by wheel or key
    // resumes it. While the slider is held down, reaching the end changes nothing, so new rows do
    // not pull it out of the user's hand.
    connect(scroll, &QScrollBar::valueChanged, this, [this, scroll](int value) {
        if (!scroll->isSliderDown() && value == scroll->maximum())
            m_following = true;
        else if (value < scroll->maximum())
            m_following = false;
    });
    // New rows raise the maximum but leave the value where it was, so a following view has to be
    // moved to the new end. The setValue() lands on the maximum and so leaves m_following set.
    connect(scroll, &QScrollBar::rangeChanged, this, [this, scroll](int, int max) {
        if (m_following)
            scroll->setValue(max);
    });
    // The translation object outlives this window; with the window as context, the connection ends
    // when the window does.
    connect(&global::i18n(), &KestI18n::localeChanged, this, [this] {
        m_model->retranslate();
        retranslate();
    });
    // flushed() comes after the rows are inserted, when the proxy has already filtered them, so
    // both numbers in the label belong together.
    connect(m_model, &BusMonitorModel::flushed, this, &BusMonitorWindow::updateCount);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &BusMonitorWindow::updateCount);
    retranslate();
}

BusMonitorWindow::~BusMonitorWindow() = default;

void BusMonitorWindow::retranslate() {
    setWindowTitle(t("Bus_Monitor"));
    // The button names what the next click will do, not the present state.
    m_pause->setText(m_model->isPaused() ? t("Monitor_Resume") : t("Monitor_Pause"));
    m_clear->setText(t("Clear"));
    m_save->setText(t("Monitor_Save_CSV"));
    m_filter->setPlaceholderText(t("Monitor_Filter"));
    updateCount();
}

// Shows "10000" when all rows pass the filter, and "120 / 10000" when only 120 of them do.
void BusMonitorWindow::updateCount() {
    const int shown = m_proxy->rowCount();
    const int kept = m_model->rowCount();
    m_count->setText(shown == kept ? QString::number(kept) : QStringLiteral("%1 / %2").arg(shown).arg(kept));
}

// Serves both typing and calls from code. A text that differs from the field is put there first,
// and the textChanged signal then calls this method again with equal texts, so the filter is
// applied once and the field always agrees with it.
void BusMonitorWindow::setFilterText(const QString &text) {
    if (m_filter->text() != text) {
        m_filter->setText(text);  // comes back through textChanged
        return;
    }
    // A fixed string is matched literally, so characters such as "." or "*" have no special
    // meaning; an empty text lets all rows through.
    m_proxy->setFilterFixedString(text);
    updateCount();
    // Changing the filter changes the number of rows, which could leave a following view away from
    // the end.
    if (m_following)
        m_table->scrollToBottom();
}

// Writes the rows that pass the filter, in the order shown. QSaveFile collects them in a temporary
// file and replaces the target only at commit(), so a failure leaves an existing file as it was.
// Nothing here returns to the event loop, so the rows cannot change halfway.
bool BusMonitorWindow::writeCsv(const QString &path, QString *error) const {
    QSaveFile file(path);
    // Cleared so that a value left by some earlier call is not reported as the reason.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        if (error) *error = KestFile::reason(file, errno);
        return false;
    }
    QTextStream out(&file);
    out.setEncoding(QStringConverter::Utf8);
    out << BusMonitorModel::csvHeader() << '\n';
    // csvLine() expects a row of the model. If the filter leaves model rows 3 and 7, proxy row 1
    // must be written as row 7.
    for (int i = 0; i < m_proxy->rowCount(); ++i)
        out << m_model->csvLine(m_proxy->mapToSource(m_proxy->index(i, 0)).row()) << '\n';
    // The stream writes into the file's buffer; a full disk shows only at commit, where Qt may
    // report "Unknown error", so errno is kept before it changes.
    out.flush();
    errno = 0;
    const bool committed = file.commit();
    const int commitErrno = errno;
    if (!committed) {
        if (error) *error = KestFile::reason(file, commitErrno);
        return false;
    }
    return true;
}

void BusMonitorWindow::save() {
    m_scope.launch([this] { return saveAction(); });
}

QCoro::Task<> BusMonitorWindow::saveAction() {
    // Brings in datagrams still waiting for the timer, so the table is up to date when the dialog
    // opens.
    m_model->flush();
    const QString suggested = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                  .filePath(QStringLiteral("dali-monitor-%1.csv")
                                                .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyMMdd-HHmmss"))));
    // The event loop runs on while the dialog is open, so unless the monitor is paused, rows that
    // arrive meanwhile are also in the file.
    QString path = co_await m_scope.guard(
        KestFileDialog::getSaveFileName(this, t("Monitor_Save_CSV"), suggested, QStringLiteral("CSV (*.csv)")));
    // An empty path means the user cancelled, which is no error.
    if (path.isEmpty())
        co_return;
    // "log" becomes "log.csv" and "log.txt" becomes "log.txt.csv", while "log.CSV" stays as it is.
    if (!path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        path += QStringLiteral(".csv");
    QString error;
    // The failure leaves this coroutine as an exception carrying the text for the user, with the
    // reason from writeCsv() on its second line.
    if (!writeCsv(path, &error))
        throw KestScreenMessage(t("Error!") + QLatin1Char('\n') + error);
}
