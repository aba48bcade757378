// Control gear searches through a gateway that loses datagrams, on the scaled clock.
#include "dali_search_run.h"
#include "support/test_support.h"

#include <QtTest>

using namespace linktest;

namespace {
const QString kGwIp = QStringLiteral("127.0.7.2");
constexpr double kSimScale = 0.5;

const QString kOver63 = QStringLiteral("shortAddress is over 63!");
const QStringList kSearchFailures{
    QStringLiteral("Unable_to_program_short_address_correctly!_Please_use_wired_connection_if_WIFI_connection_is_"
                   "currently_applied!"),
    QStringLiteral("Unable_to_search_correctly!_Please_use_wired_connection_if_WIFI_connection_is_currently_applied!"),
    kOver63,
    QStringLiteral("Unable to get response from fastSearchAddrHMLThenCompare!"),
};
} // namespace

class TestDaliSearchLossy : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void lossyGateway_data();
    void lossyGateway();

private:
    QTemporaryDir m_home;
};

void TestDaliSearchLossy::initTestCase() {
    QVERIFY(m_home.isValid());
    QVERIFY(useTemporaryHome(m_home));
}

void TestDaliSearchLossy::lossyGateway_data() {
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<bool>("general");
    for (quint64 seed = 1; seed <= 4; ++seed)
        QTest::addRow("fast step, seed %llu", seed) << seed << false;
    for (quint64 seed = 1; seed <= 2; ++seed)
        QTest::addRow("general step, seed %llu", seed) << seed << true;
}

void TestDaliSearchLossy::lossyGateway() {
    // One datagram in twenty is lost on its way to the gateway. The search finds every gear and the
    // list matches what the gear hold, or it fails with one of its own messages; it never hangs.
    QFETCH(quint64, seed);
    QFETCH(bool, general);
    QList<Gear> gearSetup;
    for (qint64 a : {0x0F0F0FLL, 0x0F0F10LL, 0x7A0000LL, 0xC31234LL, 0xC31235LL})
        gearSetup << gearByRandom(a, {8});
    Rig rig(kGwIp, gearSetup, 0.1, kSimScale);
    rig.gw->setDrop(0.05, seed);
    const SearchOutcome out = search(rig, false, general, 240000);
    QVERIFY2(out.done, "the search did not end");
    const auto received = rig.gw->received();
    const qsizetype lost = std::count_if(received.begin(), received.end(), [](const auto &r) { return r.dropped; });
    QVERIFY(lost > 0);
    if (out.value) {
        const QList<ControlGear> found = out.value->second;
        qInfo("seed %llu: found %lld of 5 in %d s (scaled), %lld of %lld datagrams lost", seed,
              static_cast<long long>(found.size()), out.value->first, static_cast<long long>(lost),
              static_cast<long long>(received.size()));
        QVERIFY2(mismatch(rig, found).isEmpty(), qPrintable(mismatch(rig, found)));
        QCOMPARE(found.size(), 5);
        for (const ControlGear &g : found)
            QCOMPARE(g.devType, 8);
    } else {
        qInfo("seed %llu: failed with %s, %lld of %lld datagrams lost", seed, qPrintable(out.error),
              static_cast<long long>(lost), static_cast<long long>(received.size()));
        QVERIFY2(kSearchFailures.contains(out.error), qPrintable(out.error));
        // What was reported before the failure still matches the gear.
        if (!out.progress.isEmpty())
            QVERIFY(mismatch(rig, out.progress.last()).isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestDaliSearchLossy)
#include "test_dali_search_lossy.moc"
