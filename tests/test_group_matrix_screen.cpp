// The group matrix against the emulated gateway: a line's groups read into ticks, changes written
// together (only what changed, read back), a gear that does not take its change marked, a gear
// that does not answer left alone, the report listing what the matrix wrote, and the header's
// quick check.
#include "device_list_support.h"
#include "core/dali_line_report.h"
#include "kest/dali_commands.h"
#include "screens/group_matrix_screen.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QtTest>

using namespace screentest;

namespace {

QList<int> masksOnBus(Rig &rig, const QList<int> &shortAddrs) {
    QList<int> out;
    for (int sa : shortAddrs) out << int(rig.gearAt(0, sa).groups);
    return out;
}

void tick(GroupMatrixScreen *s, int row, int group, bool on) {
    s->table()->item(row, GroupMatrixScreen::kFirstGroupColumn + group)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

} // namespace

class TestGroupMatrixScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initProgram(); }

    void assignFourGear() {
        Gear stubborn = gearByRandom(0x400000, {}, 3);
        stubborn.ignoresGroupChanges = true;
        Rig rig({gearByRandom(0x100000, {}, 0), gearByRandom(0x200000, {8}, 1), gearByRandom(0x300000, {}, 2), stubborn});
        QVERIFY(rig.startError.isEmpty());
        // The list also names short address 9, which nothing answers.
        storeTable(rig, 0, {cg(0, 0x100000, 254, 0), cg(0, 0x200000, 8, 1), cg(0, 0x300000, 254, 2),
                            cg(0, 0x400000, 254, 3), cg(0, 0x500000, 254, 9)});
        rig.gearAt(0, 0).groups = 1 << 1;
        auto *s = rig.open(new GroupMatrixScreen);
        QVERIFY(!Rig::openDialog());
        QCOMPARE(s->table()->rowCount(), 5);
        QCOMPARE(s->state().held, (QList<int>{1 << 1, 0, 0, 0, -1}));
        QCOMPARE(s->table()->item(1, 1)->text(), QStringLiteral("8"));
        QCOMPARE(s->table()->item(0, GroupMatrixScreen::kFirstGroupColumn + 1)->checkState(), Qt::Checked);
        QCOMPARE(s->table()->item(4, GroupMatrixScreen::kFirstGroupColumn)->flags(), Qt::NoItemFlags);

        // Hall (group 2) for all four, the first also out of group 1 and into 7; the second is
        // ticked and unticked again, which leaves nothing to write for it.
        for (int row = 0; row < 4; ++row) tick(s, row, 2, true);
        tick(s, 0, 1, false);
        tick(s, 0, 7, true);
        tick(s, 1, 2, false);
        rig.clear();
        s->write();
        QVERIFY(rig.settle(1000));
        QTRY_VERIFY(Rig::dialogText().startsWith(global::t(QStringLiteral("Groups_not_taken"))));
        QVERIFY(Rig::dialogText().endsWith(QStringLiteral(": 3")));
        Rig::closeDialogs();
        QCOMPARE(masksOnBus(rig, {0, 1, 2, 3}), (QList<int>{1 << 2 | 1 << 7, 0, 1 << 2, 0}));
        QCOMPARE(s->state().notTaken, QSet<int>{3});
        QCOMPARE(s->state().held, (QList<int>{1 << 2 | 1 << 7, 0, 1 << 2, 0, -1}));
        QCOMPARE(s->state().wanted, s->state().held);
        QCOMPARE(s->table()->item(3, GroupMatrixScreen::kFirstGroupColumn + 2)->checkState(), Qt::Unchecked);
        // Nothing went to the gear that kept its groups, nor to the one that does not answer.
        int toUnchanged = 0;
        for (const ByteList &f : rig.frames(0))
            if (f.value(0) == DaliCmd::shortAddressCommand(1) || f.value(0) == DaliCmd::shortAddressCommand(9)) ++toUnchanged;
        QCOMPARE(toUnchanged, 0);
        QCOMPARE(rig.frames(0).mid(0, 6),
                 (QList<ByteList>{{1, DaliCmd::RemoveFromGroup0 + 1}, {1, DaliCmd::RemoveFromGroup0 + 1},
                                  {1, DaliCmd::AddToGroup0 + 2}, {1, DaliCmd::AddToGroup0 + 2},
                                  {1, DaliCmd::AddToGroup0 + 7}, {1, DaliCmd::AddToGroup0 + 7}}));

        // The handover report lists the groups the matrix shows.
        const auto report = testsupport::run(DaliGwReport::read(global::udp(), DaliGwInfo{}, {0}));
        QVERIFY2(report.ok(), qPrintable(report.error));
        QList<int> reported;
        for (const DaliGearReport &r : report.value->lines[0].gear) reported << (r.answered ? r.groups : -1);
        QCOMPARE(reported, s->state().held);

        // A second Write with nothing changed says so and sends nothing.
        rig.clear();
        s->write();
        QTRY_COMPARE(Rig::dialogText(), global::t(QStringLiteral("Nothing_to_write")));
        Rig::closeDialogs();
        QVERIFY(rig.frames(0).isEmpty());
    }

    // A click on a group's header switches its gear to the maximum, the next one off again.
    void headerQuickCheck() {
        Rig rig({gearByRandom(0x100000, {}, 0)});
        storeTable(rig, 0, {cg(0, 0x100000, 254, 0)});
        rig.gearAt(0, 0).groups = 1 << 5;
        rig.gearAt(0, 0).actualLevel = 0;
        auto *s = rig.open(new GroupMatrixScreen);
        rig.clear();
        Q_EMIT s->table()->horizontalHeader()->sectionClicked(GroupMatrixScreen::kFirstGroupColumn + 5);
        QTRY_COMPARE(rig.frames(0).size(), 1);
        QCOMPARE(rig.frames(0)[0], (ByteList{DaliCmd::groupCommand(5), DaliCmd::RecallMaxLevel}));
        QTRY_COMPARE(rig.gearAt(0, 0).actualLevel, 254);
        Q_EMIT s->table()->horizontalHeader()->sectionClicked(GroupMatrixScreen::kFirstGroupColumn + 5);
        QTRY_COMPARE(rig.frames(0).size(), 2);
        QCOMPARE(rig.frames(0)[1], (ByteList{DaliCmd::groupCommand(5), DaliCmd::Off}));
        QTRY_COMPARE(rig.gearAt(0, 0).actualLevel, 0);
        // A send ends with a 50 ms pause after its datagram: let it end before the test does (a
        // task still pending at exit shows as a leak).
        QTest::qWait(150);
    }
};

QTEST_MAIN(TestGroupMatrixScreen)
#include "test_group_matrix_screen.moc"
