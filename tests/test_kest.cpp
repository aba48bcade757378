// The Kest utilities: conversions, texts and timers.
#include "kest/kest.h"
#include "kest/kest_json.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QtTest>

// Checks the conversion, text, timer and JSON depth helpers against fixed results. Qt Test runs
// the private slots in order of declaration; where a slot has a partner ending in _data, the
// partner fills a table first and the slot runs once per row, reading its columns by name with
// QFETCH. An empty expected value in some tables means that the call must throw. The timer and
// task tests need a running event loop, which the waiting macros and run() keep turning.
class TestKest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hexTexts_data();
    void hexTexts();
    void littleEndian_data();
    void littleEndian();
    void int32RoundTrip();
    void byteListToString_data();
    void byteListToString();
    void stringToByteList_data();
    void stringToByteList();
    void stringToByteListRejectsNonAscii();
    void ipTexts_data();
    void ipTexts();
    void decLevelToHexLevel_data();
    void decLevelToHexLevel();
    void ordinal_data();
    void ordinal();
    void dateTimeMilliseconds();
    void logLine();
    void timers();
    void runFailsATaskPastItsLimit();
    void jsonTooDeepAt_data();
    void jsonTooDeepAt();
};

void TestKest::hexTexts_data() {
    QTest::addColumn<ByteList>("bytes");
    QTest::addColumn<QString>("hex");
    // 171 is 0xAB: each byte becomes two upper-case digits, joined by a dash.
    QTest::newRow("two") << ByteList{1, 171} << QStringLiteral("01-AB");
    // A null QString compares equal to an empty one, so the row accepts either.
    QTest::newRow("empty") << ByteList{} << QString();
    QTest::newRow("one") << ByteList{0} << QStringLiteral("00");
    QTest::newRow("ff") << ByteList{255, 16, 15} << QStringLiteral("FF-10-0F");
}

void TestKest::hexTexts() {
    QFETCH(ByteList, bytes);
    QFETCH(QString, hex);
    QCOMPARE(Kest::byteListToHexString(bytes), hex);
}

void TestKest::littleEndian_data() {
    QTest::addColumn<qint64>("value");
    QTest::addColumn<ByteList>("int16");
    QTest::addColumn<ByteList>("int32");
    QTest::newRow("zero") << qint64(0) << ByteList{0, 0} << ByteList{0, 0, 0, 0};
    // 300 is 1 * 256 + 44, and the low byte comes first: 44, then 1.
    QTest::newRow("300") << qint64(300) << ByteList{44, 1} << ByteList{44, 1, 0, 0};
    QTest::newRow("0x1D00") << qint64(0x1D00) << ByteList{0x00, 0x1D} << ByteList{0x00, 0x1D, 0, 0};
    // The value needs all 32 bits, so the 16-bit form keeps just the low two bytes.
    QTest::newRow("max32") << qint64(0xFFFFFFFF) << ByteList{255, 255} << ByteList{255, 255, 255, 255};
    QTest::newRow("mixed") << qint64(0x12345678) << ByteList{0x78, 0x56} << ByteList{0x78, 0x56, 0x34, 0x12};
}

void TestKest::littleEndian() {
    QFETCH(qint64, value);
    QFETCH(ByteList, int16);
    QFETCH(ByteList, int32);
    QCOMPARE(Kest::int16ToByteList(value), int16);
    QCOMPARE(Kest::int32ToByteList(value), int32);
    // The upper half is lost in the 16-bit form, so the expected value is masked: 0x12345678 comes
    // back as 0x5678.
    QCOMPARE(Kest::byteListToInt16(int16), value & 0xFFFF);
    // The comparison is made in 64 bits, so max32 must return as 4294967295 and not as -1.
    QCOMPARE(Kest::byteListToInt32(int32), value);
}

void TestKest::int32RoundTrip() {
    // Every bit position and a spread of random values survive the round trip.
    QList<qint64> values{0, 1, 0xFFFFFFFFLL, 0x80000000LL, 0x7FFFFFFFLL};
    for (int bit = 0; bit < 32; ++bit)
        values << (qint64(1) << bit);
    auto *rng = QRandomGenerator::global();
    for (int i = 0; i < 2000; ++i)
        values << qint64(rng->generate());
    for (qint64 v : values)
        QCOMPARE(Kest::byteListToInt32(Kest::int32ToByteList(v)), v);
}

