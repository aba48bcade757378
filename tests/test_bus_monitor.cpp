// The bus monitor window offscreen: what the link exchanges appears decoded, the 10,000-row cap,
// pause, clear, the filter, auto-scroll that yields to the user, CSV that reads back to the same
// rows, and one window per tool opened from the gateway menu and the command bench.
#include "screen_rig.h"
#include "kest_widgets/kest_button.h"
#include "kest_widgets/kest_list_tile.h"
#include "screens/bus_monitor/bus_monitor_model.h"
#include "screens/bus_monitor/bus_monitor_window.h"
#include "screens/dali_cmd_screen.h"
#include "screens/dali_gw_screen.h"
#include "support/test_support.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace screentest;
using testsupport::run;

namespace {

// Builds one datagram record by hand, for tests that feed the model without the link. Without
// bytes of its own it gets a seven-byte frame ending in the low byte of i, so i = 300 ends in 44.
// Even i gives port 57277 and odd i 57276, so neighbouring rows differ.
KestDatagram datagram(int i, bool sent = true, ByteList bytes = {}, QString peer = QStringLiteral("127.0.0.2")) {
    // An empty list cannot be told from the default, so this helper cannot build a datagram
    // without bytes.
    if (bytes.isEmpty())
        bytes = ByteList{195, 112, 0, 134, 0, static_cast<quint8>(254), static_cast<quint8>(i & 0xFF)};
    // The time is taken from the steady clock at the call, so datagrams built one after another do
    // not go back in time.
    return KestDatagram{std::chrono::steady_clock::now(), sent ? KestDatagram::Direction::sent : KestDatagram::Direction::received,
                        peer, static_cast<quint16>(57277 - i % 2), bytes};
}

// A CSV reader as a spreadsheet reads RFC 4180: quoted fields may hold commas, quotes and breaks.
QList<QStringList> readCsv(const QString &path) {
    QFile file(path);
    // An unreadable file gives no rows, so the callers' check of the row count fails before a row
    // is looked at.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    QList<QStringList> rows;
    QStringList row;
    QString field;
    // Carried from character to character: while it is set, commas and line breaks belong to the
    // field instead of ending it.
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Two quotes inside a quoted field stand for one. The second is skipped, or the next
            // pass would take it for the closing quote: "A,""B""" reads as A,"B".
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
        } else if (c == QLatin1Char('\n')) {
            // A row is closed here and nowhere else, so the last row counts only if the file ends
            // with a line feed.
            row << field;
            rows << row;
            row.clear();
            field.clear();
        } else {
            field += c;
        }
    }
    return rows;
}

// Empties the model first, so that a test counts only its own rows, then gives the window time to
// appear. A window that is not exposed in time does not fail the test here.
BusMonitorWindow *openWindow() {
    BusMonitorWindow *w = BusMonitorWindow::open();
    w->model()->clear();
    (void)QTest::qWaitForWindowExposed(w);
    return w;
}

// Does nothing without a window, so cleanup() can call it after a test that opened none. The
// window is not gone when close() returns, hence the wait until instance() is null.
void closeWindow() {
    if (BusMonitorWindow *w = BusMonitorWindow::instance()) {
        w->close();
        QTRY_VERIFY(!BusMonitorWindow::instance());
    }
}

// A KestButton is pressed through the button it holds, a plain Qt button directly. A null pointer
// or another kind of widget is passed over in silence, so a test must check what the press did.
void press(QWidget *w) {
    if (auto *kb = qobject_cast<KestButton *>(w))
        kb->button()->click();
    else if (auto *b = qobject_cast<QAbstractButton *>(w))
        b->click();
}

} // namespace

class TestBusMonitor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initProgram(); }
    // Qt runs this after each test, a failed one too, so rows, filter and pause of one test do not
    // reach the next.
    void cleanup() { closeWindow(); }
    void linkTrafficAppearsDecoded();
    void keepsTheLastTenThousand();
    void pauseStopsRecording();
    void clearEmptiesTheTable();
    void filterShowsMatchingRows();
    void autoScrollYieldsToTheUser();
    void csvReadsBackToTheSameRows();
    void csvHoldsTheFilteredRows();
    void oneWindowFromMenuAndBench();
    void followsTheLanguage();
    void closingDetachesFromTheLink();
};

