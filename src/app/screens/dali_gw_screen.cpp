/*
 * Builds a menu under three captions, where a tap pushes another screen by its route, opens the
 * bus monitor window or runs an action on the gateway. rebuild() discards the rows and creates
 * them again, so the title and the translated texts are current after each call. The longer
 * actions are coroutines started through launch(), and they take the gateway's details from the
 * global state. An event filter on the title label adds a long press, which leads to a delayed
 * message and another rebuild.
 */
#include "screens/dali_gw_screen.h"

#include "global.h"
#include "kest/kest.h"
#include "kest/kest_udp_dali.h"
#include "kest_widgets/kest_app_bar.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest_widgets/kest_field_label.h"
#include "kest_widgets/kest_file_dialog.h"
#include "kest_widgets/kest_list_tile.h"
#include "kest_widgets/kest_navigator.h"
#include "kest_widgets/kest_theme.h"
#include "report_pdf/dali_report_pdf.h"
#include "screens/bus_monitor/bus_monitor_window.h"

#include <QDate>
#include <QDir>
#include <QLabel>
#include <QStandardPaths>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

using global::t;

namespace {
// Looked up on each call, so the title follows a change of gateway. It is empty when no gateway is
// current.
QString title() { return global::currentGw() ? global::currentGw()->name : QString(); }
// The two waits add up: the message comes about 5.6 seconds after the press if scaledMs leaves the
// second wait unchanged.
constexpr int kLongPressMs = 600;
constexpr int kTestItemDelayMs = 5000;
} // namespace

DaliGwScreen::DaliGwScreen(QWidget *parent) : KestScreen(QStringLiteral("DaliGwScreen"), title(), 0, parent) {
    // The rows get a widget of their own, so rebuild() can empty its layout without touching the
    // rest of the screen's column.
    m_body = new QWidget;
    m_body->setLayout(new QVBoxLayout);
    m_body->layout()->setContentsMargins(0, 0, 0, 0);
    m_body->layout()->setSpacing(0);
    column()->addWidget(m_body);
    appBar()->titleLabel()->installEventFilter(this);
    // This must come after m_body has its layout, because rebuild() fills that layout.
    rebuild();
}

void DaliGwScreen::rebuild() {
    appBar()->setTitle(title());
    // The cast holds because the constructor gives m_body a QVBoxLayout. Change both together.
    auto *col = static_cast<QVBoxLayout *>(m_body->layout());
    // takeAt() hands the item over, so it is deleted here. Spacings and the stretch have no
    // widget. Rows go through deleteLater() so that a row whose handler led here can finish first.
    while (QLayoutItem *item = col->takeAt(0)) {
        if (QWidget *w = item->widget()) w->deleteLater();
        delete item;
    }
    // The old tiles are about to be deleted, so their pointers must leave the list before new ones
    // are added.
    m_rows.clear();
    struct Row {
        QString text;
        std::function<void()> action;
        // Marks a row that starts a new block inside its section. The first row of a section
        // counts as such without the flag.
        bool isFirst = false;
    };
    const auto section = [this, col](const QString &caption, const QList<Row> &rows, int gapBefore) {
        col->addSpacing(gapBefore);
        QLabel *label = kestFieldLabel(caption, m_body);
        label->setContentsMargins(16, 0, 16, 6);
        col->addWidget(label);
        for (int i = 0; i < rows.size(); ++i) {
            auto *tile = new KestListTile({.title = rows[i].text,
                                           .onTap = rows[i].action,
                                           .showArrow = true,
                                           .isFirst = i == 0 || rows[i].isFirst});
            tile->setObjectName(QStringLiteral("menuRow"));
            // The tile is made without a parent. Adding it to the layout makes m_body its owner.
            col->addWidget(tile);
            m_rows << tile;
        }
    };
    section(t("DALI_System"),
            {{t("Device_List"), [this] { open(QStringLiteral("/deviceListScreen")); }},
             {t("Group_Matrix"), [this] { open(QStringLiteral("/groupMatrixScreen")); }},
             {t("DALI_Scene"), [this] { open(QStringLiteral("/sceneSimpleScreen")); }},
             {t("DALI_Scene") + QStringLiteral(" - ") + t("Advanced"), [this] { open(QStringLiteral("/sceneConfigScreen")); }},
             {t("Export/Import"), [this] { open(QStringLiteral("/exportImportScreen")); }},
             {t("Report"), [this] { saveReport(); }},
             {t("Firmware_Version"), [this] { showFirmwareVersion(); }, true},
             {t("Initialize"), [this] { initialize(); }, true}},
            16);
    section(t("Patch"),
            {{t("DMX-to-DALI_Patch"), [this] { open(QStringLiteral("/dmxPatchScreen")); }},
             {global::t(QStringLiteral("ZEL") + QStringLiteral("-to-DALI_Patch")), [this] { open(QStringLiteral("/zelPatchScreen")); }}},
            24);
    section(t("Testing"),
            {{t("DALI_Command"), [this] { open(QStringLiteral("/daliCmdScreen")); }},
             {t("DALI_Device_Setting"), [this] { open(QStringLiteral("/controlGearSettingScreen")); }},
             {QStringLiteral("ZEL") + t("_Command"), [this] { open(QStringLiteral("/zelCmdScreen")); }},
             {t("Bus_Monitor"), [] { BusMonitorWindow::open(); }}},
            24);
    col->addStretch(1);
}