void TestKest::byteListToString_data() {
    QTest::addColumn<ByteList>("bytes");
    QTest::addColumn<QString>("text");
    // Zero bytes are dropped wherever they stand; the text does not end at the first one, so the
    // 33 after it still gives the exclamation mark.
    QTest::newRow("nul inside") << ByteList{72, 105, 0, 33} << QStringLiteral("Hi!");
    QTest::newRow("padded name") << ByteList{71, 87, 45, 49, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0} << QStringLiteral("GW-1");
    QTest::newRow("empty") << ByteList{} << QString();
    QTest::newRow("all nul") << ByteList{0, 0, 0} << QString();
}

void TestKest::byteListToString() {
    QFETCH(ByteList, bytes);
    QFETCH(QString, text);
    QCOMPARE(Kest::byteListToString(bytes), text);
}

void TestKest::stringToByteList_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");
    QTest::addColumn<ByteList>("bytes");
    QTest::newRow("padded") << QStringLiteral("AB") << 4 << ByteList{65, 66, 0, 0};
    // The length is a minimum for padding and not a limit: five characters with length 4 still
    // give five bytes.
    QTest::newRow("never cut") << QStringLiteral("ABCDE") << 4 << ByteList{65, 66, 67, 68, 69};
    QTest::newRow("no length") << QStringLiteral("Hi") << -1 << ByteList{72, 105};
    QTest::newRow("empty padded") << QString() << 3 << ByteList{0, 0, 0};
}

void TestKest::stringToByteList() {
    QFETCH(QString, text);
    QFETCH(int, length);
    QFETCH(ByteList, bytes);
    QCOMPARE(Kest::stringToByteList(text, length), bytes);
}

void TestKest::stringToByteListRejectsNonAscii() {
    // The text is shorter than 16, so the letter outside ASCII is the sole reason for the
    // exception.
    QVERIFY_THROWS_EXCEPTION(KestError, Kest::stringToByteList(QStringLiteral("Läden"), 16));
}

void TestKest::ipTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isIp");
    QTest::addColumn<ByteList>("bytes");  // empty: the conversion fails
    QTest::newRow("plain") << QStringLiteral("192.168.1.20") << true << ByteList{192, 168, 1, 20};
    QTest::newRow("zeros") << QStringLiteral("0.0.0.0") << true << ByteList{0, 0, 0, 0};
    QTest::newRow("broadcast") << QStringLiteral("255.255.255.255") << true << ByteList{255, 255, 255, 255};
    QTest::newRow("part of 300") << QStringLiteral("10.0.300.1") << false << ByteList{};
    QTest::newRow("three parts") << QStringLiteral("10.0.1") << false << ByteList{};
    QTest::newRow("letters") << QStringLiteral("gateway") << false << ByteList{};
    QTest::newRow("empty") << QString() << false << ByteList{};
    // An IPv6 address counts as an IP address but has no four-byte form, so this row pairs true
    // with a failing conversion.
    QTest::newRow("ipv6 passes the test only") << QStringLiteral("fe80::1") << true << ByteList{};
}

void TestKest::ipTexts() {
    QFETCH(QString, text);
    QFETCH(bool, isIp);
    QFETCH(ByteList, bytes);
    QCOMPARE(Kest::isIpAddress(text), isIp);
    if (bytes.isEmpty()) {
        try {
            Kest::ipStringToIpList(text);
            // QFAIL does not raise a KestError, so the catch below cannot swallow this failure.
            QFAIL("conversion should fail");
        } catch (const KestError &e) {
            // For the IPv6 row the exception is required but its wording is left open.
            if (!isIp)
                QCOMPARE(e.message(), text + QStringLiteral(" is an invalid ip!"));
        }
    } else {
        QCOMPARE(Kest::ipStringToIpList(text), bytes);
        QCOMPARE(Kest::ipListToIpString(bytes), text);
    }
}

void TestKest::decLevelToHexLevel_data() {
    QTest::addColumn<double>("percent");
    QTest::addColumn<int>("level");
    QTest::newRow("0") << 0.0 << 0;
    // 50 % of 255 is 127.5, which must become 128; cutting off the fraction would give 127.
    // Likewise 1 % is 2.55 and gives 3.
    QTest::newRow("50 rounds half up") << 50.0 << 128;
    QTest::newRow("100") << 100.0 << 255;
    QTest::newRow("1") << 1.0 << 3;
    QTest::newRow("10") << 10.0 << 26;
}