void TestBusMonitor::linkTrafficAppearsDecoded() {
    Rig rig;
    // The window must be open before the handshake, since its model records what passes while it
    // is attached to the link.
    BusMonitorWindow *w = openWindow();
    BusMonitorModel *model = w->model();
    const auto ok = run(global::udp().handshake());
    QVERIFY(ok.ok() && *ok.value);
    // Nothing is decoded per datagram: the rows arrive with the next flush.
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 2, 2000);
    // The flush moves rows from the queue to the table, so nothing may be left in the queue once
    // both are shown.
    QCOMPARE(model->pendingCount(), 0);
    const auto &out = model->row(0);
    const auto &in = model->row(1);
    QVERIFY(out.sent);
    QVERIFY(!in.sent);
    QCOMPARE(out.peer, QStringLiteral("127.0.0.2"));
    QCOMPARE(out.port, quint16(57277));
    QCOMPARE(out.meaning, QStringLiteral("Handshake request (type 16)"));
    QCOMPARE(in.meaning, QStringLiteral("Handshake answer"));
    QVERIFY(out.timeMs >= 0);
    // Equal times are allowed, as request and answer can fall into the same millisecond.
    QVERIFY(in.timeMs >= out.timeMs);
    QCOMPARE(model->index(0, BusMonitorModel::bytesColumn).data().toString(), Kest::byteListToHexString(out.bytes));
    QCOMPARE(model->index(1, BusMonitorModel::directionColumn).data().toString(), global::t(QStringLiteral("Monitor_Received")));
    QCOMPARE(w->table()->model()->rowCount(), 2);
}

void TestBusMonitor::keepsTheLastTenThousand() {
    // A model on its own, without window or link: observe() puts a datagram in the queue and
    // flush() moves the queue into the table.
    BusMonitorModel model;
    QCOMPARE(model.capacity(), 10000);
    int removed = 0;
    // Rows may leave from the top only, as the oldest go first. A signal for rows 0 to 24 adds 24
    // - 0 + 1 = 25.
    connect(&model, &QAbstractItemModel::rowsRemoved, this, [&](const QModelIndex &, int first, int last) {
        QCOMPARE(first, 0);
        removed += last - first + 1;
    });
    // Fill to just below the cap, then cross it twice: the ring wraps and the oldest fall off.
    for (int i = 0; i < 9990; ++i)
        model.observe(datagram(i, true, {192, 36, 1, 2, 3, 4, 5}));
    model.flush();
    QCOMPARE(model.rowCount(), 9990);
    // 35 more on top of 9,990 make 10,025, which is 25 over the cap. Each one carries its own
    // number as bytes, so it can be recognised in its row afterwards.
    for (int i = 9990; i < 10025; ++i)
        model.observe(datagram(i, i % 2 == 0, Kest::int32ToByteList(i)));
    model.flush();
    QCOMPARE(model.rowCount(), 10000);
    QCOMPARE(removed, 25);
    // With 25 rows gone, number n sits in row n - 25: 10,024 in row 9,999 and 9,990 in row 9,965.
    QCOMPARE(model.row(9999).bytes, Kest::int32ToByteList(10024));
    QCOMPARE(model.row(9965).bytes, Kest::int32ToByteList(9990));
    // The top row is still one of the first fill, and its text must belong to those bytes after
    // the wrap.
    QCOMPARE(model.row(0).meaning, QStringLiteral("Gateway information request"));
    // A burst bigger than the whole table keeps only its newest rows.
    for (int i = 0; i < 10500; ++i)
        model.observe(datagram(i, true, Kest::int32ToByteList(100000 + i)));
    model.flush();
    QCOMPARE(model.rowCount(), 10000);
    // Of 10,500 in one flush the first 500 do not survive, so the table runs from 100,500 to
    // 110,499.
    QCOMPARE(model.row(0).bytes, Kest::int32ToByteList(100500));
    QCOMPARE(model.row(9999).bytes, Kest::int32ToByteList(110499));
    // The cell that a view asks for must come from the same place in the ring as row() does.
    QCOMPARE(model.index(9999, BusMonitorModel::bytesColumn).data().toString(),
             Kest::byteListToHexString(Kest::int32ToByteList(110499)));
}

