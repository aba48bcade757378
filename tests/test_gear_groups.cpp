// Group membership and health of control gear against emulated gateways: the frames of a group
// change (only the groups that differ, each twice, then the read-back), a gear that does not take
// a change, a whole line read and written, the status byte's states and a line's health.
#include "link_rig.h"

#include "core/dali_gear_groups.h"
#include "core/dali_gear_health.h"
#include "kest/dali_commands.h"

using namespace linktest;
using testsupport::run;
using State = DaliGearHealth::State;

// Reads and writes group membership and health of emulated gear through a real link, then compares
// the returned values, the gear's own state and the frames recorded on the line. Tests that need a
// line build their own Rig on a separate loopback address and set groups or failure flags directly
// in the emulator, which puts no frames on the record. A group mask has bit n set for group n, so
// 0x8001 means groups 0 and 15; -1 stands for a gear without an answer or a refused text. Parsing
// and status decoding are tested without a gateway.
Q_DECLARE_METATYPE(State)

namespace {

// A DALI answer is a single byte, so the 16 groups take two queries, low half first. These two
// frames close every group write to a gear that is there.
QList<ByteList> readBackFrames(int sa) {
    using namespace DaliCmd;
    return {{shortAddressCommand(sa), QueryGroups0To7}, {shortAddressCommand(sa), QueryGroups8To15}};
}

} // namespace

