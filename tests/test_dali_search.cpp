// The control gear search against emulated gear over real UDP: what it finds, the short addresses
// the gear end up with, the frames it puts on the bus, the fast step and its fallback, the log file.
#include "dali_search_run.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace linktest;

namespace {
const QString kGwIp = QStringLiteral("127.0.5.2");
// The tool runs ten times faster than real; the emulator's send-twice window stays at 50 ms, far
// above the tool's 5 ms pauses plus any event-loop jitter.
constexpr double kToolScale = 0.1;
constexpr double kSimScale = 0.5;
constexpr int kLimitMs = 60000;
constexpr int kNotFound = -99;

const QString kConfirmFailed = QStringLiteral(
    "Unable_to_program_short_address_correctly!_Please_use_wired_connection_if_WIFI_connection_is_currently_applied!");
} // namespace

class TestDaliSearch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void emptyBus_data();
    void emptyBus();
    void finds_data();
    void finds();
    void programmingChecked();
    void failedConfirmationSearchesTheWholeRangeAgain();
    void withoutFastStepFallsBackOnce();
    void generalSearchNeverAsksForTheFastStep();
    void logFile();
    void debugLogFileName();

private:
    QTemporaryDir m_home;
};

void TestDaliSearch::initTestCase() {
    QVERIFY(m_home.isValid());
    QVERIFY(useTemporaryHome(m_home));
}

void TestDaliSearch::emptyBus_data() {
    QTest::addColumn<bool>("general");
    QTest::addColumn<bool>("randomize");
    QTest::addColumn<bool>("expansion");
    QTest::newRow("fast step") << false << false << false;
    QTest::newRow("general step") << true << false << false;
    QTest::newRow("general step, randomise") << true << true << false;
    QTest::newRow("fast step, expansion, randomise") << false << true << true;
}

void TestDaliSearch::emptyBus() {
    QFETCH(bool, general);
    QFETCH(bool, randomize);
    QFETCH(bool, expansion);
    Rig rig(kGwIp, {}, kToolScale, kSimScale);
    const SearchOutcome out = search(rig, expansion, general, kLimitMs, 0, randomize);
    QVERIFY(out.done);
    QVERIFY2(out.value.has_value(), qPrintable(out.error));
    QVERIFY(out.value->second.isEmpty());
    QVERIFY(out.progress.isEmpty());

    QList<ByteList> expected = times(4, {255, 254, 29}) + times(4, {161, 0});
    // QUERY CONTROL GEAR PRESENT to the gear the search would reach: unanswered, so three times.
    expected += times(3, {quint8(expansion ? 253 : 255), 145});
    if (!expansion) {
        for (int k = 0; k < 3; ++k)
            expected += times(4, {163, 255}) + times(4, {255, 128});
    }
    // Nothing answers after INITIALISE: it goes in three rounds, each followed by the step
    // "anything at FFFFFF?".
    for (int round = 0; round < 3; ++round) {
        expected += times(4, {165, quint8(expansion ? 255 : 0)});
        if (randomize)
            expected += times(4, {167, 0});
        if (general) {
            // The search address three times, COMPARE three times in each of the four tries
            // nobody answers.
            expected += times(3, {177, 255}) + times(3, {179, 255}) + times(3, {181, 255}) + times(12, {169, 0});
        } else {
            // One fast request; the first round checks support with one more.
            const QList<ByteList> fast{{177, 255}, {179, 255}, {181, 255}, {169, 0}};
            expected += round == 0 ? fast + fast : fast;
        }
    }
    // The line check: QUERY MISSING SHORT ADDRESS to the gear the search would reach, unanswered.
    expected += times(4, {quint8(expansion ? 253 : 255), 150});
    expected += times(8, {161, 0}) + times(4, {255, 254, 30});
    QCOMPARE(rig.frames(), expected);
    QCOMPARE(rig.received({195, 112, 36, 144}).size(), general ? 0 : 4);
}