void TestBusMonitor::pauseStopsRecording() {
    Rig rig;
    BusMonitorWindow *w = openWindow();
    QVERIFY(run(global::udp().handshake()).ok());
    // Pausing first shows what came before it.
    press(w->pauseButton());
    QVERIFY(w->model()->isPaused());
    // No wait here: both rows must be in the table as soon as the press returns.
    QCOMPARE(w->model()->rowCount(), 2);
    QCOMPARE(w->pauseButton()->text(), global::t(QStringLiteral("Monitor_Resume")));
    QVERIFY(run(global::udp().handshake()).ok());
    // Two flush periods, enough for a datagram recorded by mistake to turn up in the table.
    QTest::qWait(BusMonitorModel::kFlushMs * 2);
    QCOMPARE(w->model()->rowCount(), 2);
    // Nothing may be held back either, or it would appear after resuming.
    QCOMPARE(w->model()->pendingCount(), 0);
    press(w->pauseButton());
    QVERIFY(!w->model()->isPaused());
    QVERIFY(run(global::udp().handshake()).ok());
    // 2 rows from before the pause and 2 from after it. The handshake during the pause is lost;
    // had it been kept, there would be 6.
    QTRY_COMPARE_WITH_TIMEOUT(w->model()->rowCount(), 4, 2000);
}

void TestBusMonitor::clearEmptiesTheTable() {
    BusMonitorWindow *w = openWindow();
    for (int i = 0; i < 30; ++i)
        w->model()->observe(datagram(i));
    w->model()->flush();
    QCOMPARE(w->table()->model()->rowCount(), 30);
    QCOMPARE(w->countLabel()->text(), QStringLiteral("30"));
    w->model()->observe(datagram(31));  // pending, not yet shown: cleared too
    press(w->clearButton());
    QCOMPARE(w->model()->rowCount(), 0);
    QCOMPARE(w->model()->pendingCount(), 0);
    QCOMPARE(w->countLabel()->text(), QStringLiteral("0"));
    // Clearing does not stop the recording: the next datagram becomes the single row.
    w->model()->observe(datagram(32));
    w->model()->flush();
    QCOMPARE(w->model()->rowCount(), 1);
}

void TestBusMonitor::filterShowsMatchingRows() {
    BusMonitorWindow *w = openWindow();
    BusMonitorModel *model = w->model();
    model->observe(datagram(0, true, {192, 24, 128, 0, 0, 0, 5}));               // version request
    model->observe(datagram(1, true, {195, 112, 0, 134, 0, 3, 145}));            // QUERY CONTROL GEAR PRESENT
    model->observe(datagram(2, false, {195, 112, 0, 134, 0, 255}));              // its answer
    model->observe(datagram(3, true, {195, 112, 0, 134, 1, 255, 5}, QStringLiteral("127.0.0.3")));  // RECALL MAX LEVEL
    model->flush();
    w->filterField()->setText(QStringLiteral("query control"));  // case does not matter
    QCOMPARE(w->shown()->rowCount(), 2);
    // With a filter set the label reads shown / recorded. The command matches, and so does its
    // answer, whose text names the query.
    QCOMPARE(w->countLabel()->text(), QStringLiteral("2 / 4"));
    // Bytes and addresses are searchable too.
    w->filterField()->setText(QStringLiteral("C0-18-80"));
    // 192, 24, 128 is C0-18-80 in hex, which the first datagram alone contains.
    QCOMPARE(w->shown()->rowCount(), 1);
    w->filterField()->setText(QStringLiteral("127.0.0.3"));
    QCOMPARE(w->shown()->rowCount(), 1);
    // New rows are filtered as they come.
    w->filterField()->setText(QStringLiteral("recall"));
    model->observe(datagram(4, true, {195, 112, 0, 134, 0, 255, 5}));
    model->observe(datagram(5, true, {195, 112, 0, 134, 0, 255, 6}));
    model->flush();
    // The matching row from before and the two new ones: 1 + 2 = 3.
    QCOMPARE(w->shown()->rowCount(), 3);
    w->filterField()->clear();
    // The filter hides rows without dropping them: 4 + 2 = 6 come back, and the label returns to a
    // single number.
    QCOMPARE(w->shown()->rowCount(), 6);
    QCOMPARE(w->countLabel()->text(), QStringLiteral("6"));
}

