// The grid whose column count follows its window's width: one column below 600, two from 600 on,
// hidden items leave no gap.
#include "kest_widgets/kest_responsive_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

// Shows the grid in a real window and reads cells back as (row, column) pairs, since the column
// count comes from the window's width. Five labels are laid out, the window is resized to the
// row's width, and one label is hidden and shown again to see the others move up and back.
class TestResponsiveGrid : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void columnsFollowWindowWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("599") << 599 << 1;
        QTest::newRow("600") << 600 << 2;
        QTest::newRow("1024") << 1024 << 2;
        QTest::newRow("300") << 300 << 1;
    }
    void columnsFollowWindowWidth() {
        QFETCH(int, width);
        QFETCH(int, columns);
        QWidget window;
        auto *col = new QVBoxLayout(&window);
        auto *grid = new KestResponsiveGrid(0);
        QList<QLabel *> items;
        for (int i = 0; i < 5; ++i) {
            items << new QLabel(QString::number(i));
            grid->addWidget(items.last());
        }
        col->addWidget(grid);
        // The window opens at another width so that the resize has work to do: 599 and 300 start
        // at 700, and 1024 starts at 500, all on the other side of the threshold. 600 starts at
        // 800 and must keep its two columns.
        window.resize(width == 600 ? 800 : 600 + (width < 600 ? 100 : -100), 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(width, 400);
        QTRY_COMPARE(window.width(), width);
        QTRY_COMPARE(grid->columnCount(), columns);
        QCOMPARE(grid->cellOf(items[3]), (QPair<int, int>{3 / columns, 3 % columns}));
        // Hiding one closes the gap.
        grid->setItemVisible(items[1], false);
        QCOMPARE(grid->cellOf(items[1]), (QPair<int, int>{-1, -1}));
        QVERIFY(items[1]->isHidden());
        // With item 1 hidden, item 3 is the third visible one, index 2: cell (1, 0) in two
        // columns, (2, 0) in one.
        QCOMPARE(grid->cellOf(items[3]), (QPair<int, int>{2 / columns, 2 % columns}));
        grid->setItemVisible(items[1], true);
        QVERIFY(!items[1]->isHidden());
        QCOMPARE(grid->cellOf(items[1]), (QPair<int, int>{1 / columns, 1 % columns}));
    }

    // The column count is that of the window, not of the space the grid is given.
    void narrowGridInWideWindow() {
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        auto *grid = new KestResponsiveGrid(0);
        grid->addWidget(new QLabel(QStringLiteral("a")));
        grid->setFixedWidth(200);
        row->addWidget(grid);
        row->addStretch(1);
        window.resize(640, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(grid->columnCount(), 2);
    }
};

QTEST_MAIN(TestResponsiveGrid)
#include "test_responsive_grid.moc"