void TestDaliSearch::finds_data() {
    QTest::addColumn<QList<qint64>>("randoms");
    QTest::addColumn<QList<QList<int>>>("types");
    QTest::addColumn<QList<int>>("preset");         // short address before the search, -1: none
    QTest::addColumn<bool>("expansion");
    QTest::addColumn<bool>("general");
    QTest::addColumn<QList<int>>("expectedShort");  // what each gear holds afterwards
    QTest::addColumn<QList<int>>("expectedType");   // its devType in the list, kNotFound: not listed

    QTest::newRow("one gear, fast") << QList<qint64>{0x6A1B2C} << QList<QList<int>>{{}} << QList<int>{-1} << false
                                    << false << QList<int>{0} << QList<int>{254};
    QTest::newRow("one gear, general") << QList<qint64>{0x6A1B2C} << QList<QList<int>>{{6}} << QList<int>{-1} << false
                                       << true << QList<int>{0} << QList<int>{6};
    QTest::newRow("random address 0, fast") << QList<qint64>{0} << QList<QList<int>>{{8}} << QList<int>{-1} << false
                                            << false << QList<int>{0} << QList<int>{8};
    QTest::newRow("random addresses 1 and 0, general")
        << QList<qint64>{1, 0} << QList<QList<int>>{{6}, {8}} << QList<int>{-1, -1} << false << true
        << QList<int>{1, 0} << QList<int>{6, 8};
    QTest::newRow("highest random addresses, fast")
        << QList<qint64>{0xFFFFFE, 0x800000, 0x7FFFFF} << QList<QList<int>>{{}, {}, {}} << QList<int>{-1, -1, -1}
        << false << false << QList<int>{2, 1, 0} << QList<int>{254, 254, 254};
    // Neighbours one apart: every pair differs in the lowest bit only. Types: DT8 alone, DT8 among
    // others (recognised through its version number), one other type, none, two others.
    const QList<qint64> close{0x5A5A5B, 0x5A5A5A, 0x5A5A5D, 0x5A5A5C, 0x5A5A5E};
    const QList<QList<int>> mixedTypes{{8}, {6, 8}, {6}, {}, {6, 7}};
    QTest::newRow("five close gear, fast") << close << mixedTypes << QList<int>{-1, -1, -1, -1, -1} << false << false
                                           << QList<int>{1, 0, 3, 2, 4} << QList<int>{8, 8, 6, 254, 255};
    QTest::newRow("five close gear, general") << close << mixedTypes << QList<int>{-1, -1, -1, -1, -1} << false << true
                                              << QList<int>{1, 0, 3, 2, 4} << QList<int>{8, 8, 6, 254, 255};
    QTest::newRow("expansion after 0, 1, 2")
        << QList<qint64>{0x100000, 0x400000, 0x200000, 0x050000, 0x300000}
        << QList<QList<int>>{{}, {8}, {}, {6}, {}} << QList<int>{0, -1, 1, -1, 2} << true << false
        << QList<int>{0, 4, 1, 3, 2} << QList<int>{kNotFound, 8, kNotFound, 6, kNotFound};
    QTest::newRow("new installation renumbers")
        << QList<qint64>{0x300000, 0x100000} << QList<QList<int>>{{}, {}} << QList<int>{5, 9} << false << false
        << QList<int>{1, 0} << QList<int>{254, 254};
}

void TestDaliSearch::finds() {
    QFETCH(QList<qint64>, randoms);
    QFETCH(QList<QList<int>>, types);
    QFETCH(QList<int>, preset);
    QFETCH(bool, expansion);
    QFETCH(bool, general);
    QFETCH(QList<int>, expectedShort);
    QFETCH(QList<int>, expectedType);
    QList<Gear> gearSetup;
    for (int i = 0; i < randoms.size(); ++i)
        gearSetup << gearByRandom(randoms[i], types[i], preset[i]);
    Rig rig(kGwIp, gearSetup, kToolScale, kSimScale);
    const SearchOutcome out = search(rig, expansion, general, kLimitMs);
    QVERIFY2(out.done, "the search did not end");
    QVERIFY2(out.value.has_value(), qPrintable(out.error));
    const QList<ControlGear> found = out.value->second;
    const QString wrong = mismatch(rig, found);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

    for (int i = 0; i < randoms.size(); ++i) {
        QCOMPARE(rig.gw->dali().gear(0, i).shortAddress, expectedShort[i]);
        const auto it = std::find_if(found.begin(), found.end(),
                                     [&](const ControlGear &g) { return g.addrHML == randoms[i]; });
        if (expectedType[i] == kNotFound) {
            QVERIFY(it == found.end());
        } else {
            QVERIFY2(it != found.end(), qPrintable(QString::number(randoms[i], 16)));
            QCOMPARE(it->devType, expectedType[i]);
        }
    }
    // Found in order of random address, the progress growing by one record each time.
    const qsizetype listed = std::count_if(expectedType.begin(), expectedType.end(), [](int t) { return t != kNotFound; });
    QCOMPARE(found.size(), listed);
    QVERIFY(std::is_sorted(found.begin(), found.end(),
                           [](const ControlGear &a, const ControlGear &b) { return a.addrHML < b.addrHML; }));
    QCOMPARE(out.progress.size(), found.size());
    if (!found.isEmpty())
        QCOMPARE(out.progress.last(), found);
    // Every gear left the initialisation state, and quiescent mode was ended.
    const auto frames = rig.frames();
    QCOMPARE(frames.mid(frames.size() - 12), times(8, {161, 0}) + times(4, {255, 254, 30}));
    for (int i = 0; i < randoms.size(); ++i)
        QVERIFY(!rig.gw->dali().gear(0, i).initialising());
}