// The text is compared as shown, so pass the translated caption. The first match wins, and the
// pointer is good only until the next rebuild().
KestListTile *DaliGwScreen::rowTitled(const QString &text) const {
    for (KestListTile *row : m_rows)
        if (row->params().title == text) return row;
    return nullptr;
}

void DaliGwScreen::open(const QString &route) {
    // The menu does nothing when the screen returns; a failure to open is logged and shown.
    auto *nav = KestNavigator::of(this);
    // The lambda captures the navigator and the route, not the screen.
    launch([nav, route] { return nav->pushNamed(route); });
}

void DaliGwScreen::saveReport() { launch([this](KestProgress progress) { return reportAction(progress); }); }

QCoro::Task<> DaliGwScreen::reportAction(KestProgress progress) {
    // Copied before the first wait, so the file name and the report name the same gateway even if
    // the current one changes while the dialog is open.
    const DaliGwInfo gw = global::currentGw().value_or(DaliGwInfo());
    const QString suggested = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                  .filePath(QStringLiteral("dali-report-%1-%2.pdf")
                                                .arg(gw.ip, QDate::currentDate().toString(QStringLiteral("yyMMdd"))));
    QString pdf = co_await guard(KestFileDialog::getSaveFileName(this, t("Report"), suggested, QStringLiteral("PDF (*.pdf)")));
    // An empty path means that no file was chosen, and nothing is read from the bus.
    if (pdf.isEmpty()) co_return;
    // The CSV name is made by cutting four characters, so the path must end in the extension
    // first. "line" becomes "line.pdf" and then "line.csv", and "line.PDF" also gives "line.csv".
    if (!pdf.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) pdf += QStringLiteral(".pdf");
    // The table of every gear goes beside the printable report.
    const QString csv = pdf.left(pdf.size() - 4) + QStringLiteral(".csv");
    co_await guard(progress.show(t("Report")));
    const DaliGwReport::Progress onProgress = [progress](const QString &what, int done, int total) {
        // A total of zero gives no percentage, which avoids a division by zero. Otherwise the
        // division rounds down: 3 of 8 shows 37.
        progress.update(what, total > 0 ? std::optional<int>(done * 100 / total) : std::nullopt);
    };
    const QList<int> ports{0, 1};
    // The CSV path goes before the PDF path. Both are strings, so the compiler would not notice a
    // swap.
    co_await guard(DaliReportPdf::readAndWrite(global::udp(), gw, ports, csv, pdf, onProgress));
    co_await guard(KestDlgUtils::dialog(this, t("Report_saved") + QStringLiteral("\n") + pdf + QStringLiteral("\n") + csv));
}

void DaliGwScreen::showFirmwareVersion() { launch([this] { return firmwareVersionAction(); }); }

QCoro::Task<> DaliGwScreen::firmwareVersionAction() {
    const QString version = co_await guard(global::udp().readFirmwareVersion());
    co_await guard(KestDlgUtils::alert(this, version));
}

void DaliGwScreen::initialize() { launch([this](KestProgress progress) { return initializeAction(progress); }); }

QCoro::Task<> DaliGwScreen::initializeAction(KestProgress progress) {
    const bool sure = co_await guard(KestDlgUtils::confirm(this, t("Are_you_sure_you_want_to_initialize?")));
    if (!sure) co_return;
    const QString warning =
        t("All_data_will_be_reset_to_factory_default!") + QLatin1Char('\n') + t("Are_you_sure_you_want_to_continue?");
    const bool reallySure = co_await guard(KestDlgUtils::confirm(this, warning));
    if (!reallySure) co_return;
    // Progress starts only after both confirmations, so backing out of either leaves the gateway
    // as it was.
    co_await guard(progress.show(t("Initializing")));
    const QString ip = global::currentGw() ? global::currentGw()->ip : QString();
    Kest::detach(global::udp().initGw(ip), QStringLiteral("initGw"));  // no answer is expected
    // The fixed wait takes the place of an answer, so the closing message means that five seconds
    // have passed, not that the gateway confirmed.
    co_await guard(Kest::sleep(5000));
    co_await guard(KestDlgUtils::alert(this, t("Intialized")));
}

bool DaliGwScreen::eventFilter(QObject *watched, QEvent *event) {
    if (watched == appBar()->titleLabel()) {
        if (event->type() == QEvent::MouseButtonPress) {
            // Held for a moment: in five seconds the hidden test items are "enabled".
            delete m_pressTimer.data();
            // m_pressTimer turns null when its timer is deleted, and deleting null does nothing. A
            // new press therefore replaces the old timer, and at most one hold is being timed.
            m_pressTimer = new QTimer(this);
            m_pressTimer->setSingleShot(true);
            connect(m_pressTimer, &QTimer::timeout, this, [this] {
                // This second wait is not held in m_pressTimer, so letting go of the button no
                // longer cancels it. With the screen as context, it is dropped if the screen is
                // destroyed.
                QTimer::singleShot(Kest::scaledMs(kTestItemDelayMs), this, [this] {
                    Kest::detach(KestDlgUtils::dialogWhenIdle(this, QStringLiteral("Enabled test item")), QStringLiteral("alert"));
                    rebuild();
                });
            });
            m_pressTimer->start(kLongPressMs);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // Only a release within the hold time cancels: after 400 ms the timer is deleted,
            // after 700 ms it has already fired.
            if (m_pressTimer && m_pressTimer->isActive()) delete m_pressTimer.data();
        }
    }
    // The event is passed on even when handled above, so the label still gets its mouse events.
    return KestScreen::eventFilter(watched, event);
}
