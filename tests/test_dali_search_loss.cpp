// The control gear search when single frames are lost at the worst moments: every INITIALISE copy,
// or a search address pair during the last confirmation. The emulator goes deaf for exactly the
// datagrams a test names (its silent fault, set from its own receive signal before it handles the
// datagram), so each case happens on every run.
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

private:
    QTemporaryDir m_home;
};

void TestDaliSearchLoss::initTestCase() {
    QVERIFY(m_home.isValid());
    QVERIFY(useTemporaryHome(m_home));
}

void TestDaliSearchLoss::losslessFramesUnchanged() {
    // One gear at random address 0, fast step: the whole bus sequence, frame by frame. The only
    // frame the loss mends add to a lossless search is the broadcast QUERY CONTROL GEAR PRESENT
    // before the short addresses are removed.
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
    expected += fast(0xFFFFFF);
    expected += times(4, {161, 0}) + times(4, {255, 254, 30});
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
        QCOMPARE(frames.mid(frames.size() - 4), times(4, {161, 0}));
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
    QCOMPARE(frames.mid(frames.size() - 4), times(4, {161, 0}));
}

QTEST_GUILESS_MAIN(TestDaliSearchLoss)
#include "test_dali_search_loss.moc"