void TestBusMonitor::autoScrollYieldsToTheUser() {
    BusMonitorWindow *w = openWindow();
    QScrollBar *scroll = w->table()->verticalScrollBar();
    // Flushes by hand instead of waiting for the timer, then lets the pending events run, so that
    // the view has taken in the new rows before the scroll bar is read.
    auto add = [w](int n) {
        for (int i = 0; i < n; ++i)
            w->model()->observe(datagram(i));
        w->model()->flush();
        QCoreApplication::processEvents();
    };
    add(300);
    // Without a range to scroll, the comparison of value and maximum below would hold at 0 = 0 and
    // prove nothing.
    QVERIFY(scroll->maximum() > 0);
    QVERIFY(w->isFollowing());
    QCOMPARE(scroll->value(), scroll->maximum());
    // The user scrolls up to read: new rows no longer move the view.
    scroll->setValue(10);
    QVERIFY(!w->isFollowing());
    add(50);
    QCOMPARE(scroll->value(), 10);
    // The range must reach beyond 10, or the view would be at the bottom and standing still would
    // mean nothing.
    QVERIFY(scroll->maximum() > 10);
    // Back at the bottom, it follows again.
    scroll->setValue(scroll->maximum());
    QVERIFY(w->isFollowing());
    add(50);
    QCOMPARE(scroll->value(), scroll->maximum());
    // 300 + 50 + 50: rows are recorded whether or not the view follows them.
    QCOMPARE(w->shown()->rowCount(), 400);
}

void TestBusMonitor::csvReadsBackToTheSameRows() {
    QTemporaryDir dir;
    BusMonitorWindow *w = openWindow();
    BusMonitorModel *model = w->model();
    // A name with a comma and quotes, a long firmware part (more bytes than the table shows), both directions.
    const ByteList info = ByteList{192, 36, 0, 12, 1, 2, 3, 4, 5, 6} + Kest::stringToByteList(QStringLiteral("A,\"B\""), 16) +
                          ByteList(6, 0) + ByteList{255, 255, 255, 0, 10, 0, 0, 1, 5};
    ByteList part = ByteList{194, 32} + Kest::stringToByteList(QStringLiteral("FIRMWARE.BIN")) + ByteList{0, 1, 0, 0, 0, 0, 0, 0};
    part += ByteList(256, 0xAB);
    model->observe(datagram(0, false, info));
    model->observe(datagram(1, true, part));
    model->observe(datagram(2, true, {195, 112, 0, 134, 0, 193, 8}));
    model->observe(datagram(3, true, {195, 112, 0, 134, 0, 255, 231}));
    model->observe(datagram(4, false, {195, 112, 0, 135, 0, 16}));
    model->flush();
    // The part has over 256 bytes, so its full hex text would take more than 512 characters. Less
    // than 300 shows that the cell is cut, while the CSV compared below must hold all bytes.
    QVERIFY(model->index(1, BusMonitorModel::bytesColumn).data().toString().size() < 300);

    const QString path = dir.filePath(QStringLiteral("monitor"));  // the extension is added
    // Must come before the press, which asks for the file name and takes this one.
    KestFileDialog::setNextFileName(path);
    press(w->saveButton());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path + QStringLiteral(".csv")), 3000);
    const QList<QStringList> rows = readCsv(path + QStringLiteral(".csv"));
    QCOMPARE(rows.size(), 1 + model->rowCount());
    QCOMPARE(rows[0].join(QLatin1Char(',')), BusMonitorModel::csvHeader());
    for (int i = 0; i < model->rowCount(); ++i) {
        const auto &r = model->row(i);
        const QStringList expected{QString::number(r.timeMs), r.sent ? QStringLiteral("sent") : QStringLiteral("received"),
                                   r.peer, QString::number(r.port), Kest::byteListToHexString(r.bytes), r.meaning};
        QCOMPARE(rows[i + 1], expected);
    }
    // Row 1 is the gateway information. The comma and the quotes of the name must come back
    // through the quoting unchanged.
    QVERIFY(rows[1][5].contains(QStringLiteral("name \"A,\"B\"\"")));
    QCOMPARE(rows[4][5], QStringLiteral("DALI port 0: SET TEMPORARY COLOUR TEMPERATURE TC (DT8) to broadcast"));
}