void TestDaliSearch::programmingChecked() {
    // The gear forgets its new short address before each check can reach it: the check fails
    // five times, with a pause before each new attempt, and the run gives up after TERMINATE.
    Rig rig(kGwIp, {gearByRandom(0x123456)}, kToolScale, kSimScale);
    QObject::connect(rig.gw.get(), &gwsim::GwSim::datagramReceived, rig.gw.get(), [&rig](const auto &record) {
        const ByteList b = toByteList(record.bytes);
        if (b.size() == 7 && b[5] == 1 && b[6] == 161)  // QUERY MAX LEVEL to short address 0
            rig.gw->dali().setShortAddress(0, 0, -1);
    });
    const SearchOutcome out = search(rig, false, false, kLimitMs);
    QVERIFY(out.done);
    QCOMPARE(out.error, QStringLiteral(
        "Unable_to_search_correctly!_Please_use_wired_connection_if_WIFI_connection_is_currently_applied!"));
    QCOMPARE(rig.received({195, 112, 0, 134, 0, 183, 1}).size(), 5 * 8);
    QCOMPARE(rig.received({195, 112, 0, 134, 0, 1, 161}).size(), 5 * 3);
    QCOMPARE(rig.frames().last(), (ByteList{161, 0}));
    QVERIFY(!rig.gw->dali().gear(0, 0).initialising());
}

