// A long control gear search on the scaled clock: more gear than there are short addresses.
#include "dali_search_run.h"
#include "support/test_support.h"

#include <QSet>
#include <QtTest>

using namespace linktest;

namespace {
const QString kGwIp = QStringLiteral("127.0.6.2");
constexpr double kSimScale = 0.5;

const QString kOver63 = QStringLiteral("shortAddress is over 63!");
} // namespace

class TestDaliSearchLong : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void moreGearThanShortAddresses();

private:
    QTemporaryDir m_home;
};

void TestDaliSearchLong::initTestCase() {
    QVERIFY(m_home.isValid());
    QVERIFY(useTemporaryHome(m_home));
}

void TestDaliSearchLong::moreGearThanShortAddresses() {
    // 65 gear with seeded random addresses in a new installation: 64 get 0..63, then the one left
    // still answers and the run must end instead of comparing forever.
    QList<Gear> gearSetup;
    for (int i = 0; i < 65; ++i)
        gearSetup << gearByRandom(-1);
    Rig rig(kGwIp, gearSetup, 0.05, kSimScale);
    QSet<quint32> randoms;
    for (const auto &g : rig.gw->dali().line(0).allGear())
        randoms << g.randomAddress;
    QCOMPARE(randoms.size(), 65);

    const SearchOutcome out = search(rig, false, false, 240000);
    QVERIFY2(out.done, "the search did not end");
    QCOMPARE(out.error, kOver63);
    QVERIFY(!out.value.has_value());
    QCOMPARE(out.progress.size(), 64);
    const QList<ControlGear> found = out.progress.last();
    QVERIFY2(mismatch(rig, found).isEmpty(), qPrintable(mismatch(rig, found)));
    for (int i = 0; i < 64; ++i)
        QCOMPARE(found[i].shortAddr, i);
    // The one left over is the gear with the highest random address, and it has no short address.
    const auto &all = rig.gw->dali().line(0).allGear();
    const auto highest = std::max_element(all.begin(), all.end(),
                                          [](const auto &a, const auto &b) { return a.randomAddress < b.randomAddress; });
    QCOMPARE(highest->shortAddress, -1);
    QCOMPARE(std::count_if(all.begin(), all.end(), [](const auto &g) { return g.shortAddress < 0; }), 1);
    // The run outlived the 300 s of one INITIALISE (on its clock): gear without a short address were
    // initialised again. It ended with TERMINATE and left quiescent mode on.
    const QList<ByteList> frames = rig.frames();
    QVERIFY(frames.contains(ByteList{165, 255}));
    QCOMPARE(frames.last(), (ByteList{161, 0}));
    QVERIFY(!frames.contains(ByteList{255, 254, 30}));
    QVERIFY(!highest->initialising());
}

QTEST_GUILESS_MAIN(TestDaliSearchLong)
#include "test_dali_search_long.moc"