void TestKest::decLevelToHexLevel() {
    QFETCH(double, percent);
    QFETCH(int, level);
    QCOMPARE(Kest::decLevelToHexLevel(percent), level);
}

void TestKest::ordinal_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("text");  // empty: fails with "Invalid number"
    QTest::newRow("1") << 1 << QStringLiteral("1st");
    QTest::newRow("2") << 2 << QStringLiteral("2nd");
    QTest::newRow("3") << 3 << QStringLiteral("3rd");
    QTest::newRow("4") << 4 << QStringLiteral("4th");
    // 11, 12 and 13 take "th" despite their last digit, while 21 and 22 follow it again.
    QTest::newRow("11") << 11 << QStringLiteral("11th");
    QTest::newRow("12") << 12 << QStringLiteral("12th");
    QTest::newRow("13") << 13 << QStringLiteral("13th");
    QTest::newRow("21") << 21 << QStringLiteral("21st");
    QTest::newRow("22") << 22 << QStringLiteral("22nd");
    QTest::newRow("100") << 100 << QStringLiteral("100th");
    QTest::newRow("0") << 0 << QString();
    // 100 is accepted and 111 is not, so the upper bound lies between them; these rows do not pin
    // it down further.
    QTest::newRow("111") << 111 << QString();
}

void TestKest::ordinal() {
    QFETCH(int, n);
    QFETCH(QString, text);
    if (text.isEmpty()) {
        try {
            Kest::ordinal(n);
            QFAIL("should fail");
        } catch (const KestError &e) {
            QCOMPARE(e.message(), QStringLiteral("Invalid number"));
        }
    } else {
        QCOMPARE(Kest::ordinal(n), text);
    }
}

void TestKest::dateTimeMilliseconds() {
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7, 7));
    // The milliseconds are appended without padding, so ".7" means 7 ms and not seven tenths of a
    // second.
    QCOMPARE(Kest::formatDateTime(at, QStringLiteral("yyyy-MM-dd HH:mm:ss"), true), QStringLiteral("2026-03-04 05:06:07.7"));
    QCOMPARE(Kest::formatDateTime(at, QStringLiteral("yyyy-MM-dd HH:mm:ss"), false), QStringLiteral("2026-03-04 05:06:07"));
    const QDateTime later(QDate(2026, 3, 4), QTime(5, 6, 7, 123));
    // They follow whatever the format ends with, here the minutes, even though the seconds are
    // left out.
    QCOMPARE(Kest::formatDateTime(later, QStringLiteral("HH:mm"), true), QStringLiteral("05:06.123"));
}

void TestKest::logLine() {
    // One to three digits are allowed at the end because milliseconds may be unpadded.
    const QRegularExpression stamp(QStringLiteral(" - \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{1,3}$"));
    const QString named = Kest::log(QStringLiteral("hello"), QStringLiteral("daliGwsStorage"));
    QVERIFY(named.startsWith(QStringLiteral("[daliGwsStorage] hello - ")));
    QVERIFY(stamp.match(named).hasMatch());
    const QString plain = Kest::log(QStringLiteral("hello"));
    QVERIFY(plain.startsWith(QStringLiteral("hello - ")));
    QVERIFY(stamp.match(plain).hasMatch());
}

void TestKest::timers() {
    // The callbacks hold references to these locals, so the interval has to be cleared before the
    // function returns.
    int timeouts = 0;
    int ticks = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 firedAt = -1;
    // No delay is passed, so the default applies; the check further down requires it to be at
    // least 45 ms.
    Kest::setTimeout([&] { ++timeouts; firedAt = clock.elapsed(); });
    auto interval = Kest::setInterval([&] { ++ticks; }, 20);
    auto cancelled = Kest::setTimeout([&] { ++timeouts; }, 10);
    // The event loop has not run since this timer was set, so it cannot have fired yet. If
    // clearing failed, timeouts would reach 2.
    Kest::clearTimeout(cancelled);
    QTRY_COMPARE_WITH_TIMEOUT(timeouts, 1, 2000);
    QVERIFY2(firedAt >= 45, qPrintable(QString::number(firedAt)));
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, 2000);
    Kest::clearTimeout(interval);
    // The handle becomes null once the timer is gone, which may need a turn of the event loop,
    // hence the retrying check.
    QTRY_VERIFY(interval.isNull());
    const int after = ticks;
    // 100 ms spans five periods of the 20 ms interval, enough for a timer still running to show up
    // in ticks.
    QTest::qWait(100);
    QCOMPARE(ticks, after);
    QCOMPARE(timeouts, 1);
}