void TestDaliSearch::failedConfirmationSearchesTheWholeRangeAgain() {
    // One step answers wrongly (as after a lost frame): "nothing at or below 800000h" although the
    // gear sits at 123456h. The bisection then ends at 800001h, the confirmation fails, and the
    // search must start over on the whole range to find the gear.
    Rig rig(kGwIp, {gearByRandom(0x123456, {6})}, kToolScale, kSimScale);
    bool misled = false;
    bool restore = false;
    QObject::connect(rig.gw.get(), &gwsim::GwSim::datagramReceived, rig.gw.get(), [&](const auto &record) {
        if (restore) {
            rig.gw->dali().setRandomAddress(0, 0, 0x123456);
            restore = false;
        }
        const ByteList b = toByteList(record.bytes);
        if (!misled && b == ByteList{195, 112, 36, 144, 0, 33, 0x80, 0, 0}) {
            rig.gw->dali().setRandomAddress(0, 0, 0xFFFFFE);  // for this one request only
            misled = restore = true;
        }
    });
    const SearchOutcome out = search(rig, false, false, kLimitMs);
    QVERIFY(misled);
    QVERIFY2(out.value.has_value(), qPrintable(out.error));
    QCOMPARE(out.value->second, (QList<ControlGear>{ControlGear{0, 0x123456, 6, 0}}));
    QCOMPARE(rig.gw->dali().gear(0, 0).shortAddress, 0);
    QFile file(rig.link->cgLogPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QCOMPARE(text.count(QStringLiteral("!!! Confirm none addrHTML below - (80-00-01) - result is false! Sleep 5000ms "
                                       "and then restart current search!")),
             1);
    QCOMPARE(text.count(QStringLiteral("!!! Confirm none addrHTML below")), 1);
}

void TestDaliSearch::withoutFastStepFallsBackOnce() {
    Rig rig(kGwIp, {gearByRandom(0x345678, {8}), gearByRandom(0x000123)}, kToolScale, kSimScale, false);
    QVERIFY(!rig.link->isFastSearchAddrHMLSupported.has_value());
    const SearchOutcome first = search(rig, false, false, kLimitMs);
    QVERIFY2(first.value.has_value(), qPrintable(first.error));
    QCOMPARE(first.value->second.size(), 2);
    QVERIFY2(mismatch(rig, first.value->second).isEmpty(), qPrintable(mismatch(rig, first.value->second)));
    QCOMPARE(rig.link->isFastSearchAddrHMLSupported, std::optional<bool>(false));
    // Three rounds of three requests, then general steps only.
    QCOMPARE(rig.received({195, 112, 36, 144}).size(), 9);
    QVERIFY(rig.frames().count(ByteList{177, 0x34}) > 0);

    // A second run on the same link goes straight to the general step.
    rig.clear();
    const SearchOutcome second = search(rig, true, false, kLimitMs);
    QVERIFY2(second.value.has_value(), qPrintable(second.error));
    QVERIFY(second.value->second.isEmpty());
    QCOMPARE(rig.received({195, 112, 36, 144}).size(), 0);
}

void TestDaliSearch::generalSearchNeverAsksForTheFastStep() {
    Rig rig(kGwIp, {gearByRandom(0x400001)}, kToolScale, kSimScale);
    rig.link->isFastSearchAddrHMLSupported = true;
    const SearchOutcome out = search(rig, false, true, kLimitMs);
    QVERIFY2(out.value.has_value(), qPrintable(out.error));
    QCOMPARE(out.value->second.size(), 1);
    QCOMPARE(rig.received({195, 112, 36, 144}).size(), 0);
    for (const auto &r : rig.bus())
        QVERIFY(!r.fastStep);
}

void TestDaliSearch::logFile() {
    Rig rig(kGwIp, {gearByRandom(0x0A1B2C, {8}), gearByRandom(0x0A1B2D)}, kToolScale, kSimScale);
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Left over from an earlier search: emptied first.
    QDir().mkpath(docs);
    {
        QFile old(docs + QStringLiteral("/dali2-CD-log.txt"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    const SearchOutcome out = search(rig, false, false, kLimitMs);
    QVERIFY2(out.value.has_value(), qPrintable(out.error));
    QCOMPARE(rig.link->cgLogPath, docs + QStringLiteral("/dali2-CG-log.txt"));
    QFile file(rig.link->cgLogPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QVERIFY(lines.size() > 10);
    QCOMPARE(lines[0], QString());
    QCOMPARE(lines[1], QString());
    const QRegularExpression stamp(QStringLiteral("^={38} - \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{1,3}$"));
    QVERIFY2(stamp.match(lines[2]).hasMatch(), qPrintable(lines[2]));
    QVERIFY(lines[3].startsWith(QStringLiteral("Start DALI control gear searching process - ")));
    QVERIFY(lines[4].startsWith(QStringLiteral("isSlowSearch = false - ")));
    QVERIFY(lines[5].startsWith(QStringLiteral("isExpansion = false - ")));
    const QString text = lines.join(QLatin1Char('\n'));
    QVERIFY(text.contains(QStringLiteral("\nFound addrHML = 0A-1B-2C - ")));
    QVERIFY(text.contains(QStringLiteral("\nFound addrHML = 0A-1B-2D - ")));
    QVERIFY(text.contains(QStringLiteral("Programming short address = 1 - ")));
    const QString result = QStringLiteral("SearchResult=[ControlGear(daliPort: 0, addrHML: %1, devType: 8, shortAddr: 0), "
                                          "ControlGear(daliPort: 0, addrHML: %2, devType: 254, shortAddr: 1)] - ")
                               .arg(0x0A1B2C)
                               .arg(0x0A1B2D);
    QVERIFY2(lines[lines.size() - 2].startsWith(result), qPrintable(lines[lines.size() - 2]));
    QCOMPARE(QFile(docs + QStringLiteral("/dali2-CD-log.txt")).size(), 0);
}

void TestDaliSearch::debugLogFileName() {
    Rig rig(kGwIp, {}, kToolScale, kSimScale);
    rig.link->debugMode = true;
    const SearchOutcome out = search(rig, true, true, kLimitMs);
    QVERIFY2(out.value.has_value(), qPrintable(out.error));
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QRegularExpression name(QStringLiteral("^%1/dali2-CG-log-\\d{6}-\\d{4}\\.txt$")
                                      .arg(QRegularExpression::escape(docs)));
    QVERIFY2(name.match(rig.link->cgLogPath).hasMatch(), qPrintable(rig.link->cgLogPath));
    QVERIFY(QFile::exists(rig.link->cgLogPath));
    QCOMPARE(rig.link->cdLogPath, QString(rig.link->cgLogPath).replace(QStringLiteral("-CG-"), QStringLiteral("-CD-")));
    QVERIFY(QFile::exists(rig.link->cdLogPath));
    // The minute is the local time of the run.
    const QString minute = QDateTime::currentDateTime().toString(QStringLiteral("yyMMdd-HHmm"));
    const QString before = QDateTime::currentDateTime().addSecs(-60).toString(QStringLiteral("yyMMdd-HHmm"));
    QVERIFY(rig.link->cgLogPath.contains(minute) || rig.link->cgLogPath.contains(before));
}

QTEST_GUILESS_MAIN(TestDaliSearch)
#include "test_dali_search.moc"
