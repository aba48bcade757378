// The control gear search when frames are lost at the worst moments: every INITIALISE copy, a
// search address pair during the last confirmation, the search address of "any gear left?", every
// WITHDRAW copy, a taken-address check, the first TERMINATE copies. The emulator goes deaf for
// exactly the datagrams a test names (its silent fault, set from its own receive signal before it
// handles the datagram), so each case happens on every run.
#include "dali_search_run.h"
#include "support/test_support.h"

#include <QFile>
#include <QtTest>
#include <functional>

using namespace linktest;

namespace {
const QString kGwIp = QStringLiteral("127.0.8.2");
constexpr double kToolScale = 0.1;
constexpr double kSimScale = 0.5;
constexpr int kLimitMs = 60000;

const QString kNoneFound = QStringLiteral(
    "Control_gear_answered_but_the_search_found_none!_Please_search_again,_using_wired_connection_if_WIFI_"
    "connection_is_currently_applied!");
const QString kProgramFailed =
    QStringLiteral("Unable_to_search_correctly!_Please_use_wired_connection_if_WIFI_connection_is_currently_applied!");
const QString kGearLeftUnaddressed = QStringLiteral(
    "Control_gear_without_short_address_are_left!_Please_search_again,_using_wired_connection_if_WIFI_"
    "connection_is_currently_applied!");
// Lines of the search log that name a mend at work.
const QString kAskedAgain = QStringLiteral("Set the search address again and ask once more");
const QString kResumed = QStringLiteral("Initialize them again and go on");
const QString kWithdrawnAgain = QStringLiteral("is programmed already. Withdraw it again");
const QString kMovedOn = QStringLiteral("answers from more than one control gear. Move the new one on");

// The DALI frame of a 2-byte frame datagram to port 0, or nothing.
std::optional<ByteList> daliFrame(const QByteArray &datagram) {
    const ByteList b = toByteList(datagram);
    if (b.size() == 7 && b.mid(0, 5) == ByteList{195, 112, 0, 134, 0})
        return b.mid(5);
    return std::nullopt;
}

// Makes the emulator ignore every datagram the filter names; returns how many it ignored so far.
std::shared_ptr<int> loseWhere(Rig &rig, std::function<bool(const QByteArray &)> lose) {
    auto lost = std::make_shared<int>(0);
    QObject::connect(rig.gw.get(), &gwsim::GwSim::datagramReceived, rig.gw.get(),
                     [gw = rig.gw.get(), lose, lost](const gwsim::DatagramRecord &record) {
                         const bool gone = lose(record.bytes);
                         gw->setSilent(gone);
                         *lost += gone ? 1 : 0;
                     });
    return lost;
}

// Loses `count` datagrams carrying `frame` (every one when count < 0), counted from the first
// frame on the bus that starts with `after` on.
std::function<bool(const QByteArray &)> loseAfter(ByteList after, ByteList frame, int count) {
    auto seen = std::make_shared<bool>(false);
    auto left = std::make_shared<int>(count);
    return [=](const QByteArray &d) {
        const auto f = daliFrame(d);
        if (!f)
            return false;
        if (f->mid(0, after.size()) == after)
            *seen = true;
        if (!*seen || *f != frame || *left == 0)
            return false;
        --*left;
        return true;
    };
}

bool anyInitialising(const Rig &rig) {
    for (int i = 0; i < rig.gw->dali().gearCount(0); ++i) {
        if (rig.gw->dali().gear(0, i).initialising())
            return true;
    }
    return false;
}

QString searchLog(const Rig &rig) {
    QFile file(rig.link->cgLogPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

class TestDaliSearchLoss : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void losslessFramesUnchanged();
    void initialiseLost_data();
    void initialiseLost();
    void searchAddressLostInConfirmation();
    void failedSearchTerminates();
    void searchAddressLostAfterFoundGear();
    void lineCheckFindsGearLeft_data();
    void lineCheckFindsGearLeft();
    void gearLeftUnaddressedFails();
    void withdrawLost_data();
    void withdrawLost();
    void takenCheckLost();
    void sharedShortAddressMovesOn();
    void terminateCopiesLost_data();
    void terminateCopiesLost();

private:
    QTemporaryDir m_home;
};

void TestDaliSearchLoss::initTestCase() {
    QVERIFY(m_home.isValid());
    QVERIFY(useTemporaryHome(m_home));
}

void TestDaliSearchLoss::losslessFramesUnchanged() {
    // One gear at random address 0, fast step: the whole bus sequence, frame by frame. What the
    // loss mends add to a lossless search: the broadcast QUERY CONTROL GEAR PRESENT before the
    // short addresses are removed; "any gear left?" asked once more after its NO; the broadcast
    // QUERY MISSING SHORT ADDRESS; the last TERMINATE in eight spread copies.
    Rig rig(kGwIp, {gearByRandom(0, {6}, 7)}, kToolScale, kSimScale);
    const SearchOutcome out = search(rig, false, false, kLimitMs);
    QVERIFY2(out.value.has_value(), qPrintable(out.error));
    QCOMPARE(out.value->second, (QList<ControlGear>{ControlGear{0, 0, 6, 0}}));

    const auto fast = [](qint64 a) {
        return QList<ByteList>{{177, quint8(a >> 16)}, {179, quint8(a >> 8)}, {181, quint8(a)}, {169, 0}};
    };
    QList<ByteList> expected = times(4, {255, 254, 29}) + times(4, {161, 0});
    expected << ByteList{255, 145};
    for (int k = 0; k < 3; ++k)
        expected += times(4, {163, 255}) + times(4, {255, 128});
    expected += times(4, {165, 0});
    expected += fast(0xFFFFFF) + fast(0xFFFFFF);  // the support check, then "any gear left?"
    for (qint64 a = 0x800000; a >= 1; a /= 2)
        expected += fast(a);
    expected += fast(0);  // random address 0 needs no confirming steps
    expected += times(8, {183, 1});
    expected << ByteList{1, 161};
    expected += times(4, {171, 0});
    expected << ByteList{1, 153};
    expected += fast(0xFFFFFF) + fast(0xFFFFFF);
    expected += times(4, {255, 150});
    expected += times(8, {161, 0}) + times(4, {255, 254, 30});
    QCOMPARE(rig.frames(), expected);
}

void TestDaliSearchLoss::initialiseLost_data() {
    QTest::addColumn<bool>("expansion");
    QTest::addColumn<bool>("general");
    QTest::addColumn<int>("lostRounds");  // INITIALISE rounds whose every copy is lost
    QTest::newRow("new installation, first round lost, fast") << false << false << 1;
    QTest::newRow("new installation, two rounds lost, general") << false << true << 2;
    QTest::newRow("expansion, first round lost, fast") << true << false << 1;
    QTest::newRow("new installation, every round lost, fast") << false << false << 99;
    QTest::newRow("expansion, every round lost, general") << true << true << 99;
}

void TestDaliSearchLoss::initialiseLost() {
    // An addressed line (in the expansion: one gear still without an address) whose INITIALISE
    // copies never reach the bus. The search asks the gear in again and finds them, or, when
    // every round is lost, fails with its message: never an empty success.
    QFETCH(bool, expansion);
    QFETCH(bool, general);
    QFETCH(int, lostRounds);
    Rig rig(kGwIp, {gearByRandom(0x3A0000, {}, 4), gearByRandom(0x1B0000, {}, expansion ? -1 : 9)}, kToolScale, kSimScale);
    auto rounds = std::make_shared<int>(0);
    auto copies = std::make_shared<int>(0);
    const auto lost = loseWhere(rig, [rounds, copies, lostRounds](const QByteArray &d) {
        const auto f = daliFrame(d);
        if (!f || (*f)[0] != 165)
            return false;
        if ((*copies)++ % 4 == 0)
            ++*rounds;
        return *rounds <= lostRounds;
    });
    const SearchOutcome out = search(rig, expansion, general, kLimitMs);
    QVERIFY2(out.done, "the search did not end");
    QCOMPARE(*lost, 4 * std::min(lostRounds, 3));
    QVERIFY(!anyInitialising(rig));
    if (lostRounds >= 3) {
        QCOMPARE(out.error, kNoneFound);
        QVERIFY(out.progress.isEmpty());
        const auto frames = rig.frames();
        QCOMPARE(frames.mid(frames.size() - 8), times(8, {161, 0}));
        return;
    }
    QVERIFY2(out.value.has_value(), qPrintable(out.error));
    const QList<ControlGear> found = out.value->second;
    QCOMPARE(found.size(), expansion ? 1 : 2);
    QVERIFY2(mismatch(rig, found).isEmpty(), qPrintable(mismatch(rig, found)));
    QCOMPARE(searchLog(rig).count(QStringLiteral("No control gear answered after INITIALISE. Resend it")), lostRounds);
}

void TestDaliSearchLoss::searchAddressLostInConfirmation() {
    // The gear sits at 7A0000h. The confirmation sets 79FFFFh and then 7A0000h; when both copies of
    // SEARCHADDRM 00h are lost, the gear's search address is 7AFF00h: COMPARE still answers yes, but
    // PROGRAM SHORT ADDRESS misses it. The retry sets the search address again and programs it.
    Rig rig(kGwIp, {gearByRandom(0x7A0000, {6})}, kToolScale, kSimScale);
    auto lastL = std::make_shared<int>(-1);
    auto lastH = std::make_shared<int>(-1);
    const auto lost = loseWhere(rig, [lastL, lastH](const QByteArray &d) {
        const auto f = daliFrame(d);
        if (!f)
            return false;
        if ((*f)[0] == 177)
            *lastH = (*f)[1];
        if ((*f)[0] == 181)
            *lastL = (*f)[1];
        return (*f)[0] == 179 && (*f)[1] == 0 && *lastH == 0x7A && *lastL == 0xFF;
    });
    const SearchOutcome out = search(rig, false, true, kLimitMs);
    QVERIFY2(out.value.has_value(), qPrintable(out.error));
    QVERIFY(*lost >= 2);
    QCOMPARE(out.value->second, (QList<ControlGear>{ControlGear{0, 0x7A0000, 6, 0}}));
    QCOMPARE(rig.gw->dali().gear(0, 0).shortAddress, 0);
    QCOMPARE(searchLog(rig).count(QStringLiteral("does not exist by querying maxLevel")), 1);
    // The retry's own search address frames, after the first PROGRAM SHORT ADDRESS attempt.
    const auto frames = rig.frames();
    const qsizetype firstProgram = frames.indexOf(ByteList{183, 1});
    QVERIFY(firstProgram > 0);
    const QList<ByteList> retry = times(2, {177, 0x7A}) + times(2, {179, 0}) + times(2, {181, 0});
    QCOMPARE(frames.mid(firstProgram + 11, 6), retry);
}

void TestDaliSearchLoss::failedSearchTerminates() {
    // Programming fails every time (the gear forgets its address before each check): the search
    // gives up, and TERMINATE takes the gear out of the initialisation state.
    Rig rig(kGwIp, {gearByRandom(0x123456), gearByRandom(0x654321)}, kToolScale, kSimScale);
    QObject::connect(rig.gw.get(), &gwsim::GwSim::datagramReceived, rig.gw.get(), [&rig](const auto &record) {
        const ByteList b = toByteList(record.bytes);
        if (b.size() == 7 && b[5] == 1 && b[6] == 161)  // QUERY MAX LEVEL to short address 0
            rig.gw->dali().setShortAddress(0, 0, -1);
    });
    const SearchOutcome out = search(rig, false, false, kLimitMs);
    QCOMPARE(out.error, kProgramFailed);
    QVERIFY(!anyInitialising(rig));
    const auto frames = rig.frames();
    QCOMPARE(frames.mid(frames.size() - 8), times(8, {161, 0}));
}

void TestDaliSearchLoss::searchAddressLostAfterFoundGear() {
    // Gear at 2E1234h and 51178Fh, general step. After the first is programmed, all three copies
    // of SEARCHADDRH FFh are lost: the gear's search address stays 2EFFFFh, below the second
    // gear's random address, so "any gear left?" hears nothing. Asked once more with the whole
    // search address set again, the second gear answers and is found in the same pass.
    Rig rig(kGwIp, {gearByRandom(0x2E1234, {6}), gearByRandom(0x51178F, {6})}, kToolScale, kSimScale);
    const auto lost = loseWhere(rig, loseAfter({183}, {177, 255}, 3));
    const SearchOutcome out = search(rig, false, true, kLimitMs);
    QVERIFY2(out.value.has_value(), qPrintable(out.error));
    QCOMPARE(*lost, 3);
    QCOMPARE(out.value->second,
             (QList<ControlGear>{ControlGear{0, 0x2E1234, 6, 0}, ControlGear{0, 0x51178F, 6, 1}}));
    QVERIFY2(mismatch(rig, out.value->second).isEmpty(), qPrintable(mismatch(rig, out.value->second)));
    // Found without the line check's help; asked again after the lost copies and after the last gear.
    const QString log = searchLog(rig);
    QCOMPARE(log.count(kResumed), 0);
    QCOMPARE(log.count(kAskedAgain), 2);
    QVERIFY(!anyInitialising(rig));
}

void TestDaliSearchLoss::lineCheckFindsGearLeft_data() {
    QTest::addColumn<bool>("expansion");
    QTest::newRow("new installation") << false;
    QTest::newRow("expansion beside an addressed gear") << true;
}

void TestDaliSearchLoss::lineCheckFindsGearLeft() {
    // As above, but the copies of both "any gear left?" steps are lost (six SEARCHADDRH FFh): the
    // search believes it is done. QUERY MISSING SHORT ADDRESS finds the second gear still without
    // an address; it is asked in again (INITIALISE for gear without one) and found.
    QFETCH(bool, expansion);
    QList<Gear> gear{gearByRandom(0x2E1234, {6}), gearByRandom(0x51178F, {6})};
    if (expansion)
        gear << gearByRandom(0x700000, {6}, 0);
    Rig rig(kGwIp, gear, kToolScale, kSimScale);
    const auto lost = loseWhere(rig, loseAfter({183}, {177, 255}, 6));
    const SearchOutcome out = search(rig, expansion, true, kLimitMs);
    QVERIFY2(out.value.has_value(), qPrintable(out.error));
    QCOMPARE(*lost, 6);
    const QList<ControlGear> found = out.value->second;
    QCOMPARE(found.size(), 2);
    QVERIFY2(mismatch(rig, found).isEmpty(), qPrintable(mismatch(rig, found)));
    QCOMPARE(rig.gw->dali().gear(0, 1).shortAddress, expansion ? 2 : 1);
    if (expansion)
        QCOMPARE(rig.gw->dali().gear(0, 2).shortAddress, 0);
    QCOMPARE(searchLog(rig).count(kResumed), 1);
    const ByteList check{quint8(expansion ? 253 : 255), 150};
    const auto frames = rig.frames();
    QVERIFY(frames.contains(check));
    QVERIFY(frames.contains(ByteList{165, 255}));
    QVERIFY(!anyInitialising(rig));
}

void TestDaliSearchLoss::gearLeftUnaddressedFails() {
    // Every SEARCHADDRH FFh after the first gear is lost: the second gear can never answer "any
    // gear left?". The line check finds it each time; after going on twice the search fails with
    // its message, which names how many gear were addressed, instead of reporting success.
    Rig rig(kGwIp, {gearByRandom(0x2E1234, {6}), gearByRandom(0x51178F, {6})}, kToolScale, kSimScale);
    (void)loseWhere(rig, loseAfter({183}, {177, 255}, -1));
    const SearchOutcome out = search(rig, false, true, kLimitMs);
    QVERIFY2(out.done, "the search did not end");
    QCOMPARE(out.error, kGearLeftUnaddressed);
    QCOMPARE(out.errorArguments, QStringList{QStringLiteral("1")});
    QCOMPARE(out.progress.last(), (QList<ControlGear>{ControlGear{0, 0x2E1234, 6, 0}}));
    QCOMPARE(rig.gw->dali().gear(0, 0).shortAddress, 0);
    QCOMPARE(rig.gw->dali().gear(0, 1).shortAddress, -1);
    QCOMPARE(searchLog(rig).count(kResumed), 2);
    QVERIFY(!anyInitialising(rig));
    const auto frames = rig.frames();
    QCOMPARE(frames.mid(frames.size() - 8), times(8, {161, 0}));
}

void TestDaliSearchLoss::withdrawLost_data() {
    QTest::addColumn<bool>("general");
    QTest::newRow("fast step") << false;
    QTest::newRow("general step") << true;
}

void TestDaliSearchLoss::withdrawLost() {
    // Every WITHDRAW copy after the first gear is lost: it stays in the search and is found
    // again. It is withdrawn again, not programmed a second time, and listed once.
    QFETCH(bool, general);
    Rig rig(kGwIp, {gearByRandom(0x123456, {6}), gearByRandom(0x654321, {8})}, kToolScale, kSimScale);
    const auto lost = loseWhere(rig, loseAfter({183}, {171, 0}, 4));
    const SearchOutcome out = search(rig, false, general, kLimitMs);
    QVERIFY2(out.value.has_value(), qPrintable(out.error));
    QCOMPARE(*lost, 4);
    QCOMPARE(out.value->second,
             (QList<ControlGear>{ControlGear{0, 0x123456, 6, 0}, ControlGear{0, 0x654321, 8, 1}}));
    QVERIFY2(mismatch(rig, out.value->second).isEmpty(), qPrintable(mismatch(rig, out.value->second)));
    QVERIFY(!rig.frames().contains(ByteList{183, 5}));  // no third short address was given
    QCOMPARE(searchLog(rig).count(kWithdrawnAgain), 1);
    QVERIFY(!anyInitialising(rig));
}

void TestDaliSearchLoss::takenCheckLost() {
    // Expansion: short address 0 is held. All three copies of its QUERY CONTROL GEAR PRESENT are
    // lost; silence is not taken as "free", the address is asked again and the new gear gets 1.
    Rig rig(kGwIp, {gearByRandom(0x700000, {}, 0), gearByRandom(0x123456, {6})}, kToolScale, kSimScale);
    const auto lost = loseWhere(rig, loseAfter({1, 145}, {1, 145}, 3));
    const SearchOutcome out = search(rig, true, false, kLimitMs);
    QVERIFY2(out.value.has_value(), qPrintable(out.error));
    QCOMPARE(*lost, 3);
    QCOMPARE(out.value->second, (QList<ControlGear>{ControlGear{0, 0x123456, 6, 1}}));
    QCOMPARE(rig.gw->dali().gear(0, 0).shortAddress, 0);
    QCOMPARE(rig.gw->dali().gear(0, 1).shortAddress, 1);
    QVERIFY(!rig.frames().contains(ByteList{183, 1}));  // never programmed onto the taken address
    QCOMPARE(searchLog(rig).count(kMovedOn), 0);
}

void TestDaliSearchLoss::sharedShortAddressMovesOn() {
    // Expansion: every QUERY CONTROL GEAR PRESENT to short address 0, which is held, is lost, so
    // the new gear is programmed there. The check after programming hears two gear at once (a
    // collision): the new gear moves on to 1 and the old one keeps 0.
    Rig rig(kGwIp, {gearByRandom(0x700000, {}, 0), gearByRandom(0x123456, {6})}, kToolScale, kSimScale);
    (void)loseWhere(rig, loseAfter({1, 145}, {1, 145}, -1));
    const SearchOutcome out = search(rig, true, false, kLimitMs);
    QVERIFY2(out.value.has_value(), qPrintable(out.error));
    QCOMPARE(out.value->second, (QList<ControlGear>{ControlGear{0, 0x123456, 6, 1}}));
    QCOMPARE(rig.gw->dali().gear(0, 0).shortAddress, 0);
    QCOMPARE(rig.gw->dali().gear(0, 1).shortAddress, 1);
    QVERIFY(rig.frames().contains(ByteList{183, 1}));
    QCOMPARE(searchLog(rig).count(kMovedOn), 1);
}

void TestDaliSearchLoss::terminateCopiesLost_data() {
    QTest::addColumn<bool>("failing");
    QTest::newRow("after success") << false;
    QTest::newRow("after a failure") << true;
}

void TestDaliSearchLoss::terminateCopiesLost() {
    // The first four copies of the last TERMINATE are lost (a burst): the later copies, spread
    // over most of a second, still take every gear out of the initialisation state.
    QFETCH(bool, failing);
    Rig rig(kGwIp, {gearByRandom(0x123456)}, kToolScale, kSimScale);
    const auto lost = loseWhere(rig, loseAfter({183}, {161, 0}, 4));
    if (failing) {
        // Programming fails every time (the gear forgets its address before each check).
        QObject::connect(rig.gw.get(), &gwsim::GwSim::datagramReceived, rig.gw.get(), [&rig](const auto &record) {
            const ByteList b = toByteList(record.bytes);
            if (b.size() == 7 && b[5] == 1 && b[6] == 161)
                rig.gw->dali().setShortAddress(0, 0, -1);
        });
    }
    const SearchOutcome out = search(rig, false, false, kLimitMs);
    QVERIFY2(out.done, "the search did not end");
    QCOMPARE(out.value.has_value(), !failing);
    QCOMPARE(*lost, 4);
    QVERIFY(!anyInitialising(rig));
    // Eight copies left the link, 100 ms apart on its clock.
    QList<qint64> sentAt;
    bool programmed = false;
    for (const auto &r : rig.gw->received()) {
        const auto f = daliFrame(r.bytes);
        programmed = programmed || (f && (*f)[0] == 183);
        if (programmed && f == ByteList{161, 0})
            sentAt << r.timeMs;
    }
    QCOMPARE(sentAt.size(), 8);
    QVERIFY2(sentAt.last() - sentAt.first() >= qint64(0.9 * 700 * kToolScale),
             qPrintable(QString::number(sentAt.last() - sentAt.first())));
}

QTEST_GUILESS_MAIN(TestDaliSearchLoss)
#include "test_dali_search_loss.moc"