void TestBusMonitor::csvHoldsTheFilteredRows() {
    QTemporaryDir dir;
    BusMonitorWindow *w = openWindow();
    for (int i = 0; i < 20; ++i)
        w->model()->observe(datagram(i, i % 4 == 0));
    w->model()->flush();
    w->setFilterText(QStringLiteral("received"));
    const int shown = w->shown()->rowCount();
    // i = 0, 4, 8, 12 and 16 are sent, which leaves 20 - 5 = 15 received.
    QCOMPARE(shown, 15);
    const QString path = dir.filePath(QStringLiteral("part.csv"));
    QString error;
    QVERIFY2(w->writeCsv(path, &error), qPrintable(error));
    const QList<QStringList> rows = readCsv(path);
    QCOMPARE(rows.size(), 1 + shown);
    for (int i = 1; i < rows.size(); ++i)
        QCOMPARE(rows[i][1], QStringLiteral("received"));
    // A folder that does not exist: the reason, no file.
    QVERIFY(!w->writeCsv(dir.filePath(QStringLiteral("missing/x.csv")), &error));
    QVERIFY(!error.isEmpty());
}

void TestBusMonitor::oneWindowFromMenuAndBench() {
    Rig rig;
    auto *menu = rig.push(new DaliGwScreen);
    KestListTile *row = menu->rowTitled(global::t(QStringLiteral("Bus_Monitor")));
    QVERIFY(row);
    // No window before the tap, so the one found afterwards comes from this menu row.
    QVERIFY(!BusMonitorWindow::instance());
    row->params().onTap();
    BusMonitorWindow *first = BusMonitorWindow::instance();
    QVERIFY(first);
    QTRY_VERIFY(first->isVisible());
    QVERIFY(!first->isModal());
    QVERIFY(first->isWindow());
    QCOMPARE(first->windowTitle(), global::t(QStringLiteral("Bus_Monitor")));
    // It does not keep the tool running once the main window is closed.
    QVERIFY(!first->testAttribute(Qt::WA_QuitOnClose));
    // The main window stays usable: the bench opens beneath it, and its button finds the same window.
    auto *bench = rig.push(new DaliCmdScreen);
    QVERIFY(bench->isVisible());
    auto *button = bench->findChild<QWidget *>(QStringLiteral("openMonitor"));
    QVERIFY(button);
    press(button);
    QCOMPARE(BusMonitorWindow::instance(), first);
    // The pointer alone would not show a second window, so the visible monitor windows among all
    // top-level widgets are counted too.
    const QWidgetList tops = QApplication::topLevelWidgets();
    QCOMPARE(std::count_if(tops.begin(), tops.end(),
                           [](QWidget *w) { return qobject_cast<BusMonitorWindow *>(w) && w->isVisible(); }),
             1);
}

void TestBusMonitor::followsTheLanguage() {
    Rig rig;
    BusMonitorWindow *w = openWindow();
    // Recorded before the language changes: text of rows already in the table has to follow as
    // well.
    w->model()->observe(datagram(0, false));
    w->model()->flush();
    QVERIFY(run(global::i18n().setLocale(QStringLiteral("cht"))).ok());
    QCOMPARE(w->windowTitle(), QStringLiteral("匯流排監視器"));
    QCOMPARE(w->model()->index(0, BusMonitorModel::directionColumn).data().toString(), QStringLiteral("接收"));
    QCOMPARE(w->model()->headerData(BusMonitorModel::meaningColumn, Qt::Horizontal).toString(), QStringLiteral("含義"));
    QCOMPARE(w->pauseButton()->text(), QStringLiteral("暫停"));
    // The language is shared by the whole program, so it is set back for the tests that follow.
    QVERIFY(run(global::i18n().setLocale(QStringLiteral("en"))).ok());
    QCOMPARE(w->windowTitle(), QStringLiteral("Bus monitor"));
}

void TestBusMonitor::closingDetachesFromTheLink() {
    // Also shows that the windows of the earlier tests left no observer behind, without which the
    // next checks would say nothing.
    QVERIFY(!KestUdpObserver::anyAttached());
    BusMonitorWindow::open();
    QVERIFY(KestUdpObserver::anyAttached());
    closeWindow();
    QVERIFY(!KestUdpObserver::anyAttached());
}

QTEST_MAIN(TestBusMonitor)
#include "test_bus_monitor.moc"