namespace {
QCoro::Task<int> slowAnswer(int ms) {
    co_await Kest::sleep(ms);
    co_return 42;
}
} // namespace

// A task that does not end within run()'s limit fails the test, naming the test function and the
// call site, instead of waiting on; when it ends later nothing breaks.
void TestKest::runFailsATaskPastItsLimit() {
    QElapsedTimer clock;
    clock.start();
    // The mark applies to the next check made, which is the one run() fails on timeout; Continue
    // lets this function carry on afterwards.
    QEXPECT_FAIL("", "the task takes longer than its limit", Continue);
    const auto late = testsupport::run(slowAnswer(1500), 200);
    const qint64 waited = clock.elapsed();
    // The lower bound leaves 10 ms for timer inaccuracy; the upper one lies well below the task's
    // 1500 ms, proving that run() did not wait for it.
    QVERIFY2(waited >= 190 && waited < 1000, qPrintable(QString::number(waited)));
    QVERIFY(!late.ok());
    QVERIFY2(late.error.startsWith(QStringLiteral("runFailsATaskPastItsLimit: the task run at ")), qPrintable(late.error));
    QVERIFY2(late.error.contains(QStringLiteral("test_kest.cpp:")), qPrintable(late.error));
    QVERIFY2(late.error.endsWith(QStringLiteral("did not end within 200 ms")), qPrintable(late.error));
    // The late task finishes into state it shares with run(), not into the returned value.
    QTest::qWait(1500);
    // The late task has ended during the wait above, so this run also shows that its finish does
    // not disturb a new one.
    const auto inTime = testsupport::run(slowAnswer(10), 2000);
    QVERIFY(inTime.ok());
    QCOMPARE(*inTime.value, 42);
}

// Where a JSON text first nests deeper than allowed; brackets inside strings do not count, and a
// string ends at the first quote no backslash escapes.
void TestKest::jsonTooDeepAt_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("maxDepth");
    QTest::addColumn<qsizetype>("at");   // -1: not too deep
    const qsizetype none = -1;
    QTest::newRow("flat object") << QByteArray(R"({"a": "b"})") << 1 << none;
    // The result is the offset of the first bracket that exceeds the limit: the second one, at
    // index 1.
    QTest::newRow("one level too deep") << QByteArray("[[1]]") << 1 << qsizetype(1);
    QTest::newRow("brackets in a string") << QByteArray(R"({"a": "[[[[{{{{"})") << 1 << none;
    // The object opens level 1 and the brackets at 22 and 23 open levels 2 and 3, so 23 is
    // reported. Ending the string at the escaped quote would count the brackets from 10 on.
    QTest::newRow("escaped quote in a string") << QByteArray(R"({"a": "x\"[[[[", "b": [[1]]})") << 2 << qsizetype(23);
    // The second backslash is itself escaped, so the quote at 5 does end the string and the
    // bracket at 9 is the third level.
    QTest::newRow("escaped backslash ends a string") << QByteArray(R"(["a\\", [[1]]])") << 2 << qsizetype(9);
    QTest::newRow("strings one after another") << QByteArray(R"(["[", "]", "{", [[0]]])") << 2 << qsizetype(17);
    QTest::newRow("unterminated string") << QByteArray(R"(["abc[[[[)") << 1 << none;
    // The text stops right after a backslash, so there is no escaped character left to skip.
    QTest::newRow("backslash at the end") << QByteArray("[\"abc\\") << 1 << none;
    // The 5000 letters fill 2 to 5001, the closing quote is at 5002, and the brackets follow at
    // 5005 and 5006.
    QTest::newRow("after a long string") << (QByteArray("[\"") + QByteArray(5000, 'x') + QByteArray("\", [[1]]]")) << 2
                                         << qsizetype(5006);
}

void TestKest::jsonTooDeepAt() {
    QFETCH(QByteArray, text);
    QFETCH(int, maxDepth);
    QFETCH(qsizetype, at);
    const std::size_t found = kestJsonTooDeepAt(std::string_view(text.constData(), std::size_t(text.size())), maxDepth);
    // npos is mapped to -1 so that it can be compared with the signed column of the table.
    QCOMPARE(found == std::string_view::npos ? qsizetype(-1) : qsizetype(found), at);
}

// Creates a QCoreApplication, which gives timers and tasks their event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestKest)
#include "test_kest.moc"