class TestGearGroups : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(testsupport::isolatePreferences()); }

    // An opcode is the base command plus the group number, so AddToGroup0 + 3 adds to group 3.
    // Rows with equal bits in both masks show that unchanged groups get no command.
    void writeSendsOnlyTheChangedGroups_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QList<int>>("opcodes");  // the commands expected, each sent twice
        QTest::newRow("add one") << 0 << (1 << 3) << QList<int>{DaliCmd::AddToGroup0 + 3};
        QTest::newRow("remove one") << (1 << 15 | 1) << 1 << QList<int>{DaliCmd::RemoveFromGroup0 + 15};
        // From groups 0, 2, 9 to groups 1, 2, 12: group 2 is in both and is skipped. The rest goes
        // by group number, not removals first: remove 0, add 1, remove 9, add 12.
        QTest::newRow("add and remove, lowest first")
            << (1 << 0 | 1 << 2 | 1 << 9) << (1 << 1 | 1 << 2 | 1 << 12)
            << QList<int>{DaliCmd::RemoveFromGroup0 + 0, DaliCmd::AddToGroup0 + 1, DaliCmd::RemoveFromGroup0 + 9,
                          DaliCmd::AddToGroup0 + 12};
        QTest::newRow("nothing differs: only the read-back") << 0x0F0F << 0x0F0F << QList<int>{};
    }
    void writeSendsOnlyTheChangedGroups() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QList<int>, opcodes);
        Rig rig(QStringLiteral("127.0.43.2"), {gearByRandom(0x111111, {}, 7)}, 0.25);
        // The gear must really hold the old mask, since write takes it from the caller and sends
        // commands for the difference alone.
        rig.gw->dali().gear(0, 0).groups = quint16(from);
        const auto readBack = run(DaliGearGroups::write(*rig.link, 0, 7, from, to));
        QVERIFY2(readBack.ok(), qPrintable(readBack.error));
        QCOMPARE(*readBack.value, to);
        QCOMPARE(int(rig.gw->dali().gear(0, 0).groups), to);
        QList<ByteList> expected;
        // DALI gear carries out a configuration command only when it gets it twice in quick
        // succession, so the pair has to stay together.
        for (int op : opcodes)
            expected << times(2, {DaliCmd::shortAddressCommand(7), quint8(op)});
        // Equality of the whole list also rules out extra queries, such as reading the groups
        // before the change.
        QCOMPARE(rig.frames(0), expected + readBackFrames(7));
    }

    // The gear keeps its groups: the read-back says what it holds, and a line write marks that
    // gear while the others still get theirs.
    void gearThatDoesNotTakeTheChangeIsReported() {
        Gear stubborn = gearByRandom(0x222222, {}, 4);
        stubborn.ignoresGroupChanges = true;
        Rig rig(QStringLiteral("127.0.43.3"), {gearByRandom(0x111111, {}, 3), stubborn, gearByRandom(0x333333, {}, 5)}, 0.25);
        rig.gw->dali().gear(0, 1).groups = 1 << 2;

        // A gear that ignores the change is not an error of the call: it succeeds and returns the
        // mask read back, here still group 2 instead of group 6. Callers have to compare it with
        // what they wanted.
        const auto single = run(DaliGearGroups::write(*rig.link, 0, 4, 1 << 2, 1 << 6));
        QVERIFY2(single.ok(), qPrintable(single.error));
        QCOMPARE(*single.value, 1 << 2);

        // Each change is short address, old mask, new mask. The stubborn gear stands in the
        // middle, so the result for gear 5 shows that the line write goes on after it.
        const QList<DaliGearGroups::Change> changes{{3, 0, 1 << 1}, {4, 1 << 2, 1 << 1}, {5, 0, 1 << 1 | 1 << 14}};
        QList<std::pair<int, int>> progress;
        const auto written = run(DaliGearGroups::writeLine(*rig.link, 0, changes, [&](int done, int total) {
            progress << std::make_pair(done, total);
        }));
        QVERIFY2(written.ok(), qPrintable(written.error));
        QCOMPARE(written.value->size(), 3);
        QList<bool> took;
        for (const auto &c : *written.value)
            took << c.took();
        QCOMPARE(took, (QList<bool>{true, false, true}));
        QCOMPARE(written.value->at(1).readBack, 1 << 2);
        QCOMPARE(int(rig.gw->dali().gear(0, 0).groups), 1 << 1);
        QCOMPARE(int(rig.gw->dali().gear(0, 2).groups), 1 << 1 | 1 << 14);
        // Progress is reported once before the first gear and again after each one, so three gears
        // give four calls, from 0 to 3.
        QCOMPARE(progress, (QList<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    }

    // A line read keeps going past a gear that does not answer; a line write leaves out the gear
    // whose groups do not change and records a gear that is gone.
    void lineReadAndWrite() {
        Rig rig(QStringLiteral("127.0.43.4"), {}, 0.2, 1.0, true,
                {gearByRandom(0x111111, {}, 0), gearByRandom(0x222222, {}, 1), gearByRandom(0x333333, {}, 2)});
        rig.gw->dali().gear(1, 0).groups = 0x8001;
        rig.gw->dali().gear(1, 2).groups = 0x0010;
        // Address 9 has no gear and is asked second, so the results for 1 and 2 prove that the
        // read did not stop there.
        const auto read = run(DaliGearGroups::readLine(*rig.link, 1, {0, 9, 1, 2}));
        QVERIFY2(read.ok(), qPrintable(read.error));
        QList<std::pair<int, int>> masks;
        for (const auto &g : *read.value)
            masks << std::make_pair(g.shortAddr, g.mask);
        // The order of the request is kept. Gear 1 answers and is in no group, which is mask 0,
        // and must stay distinct from the -1 of the missing gear.
        QCOMPARE(masks, (QList<std::pair<int, int>>{{0, 0x8001}, {9, -1}, {1, 0}, {2, 0x0010}}));

        // The line read sent queries to gear 0. Without clearing the record, the final check that
        // no frame went to gear 0 would fail.
        rig.gw->dali().line(1).clearRecord();
        const QList<DaliGearGroups::Change> changes{{0, 0x8001, 0x8001}, {1, 0, 0x0003}, {9, 0, 1}, {2, 0x0010, 0}};
        const auto written = run(DaliGearGroups::writeLine(*rig.link, 1, changes));
        QVERIFY2(written.ok(), qPrintable(written.error));
        QList<std::tuple<int, int, bool>> outcome;
        for (const auto &c : *written.value)
            outcome << std::make_tuple(c.shortAddr, c.readBack, c.took());
        // Four changes give three entries: gear 0 has equal old and new masks and is left out,
        // while the missing gear 9 is kept with -1 and not taken.
        QCOMPARE(outcome, (QList<std::tuple<int, int, bool>>{{1, 0x0003, true}, {9, -1, false}, {2, 0, true}}));
        QCOMPARE(int(rig.gw->dali().gear(1, 1).groups), 0x0003);
        QCOMPARE(int(rig.gw->dali().gear(1, 2).groups), 0);
        // Gear 0 kept its groups and was not written to.
        for (const ByteList &f : rig.frames(1))
            QVERIFY(f.value(0) != DaliCmd::shortAddressCommand(0));
    }

    // One bad item refuses the whole text, so a typing error cannot lead to a partial group
    // change. An empty text and "none" are valid and mean no groups, mask 0.
    void parseGroupList_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mask");  // -1: refused
        QTest::newRow("list") << QStringLiteral("0,3,15") << (1 | 1 << 3 | 1 << 15);
        QTest::newRow("spaces") << QStringLiteral(" 2 , 4 ") << (1 << 2 | 1 << 4);
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("none") << QStringLiteral("none") << 0;
        QTest::newRow("16") << QStringLiteral("1,16") << -1;
        QTest::newRow("negative") << QStringLiteral("-1") << -1;
        QTest::newRow("plus sign") << QStringLiteral("+3") << -1;
        QTest::newRow("twice") << QStringLiteral("3,3") << -1;
        QTest::newRow("empty item") << QStringLiteral("3,,4") << -1;
        QTest::newRow("word") << QStringLiteral("hall") << -1;
    }
    void parseGroupList() {
        QFETCH(QString, text);
        QFETCH(int, mask);
        const std::optional<int> parsed = DaliGearGroups::parse(text);
        // A valid mask is never negative, so -1 can stand for an empty optional in the table.
        QCOMPARE(parsed.value_or(-1), mask);
        // Text made from an accepted mask must parse back to the same mask, including mask 0.
        if (parsed)
            QCOMPARE(DaliGearGroups::parse(DaliGearGroups::text(*parsed, QStringLiteral(","))), parsed);
    }

    // Three bits decide the state, in this order: 0x01 gear failure, 0x02 lamp failure, 0x20 reset
    // state. With 0x22 both lower ones are set and the lamp wins. 0x84 and 0x18 hold none of them
    // and count as ok.
    void statusDecoding_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<State>("state");
        QTest::newRow("nothing set") << 0x00 << State::ok;
        QTest::newRow("lamp on, power cycle seen") << 0x84 << State::ok;
        QTest::newRow("limit error, fade running") << 0x18 << State::ok;
        QTest::newRow("gear failure") << 0x01 << State::gearFailure;
        QTest::newRow("lamp failure") << 0x02 << State::lampFailure;
        QTest::newRow("reset state") << 0x20 << State::resetState;
        QTest::newRow("gear and lamp failure: the gear") << 0x03 << State::gearFailure;
        QTest::newRow("lamp failure in reset state: the lamp") << 0x22 << State::lampFailure;
        QTest::newRow("two answers") << -1 << State::addressConflict;
    }
    void statusDecoding() {
        QFETCH(int, status);
        QFETCH(State, state);
        QCOMPARE(DaliGearHealth::fromStatus(status), state);
    }

    // Each gear's QUERY STATUS, one frame per gear; a missing gear is not answering.
    void lineHealth() {
        Gear lamp = gearByRandom(0x100000, {}, 1);
        lamp.lampFailure = true;
        Gear broken = gearByRandom(0x200000, {}, 2);
        broken.gearFailure = true;
        Gear fresh = gearByRandom(0x300000, {}, 3);
        fresh.resetState = true;
        Rig rig(QStringLiteral("127.0.43.5"), {gearByRandom(0x400000, {}, 0), lamp, broken, fresh}, 0.2);
        // Address 4 has no gear on this line and is asked last.
        const auto read = run(DaliGearHealth::readLine(*rig.link, 0, {0, 1, 2, 3, 4}));
        QVERIFY2(read.ok(), qPrintable(read.error));
        QList<State> states;
        for (const auto &r : *read.value)
            states << r.state;
        QCOMPARE(states, (QList<State>{State::ok, State::lampFailure, State::gearFailure, State::resetState,
                                        State::notAnswering}));
        // Masked to the two failure bits, as the emulated gear may have other status bits set as
        // well.
        QCOMPARE(read.value->at(1).statusByte & 0x03, 0x02);
        // fromStatus turns -1 into an address conflict, yet here the same byte goes with
        // notAnswering. The state has to be used to tell the two apart, not the byte.
        QCOMPARE(read.value->at(4).statusByte, -1);
        QList<ByteList> expected;
        // Gear 0 to 3 must be queried exactly once. For the silent address 4 the list is filled up
        // to the recorded length, so the number of repeats is left open but each must be the same
        // frame.
        for (int sa = 0; sa <= 4; ++sa) {
            const ByteList frame{DaliCmd::shortAddressCommand(sa), DaliCmd::QueryStatus};
            expected << frame;
            // The link asks again when nothing answers.
            if (sa == 4)
                while (expected.size() < rig.frames(0).size())
                    expected << frame;
        }
        QCOMPARE(rig.frames(0), expected);
        QVERIFY(DaliGearHealth::isFault(State::notAnswering));
        QVERIFY(!DaliGearHealth::isFault(State::ok));
    }
};

QTEST_MAIN(TestGearGroups)
#include "test_gear_groups.moc"
